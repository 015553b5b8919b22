#include "data_local/store/wal_frame_batching_vfs.h"

#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "data_local/store/sqlite_local_store.h"
#include "test_support/temp_dir.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

SQLite::Database openBatching(const fs::path& path) {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 0, walFrameBatchingVfsName());
    db.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    return db;
}

SQLite::Database openPlain(const fs::path& path) {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("PRAGMA journal_mode = WAL;");
    return db;
}

// Rows of `size` random bytes, numbered from `first`, each tagged with its first bytes: a page from another
// transaction or a torn frame shows as a wrong sum or tag.
void insertRows(SQLite::Database& db, int first, int count, int size) {
    SQLite::Statement insert(db, "INSERT INTO rows(n, body) VALUES (?, randomblob(?))");
    SQLite::Statement tag(db, "UPDATE rows SET tag = hex(substr(body, 1, 8)) WHERE n = ?");
    for (int n = first; n < first + count; ++n) {
        insert.bind(1, n);
        insert.bind(2, size);
        insert.exec();
        insert.reset();
        tag.bind(1, n);
        tag.exec();
        tag.reset();
    }
}

struct Totals {
    long long rows;
    long long bytes;
    std::string tags;
};

Totals totalsOf(SQLite::Database& db) {
    SQLite::Statement query(db,
                            "SELECT COUNT(*), COALESCE(SUM(length(body)), 0), "
                            "COALESCE(group_concat(tag, ','), '') FROM (SELECT * FROM rows ORDER BY n)");
    query.executeStep();
    return {query.getColumn(0).getInt64(), query.getColumn(1).getInt64(), query.getColumn(2).getString()};
}

void expectSame(const Totals& a, const Totals& b, const std::string& when) {
    EXPECT_EQ(a.rows, b.rows) << when;
    EXPECT_EQ(a.bytes, b.bytes) << when;
    EXPECT_EQ(a.tags, b.tags) << when;
}

class WalFrameBatching : public ::testing::Test {
protected:
    void SetUp() override {
        SQLite::Database db = openBatching(path);
        db.exec("CREATE TABLE rows(n INTEGER PRIMARY KEY, body BLOB, tag TEXT)");
        db.exec("CREATE INDEX rows_by_tag ON rows(tag)");
    }

    test::TempDir dir;
    fs::path path = dir / "batching.db";
};

// Transactions of every size the store meets: one row, a sale's worth, more than one batch, more than the page
// cache (pages spill to the log mid-transaction), and frames rewritten in place after a spill.
TEST_F(WalFrameBatching, EveryCommitIsWholeForAnotherConnectionAndAfterReopening) {
    struct Case {
        const char* name;
        int rows;
        int rowBytes;
        bool rewriteAfterSpill;
    };
    const Case cases[] = {
        {"one small row", 1, 40, false},
        {"a sale's worth of pages", 60, 300, false},
        {"more than one batch", 120, 4000, false},
        {"more than the page cache", 400, 3000, false},
        {"pages written again after spilling", 400, 3000, true},
    };
    SQLite::Database writer = openBatching(path);
    writer.exec("PRAGMA cache_size = 50");
    SQLite::Database reader = openPlain(path);
    int next = 0;
    for (const auto& c : cases) {
        writer.exec("BEGIN IMMEDIATE");
        insertRows(writer, next, c.rows, c.rowBytes);
        if (c.rewriteAfterSpill) {
            writer.exec("UPDATE rows SET tag = tag || '+' WHERE n >= " + std::to_string(next));
        }
        writer.exec("COMMIT");
        next += c.rows;
        expectSame(totalsOf(reader), totalsOf(writer), c.name);
    }
    const Totals before = totalsOf(writer);
    EXPECT_EQ(before.rows, next);
    writer.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    insertRows(writer, next, 3, 100);  // the log starts again from its header
    expectSame(totalsOf(reader), totalsOf(writer), "after the log restarted");
    const Totals last = totalsOf(writer);

    SQLite::Database reopened = openPlain(path);
    expectSame(totalsOf(reopened), last, "reopened");
    EXPECT_EQ(reopened.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

// A transaction that spilled frames and rolled back leaves them in this connection's batch at most until its next
// lock change; another connection writing over the same region of the log must not be overwritten by them.
TEST_F(WalFrameBatching, ARolledBackSpillNeverOverwritesAnotherConnectionsCommit) {
    SQLite::Database first = openBatching(path);
    first.exec("PRAGMA cache_size = 20");
    SQLite::Database second = openBatching(path);
    insertRows(first, 0, 5, 100);

    first.exec("BEGIN IMMEDIATE");
    insertRows(first, 100, 200, 3000);
    first.exec("ROLLBACK");
    second.exec("BEGIN IMMEDIATE");
    insertRows(second, 1000, 150, 2000);
    second.exec("COMMIT");
    insertRows(first, 2000, 2, 100);

    const Totals totals = totalsOf(second);
    EXPECT_EQ(totals.rows, 5 + 150 + 2);
    expectSame(totalsOf(first), totals, "the first connection");
    SQLite::Database reopened = openPlain(path);
    expectSame(totalsOf(reopened), totals, "reopened");
    EXPECT_EQ(reopened.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

TEST(WalFrameBatchingStore, TheStoreWritesThroughIt) {
    test::TempDir dir;
    SqliteLocalStore store(dir / "nelbar_pos.db");
    sqlite3_vfs* vfs = nullptr;
    ASSERT_EQ(sqlite3_file_control(store.connection().getHandle(), "main", SQLITE_FCNTL_VFS_POINTER, &vfs), SQLITE_OK);
    ASSERT_NE(vfs, nullptr);
    EXPECT_STREQ(vfs->zName, walFrameBatchingVfsName());
}

}  // namespace
}  // namespace pos
