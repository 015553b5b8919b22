/*
 * Tests a commit that writes records, archives the sync tasks a local edit supersedes and queues
 * the new tasks, all in one transaction. A batch is prepared before the transaction begins, so the
 * store checks the selected tasks again against the live rows and settles sequence numbers only
 * while writing. A failure at a later step must undo the earlier ones. The same batch can also be
 * written step by step inside a held transaction, and that has to leave the same rows as the
 * single call.
 */
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <gtest/gtest.h>

#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_local/tests/schema/outbox_guard_fixture.h"
#include "test_support/ledger_records.h"
#include "test_support/sync_task_builders.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

using test::stateErrorOf;

// The id and scope are fixed, so batches built from this write the same user whatever the display
// name.
UserAccount cashier(const std::string& displayName) {
    return {.id = "user_1",
            .username = "ama",
            .displayName = displayName,
            .tenantId = "t1",
            .storeId = "s1",
            .branchId = "b1",
            .deviceId = "d1"};
}

class ScopedMutationBatchTest : public ::testing::Test {
protected:
    // superseded is read back from the store and not kept from the builder, because a batch has to
    // match the stored attempt exactly. Evidence is dated a minute after the fixture's clock.
    ScopedMutationBatchTest() {
        store().enqueue(test::pendingSyncTask("task_1", 1));
        superseded = store().getAllSyncTasks().front();
        now = fixture.clock().nowUtc().addSeconds(60);
    }
    SqliteLocalStore& store() { return fixture.store(); }
    long long count(const std::string& sql) { return store().connection().execAndGet(sql).getInt64(); }
    long long savedUsers() { return count("SELECT COUNT(*) FROM scoped_users"); }
    std::vector<std::string> liveIds() {
        std::vector<std::string> ids;
        for (const SyncTask& task : store().getAllSyncTasks()) ids.push_back(task.id);
        return ids;
    }
    // The edit of user_1 that replaces task_1, prepared before the transaction with the number then next.
    ScopedMutationBatch edit() {
        ScopedMutationBatch batch{.usersToUpsert = {cashier("Ama")}};
        // Spreads one mutation over three lists of the batch: the task joins syncTasks, the
        // superseded task joins expectedResolvedSyncTasks, and its evidence takes the same
        // position in resolvedSyncTaskRecords. Later tests change those lists by index to break
        // that pairing.
        batch.addPreparedMutation({.task = test::pendingSyncTask("task_2", store().nextSyncSequenceNumber()),
                                   .supersededTasks = {superseded},
                                   .resolutionRecords = {test::supersessionRecord(superseded, now)}});
        return batch;
    }
    // Holds only where task_1 is the whole live queue before the commit. The depth check shows
    // that the refused commit also closed its transaction.
    void expectNothingWritten() {
        EXPECT_EQ(savedUsers(), 0);
        EXPECT_EQ(liveIds(), std::vector<std::string>{"task_1"});
        EXPECT_EQ(count("SELECT COUNT(*) FROM resolved_sync_tasks"), 0);
        EXPECT_EQ(store().transactionDepth(), 0);
    }

    test::TempStore fixture;
    SyncTask superseded;
    DateTime now;
};

TEST_F(ScopedMutationBatchTest, WritesArchivesSupersededTasksAndQueuesTheNewOne) {
    fixture.repository().commitScopedMutationBatch(edit());
    EXPECT_EQ(savedUsers(), 1);
    EXPECT_EQ(liveIds(), std::vector<std::string>{"task_2"});
    const std::vector<ResolvedSyncTaskRecord> resolved = store().getResolvedSyncTasks();
    ASSERT_EQ(resolved.size(), 1u);
    // The archived record is exactly the evidence the caller prepared, with nothing altered by the
    // commit.
    EXPECT_EQ(resolved[0], test::supersessionRecord(superseded, now));
}

TEST_F(ScopedMutationBatchTest, TakesTheSequenceNumberInsideItsTransaction) {
    ScopedMutationBatch batch = edit();                       // prepared with number 2
    store().enqueue(test::pendingSyncTask("task_other", 2));  // an interleaved write takes it
    store().commitScopedMutationBatch(batch);
    const SyncTask queued = store().getAllSyncTasks().back();
    EXPECT_EQ(queued.id, "task_2");
    EXPECT_EQ(queued.sequenceNumber, 3);
}

