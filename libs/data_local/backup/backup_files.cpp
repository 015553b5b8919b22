/*
 * Builds the names that tie a backup's files together, reads staging names back, and deletes the
 * files behind them. The staging copies, the manifest and the recovery folder are the backup path
 * plus a fixed suffix, so no state is kept. The sweep relies on stagingTimeOf being the exact
 * reverse of backupFileName plus a staging suffix; a change to the name format has to be made in
 * both directions.
 */
#include "data_local/backup/backup_files.h"

#include <algorithm>
#include <chrono>

#include "core_domain/text.h"
#include "data_local/store/database_file_family.h"

namespace pos::backup_files {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDatabaseExtension = ".db";
constexpr std::string_view kSnapshotStaging = ".partial";
constexpr std::string_view kSanitizedStaging = ".sanitized.partial";
constexpr std::string_view kCompanions[] = {"", "-journal", "-wal", "-shm"};

}  // namespace

std::string backupFileName(const DateTime& at) {
    std::string stamp = at.toUtc().toIso8601();
    // A name containing ":" cannot be created on FAT or exFAT drives.
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    return std::string(kBackupFilePrefix) + stamp + std::string(kDatabaseExtension);
}

fs::path snapshotStagingFor(const fs::path& backupPath) {
    return fs::path(backupPath.native() + std::string(kSnapshotStaging));
}

fs::path sanitizedStagingFor(const fs::path& backupPath) {
    return fs::path(backupPath.native() + std::string(kSanitizedStaging));
}

std::optional<DateTime> stagingTimeOf(std::string_view fileName) {
    if (!fileName.starts_with(kBackupFilePrefix)) return std::nullopt;
    const std::size_t extension = fileName.find(kDatabaseExtension, kBackupFilePrefix.size());
    if (extension == std::string_view::npos) return std::nullopt;
    const std::string_view rest = fileName.substr(extension + kDatabaseExtension.size());
    bool staging = false;
    for (std::string_view stage : {kSnapshotStaging, kSanitizedStaging}) {
        for (std::string_view companion : kCompanions) {
            // For "....db.partial-wal" the rest is ".partial-wal" and matches. A finished backup
            // leaves an empty rest, which matches nothing, so the sweep passes it by.
            staging = staging || rest == std::string(stage) + std::string(companion);
        }
    }
    if (!staging) return std::nullopt;
    // "2026-03-05T14-07-09.123Z": the two "-" of the time of day were ":".
    std::string stamp(fileName.substr(kBackupFilePrefix.size(), extension - kBackupFilePrefix.size()));
    // Seventeen characters are the least that make index 16 valid, the "-" after the minutes.
    if (stamp.size() < 17 || stamp[13] != '-' || stamp[16] != '-') return std::nullopt;
    stamp[13] = ':';
    stamp[16] = ':';
    const std::optional<DateTime> at = DateTime::tryParse(stamp);
    // Building the name again from the parsed time refuses a stamp that tryParse accepts but
    // backupFileName would not have written.
    if (!at || backupFileName(*at) != fileName.substr(0, extension + kDatabaseExtension.size())) return std::nullopt;
    return at;
}

void sweepStagingBefore(const fs::path& folder, const DateTime& before) noexcept {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::optional<DateTime> at = stagingTimeOf(it->path().filename().string());
        if (!at || !(*at < before)) continue;
        std::error_code ignored;
        // The status of the entry itself is read, not of a link's target, so a link or folder with
        // a staging name stays.
        if (it->symlink_status(ignored).type() == fs::file_type::regular) fs::remove(it->path(), ignored);
    }
}

fs::path manifestPathFor(const fs::path& backupPath) {
    return fs::path(backupPath.native() + std::string(kManifestSuffix));
}

fs::path recoveryFolderFor(const fs::path& backupPath) {
    return fs::path(backupPath.native() + std::string(kRecoverySuffix));
}

std::string forwardSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string comparablePath(const fs::path& path) {
    // Works on the text of the path without resolving links: "/data/x/../POS.db" becomes
    // "/data/pos.db".
    return text::asciiLower(forwardSlashes(fs::absolute(path).lexically_normal().string()));
}

DateTime modifiedTimeOrEpoch(const fs::path& path) {
    std::error_code ec;
    const auto written = fs::last_write_time(path, ec);
    if (ec) return DateTime::fromMicros(0);
    // The file clock may count from another epoch than 1970, so the time is converted before its
    // microseconds are taken.
    const auto system = std::chrono::file_clock::to_sys(written);
    return DateTime::fromMicros(
        std::chrono::duration_cast<std::chrono::microseconds>(system.time_since_epoch()).count());
}

void deleteBackupSetQuietly(const fs::path& backupPath) noexcept {
    // With an empty path the suffixes alone would name entries in the working directory, such as
    // ".manifest.json".
    if (backupPath.empty()) return;
    database_files::deleteFamilyQuietly(backupPath);
    std::error_code ignored;
    fs::remove(database_files::familyMember(backupPath, "-journal"), ignored);
    fs::remove(manifestPathFor(backupPath), ignored);
    fs::remove_all(recoveryFolderFor(backupPath), ignored);
}

}  // namespace pos::backup_files
