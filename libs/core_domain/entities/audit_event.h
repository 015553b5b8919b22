#pragma once

#include <optional>
#include <string>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// One entry of the audit trail: who did what to which entity.
struct AuditEvent {
    std::string id{};
    // A dotted event name such as "receipt.generated" or "access.denied".
    std::string eventType{};
    DateTime occurredAt{};
    std::optional<std::string> tenantId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
    std::optional<std::string> actorUserId{};
    // Role name.
    std::optional<std::string> actorRole{};
    std::optional<std::string> entityType{};
    std::optional<std::string> entityId{};
    // JSON text of the event's details.
    std::optional<std::string> detailJson{};

    // Every field under its own name, in field order; absent values as null.
    JsonMap toMap() const;
};

}  // namespace pos
