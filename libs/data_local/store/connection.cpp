#include "data_local/store/sqlite_local_store.h"

#include <mutex>
#include <string>
#include <utility>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include "core_domain/errors.h"
#include "data_local/schema/schema_fingerprint.h"
#include "data_local/store/disk_space.h"
#include "data_local/store/statement_cache.h"
#include "data_local/store/wal_checkpointer.h"
#include "data_local/store/wal_frame_batching_vfs.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

// SQLite counts every allocation of the process under one global lock, for statistics nothing here reads: a lock
// and an unlock for each of the millions of allocations a stock list import makes (a tenth of its time). Set before
// main, ahead of any use of SQLite; once SQLite has started, the call is refused and changes nothing.
[[maybe_unused]] const int kSqliteMemoryStatisticsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);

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

}  // namespace

std::string _identifierCharactersOnly(std::string_view name) {
    std::string cleaned;
    for (char c : name) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (keep) cleaned += c;
    }
    return cleaned;
}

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
    // One thread uses a store's connection, so SQLite's own lock around every call (a lock and an unlock for each
    // column read, millions when the catalogue is listed) is left out.
    _db = std::make_unique<SQLite::Database>(_databasePath.string(),
                                             SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX, 0,
                                             walFrameBatchingVfsName());
    _statements = std::make_unique<StatementCache>(*_db);
    try {
        _initialize();
        _checkpointer = std::make_unique<WalCheckpointer>(_db->getHandle(), _databasePath);
    } catch (...) {
        _statements.reset();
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
    // Statement journals (every guarded write in a transaction keeps one) and temporary tables stay in memory: as
    // files they cost a create, write and unlink in the temporary folder for each sale.
    connection().exec("PRAGMA temp_store = MEMORY;");
    // A checkout reads product, index and outbox pages spread over the whole file. Mapped (SQLite caps the map at
    // 2 GB), those reads cost no system call and no copy; the page cache then mostly holds the pages a transaction
    // writes, and a small one keeps short the scan of it that SQLite makes at some commits. A larger one buys no
    // time: with baskets spread over 200,000 products and 200,000 receipts behind them, a warmed 128 MB cache
    // halves the pages a sale reads from the file (17 to 8) and the sale commits no faster, while the cache
    // costs its size in memory as it fills.
    connection().exec("PRAGMA mmap_size = 2147418112;");
    connection().exec("PRAGMA cache_size = -8192;");
    // REPLACE must fire the delete guards too, or INSERT OR REPLACE could overwrite guarded rows silently.
    connection().exec("PRAGMA recursive_triggers = ON;");
    _refuseNewerSchema();
    // The copy runs before the transaction: VACUUM INTO cannot run inside one.
    const MigrationSafetySnapshot snapshot = _prepareMigrationSafetySnapshot(connection(), _databasePath, *_clock);
    try {
        runInImmediateTransaction([&] {
            if (snapshot.fromVersion == kSchemaVersion && _schemaVerified()) {
                _runOrdinaryStart();
            } else {
                _runSchemaStep(snapshot.fromVersion);
                _recordSchemaVerification();
            }
        });
        // Statements prepared against the schema before the step would read with stale column lists.
        _statements->clear();
    } catch (const std::exception& error) {
        _statements->clear();
        _recordSchemaMigrationEvent(snapshot, std::nullopt, std::string(error.what()));
        throw;
    }
    _recordSchemaMigrationEvent(snapshot, _clock->nowUtc(), std::nullopt);
}

// The file is at this version and neither its definitions nor this program's changed since its last complete
// schema step: its rows went in under the guards installed now.
bool SqliteLocalStore::_schemaVerified() {
    return schema::storedVerificationStamp(connection()) == schema::verificationStamp(connection());
}

void SqliteLocalStore::_recordSchemaVerification() {
    schema::storeVerificationStamp(connection(), schema::verificationStamp(connection()));
}

void SqliteLocalStore::_clearSchemaVerification(SQLite::Database& db) { schema::storeVerificationStamp(db, 0); }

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
    if (_commitBeside.joinable()) _commitBeside.join();
    _checkpointer.reset();  // the connection closing last copies the whole log into the file
    _statements.reset();    // every statement is finalised before the connection closes
    _db.reset();
    _disposed = true;
}

SQLite::Database& SqliteLocalStore::connection() const {
    if (!_db) throw StateError("The local database is closed.");
    if (_lentToCommit) throw StateError("The local database is finishing a write; try again in a moment.");
    return *_db;
}

CachedStatement SqliteLocalStore::_statement(std::string_view sql) {
    connection();
    return _statements->acquire(sql);
}

void SqliteLocalStore::checkpoint() {
    SQLite::Database& db = connection();
    const std::unique_lock<std::mutex> paused = _checkpointer ? _checkpointer->pause() : std::unique_lock<std::mutex>();
    // The pragma does not fail when a reader keeps it from copying everything: it says so in its first column.
    SQLite::Statement query(db, "PRAGMA wal_checkpoint(TRUNCATE);");
    if (query.executeStep() && query.getColumn(0).getInt() != 0) {
        throw StateError(
            "The database log could not be copied into the database file: another connection is "
            "still reading. Close it and try again.");
    }
}

