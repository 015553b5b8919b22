#include "data_local/store/sqlite_local_store.h"

#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include "core_domain/errors.h"
#include "data_local/store/disk_space.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

// Ends a transaction that is still open; SQLite rolls some failures (disk full, I/O) back by itself, and a
// second "ROLLBACK" would then hide the real error behind "no transaction is active".
void rollBackIfOpen(SQLite::Database& db) {
    if (sqlite3_get_autocommit(db.getHandle()) == 0) db.exec("ROLLBACK;");
}

int userVersionOf(SQLite::Database& db) {
    SQLite::Statement query(db, "PRAGMA user_version;");
    if (!query.executeStep()) return 0;
    const SQLite::Column value = query.getColumn("user_version");
    return value.isNull() ? 0 : value.getInt();
}

std::string identifierCharactersOnly(std::string_view name) {
    std::string cleaned;
    for (char c : name) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (keep) cleaned += c;
    }
    return cleaned;
}

}  // namespace

// --- Connection -----------------------------------------------------------------------------------------------

SqliteLocalStore::SqliteLocalStore(const fs::path& databasePath, const Clock& clock) try
    : SqliteLocalStore(PreparedPath{_prepareDatabasePath(databasePath)}, clock) {
} catch (const std::exception& error) {
    // On a full disk SQLite mostly says "disk I/O error"; the till must say what is wrong and what to do.
    if (disk_space::isFullDiskFailure(error, disk_space::freeBytesFor(databasePath))) {
        throw StateError(disk_space::fullDiskOpenMessage(databasePath));
    }
    throw;
}

SqliteLocalStore::SqliteLocalStore(PreparedPath prepared, const Clock& clock)
    : _databasePath(std::move(prepared.path)), _clock(&clock) {
    _db = std::make_unique<SQLite::Database>(_databasePath.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    try {
        _initialize();
    } catch (...) {
        _db.reset();
        _disposed = true;
        throw;
    }
}

SqliteLocalStore::~SqliteLocalStore() = default;

fs::path SqliteLocalStore::_prepareDatabasePath(const fs::path& path) {
    const fs::path folder = path.parent_path();
    if (!folder.empty()) fs::create_directories(folder);
    _recoverInterruptedRestoreIfNeeded(path);
    return path;
}

void SqliteLocalStore::_initialize() {
    connection().exec("PRAGMA journal_mode = WAL;");
    connection().exec("PRAGMA foreign_keys = ON;");
    connection().exec("PRAGMA busy_timeout = 5000;");
    connection().exec("PRAGMA synchronous = NORMAL;");
    // REPLACE must fire the delete guards too, or INSERT OR REPLACE could overwrite guarded rows silently.
    connection().exec("PRAGMA recursive_triggers = ON;");
    _refuseNewerSchema();
    // The copy runs before the transaction: VACUUM INTO cannot run inside one.
    const MigrationSafetySnapshot snapshot = _prepareMigrationSafetySnapshot(connection(), _databasePath, *_clock);
    try {
        runInImmediateTransaction([&] { _runSchemaStep(snapshot.fromVersion); });
    } catch (const std::exception& error) {
        _recordSchemaMigrationEvent(snapshot, std::nullopt, std::string(error.what()));
        throw;
    }
    _recordSchemaMigrationEvent(snapshot, _clock->nowUtc(), std::nullopt);
}

// A newer program may rely on rules this one does not know; re-creating its guards with older definitions
// would weaken them, so such a file is left untouched.
void SqliteLocalStore::_refuseNewerSchema() {
    const int version = _readUserVersion(connection());
    if (version <= kSchemaVersion) return;
    throw StateError("The database was written by a newer version of this program (schema version " +
                     std::to_string(version) + "); this version supports schema version " +
                     std::to_string(kSchemaVersion) + " at most. Install the newer version to open it.");
}

void SqliteLocalStore::dispose() {
    if (_disposed) return;
    _db.reset();
    _disposed = true;
}

SQLite::Database& SqliteLocalStore::connection() const {
    if (!_db) throw StateError("The local database is closed.");
    return *_db;
}

void SqliteLocalStore::checkpoint() { connection().exec("PRAGMA wal_checkpoint(TRUNCATE);"); }

int SqliteLocalStore::schemaVersion() const { return userVersionOf(connection()); }

// --- Transactions ---------------------------------------------------------------------------------------------

void SqliteLocalStore::runInImmediateTransaction(const std::function<void()>& action) {
    _runImmediateTransaction(action, true);
}

void SqliteLocalStore::_runInJoinedOrImmediateTransaction(const std::function<void()>& action) {
    if (_transactionDepth >= 1) {
        action();
    } else {
        runInImmediateTransaction(action);
    }
}

void SqliteLocalStore::_runInUncountedImmediateTransaction(const std::function<void()>& action) {
    _runImmediateTransaction(action, false);
}

void SqliteLocalStore::_runImmediateTransaction(const std::function<void()>& action, bool counted) {
    connection().exec("BEGIN IMMEDIATE;");
    struct DepthRelease {
        int& depth;
        int step;
        ~DepthRelease() { depth -= step; }
    } release{_transactionDepth, counted ? 1 : 0};
    _transactionDepth += release.step;
    try {
        action();
        connection().exec("COMMIT;");
    } catch (...) {
        rollBackIfOpen(connection());
        throw;
    }
}

// --- Schema inspection ----------------------------------------------------------------------------------------

int SqliteLocalStore::_databaseUserVersion(SQLite::Database& db) { return userVersionOf(db); }

int SqliteLocalStore::_readUserVersion(SQLite::Database& db) { return userVersionOf(db); }

bool SqliteLocalStore::_hasApplicationTables(SQLite::Database& db) {
    SQLite::Statement query(db,
                            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' LIMIT 1");
    return query.executeStep();
}

bool SqliteLocalStore::_tableExists(SQLite::Database& db, const std::string& name) {
    SQLite::Statement query(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ? LIMIT 1");
    query.bind(1, name);
    return query.executeStep();
}

bool SqliteLocalStore::_tableExistsOnDatabase(SQLite::Database& db, std::string_view name) {
    const std::string cleaned = identifierCharactersOnly(name);
    return !cleaned.empty() && _tableExists(db, cleaned);
}

bool SqliteLocalStore::_columnExistsOnDatabase(SQLite::Database& db, std::string_view table, std::string_view column) {
    const std::string cleaned = identifierCharactersOnly(table);
    if (cleaned.empty()) return false;
    SQLite::Statement query(db, "PRAGMA table_info(" + _quoteIdentifier(cleaned) + ")");
    while (query.executeStep()) {
        if (query.getColumn("name").getString() == column) return true;
    }
    return false;
}

std::string _quoteIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

}  // namespace pos
