/*
 * Exercises the life of a SqliteLocalStore against real files: opening and schema creation,
 * closing, checkpoints, transactions and name look-ups. Most tests act through the store and then
 * judge the result by a row count, often over a second connection that sees only what was
 * committed. The transaction tests share one fixture whose helpers write through the store's
 * connection, so their rows belong to whatever transaction is open. A commit run on another thread
 * follows a fixed order: hold a transaction, write, start the commit, wait, then finish it, and
 * roll back if finishing throws.
 */
#include "data_local/store/sqlite_local_store.h"

#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "data_local/schema/schema_tables.h"
#include "test_support/state_error.h"
#include "test_support/temp_dir.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

// Opens a connection that bypasses the store, so none of the store's set-up or version checks run.
// It creates a missing file but not missing folders.
SQLite::Database openRaw(const fs::path& path) {
    return SQLite::Database(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
}

// The table text is pasted into the SQL as it stands, so a caller may append a WHERE clause, as
// the count over sqlite_master does. Pass only fixed text from the test.
long long countRows(SQLite::Database& db, const std::string& table) {
    return db.execAndGet("SELECT COUNT(*) FROM " + table).getInt64();
}

TEST(SqliteLocalStoreOpening, CreatesTheFolderChainAndEveryTable) {
    test::TempDir dir;
    const fs::path path = dir / "a" / "b" / "nelbar_pos.db";
    SqliteLocalStore store(path);
    // The store has to be built first: it makes the folders a/b, without which this opening would
    // fail.
    SQLite::Database db = openRaw(path);

    EXPECT_EQ(store.schemaVersion(), 52);
    for (const auto& step : schema::creationSteps()) {
        // rfind with position 0 is a starts-with test. Steps whose names begin with "trg_" are
        // left out because the look-up below is for tables.
        const bool isTable = step.name.rfind("trg_", 0) != 0;
        if (isTable) {
            EXPECT_TRUE(SqliteLocalStore::_tableExists(db, std::string(step.name))) << step.name;
        }
    }
    // The loop above finds missing tables; the total also catches a table created without being
    // listed in schema::tables(). SQLite's own sqlite_ tables are left out of the count.
    EXPECT_EQ(countRows(db, "sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"),
              static_cast<long long>(schema::tables().size()));
    EXPECT_FALSE(fs::exists(dir / "a" / "b" / "migration_backups"));
}

TEST(SqliteLocalStoreOpening, SetsTheConnectionPragmas) {
    test::TempStore fixture;
    // Foreign keys, busy timeout and synchronous belong to a connection, not to the file, so they
    // must be read through the store's own connection. Another connection would report its own
    // settings.
    SQLite::Database& db = fixture.store().connection();
    EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
    EXPECT_EQ(db.execAndGet("PRAGMA foreign_keys").getInt(), 1);
    EXPECT_EQ(db.execAndGet("PRAGMA busy_timeout").getInt(), 5000);
    EXPECT_EQ(db.execAndGet("PRAGMA synchronous").getInt(), 1);
}

TEST(SqliteLocalStoreOpening, RecordsOneEventForANewFileAndNoneWhenReopened) {
    test::TempStore fixture;
    // The clock is read after the store has opened, yet the event must carry exactly this time.
    // That works because the fixture's clock stands still until the test advances it.
    const DateTime start = fixture.clock().nowUtc();
    auto events = fixture.store().getSchemaMigrationEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["id"], "migration_0_52_" + std::to_string(start.microsecondsSinceEpoch()));
    EXPECT_EQ(events[0]["fromVersion"], 0);
    EXPECT_EQ(events[0]["toVersion"], 52);
    EXPECT_EQ(events[0]["backupStatus"], "not_required");
    EXPECT_TRUE(events[0]["backupPath"].is_null());
    EXPECT_EQ(events[0]["completedAt"], start.toIso8601());
    EXPECT_TRUE(events[0]["errorMessage"].is_null());

    // Moving the clock first means an event wrongly recorded on reopening would have a different
    // time in its id and show up as a second row.
    fixture.clock().advanceSeconds(60);
    fixture.reopen();
    EXPECT_EQ(fixture.store().getSchemaMigrationEvents().size(), 1u);
    EXPECT_EQ(fixture.store().schemaVersion(), 52);
}

