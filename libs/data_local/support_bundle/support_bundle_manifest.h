#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// One file of a support bundle as its manifest lists it.
struct SupportBundleFileManifest {
    // The bare file name inside the bundle folder.
    std::string relativePath{};
    std::int64_t fileSizeBytes = 0;
    // Lower-case hex SHA-256 of the file as written.
    std::string sha256{};

    JsonMap toMap() const;
    // "relativePath" and "sha256" text, "fileSizeBytes" a number truncated to an integer; FormatException else.
    static SupportBundleFileManifest fromMap(const JsonMap& map);
    bool operator==(const SupportBundleFileManifest&) const = default;
};

// "manifest.json" of a support bundle: the bundle's id (its folder name), when it was written, the scope of the
// snapshot and every other file in writing order.
struct SupportBundleManifest {
    std::string bundleId{};
    DateTime generatedAt{};
    std::optional<std::string> tenantId{};
    std::optional<std::string> storeId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
    std::vector<SupportBundleFileManifest> files{};

    JsonMap toMap() const;
    // "bundleId" and "generatedAt" required, the scope text or null, "files" a list (absent: empty); any other
    // kind, or a time that does not parse, throws FormatException.
    static SupportBundleManifest fromMap(const JsonMap& map);
    bool operator==(const SupportBundleManifest&) const = default;
};

// A bundle checked against its manifest, its own context file and the register's scope.
struct SupportBundleInspection {
    SupportBundleManifest manifest{};
    // Required file names the manifest does not list, in the required order.
    std::vector<std::string> requiredFilesMissing{};
    // Tenant/store/branch/device warnings in the order found.
    std::vector<std::string> boundaryWarnings{};
    // "support_context.json", empty when the bundle has none.
    JsonMap supportContext = JsonMap::object();
    // "salesCount", "syncTaskCount", "resolvedSyncTaskCount", "auditEventCount", "savedAt".
    JsonMap snapshotSummary = JsonMap::object();

    bool isReadyForHandoff() const { return requiredFilesMissing.empty() && boundaryWarnings.empty(); }
    bool hasProblems() const { return !isReadyForHandoff(); }
    JsonMap toMap() const;
};

}  // namespace pos
