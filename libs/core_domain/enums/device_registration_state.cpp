/*
 * Converts the device's registration state to its name and reads it back from tolerant text. The
 * parser folds the text and takes the first equal alias; firstDeviceOffline has no alias and is
 * what null or unknown text gives, so a misspelt state cannot be told from a genuine first device.
 */
#include "core_domain/enums/device_registration_state.h"

#include "core_domain/enums/folded_alias.h"

namespace pos {

std::string_view name(DeviceRegistrationState value) {
    switch (value) {
        case DeviceRegistrationState::firstDeviceOffline:
            return "firstDeviceOffline";
        case DeviceRegistrationState::pendingCloudLink:
            return "pendingCloudLink";
        case DeviceRegistrationState::cloudLinked:
            return "cloudLinked";
        case DeviceRegistrationState::joinPending:
            return "joinPending";
        case DeviceRegistrationState::joinLinked:
            return "joinLinked";
        case DeviceRegistrationState::disabled:
            return "disabled";
    }
    return "firstDeviceOffline";
}

std::string toString(DeviceRegistrationState value) { return "DeviceRegistrationState." + std::string(name(value)); }

DeviceRegistrationState deviceRegistrationStateFromName(const std::optional<std::string>& text) {
    using R = DeviceRegistrationState;
    // Bare words belong to the cloud states: "pending" is pendingCloudLink and "linked" is
    // cloudLinked, while the join states need a longer word such as "joinpending" or
    // "devicelinked". Aliases are not preserved: "revoked" reads as disabled and name() then gives
    // "disabled".
    return fromFoldedAlias<R>(text,
                              {{"pendingcloudlink", R::pendingCloudLink},
                               {"pending", R::pendingCloudLink},
                               {"cloudlinked", R::cloudLinked},
                               {"linked", R::cloudLinked},
                               {"joinpending", R::joinPending},
                               {"waitingtojoin", R::joinPending},
                               {"joinlinked", R::joinLinked},
                               {"devicelinked", R::joinLinked},
                               {"disabled", R::disabled},
                               {"revoked", R::disabled}},
                              R::firstDeviceOffline);
}

}  // namespace pos