// Text order would put ".678Z" after ".678123Z"; events are ordered by time.
TEST(SqliteLocalStoreOpening, ListsMigrationEventsNewestFirstByTime) {
    test::TempStore fixture;
    SQLite::Database& db = fixture.store().connection();
    // Removes the event recorded when the fixture opened its file, leaving just the three rows
    // inserted below.
    db.exec("DELETE FROM schema_migration_events");
    for (const char* micros : {"678000", "678123", "677999"}) {
        SQLite::Statement insert(db,
                                 "INSERT INTO schema_migration_events (id, from_version, to_version, started_at, "
                                 "backup_status) VALUES (?, 16, 52, ?, 'created')");
        // A fraction ending in "000" is cut to three digits, so "678000" becomes ".678Z" while
        // "678123" stays whole. The rows go in as middle, newest, oldest, so neither insertion
        // order nor its reverse gives the expected list.
        const std::string time =
            std::string("2026-03-01T09:15:42.") +
            (std::string(micros).substr(3) == "000" ? std::string(micros).substr(0, 3) : std::string(micros)) + "Z";
        insert.bind(1, std::string("migration_16_52_1772356542") + micros);
        insert.bind(2, time);
        insert.exec();
    }
    std::vector<std::string> order;
    for (const auto& event : fixture.store().getSchemaMigrationEvents()) order.push_back(event["startedAt"]);
    EXPECT_EQ(order, (std::vector<std::string>{"2026-03-01T09:15:42.678123Z", "2026-03-01T09:15:42.678Z",
                                               "2026-03-01T09:15:42.677999Z"}));
}

TEST(SqliteLocalStoreOpening, RefusesAFileOfANewerSchemaAndLeavesItUntouched) {
    test::TempDir dir;
    const fs::path path = dir / "nelbar_pos.db";
    {
        // Version 53 is one above the supported 52, the smallest step that must be refused. The
        // scope closes this connection before the store tries the file.
        SQLite::Database db = openRaw(path);
        db.exec("CREATE TABLE stores (id TEXT PRIMARY KEY); PRAGMA user_version = 53;");
    }
    try {
        SqliteLocalStore store(path);
        FAIL() << "a newer file was opened";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(),
                  "The database was written by a newer version of this program (schema version 53); this version "
                  "supports schema version 52 at most. Install the newer version to open it.");
    }
    // Read-only, so the check itself cannot alter the file. The unchanged version and the absent
    // sales table show that the refusal came before any schema step.
    SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(SqliteLocalStore::_readUserVersion(db), 53);
    EXPECT_FALSE(SqliteLocalStore::_tableExists(db, "sales"));
}

TEST(SqliteLocalStoreLifecycle, DisposeTwiceDoesNothingTheSecondTime) {
    test::TempStore fixture;
    fixture.store().dispose();
    EXPECT_TRUE(fixture.store().isDisposed());
    EXPECT_NO_THROW(fixture.store().dispose());
    // A disposed store answers with StateError, even for a callback that does nothing.
    EXPECT_THROW(fixture.store().runInImmediateTransaction([] {}), StateError);
}

TEST(SqliteLocalStoreLifecycle, CheckpointEmptiesTheWriteAheadLog) {
    test::TempStore fixture;
    fixture.store().runInImmediateTransaction([] {});
    fixture.store().checkpoint();
    const fs::path wal = fs::path(fixture.databasePath().string() + "-wal");
    // Either outcome means an empty log: the file is gone, or it remains with a length of zero.
    EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0);
}

