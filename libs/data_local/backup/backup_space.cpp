/*
 * Measures databases, backups and free disk space, and turns a lack of room into a sentence or an
 * exception. The needed amounts come from the file size plus the margin; shortfall compares them
 * with the free space, and requireRoom throws the sentence it returns. Sizes that cannot be read
 * are left out instead of failing the call.
 */
#include "data_local/backup/backup_space.h"

#include <cstdio>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "data_local/backup/backup_files.h"
#include "data_local/store/database_file_family.h"
#include "data_local/store/disk_space.h"

namespace pos::backup_space {

namespace fs = std::filesystem;

namespace {

constexpr double kKiB = 1024.0;
constexpr std::uintmax_t kMiB = 1ULL << 20;
constexpr std::uintmax_t kGiB = 1ULL << 30;

}  // namespace

std::uintmax_t databaseBytes(const fs::path& databasePath) {
    std::uintmax_t total = 0;
    for (std::string_view suffix : {std::string_view(""), std::string_view("-wal")}) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(database_files::familyMember(databasePath, suffix), ec);
        // On an error file_size returns the largest possible value, and adding that would wrap the
        // total. A missing log simply adds nothing.
        if (!ec) total += size;
    }
    return total;
}

std::uintmax_t neededForBackup(std::uintmax_t databaseBytes) { return databaseBytes + kMarginBytes; }

// A backup file of 100 MB needs 2 * 100 + 64 = 264 MB.
std::uintmax_t neededForRestore(std::uintmax_t backupBytes) { return 2 * backupBytes + kMarginBytes; }

std::string amountText(std::uintmax_t bytes) {
    char text[48];
    // The units are powers of 1024, and the limit is tested before rounding: 1048576 bytes give
    // "1.0 MB", one byte less gives "1024 KB".
    if (bytes >= kGiB) {
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / static_cast<double>(kGiB));
    } else if (bytes >= kMiB) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / static_cast<double>(kMiB));
    } else {
        std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / kKiB);
    }
    return text;
}

std::string FolderUse::text() const {
    return std::to_string(backupCount) + " backup(s), " + amountText(backupBytes) + "; " + amountText(freeBytes) +
           " free of " + amountText(totalBytes);
}

std::optional<FolderUse> folderUse(const fs::path& folder) {
    const std::optional<fs::space_info> space = disk_space::spaceFor(folder);
    if (!space) return std::nullopt;
    FolderUse use{.freeBytes = space->available, .totalBytes = space->capacity};
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Staging files, manifests and recovery folders share the prefix but do not end in ".db",
        // so they are not counted.
        if (!name.starts_with(backup_files::kBackupFilePrefix) || !text::endsWith(name, ".db")) continue;
        std::error_code ignored;
        if (it->symlink_status(ignored).type() != fs::file_type::regular) continue;
        const std::uintmax_t size = it->file_size(ignored);
        // A file that vanishes between listing and measuring is left out of both the count and the
        // bytes, which keeps the two in step.
        if (ignored) continue;
        ++use.backupCount;
        use.backupBytes += size;
    }
    return use;
}

std::optional<std::string> shortfall(std::string_view work, const fs::path& folder, std::string_view place,
                                     std::uintmax_t needed) {
    const std::optional<std::uintmax_t> free = disk_space::freeBytesFor(folder);
    // Having exactly the needed amount is enough.
    if (!free || *free >= needed) return std::nullopt;
    return "Not enough free space for a " + std::string(work) + " on " + std::string(place) + ": " +
           amountText(*free) + " free, " + amountText(needed) + " needed.";
}

void requireRoom(std::string_view work, const fs::path& folder, std::string_view place, std::uintmax_t needed) {
    if (std::optional<std::string> sentence = shortfall(work, folder, place, needed)) throw StateError(*sentence);
}

}  // namespace pos::backup_space