// A list's worth of rows takes the bulk transaction: every task still gets the next free number after the one
// before, a task prepared ahead keeps its own, a replay of a live task keeps its stored one, and the connection's
// cache is the ordinary one again after the commit and after a refusal.
TEST_F(ScopedMutationBatchTest, AListOfThousandsOfRowsNumbersItsTasksInTurnAndLeavesTheCacheAsItWas) {
    const auto cacheSize = [&] { return count("PRAGMA cache_size"); };
    // Read before the first commit, as the value the cache has to return to after both the refused
    // and the accepted batch.
    const long long ordinary = cacheSize();
    ScopedMutationBatch batch;
    for (int i = 0; i < 2100; ++i) {
        batch.categoriesToUpsert.push_back({.id = "cat_" + std::to_string(i),
                                            .name = "Shelf " + std::to_string(i),
                                            .tenantId = "t1",
                                            .storeId = "s1",
                                            .branchId = "b1",
                                            .deviceId = "d1"});
    }
    // Prepared when 2 was next; task_1 is live with number 1.
    for (const auto& [id, number] : std::vector<std::pair<std::string, std::int64_t>>{
             {"task_a", 2}, {"task_b", 2}, {"task_1", 1}, {"task_c", 2}, {"task_d", 50}, {"task_e", 2}}) {
        // The task read from the store is used for task_1, so this entry is a replay of a live
        // task and not a new one.
        batch.syncTasks.push_back(id == "task_1" ? superseded : test::pendingSyncTask(id, number));
    }
    ScopedMutationBatch refused = batch;
    SyncTask clashing = test::pendingSyncTask("task_f", 2);
    // A pending task built here uses its id as its idempotency key, so this key already belongs to
    // the live task_1. The clash is last in the list, behind 2100 categories and six other tasks.
    clashing.idempotencyKey = "task_1";
    refused.syncTasks.push_back(clashing);
    EXPECT_EQ(stateErrorOf([&] { store().commitScopedMutationBatch(refused); }),
              "Sync idempotency key is already owned by task task_1");
    EXPECT_TRUE(store().getAllCategories().empty());
    EXPECT_EQ(cacheSize(), ordinary);

    // The good batch follows the refused one in the same store. Its numbers still begin at 2, so
    // the refusal used none up.
    store().commitScopedMutationBatch(batch);
    EXPECT_EQ(store().getAllCategories().size(), 2100u);
    std::vector<std::pair<std::string, std::int64_t>> numbers;
    for (const SyncTask& task : store().getAllSyncTasks()) {
        numbers.emplace_back(task.id, task.sequenceNumber.value_or(0));
    }
    // task_a takes 2, task_b 3 and task_c 4, each the next free number although all were prepared
    // with 2. task_d keeps its 50, which is ahead, and so task_e follows with 51. task_1 stays at
    // 1 and does not disturb the count.
    EXPECT_EQ(numbers,
              (std::vector<std::pair<std::string, std::int64_t>>{
                  {"task_1", 1}, {"task_a", 2}, {"task_b", 3}, {"task_c", 4}, {"task_d", 50}, {"task_e", 51}}));
    EXPECT_EQ(cacheSize(), ordinary);
}

TEST_F(ScopedMutationBatchTest, AnEmptyBatchChangesNothing) {
    store().commitScopedMutationBatch({});
    EXPECT_EQ(savedUsers(), 0);
    EXPECT_EQ(liveIds(), std::vector<std::string>{"task_1"});
    EXPECT_EQ(store().transactionDepth(), 0);
}

