#include "data_local/store/wal_checkpointer.h"

#include <cstdint>
#include <memory>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "test_support/temp_dir.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

// What the database file alone holds, without its log: what checkpoints have copied so far.
long long rowsCopiedIntoTheFile(const fs::path& database, const fs::path& copy) {
    fs::copy_file(database, copy, fs::copy_options::overwrite_existing);
    fs::remove(copy.string() + "-wal");
    SQLite::Database db(copy.string(), SQLite::OPEN_READONLY);
    return db.execAndGet("SELECT COUNT(*) FROM pages").getInt64();
}

// Single-row transactions of about a page each, until the log file has room for more than `frames` frames.
int commitPast(SQLite::Database& db, const fs::path& path, int frames = WalCheckpointer::kFramesPerCheckpoint) {
    const fs::path wal = path.string() + "-wal";
    const auto framesInLogFile = [&]() -> std::uintmax_t {
        const std::uintmax_t size = fs::exists(wal) ? fs::file_size(wal) : 0;
        return size > 32 ? (size - 32) / (4096 + 24) : 0;
    };
    SQLite::Statement insert(db, "INSERT INTO pages(body) VALUES (randomblob(3000))");
    int rows = 0;
    while (framesInLogFile() <= static_cast<std::uintmax_t>(frames)) {
        insert.exec();
        insert.reset();
        ++rows;
    }
    return rows;
}

class WalCheckpointerTest : public ::testing::Test {
protected:
    WalCheckpointerTest() {
        // As the store's: the log is not synced at every commit.
        db.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; CREATE TABLE pages(body BLOB); "
                "PRAGMA wal_checkpoint(TRUNCATE);");
    }

    test::TempDir dir;
    fs::path path = dir / "shop.db";
    SQLite::Database db{path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
};

TEST_F(WalCheckpointerTest, CommitsLeaveTheCopyToTheThreadWhichCopiesTheWholeLog) {
    WalCheckpointer checkpointer(db.getHandle(), path);
    int rows = 0;
    {
        // Held, the thread cannot start: whatever reaches the file meanwhile was copied by a commit.
        const auto paused = checkpointer.pause();
        rows = commitPast(db, path);
        EXPECT_EQ(rowsCopiedIntoTheFile(path, dir / "during.db"), 0);
    }
    checkpointer.waitUntilIdle();
    EXPECT_EQ(rowsCopiedIntoTheFile(path, dir / "after.db"), rows);
}

TEST_F(WalCheckpointerTest, ACommitCopiesTheLogItselfOnceTheThreadFallsFarBehind) {
    WalCheckpointer checkpointer(db.getHandle(), path);
    const auto paused = checkpointer.pause();
    commitPast(db, path, WalCheckpointer::kFramesBeforeInlineCheckpoint - 1);
    EXPECT_GT(rowsCopiedIntoTheFile(path, dir / "during.db"), 0);
}

// A stock list or a shop's recovery commits a log past the far limit in one transaction: copying it there would
// hold the till for the whole copy.
TEST_F(WalCheckpointerTest, OneCommitPastTheFarLimitLeavesTheCopyToTheThreadUntilTheNextCommit) {
    WalCheckpointer checkpointer(db.getHandle(), path);
    int rows = 0;
    {
        const auto paused = checkpointer.pause();
        db.exec("BEGIN IMMEDIATE");
        rows = commitPast(db, path, WalCheckpointer::kFramesBeforeInlineCheckpoint);
        db.exec("COMMIT");
        EXPECT_EQ(rowsCopiedIntoTheFile(path, dir / "large.db"), 0);
        // Still held at the next commit, the thread has fallen behind: that commit copies the log.
        db.exec("INSERT INTO pages(body) VALUES (randomblob(3000))");
        EXPECT_EQ(rowsCopiedIntoTheFile(path, dir / "next.db"), rows + 1);
    }
    checkpointer.waitUntilIdle();
}

TEST_F(WalCheckpointerTest, OnceStoppedTheConnectionCheckpointsAtCommitsAgain) {
    std::make_unique<WalCheckpointer>(db.getHandle(), path).reset();
    commitPast(db, path);
    EXPECT_GT(rowsCopiedIntoTheFile(path, dir / "after.db"), 0);
}

}  // namespace
}  // namespace pos
