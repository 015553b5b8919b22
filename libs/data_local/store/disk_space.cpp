/*
 * Measures the room left on the disk that holds a path and judges whether a failure came from lack
 * of it. The free-byte figure can be passed into the error test, which needs it only where
 * SQLite's code alone is ambiguous.
 */
#include "data_local/store/disk_space.h"

#include <cerrno>
#include <system_error>

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

namespace pos::disk_space {

namespace fs = std::filesystem;

std::optional<std::uintmax_t> freeBytesFor(const fs::path& path) {
    const std::optional<fs::space_info> space = spaceFor(path);
    if (!space) return std::nullopt;
    return space->available;
}

std::optional<fs::space_info> spaceFor(const fs::path& path) {
    std::error_code ec;
    fs::path folder = fs::absolute(path, ec);
    if (ec) return std::nullopt;
    // The path may not exist yet, so climb to the nearest existing folder; a root is its own
    // parent, which ends the loop.
    while (!fs::is_directory(folder, ec) && folder.has_parent_path() && folder.parent_path() != folder) {
        folder = folder.parent_path();
    }
    const fs::space_info space = fs::space(folder, ec);
    if (ec) return std::nullopt;
    return space;
}

bool isFullDiskFailure(const std::exception& error, std::optional<std::uintmax_t> freeBytes) {
    const bool lowSpace = freeBytes && *freeBytes < kLowFreeBytes;
    if (const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&error)) {
        // The primary code is the low byte of an extended one.
        for (const int code : {sqlite->getErrorCode(), sqlite->getExtendedErrorCode()}) {
            if (code < 0) continue;
            // For example 778, a failed write, is 0x30A, and its low byte 10 is SQLITE_IOERR.
            const int primary = code & 0xFF;
            if (primary == SQLITE_FULL) return true;
            if ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) && lowSpace) return true;
        }
        return false;
    }
    if (const auto* file = dynamic_cast<const fs::filesystem_error*>(&error)) {
        const std::error_code code = file->code();
        // A raw number means nothing without its category, so EDQUOT is compared only within these
        // two.
        const bool posix = code.category() == std::generic_category() || code.category() == std::system_category();
        return code == std::errc::no_space_on_device || (posix && code.value() == EDQUOT);
    }
    return false;
}

std::string fullDiskOpenMessage(const fs::path& databasePath) {
    return "The disk that holds the database (" + databasePath.string() +
           ") is full. Free some space on that disk, for example by moving or deleting files you no longer need, "
           "then start the program again. No sales or other records were lost.";
}

}  // namespace pos::disk_space
