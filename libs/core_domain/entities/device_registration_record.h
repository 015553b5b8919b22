#pragma once

#include <optional>
#include <string>

#include "core_domain/enums/device_registration_state.h"
#include "core_domain/enums/device_setup_mode.h"
#include "core_domain/value_objects/clearable.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// How this device was set up and where it stands in linking.
struct DeviceRegistrationRecord {
    std::string localDeviceId{};
    std::optional<std::string> cloudDeviceId{};
    std::string deviceName{};
    // A role word such as "main_cashier" or "admin".
    std::string deviceRole{};
    DeviceSetupMode setupMode = DeviceSetupMode::createNewShop;
    DeviceRegistrationState registrationState = DeviceRegistrationState::firstDeviceOffline;
    DateTime registeredAt{};
    std::optional<DateTime> linkedAt{};
    std::optional<DateTime> lastSeenAt{};

    struct Changes {
        Clearable<std::string> cloudDeviceId{};
        std::optional<DeviceRegistrationState> registrationState{};
        Clearable<DateTime> linkedAt{};
    };

    // lastSeenAt always replaces the stored value; the ids, name, role, mode and registeredAt are always kept.
    DeviceRegistrationRecord copyWith(const std::optional<DateTime>& lastSeenAt, const Changes& changes) const;
    DeviceRegistrationRecord copyWith(const std::optional<DateTime>& lastSeenAt) const;
};

}  // namespace pos
