// A backup file from outside, as the restore screen reads and merges one: the bytes are SQL that builds the file
// (on a fresh database of at most 512 pages, each statement cut off after a bounded amount of work). Inspecting it
// never changes it; merging it into a live register either applies nothing (refused: every live table as it was)
// or only adds rows, and leaves the live register with no trigger or view beyond its own.
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <set>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "fuzz_check.h"
#include "platform/atomic_file.h"
#include "data_local/store/sqlite_local_store.h"

using namespace pos;

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
    static const fs::path made = fuzz::newTemporaryFolder("fuzz_backup_restore");
    return made;
}

fs::path liveDatabase() {
    fs::create_directories(folder() / "live");
    return folder() / "live" / SqliteLocalStore::kDatabaseFileName;
}

// One live register for the whole run: it only grows, and each input is judged against it as it was before.
SqliteLocalStore& live() {
    static SqliteLocalStore store(liveDatabase());
    return store;
}

std::set<std::string> triggersAndViews(SQLite::Database& db) {
    std::set<std::string> names;
    SQLite::Statement query(db, "SELECT type || ':' || name FROM sqlite_master WHERE type IN ('trigger', 'view')");
    while (query.executeStep()) names.insert(query.getColumn(0).getString());
    return names;
}

std::map<std::string, std::int64_t> tableRows(SQLite::Database& db) {
    std::vector<std::string> tables;
    {
        SQLite::Statement query(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
        while (query.executeStep()) tables.push_back(query.getColumn(0).getString());
    }
    std::map<std::string, std::int64_t> rows;
    for (const std::string& table : tables) {
        rows[table] = db.execAndGet("SELECT COUNT(*) FROM \"" + table + "\"").getInt64();
    }
    return rows;
}

// Builds the backup; the script's own errors only end it early.
void build(const fs::path& path, const std::string& script) {
    std::error_code ignored;
    fs::remove(path, ignored);
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("PRAGMA max_page_count = 512");
    sqlite3_limit(db.getHandle(), SQLITE_LIMIT_LENGTH, 65536);
    sqlite3_limit(db.getHandle(), SQLITE_LIMIT_ATTACHED, 0);
    int steps = 0;
    sqlite3_progress_handler(
        db.getHandle(), 1000, [](void* count) { return ++*static_cast<int*>(count) > 2000 ? 1 : 0; }, &steps);
    sqlite3_exec(db.getHandle(), script.c_str(), nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string script(fuzz::textOf(data, size));
    if (script.find('\0') != std::string::npos) return 0;
    const fs::path backup = folder() / "backup.db";
    build(backup, script);

    const std::optional<std::string> before = platform::readWholeFile(backup);
    try {
        (void)SqliteLocalStore::inspectBackupForRestore(backup);
    } catch (const std::exception&) {
    }
    FUZZ_CHECK(platform::readWholeFile(backup) == before);

    SqliteLocalStore& store = live();
    const std::set<std::string> own = triggersAndViews(store.connection());
    const std::map<std::string, std::int64_t> rowsBefore = tableRows(store.connection());
    bool merged = false;
    try {
        (void)store.mergeBackupMissingRecords(backup);
        merged = true;
    } catch (const std::exception&) {
    }
    const std::map<std::string, std::int64_t> rowsAfter = tableRows(store.connection());
    FUZZ_CHECK(triggersAndViews(store.connection()) == own);
    FUZZ_CHECK(rowsAfter.size() == rowsBefore.size());
    for (const auto& [table, count] : rowsBefore) {
        FUZZ_CHECK(merged ? rowsAfter.at(table) >= count : rowsAfter.at(table) == count);
    }
    return 0;
}
