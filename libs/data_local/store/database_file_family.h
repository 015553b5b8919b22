#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace SQLite {
class Database;
}

// A database file travels with its write-ahead log and shared-memory companions; moving or deleting a
// database always acts on the whole family, in this order.
namespace pos::database_files {

inline constexpr std::array<std::string_view, 3> kFamilySuffixes = {"", "-wal", "-shm"};

std::filesystem::path familyMember(const std::filesystem::path& path, std::string_view suffix);
// Deletes every member that exists, the companions before the database file, so a deletion cut short leaves the
// file by which the family is found; throws std::filesystem::filesystem_error on the first failure.
void deleteFamily(const std::filesystem::path& path);
// Deletes what it can and ignores file-system errors.
void deleteFamilyQuietly(const std::filesystem::path& path) noexcept;

// The first row of "PRAGMA quick_check;", or nullopt when it gives no row or a null value.
std::optional<std::string> quickCheck(SQLite::Database& db);
// A regular file that opens read-only and whose quick check reads "ok"; any error gives false.
bool isHealthyDatabase(const std::filesystem::path& path);
// "ROLLBACK;" of a transaction the caller began itself, after a failure that is passed on; a failing rollback
// (no transaction left) is ignored.
void rollBackQuietly(SQLite::Database& db) noexcept;
// A consistent copy of the connection's main database into a new file (works on read-only connections).
void vacuumInto(SQLite::Database& db, const std::filesystem::path& target);
// The file holds a whole database as its header describes it: SQLite's header text, a valid page size and every
// page the header counts. An empty file, or one cut off while it was written, is none (SQLite would open either).
bool isWholeDatabaseFile(const std::filesystem::path& path);

// While it lives, a long statement of the connection ends with SQLite's "interrupted" error soon after a stop is
// requested (checked on the connection's own thread every thousand steps; callers check before short ones).
class StopOnRequest {
public:
    StopOnRequest(SQLite::Database& db, std::stop_token stop);
    ~StopOnRequest();
    StopOnRequest(const StopOnRequest&) = delete;
    StopOnRequest& operator=(const StopOnRequest&) = delete;

private:
    SQLite::Database& _db;
    std::stop_token _stop;
};

}  // namespace pos::database_files
