/*
 * Tests a paired device for revocation and expiry; revokedAt counts by presence alone, whatever
 * its time.
 */
#include "core_domain/entities/lan_trusted_device_record.h"

namespace pos {

bool LanTrustedDeviceRecord::isActiveAt(const DateTime& time) const {
    return !revokedAt && !time.toUtc().isAfter(expiresAt.toUtc());
}

}  // namespace pos
