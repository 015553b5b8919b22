#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core_domain/value_objects/date_time.h"

// File naming of database backups, shared by the store's backup members and the services around them.
namespace pos::backup_files {

inline constexpr std::string_view kBackupFilePrefix = "nelbar_pos_backup_";
inline constexpr std::string_view kManifestSuffix = ".manifest.json";
inline constexpr std::string_view kRecoverySuffix = ".recovery";

// "nelbar_pos_backup_" + the UTC time in ISO-8601 with every ":" as "-" + ".db".
std::string backupFileName(const DateTime& at);
// Where an export stages its work before the backup path gets it: the database copy (path + ".partial"), then the
// sanitised copy (path + ".sanitized.partial"). A backup path only ever names a whole, synced file.
std::filesystem::path snapshotStagingFor(const std::filesystem::path& backupPath);
std::filesystem::path sanitizedStagingFor(const std::filesystem::path& backupPath);
// The backup time in the name of an export's staging file (either copy, or its "-journal", "-wal" or "-shm"
// companion); nullopt for any other name.
std::optional<DateTime> stagingTimeOf(std::string_view fileName);
// Deletes the staging files in the folder that exports of backups timed before `before` left behind (a run killed
// mid-way); a later one may belong to a run still going. Errors are ignored.
void sweepStagingBefore(const std::filesystem::path& folder, const DateTime& before) noexcept;
// The path followed by ".manifest.json".
std::filesystem::path manifestPathFor(const std::filesystem::path& backupPath);
// The path followed by ".recovery".
std::filesystem::path recoveryFolderFor(const std::filesystem::path& backupPath);
// The path with every backslash turned into "/".
std::string forwardSlashes(std::string path);
// The form two paths are compared in: absolute, normalised, forward slashes, lower case.
std::string comparablePath(const std::filesystem::path& path);
// The file's last-modified time in UTC, or 1970-01-01T00:00:00Z when it cannot be read.
DateTime modifiedTimeOrEpoch(const std::filesystem::path& path);
// Deletes the backup file with its journal companions, its sidecar and its recovery folder where they exist;
// every error is ignored.
void deleteBackupSetQuietly(const std::filesystem::path& backupPath) noexcept;

}  // namespace pos::backup_files