TEST(SqliteLocalStoreLifecycle, CheckpointSaysSoWhenAReaderKeepsItFromCopyingTheWholeLog) {
    test::TempStore fixture;
    SqliteLocalStore& store = fixture.store();
    // With no busy timeout, a checkpoint blocked by the reader fails at once instead of waiting.
    // The table is made before the reader begins so that its snapshot contains it.
    store.connection().exec("PRAGMA busy_timeout = 0; CREATE TABLE notes(body TEXT);");
    SQLite::Database reader(fixture.databasePath().string(), SQLite::OPEN_READONLY);
    // A plain BEGIN takes no snapshot; the first SELECT does. Without that read the reader would
    // not hold the checkpoint back.
    reader.exec("BEGIN");
    reader.execAndGet("SELECT COUNT(*) FROM notes");  // holds the snapshot before the next write
    store.connection().exec("INSERT INTO notes VALUES ('after the reader began')");
    EXPECT_NE(test::stateErrorOf([&] { store.checkpoint(); }), "");
    reader.exec("COMMIT");
    EXPECT_EQ(test::stateErrorOf([&] { store.checkpoint(); }), "");
    const fs::path wal = fs::path(fixture.databasePath().string() + "-wal");
    EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0);
}

class SqliteLocalStoreTransactions : public ::testing::Test {
protected:
    // Must be declared before the reference below, since members are initialised in declaration
    // order and the reference is taken from this object.
    test::TempStore fixture;
    SqliteLocalStore& store = fixture.store();

    void insertCategory(const std::string& id) {
        SQLite::Statement insert(store.connection(), "INSERT INTO categories (id, name) VALUES (?, 'Drinks')");
        insert.bind(1, id);
        insert.exec();
    }
    long long categories() { return countRows(store.connection(), "categories"); }
};

TEST_F(SqliteLocalStoreTransactions, CommitsWhenTheCallbackReturns) {
    store.runInImmediateTransaction([&] {
        EXPECT_EQ(store.transactionDepth(), 1);
        insertCategory("c1");
    });
    EXPECT_EQ(store.transactionDepth(), 0);
    EXPECT_EQ(categories(), 1);
}

TEST_F(SqliteLocalStoreTransactions, AThrowingCallbackUndoesItsWritesAndKeepsItsError) {
    // Caught by hand rather than with EXPECT_THROW so the message can be compared: the rollback
    // must not replace the callback's error with one of its own.
    try {
        store.runInImmediateTransaction([&] {
            insertCategory("c1");
            throw StateError("Refused on purpose.");
        });
        FAIL() << "the error was swallowed";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), "Refused on purpose.");
    }
    EXPECT_EQ(store.transactionDepth(), 0);
    EXPECT_EQ(categories(), 0);
}

TEST_F(SqliteLocalStoreTransactions, ANestedBeginFailsAndLeavesTheOuterTransactionToItsOwner) {
    store.runInImmediateTransaction([&] {
        insertCategory("c1");
        // The exception is caught inside the outer callback, which then returns normally and
        // commits. The final count of 1 means c1 was kept and c2 was not.
        EXPECT_THROW(store.runInImmediateTransaction([&] { insertCategory("c2"); }), std::exception);
        EXPECT_EQ(store.transactionDepth(), 1);
    });
    EXPECT_EQ(categories(), 1);
}

TEST_F(SqliteLocalStoreTransactions, AFailedCommitReportsItsOwnErrorAfterSqliteRolledBack) {
    // A constraint failure with ON CONFLICT ROLLBACK ends the transaction inside SQLite itself; the store must
    // then report that failure, not a failing "ROLLBACK".
    try {
        store.runInImmediateTransaction([&] {
            insertCategory("c1");
            // The repeated id c1 breaks the primary key, which SQLite words as a UNIQUE failure.
            // The first insert of c1 is undone along with it, so the count ends at 0.
            store.connection().exec("INSERT OR ROLLBACK INTO categories (id, name) VALUES ('c1', 'Again')");
        });
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("UNIQUE"), std::string::npos) << e.what();
    }
    EXPECT_EQ(categories(), 0);
}

