#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

// Telling a full disk apart from other failures, so the till can say what is wrong and what to do.
namespace pos::disk_space {

// Below this many free bytes a failed write or I/O error is put down to the disk being full: SQLite's write-ahead
// log alone needs its 32 KiB index file, and the error a full disk gives it is only "disk I/O error".
inline constexpr std::uintmax_t kLowFreeBytes = 1024 * 1024;

// The disk that holds `path` (or its nearest existing folder): its size and free bytes; nullopt if unknown.
std::optional<std::filesystem::space_info> spaceFor(const std::filesystem::path& path);
// Bytes free for this user on that disk; nullopt if unknown.
std::optional<std::uintmax_t> freeBytesFor(const std::filesystem::path& path);

// True for SQLite's "database or disk is full", a file system "no space left" or "quota exceeded", and any other
// SQLite I/O or open error while fewer than kLowFreeBytes are free.
bool isFullDiskFailure(const std::exception& error, std::optional<std::uintmax_t> freeBytes);

// What the till shows when the database cannot be opened for want of space.
std::string fullDiskOpenMessage(const std::filesystem::path& databasePath);

}  // namespace pos::disk_space