TEST_F(ScopedMutationBatchTest, RefusesABadSelectionBeforeWriting) {
    const std::string mismatch =
        "Scoped mutation supersession evidence does not match the selected durable task attempt";
    struct Case {
        std::string name;
        std::function<void(ScopedMutationBatch&)> change;
        std::string message;
    };
    // Each case changes a new batch from edit() in one respect. The store is the same throughout,
    // so a case that wrote something would also upset those after it; expectNothingWritten()
    // checks this once at the end.
    const std::vector<Case> cases = {
        {"lengths", [](auto& b) { b.resolvedSyncTaskRecords.clear(); },
         "Scoped mutation supersession tasks and evidence must have matching lengths"},
        {"same task twice",
         [](auto& b) {
             b.expectedResolvedSyncTasks.push_back(b.expectedResolvedSyncTasks[0]);
             b.resolvedSyncTaskRecords.push_back(b.resolvedSyncTaskRecords[0]);
             // The copied evidence gets its own id, so the repeated task is what gets refused and
             // not a repeated evidence id.
             b.resolvedSyncTaskRecords[1].resolutionId = "resolved_again";
         },
         "Scoped mutation supersession cannot select the same task more than once"},
        {"same evidence id twice",
         [&](auto& b) {
             // task_9 is not in the queue, yet the error is about the evidence ids: the selection
             // is checked as a whole before live tasks are looked up.
             SyncTask second = test::pendingSyncTask("task_9", 9);
             b.expectedResolvedSyncTasks.push_back(second);
             b.resolvedSyncTaskRecords.push_back(test::supersessionRecord(second, now));
             b.resolvedSyncTaskRecords[1].resolutionId = b.resolvedSyncTaskRecords[0].resolutionId;
         },
         "Scoped mutation supersession evidence IDs must be unique"},
        {"conflict state",
         [&](auto& b) {
             SyncTask& task = b.expectedResolvedSyncTasks[0];
             task = task.copyWith({.state = SyncState::conflict, .lastError = "clash", .requiresManagerReview = true});
             // The evidence is rebuilt from the changed task so that the two agree, which leaves
             // the conflict state as the only reason to refuse.
             b.resolvedSyncTaskRecords[0] = test::supersessionRecord(task, now);
         },
         "Only pending or failed sync tasks can be superseded by a local mutation"},
        {"reason differs", [](auto& b) { b.resolvedSyncTaskRecords[0].resolutionReason += "."; }, mismatch},
        {"retry count differs", [](auto& b) { b.resolvedSyncTaskRecords[0].retryCount = 1; }, mismatch},
        {"user without role", [](auto& b) { b.resolvedSyncTaskRecords[0].resolvedByRole = std::nullopt; },
         "Resolved sync actor user and role must be supplied together"},
    };
    for (const Case& c : cases) {
        ScopedMutationBatch batch = edit();
        c.change(batch);
        EXPECT_EQ(stateErrorOf([&] { store().commitScopedMutationBatch(batch); }), c.message) << c.name;
    }
    expectNothingWritten();
}

TEST_F(ScopedMutationBatchTest, ATaskThatChangedOrLeftSinceTheCallerReadItStopsTheBatch) {
    const ScopedMutationBatch batch = edit();
    // The batch still holds task_1 as pending with no retries, so this update makes its selection
    // stale.
    store().updateTask(superseded.copyWith({.retryCount = 1, .state = SyncState::failed, .lastError = "offline"}));
    const SyncTask failed = store().getAllSyncTasks().front();
    EXPECT_EQ(stateErrorOf([&] { store().commitScopedMutationBatch(batch); }),
              "Scoped mutation supersession does not match the current durable task attempt");
    EXPECT_EQ(savedUsers(), 0);
    EXPECT_EQ(store().getAllSyncTasks().front(), failed);

    ScopedMutationBatch gone = batch;
    // Task and evidence are replaced together; changing only one would fail the match between them
    // before the lookup of the live row.
    gone.expectedResolvedSyncTasks[0] = test::pendingSyncTask("task_gone", 7);
    gone.resolvedSyncTaskRecords[0] = test::supersessionRecord(gone.expectedResolvedSyncTasks[0], now);
    EXPECT_EQ(stateErrorOf([&] { store().commitScopedMutationBatch(gone); }),
              "Scoped mutation supersession task task_gone no longer exists");
    EXPECT_EQ(savedUsers(), 0);
}

