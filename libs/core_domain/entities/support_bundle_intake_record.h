#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// The stored result of inspecting one support bundle for hand-off.
struct SupportBundleIntakeRecord {
    std::string recordId{};
    // Folder of the inspected bundle.
    std::string bundlePath{};
    DateTime inspectedAt{};
    std::optional<std::string> tenantId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
    bool isReadyForHandoff = false;
    bool intakeReady = false;
    std::int64_t boundaryWarningCount = 0;
    std::int64_t missingFileCount = 0;
    std::string inspectionJson{};
    std::string intakePacketJson{};

    // Every field under its own name, in field order; flags as booleans, counts as integers.
    JsonMap toMap() const;
};

}  // namespace pos
