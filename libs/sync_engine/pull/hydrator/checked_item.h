#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "sync_engine/pull/pos_materialized_pull_hydrator.h"

namespace pos {

struct PosMaterializedPullHydrator::CheckedItem {
    std::string entityType;
    bool remove = false;
    JsonMap payload;
    // The item's entityId as a text field, and as sent (compared without trimming).
    std::optional<std::string> entityId;
    std::optional<std::string> rawEntityId;
    std::optional<std::string> itemDeviceId;
};

}  // namespace pos
