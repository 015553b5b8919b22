#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "data_local/store/sqlite_local_store.h"
#include "test_support/fixed_clock.h"
#include "test_support/ledger_records.h"
#include "test_support/sale_batch_builders.h"
#include "test_support/sale_builders.h"
#include "test_support/temp_store.h"

// A register killed in the middle of checkouts: the database must open intact, and every receipt must be there
// with everything its batch wrote, or not at all.
namespace pos {
namespace {

constexpr std::int64_t kCrashStartStock = 1'000'000;

// The child: a fresh connection committing checkouts until it is killed, writing the id of each receipt to the pipe
// once its commit has returned. Never returns.
[[noreturn]] void commitCheckoutsUntilKilled(const std::filesystem::path& databasePath, int run, int reportFd) {
    try {
        test::FixedClock clock(DateTime::utc(2024, 3, 1, 9));
        SqliteLocalStore store(databasePath, clock);
        for (int i = 0;; ++i) {
            const Sale sale = test::cashSale("crash_" + std::to_string(run) + "_" + std::to_string(i),
                                             {{"p1", 1, 5}, {"p2", 2, 3}}, DateTime::utc(2024, 3, 1, 10).addSeconds(i));
            test::checkoutBatch(sale, {*store.getProductById("p1"), *store.getProductById("p2")},
                                store.nextSyncSequenceNumber())
                .commitTo(store);
            const std::string line = sale.id + "\n";
            if (write(reportFd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(3);
        }
    } catch (...) {
        _exit(2);
    }
}

// Reads the child's reports until `wanted` receipts are reported or the pipe closes; returns every id read.
std::vector<std::string> readCommittedReceipts(int fd, std::size_t wanted) {
    std::vector<std::string> ids;
    std::string pending;
    char buffer[256];
    while (ids.size() < wanted) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            ids.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
    }
    return ids;
}

// Receipts that lack any part of their batch, and parts without a receipt.
std::int64_t halfWrittenReceipts(SQLite::Database& db) {
    return db
        .execAndGet(
            "SELECT COUNT(*) FROM sales AS s WHERE "
            "(SELECT COUNT(*) FROM sale_lines WHERE sale_id = s.id) <> 2 "
            "OR (SELECT COUNT(*) FROM payments WHERE sale_id = s.id) <> 1 "
            "OR (SELECT COUNT(*) FROM stock_movements WHERE sale_id = s.id AND type = 'sale') <> 2 "
            "OR (SELECT COUNT(*) FROM sync_tasks WHERE entity_type = 'sale' AND entity_id = s.id) <> 1 "
            "OR (SELECT COUNT(*) FROM sync_tasks AS t JOIN stock_movements AS m ON t.entity_id = m.id "
            "    WHERE t.entity_type = 'stock_movement' AND m.sale_id = s.id) <> 2")
        .getInt64();
}

std::int64_t orphanRows(SQLite::Database& db) {
    return db
        .execAndGet(
            "SELECT (SELECT COUNT(*) FROM sale_lines WHERE sale_id NOT IN (SELECT id FROM sales)) "
            "+ (SELECT COUNT(*) FROM payments WHERE sale_id NOT IN (SELECT id FROM sales)) "
            "+ (SELECT COUNT(*) FROM stock_movements WHERE sale_id NOT IN (SELECT id FROM sales)) "
            "+ (SELECT COUNT(*) FROM sync_tasks WHERE entity_type = 'sale' "
            "   AND entity_id NOT IN (SELECT id FROM sales))")
        .getInt64();
}

// POS_TEST_SEED makes the random draws of a failed run again; without it every run draws its own.
unsigned crashSeed() {
    const char* given = std::getenv("POS_TEST_SEED");
    if (given == nullptr || *given == '\0') return std::random_device{}();
    try {
        return static_cast<unsigned>(std::stoul(given));
    } catch (const std::exception&) {
        throw std::invalid_argument(std::string("POS_TEST_SEED is not a number: ") + given);
    }
}

TEST(SaleBatchCrash, AKilledRegisterLeavesOnlyWholeReceipts) {
    test::TempStore fixture;
    test::openShift(fixture.store());
    fixture.store().upsertProduct(test::shopProduct("p1", kCrashStartStock));
    fixture.store().upsertProduct(test::shopProduct("p2", kCrashStartStock));

    const unsigned seed = crashSeed();
    SCOPED_TRACE("POS_TEST_SEED=" + std::to_string(seed) + " repeats this run's random draws");
    std::mt19937 random(seed);
    // The kill follows progress, not the clock: after a few reported commits, somewhere in a later checkout (the
    // short random pause only moves where; no outcome depends on it).
    std::uniform_int_distribution<std::size_t> commitsBeforeKill(1, 4);
    std::uniform_int_distribution<int> pauseBeforeKillUs(0, 3'000);
    std::vector<std::string> reported;
    std::int64_t receiptsSoFar = 0;
    for (int run = 0; run < 5; ++run) {
        fixture.store().dispose();  // no connection may cross the fork
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeFds[0]);
            commitCheckoutsUntilKilled(fixture.databasePath(), run, pipeFds[1]);
        }
        close(pipeFds[1]);
        const std::vector<std::string> committed = readCommittedReceipts(pipeFds[0], commitsBeforeKill(random));
        std::this_thread::sleep_for(std::chrono::microseconds(pauseBeforeKillUs(random)));
        kill(child, SIGKILL);
        close(pipeFds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_FALSE(committed.empty()) << "the child stopped before its first commit: " << status;
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child stopped by itself: " << status;
        reported.insert(reported.end(), committed.begin(), committed.end());

        fixture.reopen();
        SQLite::Database& db = fixture.store().connection();
        EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok") << "run " << run;
        EXPECT_EQ(halfWrittenReceipts(db), 0) << "run " << run;
        EXPECT_EQ(orphanRows(db), 0) << "run " << run;
        for (const std::string& id : reported) {
            EXPECT_TRUE(fixture.store().getSaleById(id, std::nullopt, std::nullopt))
                << "committed receipt lost: " << id;
        }
        const std::int64_t receipts = db.execAndGet("SELECT COUNT(*) FROM sales").getInt64();
        EXPECT_GE(receipts, static_cast<std::int64_t>(reported.size()));
        EXPECT_GE(receipts, receiptsSoFar);
        receiptsSoFar = receipts;
        // Each receipt took one p1 and two p2 in the same transaction as its rows.
        EXPECT_EQ(fixture.store().getProductById("p1")->stockOnHand, kCrashStartStock - receipts);
        EXPECT_EQ(fixture.store().getProductById("p2")->stockOnHand, kCrashStartStock - 2 * receipts);
    }
    EXPECT_GT(receiptsSoFar, 0) << "no checkout committed before the kills";
    RecordProperty("receipts", static_cast<int>(receiptsSoFar));
}

}  // namespace
}  // namespace pos