// The commit beside the store's thread: ended once, on that thread; the store refuses every call until finished.
TEST_F(SqliteLocalStoreTransactions, ABulkTransactionRaisesTheCacheOnlyWhileItRuns) {
    const auto cacheSize = [&] { return store.connection().execAndGet("PRAGMA cache_size").getInt64(); };
    const long long ordinary = cacheSize();
    store.runInBulkImmediateTransaction([&] {
        // A negative cache_size is measured in KiB and a positive one in pages, hence the minus
        // sign.
        EXPECT_EQ(cacheSize(), -SqliteLocalStore::kBulkWriteCacheKiB);
        insertCategory("c1");
    });
    EXPECT_EQ(cacheSize(), ordinary);
    // The second run fails on purpose: the cache size must also be put back on the error path, and
    // only c1 from the first run may remain.
    EXPECT_THROW(store.runInBulkImmediateTransaction([&] {
        insertCategory("c2");
        throw StateError("Refused on purpose.");
    }),
                 StateError);
    EXPECT_EQ(cacheSize(), ordinary);
    EXPECT_EQ(store.transactionDepth(), 0);
    EXPECT_EQ(categories(), 1);
}

// Starts a commit beside the store's thread and notes which thread ran the callback. The callback
// keeps a pointer to this object, so it must stay alive until waitRanBeside has returned.
class CommitBeside {
public:
    explicit CommitBeside(SqliteLocalStore::HeldTransaction& transaction) {
        transaction.startCommitBeside([this] {
            // The id is stored before the promise is set. Waiting on the future then makes it
            // visible to the waiting thread, so no lock is needed.
            _thread = std::this_thread::get_id();
            _ended.set_value();
        });
    }
    // Blocks until the commit has ended; answers whether it ran on another thread.
    bool waitRanBeside() {
        // A promise hands out its future once, so a second call on the same object would throw.
        _ended.get_future().wait();
        return _thread != std::this_thread::get_id();
    }

private:
    std::promise<void> _ended;
    std::thread::id _thread;
};

TEST_F(SqliteLocalStoreTransactions, ACommitBesideLandsWholeAndTheStoreRefusesCallsUntilFinished) {
    SqliteLocalStore::HeldTransaction transaction(store);
    insertCategory("c1");
    insertCategory("c2");
    CommitBeside commit(transaction);
    // Refusal begins when the commit is started, and the same call after the wait shows that it
    // lasts beyond the commit's end. Only finishCommit gives the connection back.
    EXPECT_NE(test::stateErrorOf([&] { store.connection(); }), "");
    EXPECT_NE(test::stateErrorOf([&] { insertCategory("c3"); }), "");
    EXPECT_TRUE(commit.waitRanBeside());
    EXPECT_NE(test::stateErrorOf([&] { store.connection(); }), "");
    transaction.finishCommit();
    EXPECT_EQ(store.transactionDepth(), 0);
    EXPECT_EQ(categories(), 2);
    // A separate connection cannot see uncommitted rows, so its count of 2 proves that the commit
    // reached the database.
    SQLite::Database other(fixture.databasePath().string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(countRows(other, "categories"), 2);
}

TEST_F(SqliteLocalStoreTransactions, AFailedCommitBesideThrowsItsErrorAndRollsBackWhole) {
    store.connection().exec("CREATE TABLE parents (id TEXT PRIMARY KEY)");
    // The deferred foreign key is checked at COMMIT. An immediate one would reject the insert
    // below and the commit would never be tried.
    store.connection().exec("CREATE TABLE children (parent_id TEXT REFERENCES parents (id) DEFERRABLE INITIALLY DEFERRED)");
    SqliteLocalStore::HeldTransaction transaction(store);
    insertCategory("c1");
    store.connection().exec("INSERT INTO children VALUES ('missing')");  // refused only by the COMMIT
    CommitBeside commit(transaction);
    // The callback runs for a failed commit too, otherwise this wait would not end. The error is
    // kept until finishCommit throws it.
    commit.waitRanBeside();
    try {
        transaction.finishCommit();
        FAIL() << "the failed commit was reported as done";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("FOREIGN KEY"), std::string::npos) << e.what();
    }
    // SQLite leaves the transaction open when a deferred key makes COMMIT fail, so the depth stays
    // 1 and the caller still has to roll back.
    EXPECT_EQ(store.transactionDepth(), 1);
    transaction.rollBack();
    EXPECT_EQ(store.transactionDepth(), 0);
    EXPECT_EQ(categories(), 0);
    EXPECT_EQ(countRows(store.connection(), "children"), 0);
}