TEST_F(ScopedMutationBatchTest, AFailureWhileQueueingTheLastTaskUndoesEverything) {
    SyncTask owner = test::pendingSyncTask("task_owner", 5);
    owner.entityId = "sale_other";
    store().enqueue(owner);
    ScopedMutationBatch batch = edit();
    SyncTask clashing = test::pendingSyncTask("task_3", 6);
    clashing.idempotencyKey = "task_owner";
    // Placed after the task from edit(), so the refusal comes at the end of the queueing. The
    // saved user and the archived task_1 must both be undone, and task_1 must be live again.
    batch.syncTasks.push_back(clashing);
    EXPECT_EQ(stateErrorOf([&] { store().commitScopedMutationBatch(batch); }),
              "Sync idempotency key is already owned by task task_owner");
    EXPECT_EQ(savedUsers(), 0);
    EXPECT_EQ(liveIds(), (std::vector<std::string>{"task_1", "task_owner"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM resolved_sync_tasks"), 0);
    EXPECT_EQ(store().transactionDepth(), 0);
}

TEST_F(ScopedMutationBatchTest, ARecordRefusedByItsOwnRulesUndoesTheWholeBatch) {
    ScopedMutationBatch batch = edit();
    batch.productsToUpsert = {test::shopProduct("p1")};
    // The movement names a product written by the same batch, but its reference is not valid
    // evidence for a supplier return. The refusal has to take back the product and the user as
    // well.
    batch.stockMovements = {{.id = "move_1",
                             .productId = "p1",
                             .tenantId = "t1",
                             .storeId = "s1",
                             .branchId = "b1",
                             .deviceId = "d1",
                             .quantityDelta = -1,
                             .type = StockMovementType::supplierReturn,
                             .occurredAt = now,
                             .reference = "no evidence"}};
    EXPECT_EQ(stateErrorOf([&] { store().commitScopedMutationBatch(batch); }),
              "Supplier return evidence is malformed or unsupported");
    EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 0);
    expectNothingWritten();
}

TEST_F(ScopedMutationBatchTest, DeletesACategoryOnlyInItsOwnScope) {
    const Category mine{
        .id = "cat_1", .name = "Drinks", .tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d1"};
    // Both categories have the id cat_1 and differ only in device. They are stored as two rows, so
    // a delete by id alone would remove both; the one from d2 has to remain.
    Category otherDevice = mine;
    otherDevice.deviceId = "d2";
    store().commitScopedMutationBatch({.categoriesToUpsert = {mine, otherDevice}});
    store().commitScopedMutationBatch({.categoriesToDelete = {mine}});
    const std::vector<Category> left = store().getAllCategories();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].deviceId, "d2");
}

// Every row of the tables a batch writes, in the order written.
std::vector<std::string> recordRows(SqliteLocalStore& store) {
    std::vector<std::string> rows;
    for (const char* table :
         {"scoped_users", "scoped_categories", "products", "stock_movements", "sync_tasks", "resolved_sync_tasks"}) {
        // Ordering by rowid keeps the order of insertion, so two stores compare equal only if
        // their rows were also written in the same sequence.
        SQLite::Statement query(store.connection(), std::string("SELECT * FROM ") + table + " ORDER BY rowid");
        while (query.executeStep()) {
            // The table name starts each line, so rows from different tables cannot be mistaken
            // for one another.
            std::string row = table;
            for (int i = 0; i < query.getColumnCount(); ++i) row += "|" + query.getColumn(i).getString();
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

// Written a record at a time, each record a step of its own, inside a held transaction with the bulk cache, the
// batch leaves the rows the one-call commit leaves; the cache is given back in slices to what it was.
TEST_F(ScopedMutationBatchTest, WrittenInStepsItLeavesWhatTheOneCallCommitLeaves) {
    test::TempStore twin;
    // Gives the twin the same starting queue as the fixture, which the comparison at the end
    // depends on.
    twin.store().enqueue(test::pendingSyncTask("task_1", 1));
    const auto batchFor = [&](SqliteLocalStore& target) {
        // edit() reads the superseded task and the next number from the fixture's store even when
        // the target is the twin. That works because both stores hold the same task_1 at this
        // point.
        ScopedMutationBatch batch = edit();
        for (int i = 0; i < 3; ++i) {
            const std::string n = std::to_string(i);
            batch.categoriesToUpsert.push_back({.id = "cat_" + n,
                                                .name = "Shelf " + n,
                                                .tenantId = "t1",
                                                .storeId = "s1",
                                                .branchId = "b1",
                                                .deviceId = "d1"});
            batch.productsToUpsert.push_back(test::shopProduct("p" + n, 4));
            // Nothing is written while the batch is built, so the three tasks are prepared with
            // the same number; the commit then gives each its own.
            batch.syncTasks.push_back(test::pendingSyncTask("task_p" + n, target.nextSyncSequenceNumber()));
        }
        return batch;
    };
    // Both prepared before either is written, as the numbers were read.
    const ScopedMutationBatch whole = batchFor(store());
    const ScopedMutationBatch stepped = batchFor(twin.store());
    store().commitScopedMutationBatch(whole);

    const auto cacheSize = [&] { return twin.store().connection().execAndGet("PRAGMA cache_size").getInt64(); };
    const std::int64_t ordinary = cacheSize();
    // Held by pointer so that the test can end it by reset() and look at the cache size
    // afterwards. It is created before the transaction and is given back only after the commit.
    auto cache = std::make_unique<SqliteLocalStore::BulkWriteCache>(twin.store());
    SqliteLocalStore::HeldTransaction transaction(twin.store());
    // SQLite reads a negative cache_size as an amount in KiB, hence the minus sign.
    EXPECT_EQ(cacheSize(), -SqliteLocalStore::kBulkWriteCacheKiB);
    SqliteLocalStore::ScopedBatchWrite write(twin.store(), stepped);
    // Starts at 1 because the final call returns true and never reaches the increment. With a
    // total of 5, four calls return false, steps ends at 5, and written() equals steps after each
    // of those four. The bound in the loop stops a writer that would never finish.
    std::size_t steps = 1;
    for (; !write.writeStep([] { return true; }) && steps <= write.total(); ++steps) {
        EXPECT_EQ(write.written(), steps);
    }
    EXPECT_EQ(steps, write.total());
    transaction.commit();
    // Given back a slice at a time: each step leaves less than the one before, more than the ordinary cache.
    std::vector<std::int64_t> slices{-SqliteLocalStore::kBulkWriteCacheKiB};
    // Sizes are negative, so a smaller cache is a greater number: each slice must lie above the
    // last one and still below the ordinary size. The limit of 100 ends the loop if shrinking
    // never finishes.
    while (!cache->shrinkStep() && slices.size() < 100) {
        EXPECT_GT(cacheSize(), slices.back());
        EXPECT_LT(cacheSize(), ordinary);
        slices.push_back(cacheSize());
    }
    // The list starts with the full bulk size, so more than two entries means at least two sizes
    // in between and not one single drop.
    EXPECT_GT(slices.size(), 2u);
    EXPECT_EQ(cacheSize(), ordinary);
    // Ending the cache object after it has fully shrunk must leave the ordinary size in place.
    cache.reset();
    EXPECT_EQ(cacheSize(), ordinary);
    // Compares whole rows over six tables, including the sequence numbers given out during the
    // commit.
    EXPECT_EQ(recordRows(twin.store()), recordRows(store()));
}

// A sync run that starts a superseded task between two steps (its write joins the held transaction) stops the
// batch at the check made just before the task would go; rolled back, nothing of either is left.
TEST_F(ScopedMutationBatchTest, ATaskStartedBetweenStepsStopsTheBatchAtItsLastCheck) {
    const ScopedMutationBatch batch = edit();
    SqliteLocalStore::HeldTransaction transaction(store());
    SqliteLocalStore::ScopedBatchWrite write(store(), batch);
    // The selection is checked and read, and the user written.
    for (int step = 0; step < 3; ++step) ASSERT_FALSE(write.writeStep([] { return true; }));
    // Changes the live task after the selection has been checked and read, so only a second check
    // next to the archiving step can notice it.
    store().updateTask(superseded.copyWith({.retryCount = 1, .state = SyncState::failed, .lastError = "offline"}));
    EXPECT_EQ(stateErrorOf([&] { write.writeStep([] { return false; }); }),
              "Scoped mutation supersession does not match the current durable task attempt");
    // Undoes the user written in the third step as well as the update of task_1, so the task is
    // pending with no retries again.
    transaction.rollBack();
    expectNothingWritten();
    EXPECT_EQ(store().getAllSyncTasks().front(), superseded);
}

TEST_F(ScopedMutationBatchTest, NeverRunsInsideAnotherTransaction) {
    const ScopedMutationBatch batch = edit();
    // The commit begins a transaction of its own, and SQLite does not allow one inside another, so
    // it throws a database error and not a StateError. The cloud backfill differs here: it joins
    // the transaction of its caller.
    EXPECT_THROW(store().runInImmediateTransaction([&] { store().commitScopedMutationBatch(batch); }),
                 SQLite::Exception);
    expectNothingWritten();
}

}  // namespace
}  // namespace pos
