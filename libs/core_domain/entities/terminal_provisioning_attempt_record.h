#pragma once

#include <optional>
#include <string>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// One logged attempt to provision this terminal with the backend.
struct TerminalProvisioningAttemptRecord {
    std::string attemptId{};
    std::optional<std::string> tenantId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
    DateTime occurredAt{};
    std::string eventType{};
    // A registration status name.
    std::string registrationStatus{};
    std::optional<std::string> backendTerminalId{};
    std::optional<std::string> errorMessage{};
    std::optional<std::string> requestJson{};
    std::optional<std::string> responseJson{};

    // Every field under its own name, in field order; absent values as null.
    JsonMap toMap() const;
};

}  // namespace pos
