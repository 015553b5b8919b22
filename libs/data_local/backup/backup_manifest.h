#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// The sidecar of one database backup: the file it describes (name, size, SHA-256) and the shop, schema, program
// version and row counts of the database it was taken from. Written beside the backup as
// "<backup>.manifest.json", two-space indented, with every key present (absent values as null).
struct BackupManifest {
    std::string backupFileName{};
    DateTime exportedAt{};
    std::int64_t fileSizeBytes = 0;
    std::string sha256{};
    std::optional<std::string> storeId{};
    std::optional<std::string> tenantId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
    std::optional<std::int64_t> databaseSchemaVersion{};
    std::optional<std::string> appVersion{};
    std::optional<std::int64_t> sessionCount{};
    std::optional<std::int64_t> saleCount{};
    std::optional<std::int64_t> productCount{};
    std::optional<std::int64_t> customerCount{};
    std::optional<std::int64_t> staffCount{};
    std::optional<std::int64_t> syncTaskCount{};

    // The 16 keys in field order.
    JsonMap toMap() const;
    // The first four keys are required (a missing key or another kind throws FormatException); numbers are
    // truncated to integers.
    static BackupManifest fromMap(const JsonMap& map);
};

}  // namespace pos
