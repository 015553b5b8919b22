#pragma once

#include <filesystem>
#include <string>

#include "core_domain/value_objects/date_time.h"

// File naming of database backups, shared by the store's backup members and the services around them.
namespace pos::backup_files {

inline constexpr std::string_view kBackupFilePrefix = "nelbar_pos_backup_";
inline constexpr std::string_view kManifestSuffix = ".manifest.json";
inline constexpr std::string_view kRecoverySuffix = ".recovery";

// "nelbar_pos_backup_" + the UTC time in ISO-8601 with every ":" as "-" + ".db".
std::string backupFileName(const DateTime& at);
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
