/*
 * Checks how a full disk is recognised, how it is reported on opening, and that committed sales
 * survive it. The first test feeds made-up errors and free-space figures to the classifier without
 * touching a disk. The others mount a small file system, commit sales, fill it, provoke a failure,
 * make room again and reopen the store to compare what is there with what was committed. They are
 * skipped where mounting is not permitted.
 */
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core_domain/errors.h"
#include "data_local/store/disk_space.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/fixed_clock.h"
#include "test_support/sale_batch_builders.h"
#include "test_support/sale_builders.h"
#include "test_support/small_disk.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kGigabyte = 1ULL << 30;

TEST(FullDiskFailure, TellsAFullDiskFromOtherFailures) {
    struct Case {
        const char* name;
        // Held as a pointer so that errors of different types fit one table. Rethrowing keeps the
        // real type behind the std::exception reference given to the classifier.
        std::exception_ptr error;
        std::optional<std::uintmax_t> freeBytes;
        bool fullDisk;
    };
    const auto sqlite = [](int code) { return std::make_exception_ptr(SQLite::Exception("sqlite says", code)); };
    const auto file = [](int code) {
        return std::make_exception_ptr(fs::filesystem_error("fs says", std::error_code(code, std::generic_category())));
    };
    // SQLITE_FULL, ENOSPC and EDQUOT count even with 10 GiB free, as a quota can cause them. I/O
    // and cannot-open errors count only with little space left, here 0 or 4096 bytes, and not when
    // the space is unknown. A refused row, denied access or a broken rule does not count even at 0
    // bytes.
    const Case cases[] = {
        {"database or disk is full, with room (a quota)", sqlite(SQLITE_FULL), 10 * kGigabyte, true},
        {"write-ahead index cannot grow on a full disk", sqlite(SQLITE_IOERR_SHMSIZE), 0, true},
        {"write error on a nearly full disk", sqlite(SQLITE_IOERR_WRITE), 4096, true},
        {"cannot create the file on a full disk", sqlite(SQLITE_CANTOPEN), 0, true},
        {"I/O error with room to spare", sqlite(SQLITE_IOERR_SHMSIZE), 10 * kGigabyte, false},
        {"I/O error, free space unknown", sqlite(SQLITE_IOERR), std::nullopt, false},
        {"a refused row on a full disk", sqlite(SQLITE_CONSTRAINT), 0, false},
        {"folder creation: no space left", file(ENOSPC), 10 * kGigabyte, true},
        {"folder creation: quota exceeded", file(EDQUOT), 10 * kGigabyte, true},
        {"folder creation: access denied on a full disk", file(EACCES), 0, false},
        {"a rule broken on a full disk", std::make_exception_ptr(StateError("Sale total must be finite")), 0, false},
    };
    for (const auto& c : cases) {
        try {
            std::rethrow_exception(c.error);
        } catch (const std::exception& error) {
            EXPECT_EQ(disk_space::isFullDiskFailure(error, c.freeBytes), c.fullDisk) << c.name;
        }
    }
}

class FullDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The disk member is constructed before SetUp runs, so the mount has already been tried.
        // Skipping here keeps the test body from running.
        if (!disk.mounted()) GTEST_SKIP() << "no right to mount a small file system here";
    }

    // Turns an opening into text to compare. Other exceptions get a prefix so they cannot pass for
    // the expected message, and a store that does open is closed again on return.
    std::string openingError(const fs::path& path) {
        try {
            SqliteLocalStore store(path, clock);
        } catch (const StateError& error) {
            return error.message();
        } catch (const std::exception& error) {
            return std::string("unexpected: ") + error.what();
        }
        return "opened";
    }

    // The number gives both a distinct id and a time: sale(75) is sale_75 at 10:01:15.
    Sale sale(int n) const {
        const DateTime at = DateTime::utc(2024, 3, 1, 10).addSeconds(n);
        return test::cashSale("sale_" + std::to_string(n), {{"p1", 1, 5}}, at);
    }

    static void checkout(SqliteLocalStore& store, const Sale& sale) {
        // Stock and the next sequence number are read from the store for each sale, so a batch
        // builds on the sales committed before it.
        test::checkoutBatch(sale, test::shopStock(store), store.nextSyncSequenceNumber()).commitTo(store);
    }

    test::SmallDisk disk{16ULL << 20};
    test::FixedClock clock{DateTime::utc(2024, 3, 1, 9)};
};

TEST_F(FullDiskTest, OpeningSaysTheDiskIsFullAndLosesNothing) {
    const fs::path path = disk / "data" / "nelbar_pos.db";
    {
        SqliteLocalStore store(path, clock);
        test::openSalesShop(store);
        checkout(store, sale(1));
    }
    disk.fill();
    EXPECT_EQ(openingError(path), disk_space::fullDiskOpenMessage(path));
    // Covers the other way to fail: here the folder and the file do not exist yet, while the first
    // path holds a finished database.
    const fs::path fresh = disk / "new" / "nelbar_pos.db";
    EXPECT_EQ(openingError(fresh), disk_space::fullDiskOpenMessage(fresh));

    disk.makeRoom();
    SqliteLocalStore store(path, clock);
    EXPECT_TRUE(store.getSaleById("sale_1", std::nullopt, std::nullopt).has_value());
    EXPECT_EQ(store.connection().execAndGet("PRAGMA integrity_check").getString(), "ok");
}

// Already sound before the opening was: a sale that meets a full disk fails, and every receipt committed before
// it stays, with the store still readable.
TEST_F(FullDiskTest, ASaleOnAFullDiskFailsAndKeepsEveryCommittedReceipt) {
    const fs::path path = disk / "nelbar_pos.db";
    std::vector<std::string> committed;
    std::optional<std::string> refused;
    {
        SqliteLocalStore store(path, clock);
        test::openSalesShop(store);
        // One sale is committed while there is room, so the list to verify is not empty even if
        // the very next sale is refused.
        checkout(store, sale(0));
        committed.push_back("sale_0");
        disk.fill();
        // The log may still have room from earlier commits; the disk refuses a later one.
        for (int n = 1; n <= 500 && !refused; ++n) {
            try {
                checkout(store, sale(n));
                // Reached only when checkout returned without throwing, so the list holds just the
                // receipts whose commit was reported as done.
                committed.push_back("sale_" + std::to_string(n));
            } catch (const std::exception& error) {
                refused = "sale_" + std::to_string(n);
                // SQLite's texts "database or disk is full" and "disk I/O error" both contain this
                // word, and either may come first.
                EXPECT_NE(std::string(error.what()).find("disk"), std::string::npos) << error.what();
            }
        }
        // Must be an ASSERT: refused is dereferenced after the reopening, which needs a value.
        ASSERT_TRUE(refused.has_value());
        EXPECT_TRUE(store.getSaleById("sale_0", std::nullopt, std::nullopt).has_value());
    }
    disk.makeRoom();
    SqliteLocalStore store(path, clock);
    for (const auto& id : committed) {
        EXPECT_TRUE(store.getSaleById(id, std::nullopt, std::nullopt).has_value()) << id;
    }
    // The refused sale must be wholly absent after reopening, so a failed commit may not surface
    // later.
    EXPECT_FALSE(store.getSaleById(*refused, std::nullopt, std::nullopt).has_value());
    EXPECT_EQ(store.connection().execAndGet("PRAGMA integrity_check").getString(), "ok");
}

}  // namespace
}  // namespace pos