int SqliteLocalStore::schemaVersion() const { return userVersionOf(connection()); }

// --- Transactions ---------------------------------------------------------------------------------------------

void SqliteLocalStore::runInImmediateTransaction(const std::function<void()>& action) {
    _runImmediateTransaction(action, true);
}

SqliteLocalStore::BulkWriteCache::BulkWriteCache(SqliteLocalStore& store) : _store(store) {
    SQLite::Database& db = store.connection();
    _ordinary = db.execAndGet("PRAGMA cache_size").getInt64();
    // A negative size is in KiB, a positive one in pages.
    _ordinaryKiB = _ordinary < 0 ? -_ordinary : _ordinary * db.execAndGet("PRAGMA page_size").getInt64() / 1024;
    db.exec("PRAGMA cache_size = -" + std::to_string(kBulkWriteCacheKiB));
}

SqliteLocalStore::BulkWriteCache::~BulkWriteCache() {
    if (_currentKiB <= _ordinaryKiB) return;
    try {
        _store.connection().exec("PRAGMA cache_size = " + std::to_string(_ordinary));
    } catch (...) {
        // Only a closed connection refuses it, and closing freed the cache.
    }
}

bool SqliteLocalStore::BulkWriteCache::shrinkStep() {
    if (_currentKiB <= _ordinaryKiB) return true;
    _currentKiB -= kShrinkStepKiB;
    SQLite::Database& db = _store.connection();
    if (_currentKiB <= _ordinaryKiB) {
        db.exec("PRAGMA cache_size = " + std::to_string(_ordinary));
        return true;
    }
    db.exec("PRAGMA cache_size = -" + std::to_string(_currentKiB));
    return false;
}

void SqliteLocalStore::runInBulkImmediateTransaction(const std::function<void()>& action) {
    const BulkWriteCache cache(*this);
    runInImmediateTransaction(action);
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
    _statement("BEGIN IMMEDIATE;").exec();
    struct DepthRelease {
        int& depth;
        int step;
        ~DepthRelease() { depth -= step; }
    } release{_transactionDepth, counted ? 1 : 0};
    _transactionDepth += release.step;
    try {
        action();
        _statement("COMMIT;").exec();
    } catch (...) {
        rollBackIfOpen(connection());
        throw;
    }
}

bool SqliteLocalStore::_inAutocommit() { return sqlite3_get_autocommit(connection().getHandle()) != 0; }

SqliteLocalStore::HeldTransaction::HeldTransaction(SqliteLocalStore& store) : _store(store) {
    _store._statement("BEGIN IMMEDIATE;").exec();
    ++_store._transactionDepth;
}

SqliteLocalStore::HeldTransaction::~HeldTransaction() { rollBack(); }

void SqliteLocalStore::HeldTransaction::commit() {
    if (!_open) throw StateError("The transaction has already ended.");
    _store._statement("COMMIT;").exec();
    _open = false;
    --_store._transactionDepth;
}

void SqliteLocalStore::HeldTransaction::startCommitBeside(std::function<void()> ended) {
    if (!_open) throw StateError("The transaction has already ended.");
    sqlite3* handle = _store.connection().getHandle();
    _store._lentToCommit = true;
    _store._commitBesideFailure = nullptr;
    _store._commitBeside = std::jthread([handle, &failure = _store._commitBesideFailure, ended = std::move(ended)] {
        if (const int rc = sqlite3_exec(handle, "COMMIT;", nullptr, nullptr, nullptr); rc != SQLITE_OK) {
            failure = std::make_exception_ptr(SQLite::Exception(handle, rc));
        }
        ended();
    });
}

void SqliteLocalStore::HeldTransaction::finishCommit() {
    if (_store._commitBeside.joinable()) _store._commitBeside.join();
    _store._lentToCommit = false;
    if (const std::exception_ptr failure = std::exchange(_store._commitBesideFailure, nullptr)) {
        std::rethrow_exception(failure);
    }
    if (!_open) return;
    _open = false;
    --_store._transactionDepth;
}

void SqliteLocalStore::HeldTransaction::rollBack() noexcept {
    if (!_open) return;
    if (_store._commitBeside.joinable()) _store._commitBeside.join();
    _store._lentToCommit = false;
    _store._commitBesideFailure = nullptr;
    _open = false;
    --_store._transactionDepth;
    try {
        rollBackIfOpen(_store.connection());
    } catch (...) {
        // A disposed store has no connection left, and closing it ended the transaction.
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
    const std::string cleaned = _identifierCharactersOnly(name);
    return !cleaned.empty() && _tableExists(db, cleaned);
}

bool SqliteLocalStore::_columnExistsOnDatabase(SQLite::Database& db, std::string_view table, std::string_view column) {
    const std::string cleaned = _identifierCharactersOnly(table);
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
