/*
 * Makes changed copies of a registration record and leaves the original as it was; the
 * one-argument form passes an empty set of changes.
 */
#include "core_domain/entities/device_registration_record.h"

namespace pos {

DeviceRegistrationRecord DeviceRegistrationRecord::copyWith(const std::optional<DateTime>& newLastSeenAt,
                                                            const Changes& c) const {
    DeviceRegistrationRecord out = *this;
    out.cloudDeviceId = c.cloudDeviceId.apply(cloudDeviceId);
    out.registrationState = keepOr(c.registrationState, registrationState);
    out.linkedAt = c.linkedAt.apply(linkedAt);
    // Assigned with no fallback to the stored time, so passing nullopt erases it.
    out.lastSeenAt = newLastSeenAt;
    return out;
}

DeviceRegistrationRecord DeviceRegistrationRecord::copyWith(const std::optional<DateTime>& newLastSeenAt) const {
    return copyWith(newLastSeenAt, Changes{});
}

}  // namespace pos
