/*
 * Tests a client's LAN credential against its expiry, both in UTC.
 */
#include "core_domain/entities/lan_client_credential.h"

namespace pos {

bool LanClientCredential::isActiveAt(const DateTime& time) const { return !time.toUtc().isAfter(expiresAt.toUtc()); }

}  // namespace pos
