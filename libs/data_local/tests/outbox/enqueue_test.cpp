/*
 * Exercises the sync task outbox of a SQLite-backed store: what enqueueing accepts, ignores,
 * renumbers or refuses, and what the list, paging and count queries then return. Each test builds
 * its own temporary store, so no rows pass from one test to the next. An offered task is checked
 * both against live rows in sync_tasks and against history, the acknowledgement and resolution
 * rows. Tests that need history drop the guards first, then insert rows by raw SQL, and only then
 * go through the store. Refusals are compared by message text, so rewording an error in the store
 * breaks these tests.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <gtest/gtest.h>

#include <set>

#include "core_domain/errors.h"
#include "data_local/tests/schema/outbox_guard_fixture.h"
#include "test_support/sync_task_builders.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

using outbox::SyncSequenceAssignment;
using test::pendingSyncTask;
using test::stateErrorOf;

// Counts through the store's own connection, past its list queries, so a row those queries would
// filter out is still counted. The table name is joined into the SQL because SQLite cannot bind an
// identifier as a parameter; pass literals only.
long long rowCount(SqliteLocalStore& store, const std::string& table) {
    return store.connection().execAndGet("SELECT COUNT(*) FROM " + table).getInt64();
}

// Keeps the order of the input, so comparing the result with a vector checks the ordering of a
// query as well as its contents.
std::vector<std::string> idsOf(const std::vector<SyncTask>& tasks) {
    std::vector<std::string> ids;
    for (const auto& task : tasks) ids.push_back(task.id);
    return ids;
}

TEST(OutboxEnqueue, IdenticalTaskIsANoOpAndConflictingOnesAreRefused) {
    test::TempStore fixture;
    auto& store = fixture.store();
    const SyncTask task = pendingSyncTask("task_1", 1);
    store.enqueue(task);
    store.enqueue(task);
    EXPECT_EQ(rowCount(store, "sync_tasks"), 1);
    EXPECT_EQ(store.getAllSyncTasks().front().localTenantId, "t1");

    // Two different collisions: the same id with another payload, and a new id with a key the
    // first task already holds. Each has its own message, and the second names the owning task.
    SyncTask otherPayload = task;
    otherPayload.payloadJson = "{\"id\":\"changed\"}";
    SyncTask sameKey = pendingSyncTask("task_2", 2);
    sameKey.idempotencyKey = "task_1";
    const std::pair<const char*, SyncTask> refused[] = {
        {"Sync task ID is already owned by a different queued mutation", otherPayload},
        {"Sync idempotency key is already owned by task task_1", sameKey},
    };
    for (const auto& [message, offered] : refused) {
        // The init-capture gives the structured binding an ordinary reference name, since not
        // every compiler lets a lambda capture a binding directly. Inside the lambda, task
        // therefore means the offered one, not the task declared above.
        EXPECT_EQ(stateErrorOf([&, &task = offered] { store.enqueue(task); }), message);
    }
    // Neither refused offer may leave a row behind, so the count is still the 1 from the first
    // enqueue.
    EXPECT_EQ(rowCount(store, "sync_tasks"), 1);
}

TEST(OutboxEnqueue, JoinsAnOpenTransactionAndRollsBackWithIt) {
    test::TempStore fixture;
    auto& store = fixture.store();
    // enqueue must not commit by itself when a transaction is already open. If it did, task_1
    // would survive the StateError thrown after it and the count below would be 1.
    EXPECT_THROW(store.runInImmediateTransaction([&] {
        store.enqueue(pendingSyncTask("task_1", 1));
        throw StateError("later step failed");
    }),
                 StateError);
    EXPECT_EQ(rowCount(store, "sync_tasks"), 0);
    // A depth left above zero would make the store treat later writes as nested in a transaction
    // that has already ended.
    EXPECT_EQ(store.transactionDepth(), 0);
}

TEST(OutboxEnqueue, NextSequenceNumberLooksAtLiveAndArchivedRows) {
    test::GuardedStore guarded;
    auto& store = guarded.fixture().store();
    EXPECT_EQ(store.nextSyncSequenceNumber(), 1);
    // The guards go before the raw inserts, which write bare rows without taking the store's
    // enqueue path.
    guarded.dropGuards();
    guarded.exec(test::insertLiveTask({{"sequence_number", "4"}}));
    guarded.exec(test::insertAcknowledgement({{"task_id", "'task_9'"}, {"sequence_number", "9"}}));
    guarded.exec(test::insertResolution({{"task_id", "'task_7'"}, {"sequence_number", "7"}}));
    // The highest number in each place is 4 live, 9 acknowledged and 7 resolved, so the next is 9
    // + 1 = 10. Looking at live rows alone would give 5 and, later on, hand out 9 a second time.
    EXPECT_EQ(store.nextSyncSequenceNumber(), 10);
}

// The caller prepared sequence 1 and 2 before its transaction; a push numbered 1 was written in between.
TEST(OutboxEnqueue, NextFreeNumbersInsideTheTransactionKeepingTheCallersOrder) {
    test::TempStore fixture;
    auto& store = fixture.store();
    store.enqueue(pendingSyncTask("pushed", 1));
    const SyncTask first = pendingSyncTask("task_1", 1);
    const SyncTask second = pendingSyncTask("task_2", 2);
    // Without nextFree the task's own number is kept, and 1 already belongs to "pushed". The clash
    // surfaces as the database's exception, not as a StateError.
    EXPECT_THROW(store.enqueue(first), SQLite::Exception);

    // first asks for 1, which is taken, and gets 2. second asks for 2, which first has just taken,
    // and gets 3. Enqueueing in the caller's order is what keeps the two in that order.
    store.runInImmediateTransaction([&] {
        EXPECT_EQ(store.enqueue(first, SyncSequenceAssignment::nextFree).sequenceNumber, 2);
        EXPECT_EQ(store.enqueue(second, SyncSequenceAssignment::nextFree).sequenceNumber, 3);
    });
    // Offered again after an interrupted commit: recognised by id, nothing new written.
    EXPECT_EQ(store.enqueue(first, SyncSequenceAssignment::nextFree).sequenceNumber, 2);
    // A number still ahead of every row is kept.
    EXPECT_EQ(store.enqueue(pendingSyncTask("task_3", 8), SyncSequenceAssignment::nextFree).sequenceNumber, 8);
    EXPECT_EQ(idsOf(store.getAllSyncTasks()), (std::vector<std::string>{"pushed", "task_1", "task_2", "task_3"}));
}

TEST(OutboxEnqueue, HistoryDecidesBetweenReplayAndConflict) {
    test::GuardedStore guarded;
    auto& store = guarded.fixture().store();
    guarded.dropGuards();
    // Mirrors of task_1 as the fixture's rows describe it: resolved after supersession, acknowledged when syncing.
    SyncTask task = pendingSyncTask("task_1", 1);
    task.entityId = "sale_1";
    task.payloadJson = "{\"id\":\"sale_1\"}";
    guarded.exec(test::insertResolution());
    // State, retry count and last error change as delivery is attempted, so they do not count as a
    // difference from the resolved task. The offer is accepted silently and no live row is
    // written.
    SyncTask retried = task;
    retried.state = SyncState::failed;
    retried.retryCount = 3;
    retried.lastError = "offline";
    store.enqueue(retried);
    EXPECT_EQ(rowCount(store, "sync_tasks"), 0);
    // The payload does count: the same id and key with other content is a conflict, not a replay.
    SyncTask changed = task;
    changed.payloadJson = "{\"id\":\"sale_1\",\"total\":2}";
    EXPECT_EQ(stateErrorOf([&] { store.enqueue(changed); }),
              "Sync task or idempotency identity is already owned by different history");

    // With an acknowledgement present as well, agreeing with the resolution is no longer enough.
    // The acknowledged attempt was syncing and this task is pending, so it is refused.
    guarded.exec(test::insertAcknowledgement());
    EXPECT_EQ(stateErrorOf([&] { store.enqueue(task); }),
              "Sync task or idempotency identity is already owned by different history");
}

// A new task id is not enough: a key that history already holds is refused by the store itself (the database's
// guards are dropped here, as in a file from before them).
TEST(OutboxEnqueue, NewTaskIdWithAKeyHistoryHoldsIsRefused) {
    // A fresh store for each kind of history shows that either one alone is enough to refuse the
    // key. The SQL is streamed into the failure message to tell which one was in place.
    for (const std::string& history : {test::insertAcknowledgement(), test::insertResolution()}) {
        test::GuardedStore guarded;
        auto& store = guarded.fixture().store();
        guarded.dropGuards();
        guarded.exec(history);
        SyncTask offered = pendingSyncTask("task_9", 9);
        offered.idempotencyKey = "task_1";
        EXPECT_EQ(stateErrorOf([&] { store.enqueue(offered); }),
                  "Sync task or idempotency identity is already owned by different history")
            << history;
        EXPECT_EQ(rowCount(store, "sync_tasks"), 0) << history;
    }
}

// Ids as long as the id factory makes them: each task's entity id ("sale_" + its id) is 512 characters, the longest
// the factory makes. Probed and numbered whole.
TEST(OutboxEnqueue, TasksOfLongIdsAreProbedAndNumberedWhole) {
    test::TempStore fixture;
    auto& store = fixture.store();
    // Always 507 characters: the head, one underscore and 506 minus the head's length in filler.
    // For "sync_a" that is 6 + 1 + 500, and "sale_" in front brings the entity id to 512. The ids
    // differ only near the front and share a long tail.
    const auto longId = [](const std::string& head) { return head + "_" + std::string(506 - head.size(), 'k'); };
    SyncTask task = pendingSyncTask(longId("sync_a"), 1);
    task.idempotencyKey = task.id;
    store.enqueue(task);
    store.enqueue(task);
    EXPECT_EQ(rowCount(store, "sync_tasks"), 1);
    SyncTask sameKey = pendingSyncTask(longId("sync_b"), 2);
    sameKey.idempotencyKey = task.id;
    // Only the presence of a message is checked here, as the key is too long to spell out. The
    // refused task leaves no row, so number 2 is still free for the next one.
    EXPECT_FALSE(stateErrorOf([&] { store.enqueue(sameKey); }).empty());
    SyncTask next = pendingSyncTask(longId("sync_c"), 1);  // taken: numbered after it
    next.idempotencyKey = next.id;
    EXPECT_EQ(store.enqueue(next, SyncSequenceAssignment::nextFree).sequenceNumber, 2);
    EXPECT_EQ(idsOf(store.getAllSyncTasks()), (std::vector<std::string>{task.id, next.id}));
}

TEST(OutboxEnqueue, AcknowledgedTaskReplaysOnlyAsTheAcknowledgedAttempt) {
    test::GuardedStore guarded;
    auto& store = guarded.fixture().store();
    guarded.dropGuards();
    guarded.exec(test::insertAcknowledgement());
    // Same id, entity and payload as the acknowledged row, but still pending with no lease, so it
    // does not describe the attempt that was acknowledged.
    SyncTask pending = pendingSyncTask("task_1", 1);
    pending.entityId = "sale_1";
    pending.payloadJson = "{\"id\":\"sale_1\"}";
    EXPECT_EQ(stateErrorOf([&] { store.enqueue(pending); }),
              "Sync task or idempotency identity is already owned by different history");
    // Adding the syncing state, both lease times and the attempt id makes it match the
    // acknowledged attempt. It is then taken as a replay, and no live row appears.
    SyncTask delivered = pending;
    delivered.state = SyncState::syncing;
    delivered.leaseClaimedAt = DateTime::parse(test::kClaimedAt);
    delivered.nextAttemptAt = DateTime::parse(test::kExpiresAt);
    delivered.leaseAttemptId = std::string(test::kAttempt);
    store.enqueue(delivered);
    EXPECT_EQ(rowCount(store, "sync_tasks"), 0);
    // Numbered inside a batch after an interrupted commit: the id keeps the number history holds for it.
    SyncTask renumbered = delivered;
    renumbered.sequenceNumber = 5;
    EXPECT_EQ(store.enqueue(renumbered, SyncSequenceAssignment::nextFree).sequenceNumber, 1);
    EXPECT_EQ(rowCount(store, "sync_tasks"), 0);
}

TEST(OutboxEnqueue, VerifiedAdjustmentMovementTakesNoFurtherDeliveryTask) {
    test::GuardedStore guarded;
    guarded.dropGuards();
    // An event whose adjustment evidence is marked verified (1) and whose adjustment movements
    // list mv_1. The task below targets that movement, which is what gets it refused; its own id
    // and key are new.
    guarded.exec(
        "INSERT INTO stock_reconciliation_events (id, affected_product_id, device_ids_involved_json, stock_before, "
        "quantity_requested, quantity_available, oversell_quantity, movement_ids_json, sale_ids_json, "
        "adjustment_movement_ids_json, adjustment_evidence_verified, detected_at, resolution_status, resolved_at, "
        "resolved_by, resolved_by_role, admin_note) VALUES ('r1', 'p1', '[]', 0, 1, 0, 1, '[]', '[]', "
        "'[\"mv_1\"]', 1, '2024-01-01T00:00:00.000Z', 'adjusted', '2024-01-01T00:00:00.000Z', 'u1', 'owner', 'n')");
    SyncTask task = pendingSyncTask("task_1", 1);
    task.entityType = "stock_movement";
    task.entityId = "mv_1";
    EXPECT_EQ(stateErrorOf([&] { guarded.fixture().store().enqueue(task); }),
              "Verified stock conflict adjustment cannot accept an additional live delivery task");
}

TEST(OutboxLists, OrderScopeAndRetryability) {
    test::TempStore fixture;
    auto& store = fixture.store();
    auto& clock = fixture.clock();
    // The clock is fixed at noon so that the retry time below can sit exactly one second ahead.
    clock.set(DateTime::utc(2024, 1, 1, 12));
    // Unnumbered tasks come first, by creation time: ".678Z" is earlier than ".678123Z" though it sorts later
    // as text.
    SyncTask early = pendingSyncTask("early", 1, DateTime::utc(2024, 1, 1, 0, 0, 0, 678));
    SyncTask late = pendingSyncTask("late", 1, DateTime::utc(2024, 1, 1, 0, 0, 0, 678, 123));
    // With no number, creation time has to decide between these two. In text order "Z" sorts after
    // the digit "1", which would put late first.
    early.sequenceNumber = late.sequenceNumber = std::nullopt;

    SyncTask failedDue = pendingSyncTask("failed_due", 1);
    failedDue.state = SyncState::failed;
    failedDue.retryCount = 1;
    failedDue.lastError = "offline";
    failedDue.nextAttemptAt = clock.now().addSeconds(1);
    // Failed like the task before it, but flagged for a manager. It stays in the full and failed
    // lists yet out of the retryable ones, even after the clock moves.
    SyncTask review = pendingSyncTask("review", 2);
    review.state = SyncState::failed;
    review.retryCount = 1;
    review.lastError = "rejected";
    review.requiresManagerReview = true;
    SyncTask noBranch = pendingSyncTask("no_branch", 3);
    noBranch.branchId = std::nullopt;
    SyncTask otherBranch = pendingSyncTask("other_branch", 4);
    otherBranch.branchId = "b2";
    // late is enqueued before early, so the expected order cannot come from insertion order.
    for (const auto& task : {late, early, failedDue, review, noBranch, otherBranch}) store.enqueue(task);

    EXPECT_EQ(idsOf(store.getAllSyncTasks()),
              (std::vector<std::string>{"early", "late", "failed_due", "review", "no_branch", "other_branch"}));
    // A task without a branch belongs to every branch scope, so no_branch is listed under b1 while
    // other_branch, of b2, is not.
    EXPECT_EQ(idsOf(store.getAllSyncTasks({.branchId = "b1"})),
              (std::vector<std::string>{"early", "late", "failed_due", "review", "no_branch"}));
    EXPECT_EQ(idsOf(store.getRetryableTasks({.branchId = "b1"})),
              (std::vector<std::string>{"early", "late", "no_branch"}));
    // Now equals failed_due's next attempt time exactly, and it is listed: the due time itself
    // counts as due.
    clock.advanceSeconds(1);
    EXPECT_EQ(idsOf(store.getRetryableTasks({.branchId = "b1"})),
              (std::vector<std::string>{"early", "late", "failed_due", "no_branch"}));
    // Page by page, pages of any size give the same list; a bound leaves out what is numbered above it.
    for (const auto& [limit, upTo] : std::vector<std::pair<int, std::int64_t>>{{1, 9}, {2, 9}, {3, 9}, {2, 2}}) {
        std::vector<SyncTask> paged;
        std::optional<std::int64_t> after;
        // The cap of ten pages stops a cursor that never ends from hanging the test; the check
        // after the loop then reports it.
        for (int pages = 0; pages < 10; ++pages) {
            SqliteLocalStore::RetryableTaskPage page =
                store.getRetryableTaskPage({.branchId = "b1"}, after, upTo, limit);
            paged.insert(paged.end(), page.tasks.begin(), page.tasks.end());
            after = page.next;
            if (!after) break;
        }
        EXPECT_FALSE(after) << "limit " << limit;
        // With a bound of 2, no_branch (3) drops out while failed_due (1) stays. The unnumbered
        // tasks have nothing to compare with the bound and are still returned.
        const std::vector<std::string> expected = upTo == 2 ? std::vector<std::string>{"early", "late", "failed_due"}
                                                            : idsOf(store.getRetryableTasks({.branchId = "b1"}));
        EXPECT_EQ(idsOf(paged), expected) << "limit " << limit;
    }
    EXPECT_EQ(idsOf(store.getLiveSyncTasksForEntity(
                  {.entityType = "sale", .entityId = "sale_early", .tenantId = "t1", .storeId = "s1"})),
              std::vector<std::string>{"early"});
    // Leaving out the tenant matches nothing here, unlike in ScopeFilter, where an unset field
    // means any.
    EXPECT_TRUE(
        store.getLiveSyncTasksForEntity({.entityType = "sale", .entityId = "sale_early", .storeId = "s1"}).empty());
    EXPECT_EQ(idsOf(fixture.repository().listSyncTasks("b2", std::nullopt, "s1", "t1")),
              (std::vector<std::string>{"no_branch", "other_branch"}));
    // The failed ones' entity ids are those of the failed tasks the whole list holds, scope for scope.
    for (const ScopeFilter& scope : std::vector<ScopeFilter>{
             {.storeId = "s1", .tenantId = "t1"}, {.branchId = "b2"}, {.tenantId = "t9"}}) {
        // Both expectations are rebuilt from the full list: a set of entity ids for sales only,
        // and the task ids of any type in list order.
        std::set<std::string> failed;
        std::vector<std::string> failedInOrder;
        for (const SyncTask& task : store.getAllSyncTasks(scope)) {
            if (task.state == SyncState::failed && task.entityType == "sale") failed.insert(task.entityId);
            if (task.state == SyncState::failed) failedInOrder.push_back(task.id);
        }
        EXPECT_EQ(store.failedSyncEntityIds("sale", scope), failed) << scope.tenantId.value_or("any tenant");
        EXPECT_EQ(idsOf(store.getFailedSyncTasks(scope)), failedInOrder) << scope.tenantId.value_or("any tenant");
    }
    // Spelled out because the b2 and t9 scopes hold no failed task, so there the loop above
    // compares empty with empty.
    EXPECT_EQ(store.failedSyncEntityIds("sale", {.storeId = "s1", .tenantId = "t1"}),
              (std::set<std::string>{"sale_failed_due", "sale_review"}));
    EXPECT_TRUE(store.failedSyncEntityIds("product").empty());
}

// The count is kept between writes, so it must move with every one: committed, rolled back after it was counted
// inside the transaction, or committed by another connection on the file.
TEST(OutboxLists, TheLiveCountFollowsEveryWrite) {
    test::TempStore fixture;
    auto& store = fixture.store();
    EXPECT_EQ(store.countLiveSyncTasks().all, 0);
    store.enqueue(pendingSyncTask("first", 1));
    EXPECT_EQ(store.countLiveSyncTasks().all, 1);
    EXPECT_EQ(store.countLiveSyncTasks({.tenantId = "t9"}).all, 0);
    EXPECT_THROW(store.runInImmediateTransaction([&] {
        store.enqueue(pendingSyncTask("undone", 2));
        // The count inside the transaction already includes its own uncommitted row. Having been
        // counted, that 2 must not outlive the rollback, hence the 1 expected afterwards.
        EXPECT_EQ(store.countLiveSyncTasks().all, 2);
        throw StateError("Refused on purpose.");
    }),
                 StateError);
    EXPECT_EQ(store.countLiveSyncTasks().all, 1);
    // A second connection to the same file, whose writes never pass through the first store
    // object. A count refreshed only by the store's own writes would stay at 1.
    SqliteLocalStore other(store.databasePath());
    other.enqueue(pendingSyncTask("elsewhere", 3));
    EXPECT_EQ(store.countLiveSyncTasks().all, 2);
    EXPECT_EQ(store.countLiveSyncTasks().queued, 2);
    // The failed list trusts a kept count of none: a task failing after that count is still read.
    EXPECT_TRUE(store.getFailedSyncTasks().empty());
    // The last in order is "elsewhere", numbered 3 against 1 for "first".
    SyncTask failed = other.getAllSyncTasks().back();
    failed.state = SyncState::failed;
    failed.retryCount = 1;
    failed.lastError = "offline";
    other.updateTask(failed);
    EXPECT_EQ(idsOf(store.getFailedSyncTasks()), std::vector<std::string>{"elsewhere"});
}

// The existence check a sync pass makes after every command answers as the count does, scope for scope: a row
// without a branch is live in every branch, another branch's rows are not this one's.
TEST(OutboxLists, AnyLiveTaskAnswersAsTheCountScopeForScope) {
    test::TempStore fixture;
    auto& store = fixture.store();
    const std::vector<ScopeFilter> scopes{{}, {.branchId = "b1"}, {.branchId = "b2"}, {.branchId = "b3"},
                                          {.tenantId = "t9"}};
    // Compares the two answers for each scope after every change. Agreement alone would also hold
    // if both were wrong, so literal expectations follow each call.
    const auto agree = [&](const char* when) {
        for (const ScopeFilter& scope : scopes) {
            EXPECT_EQ(store.hasLiveSyncTasks(scope), store.countLiveSyncTasks(scope).all > 0)
                << when << " branch " << scope.branchId.value_or("any");
        }
    };
    agree("empty");
    EXPECT_FALSE(store.hasLiveSyncTasks());
    SyncTask otherBranch = pendingSyncTask("other_branch", 1);
    otherBranch.branchId = "b2";
    store.enqueue(otherBranch);
    agree("one task of b2");
    EXPECT_FALSE(store.hasLiveSyncTasks({.branchId = "b1"}));
    EXPECT_TRUE(store.hasLiveSyncTasks({.branchId = "b2"}));
    SyncTask noBranch = pendingSyncTask("no_branch", 2);
    noBranch.branchId = std::nullopt;
    store.enqueue(noBranch);
    agree("and one without a branch");
    // No task names b3, so only the row without a branch can make this true. The tenant gets no
    // such leniency: t9 still finds nothing.
    EXPECT_TRUE(store.hasLiveSyncTasks({.branchId = "b3"}));
    EXPECT_FALSE(store.hasLiveSyncTasks({.tenantId = "t9"}));
}

}  // namespace
}  // namespace pos
