/*
 * Handles a database file together with the files named by its path plus a suffix, and judges
 * whether a database file is usable. Of the two checks, one reads only the header and the file
 * size, while the other opens the database and has SQLite examine it. A scoped guard lets a stop
 * token interrupt long statements on a connection.
 */
#include "data_local/store/database_file_family.h"

#include <array>
#include <cstdint>
#include <fstream>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

namespace pos::database_files {

namespace fs = std::filesystem;

namespace {

// The explicit length keeps the trailing zero byte, which is one of the 16 compared.
constexpr std::string_view kHeaderText{"SQLite format 3\0", 16};
constexpr std::size_t kHeaderBytes = 100;
// Virtual machine steps between two looks at the stop request.
constexpr int kStopCheckSteps = 1000;

std::uint32_t bigEndian(const std::array<unsigned char, kHeaderBytes>& header, std::size_t at, std::size_t bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | header[at + i];
    return value;
}

}  // namespace

fs::path familyMember(const fs::path& path, std::string_view suffix) {
    return fs::path(path.native() + std::string(suffix));
}

// Goes from the last suffix to the first; a removal that throws leaves the earlier-listed members
// in place.
void deleteFamily(const fs::path& path) {
    for (auto suffix = kFamilySuffixes.rbegin(); suffix != kFamilySuffixes.rend(); ++suffix) {
        const fs::path member = familyMember(path, *suffix);
        // symlink_status does not follow links, so a dangling link is removed too.
        if (fs::exists(fs::symlink_status(member))) fs::remove(member);
    }
}

void deleteFamilyQuietly(const fs::path& path) noexcept {
    for (auto suffix = kFamilySuffixes.rbegin(); suffix != kFamilySuffixes.rend(); ++suffix) {
        std::error_code ignored;
        fs::remove(familyMember(path, *suffix), ignored);
    }
}

std::optional<std::string> quickCheck(SQLite::Database& db) {
    SQLite::Statement query(db, "PRAGMA quick_check;");
    if (!query.executeStep()) return std::nullopt;
    const SQLite::Column value = query.getColumn(0);
    if (value.isNull()) return std::nullopt;
    return value.getString();
}

bool isHealthyDatabase(const fs::path& path) {
    try {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) return false;
        SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
        // A missing result compares unequal to "ok", so it counts as unhealthy.
        return quickCheck(db) == "ok";
    } catch (...) {
        return false;
    }
}

void rollBackQuietly(SQLite::Database& db) noexcept {
    try {
        db.exec("ROLLBACK;");
    } catch (...) {
    }
}

void vacuumInto(SQLite::Database& db, const fs::path& target) {
    // SQLite refuses a target that already exists and is not empty.
    SQLite::Statement copy(db, "VACUUM INTO ?;");
    copy.bind(1, target.string());
    copy.exec();
}

bool isWholeDatabaseFile(const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size < kHeaderBytes) return false;
    std::array<unsigned char, kHeaderBytes> header{};
    std::ifstream file(path, std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(header.data()), kHeaderBytes)) return false;
    if (std::string_view(reinterpret_cast<const char*>(header.data()), kHeaderText.size()) != kHeaderText) return false;
    // The page size field holds 1 for 65536.
    const std::uint32_t field = bigEndian(header, 16, 2);
    const std::uintmax_t pageSize = field == 1 ? 65536 : field;
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) return false;
    if (size % pageSize != 0) return false;
    // The page count is current only when the change counter matches its "valid for" stamp.
    const std::uint32_t pages = bigEndian(header, 28, 4);
    const bool countCurrent = bigEndian(header, 24, 4) == bigEndian(header, 92, 4);
    // With 4096-byte pages and a current count of 3, a file of 8192 bytes is refused, since 12288
    // are needed. A stale or zero count proves nothing, so the earlier checks decide.
    return !countCurrent || pages == 0 || size >= pages * pageSize;
}

// The handler keeps a pointer to _stop, so this object must stay in place until its destructor
// clears the handler, and the connection must outlive it. A nonzero return makes SQLite abort the
// running statement with SQLITE_INTERRUPT.
StopOnRequest::StopOnRequest(SQLite::Database& db, std::stop_token stop) : _db(db), _stop(std::move(stop)) {
    if (!_stop.stop_possible()) return;
    sqlite3_progress_handler(
        _db.getHandle(), kStopCheckSteps,
        [](void* token) { return static_cast<std::stop_token*>(token)->stop_requested() ? 1 : 0; }, &_stop);
}

StopOnRequest::~StopOnRequest() {
    if (_stop.stop_possible()) sqlite3_progress_handler(_db.getHandle(), 0, nullptr, nullptr);
}

}  // namespace pos::database_files
