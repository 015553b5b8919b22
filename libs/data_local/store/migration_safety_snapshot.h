#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core_domain/value_objects/date_time.h"

namespace pos {

// The outcome of one opening's pre-migration copy; it travels into the migration event.
struct MigrationSafetySnapshot {
    int fromVersion = 0;
    int toVersion = 0;
    std::optional<std::string> backupPath;
    std::string backupStatus;  // "created", "missing_source" or "not_required"
    DateTime startedAt;
};

// One snapshot file owned by the store in the migration_backups folder.
struct MigrationBackupCandidate {
    std::filesystem::path file;
    DateTime nameTime;
    DateTime modifiedTime;  // the epoch when the file's time cannot be read
};

}  // namespace pos