TEST(SqliteLocalStoreCommitBeside, ClosingTheStoreOrDroppingTheTransactionWaitsForTheCommit) {
    using Held = std::unique_ptr<SqliteLocalStore::HeldTransaction>;
    const struct {
        const char* name;
        std::function<void(test::TempStore&, Held&)> leave;
    } cases[] = {
        {"store closed", [](test::TempStore& shop, Held&) { shop.store().dispose(); }},
        {"transaction dropped", [](test::TempStore&, Held& transaction) { transaction.reset(); }},
    };
    for (const auto& c : cases) {
        test::TempStore shop;
        auto transaction = std::make_unique<SqliteLocalStore::HeldTransaction>(shop.store());
        // The temporary statement is finalised at the end of this line, before the commit starts.
        SQLite::Statement(shop.store().connection(), "INSERT INTO categories (id, name) VALUES ('c1', 'Drinks')").exec();
        transaction->startCommitBeside([] {});
        // Neither case calls finishCommit. The row must still be found afterwards, so leaving
        // early may not abandon a commit under way.
        c.leave(shop, transaction);
        // For the closed store this destroys a transaction that outlived dispose; for the dropped
        // one the pointer is already empty and nothing happens.
        transaction.reset();
        SQLite::Database other(shop.databasePath().string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(countRows(other, "categories"), 1) << c.name;
    }
}

TEST(SqliteLocalStoreInspection, TableAndColumnLookupsCleanTheName) {
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
    db.exec("CREATE TABLE sale_lines (id TEXT, Sale_Id TEXT); CREATE TABLE salelines2 (id TEXT)");
    struct Case {
        std::string name;
        bool exists;
    };
    // Unaccepted characters are dropped, not replaced: "sale_lines;--" becomes sale_lines and is
    // found, "sale-lines" becomes salelines and is not. "?!-" has nothing left and counts as
    // absent.
    for (const auto& [name, exists] : std::vector<Case>{
             {"sale_lines", true}, {"sale-lines", false}, {"sale_lines;--", true}, {"?!-", false}, {"", false}}) {
        EXPECT_EQ(SqliteLocalStore::_tableExistsOnDatabase(db, name), exists) << name;
    }
    EXPECT_TRUE(SqliteLocalStore::_columnExistsOnDatabase(db, "sale_lines", "Sale_Id"));
    // Column names are compared with their case, although SQLite itself would accept sale_id for
    // Sale_Id.
    EXPECT_FALSE(SqliteLocalStore::_columnExistsOnDatabase(db, "sale_lines", "sale_id"));
    EXPECT_FALSE(SqliteLocalStore::_columnExistsOnDatabase(db, "--", "id"));
    EXPECT_FALSE(SqliteLocalStore::_hasApplicationTables(*std::make_unique<SQLite::Database>(":memory:")));
}

TEST(SqliteLocalStoreInspection, QuoteIdentifierDoublesInnerQuotes) {
    EXPECT_EQ(_quoteIdentifier("sales"), "\"sales\"");
    EXPECT_EQ(_quoteIdentifier("a\"b"), "\"a\"\"b\"");
}

}  // namespace
}  // namespace pos
