#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Room on a disk for a backup or a restore: the sets are never deleted, so a run that would leave the disk full
// is skipped instead, and says so.
namespace pos::backup_space {

// Left free beyond the copy, so a backup never takes the last space a sale needs.
inline constexpr std::uintmax_t kMarginBytes = 64ULL << 20;

// The database file with its write-ahead log: what a copy of it may take. 0 when it cannot be read.
std::uintmax_t databaseBytes(const std::filesystem::path& databasePath);
// A backup of a database of this size: the copy and the margin.
std::uintmax_t neededForBackup(std::uintmax_t databaseBytes);
// A restore of a backup file of this size: the staged copy, the journal of its compaction and the margin.
std::uintmax_t neededForRestore(std::uintmax_t backupBytes);
// "812 KB", "64.0 MB", "5.8 GB".
std::string amountText(std::uintmax_t bytes);

// A destination as the Backup & Sync page shows it: its disk's free and total bytes, and the backup files in the
// folder (the database copies; their recovery folders are not walked).
struct FolderUse {
    std::uintmax_t freeBytes = 0;
    std::uintmax_t totalBytes = 0;
    int backupCount = 0;
    std::uintmax_t backupBytes = 0;

    // "3 backup(s), 12.4 MB; 5.8 GB free of 100.0 GB".
    std::string text() const;
};
// nullopt when the disk cannot be read.
std::optional<FolderUse> folderUse(const std::filesystem::path& folder);

// "Not enough free space for a <work> on <place>: <free> free, <needed> needed." when the disk of the folder (or
// of its nearest existing parent) has less than `needed` free; nullopt when it has room or its free space cannot
// be read.
std::optional<std::string> shortfall(std::string_view work, const std::filesystem::path& folder,
                                     std::string_view place, std::uintmax_t needed);
// The same as a StateError.
void requireRoom(std::string_view work, const std::filesystem::path& folder, std::string_view place,
                 std::uintmax_t needed);

}  // namespace pos::backup_space
