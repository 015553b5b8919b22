#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core_domain/value_objects/date_time.h"
#include "data_local/backup/backup_manifest.h"

namespace pos {

// What a backup's manifest says about the database a copy was taken from: the shop of its first store row (the
// terminal profile's device id first), its schema version and its row counts; a missing table counts 0.
struct SnapshotFacts {
    std::optional<std::string> storeId{};
    std::optional<std::string> tenantId{};
    std::optional<std::string> branchId{};
    std::optional<std::string> deviceId{};
    int schemaVersion = 0;
    std::int64_t sessions = 0, sales = 0, products = 0, customers = 0, staff = 0, syncTasks = 0;
};

SnapshotFacts readSnapshotFacts(const std::filesystem::path& snapshot);

// The manifest of a finished copy: its name, size and SHA-256 read from the file, the facts of its source.
BackupManifest manifestOfCopy(const std::filesystem::path& copy, const SnapshotFacts& facts, DateTime exportedAt,
                              std::string appVersion);

}  // namespace pos
