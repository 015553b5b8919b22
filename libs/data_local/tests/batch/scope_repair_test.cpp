/*
 * Tests the repair that gives sync tasks refused by the cloud for their scope a fresh attempt once
 * a manager has adopted them. The caller reads the tasks, builds a replacement for each, and hands
 * both lists to the store. The store checks the request itself, then compares each expected task
 * with the live row, and swaps either the whole list or nothing. The first tests cover the two
 * rules underneath, which are how the payload is extended and which tasks are eligible; the
 * fixture tests cover the store call.
 */
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "data_local/outbox/scope_repair_rules.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_local/tests/schema/outbox_guard_fixture.h"
#include "test_support/sync_task_builders.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

using outbox::ScopeRepairScope;
using test::stateErrorOf;

// The values stand in the order tenant, store, branch, device, and match the ids the store tests
// pass separately.
const ScopeRepairScope kRepairScope{"t1", "s1", "b1", "d1"};
const std::string kAdopter = "user_manager";
const std::string kAdopterRole = "manager";

// A restored task the cloud refused for its scope, parked for manager review after one failed attempt.
SyncTask scopeRejectedTask(const std::string& id, std::int64_t sequence) {
    SyncTask task = test::pendingSyncTask(id, sequence);
    task.state = SyncState::failed;
    task.retryCount = 1;
    // Part of the phrase is in upper case, and it still has to count as evidence of a scope
    // refusal.
    task.lastError = "HTTP 403: SYNC SCOPE IS OUTSIDE the device boundary";
    task.requiresManagerReview = true;
    task.cloudTenantId = "ct";
    task.cloudStoreId = "cs";
    task.cloudBranchId = "cb";
    task.cloudDeviceId = "cd";
    return task;
}

// Builds the one replacement the store accepts for this task. Fields not listed, such as id,
// sequence number and cloud ids, are carried over from expected. The retry count goes from 1 back
// to 0, the error and review flag are cleared, and the adoption time must be the same instant that
// is passed to the repair.
SyncTask approvedReplacement(const SyncTask& expected, const DateTime& now) {
    return expected.copyWith({.payloadJson = outbox::scopeRepairPayloadWithLocalRecoveryMetadata(expected),
                              .retryCount = 0,
                              .state = SyncState::pending,
                              .lastError = std::nullopt,
                              .nextAttemptAt = std::nullopt,
                              .requiresManagerReview = false,
                              .reviewAdoptedAt = now,
                              .reviewAdoptedByUserId = kAdopter,
                              .reviewAdoptedByRole = kAdopterRole});
}

// --- Repair payload and eligibility ---------------------------------------------------------------------------

TEST(ScopeRepairPayload, AddsLocalRecoveryMetadataAfterTheExistingKeys) {
    struct Case {
        std::string payload;
        std::string expected;
    };
    // The tail shared by the expected payloads. localTenantId is left out because its position
    // differs: it comes first in this tail when added, but stays where it was when the payload
    // already has it.
    const std::string added =
        R"("localStoreId":"s1","localBranchId":"b1","localDeviceId":"d1","restoredFromDeviceId":"origin",)"
        R"("syncRepairReason":"scope_mismatch_cloud_boundary_adoption"})";
    // Payloads are compared as text, so the order of keys matters. In the third case both existing
    // keys keep their places, so the shared tail is cut before its syncRepairReason and closed
    // with a brace. The last two payloads, an array and unparsable text, are treated as an object
    // without keys and give the added metadata alone.
    const Case cases[] = {
        {R"({"id":"x","amount":1.5})", R"({"id":"x","amount":1.5,"localTenantId":"t1",)" + added},
        // A non-blank local id in the payload is kept even when the task's own differs.
        {R"({"localTenantId":"t-old","id":"x"})", R"({"localTenantId":"t-old","id":"x",)" + added},
        // A blank one is replaced; an existing reason keeps its position.
        {R"({"syncRepairReason":"x","localTenantId":" "})",
         R"({"syncRepairReason":"scope_mismatch_cloud_boundary_adoption","localTenantId":"t1",)" +
             added.substr(0, added.find(",\"syncRepairReason")) + "}"},
        {"[1,2]", R"({"localTenantId":"t1",)" + added},
        {"not json", R"({"localTenantId":"t1",)" + added},
    };
    for (const Case& c : cases) {
        SyncTask task = scopeRejectedTask("task_1", 1);
        // The spaces around origin have to be trimmed, since the expected restoredFromDeviceId has
        // none.
        task.createdByDeviceId = " origin ";
        task.payloadJson = c.payload;
        EXPECT_EQ(outbox::scopeRepairPayloadWithLocalRecoveryMetadata(task), c.expected) << c.payload;
    }
}

TEST(ScopeRepairEligibility, NeedsScopeReviewParkingCloudScopeAndEvidence) {
    struct Case {
        std::string name;
        // Applied to a new eligible task for each case, so a case departs from eligibility only by
        // what it changes here.
        std::function<void(SyncTask&)> change;
        std::string message;
    };
    // The checks run in turn: scope, then review state and cloud ids, then evidence. A task with
    // no branch counts as in scope, while a different tenant or device does not. A blank cloud
    // device id is treated like a missing one. Evidence can be the error text or a
    // restoredFromDeviceId in the payload, and either is enough.
    const std::vector<Case> cases = {
        {"upper-case error text is evidence", [](SyncTask&) {}, ""},
        {"restored device in the payload is evidence",
         [](SyncTask& t) {
             // Takes the evidence out of the error text, so that the payload alone has to carry
             // it.
             t.lastError = "timeout";
             t.payloadJson = R"({"restoredFromDeviceId":"d-old"})";
         },
         ""},
        {"another tenant", [](SyncTask& t) { t.tenantId = "t2"; },
         "Sync task task_1 is outside the current tenant/store/branch/device scope."},
        {"another device", [](SyncTask& t) { t.deviceId = "d2"; },
         "Sync task task_1 is outside the current tenant/store/branch/device scope."},
        {"no branch is in scope", [](SyncTask& t) { t.branchId = std::nullopt; }, ""},
        {"not under review", [](SyncTask& t) { t.requiresManagerReview = false; },
         "Sync task task_1 is not an eligible scope-rejected review attempt"},
        {"syncing", [](SyncTask& t) { t.state = SyncState::syncing; },
         "Sync task task_1 is not an eligible scope-rejected review attempt"},
        {"blank cloud device", [](SyncTask& t) { t.cloudDeviceId = " "; },
         "Sync task task_1 is not an eligible scope-rejected review attempt"},
        {"no evidence", [](SyncTask& t) { t.lastError = "HTTP 500"; },
         "Sync task task_1 does not contain durable scope-rejection evidence"},
    };
    for (const Case& c : cases) {
        SyncTask task = scopeRejectedTask("task_1", 1);
        c.change(task);
        EXPECT_EQ(stateErrorOf([&] { outbox::validateScopeRejectedSyncTaskForRepair(task, kRepairScope); }), c.message)
            << c.name;
    }
}

// --- Repair in the store --------------------------------------------------------------------------------------

class ScopeRepairTest : public ::testing::Test {
protected:
    // Queues two eligible tasks and sets the repair time an hour past the fixture's clock. The
    // repair may not precede a task's creation, so now has to be later than the time the tasks
    // were made.
    ScopeRepairTest() {
        store().enqueue(scopeRejectedTask("task_1", 1));
        store().enqueue(scopeRejectedTask("task_2", 2));
        now = fixture.clock().nowUtc().addSeconds(3600);
    }
    SqliteLocalStore& store() { return fixture.store(); }
    std::vector<SyncTask> live() { return store().getAllSyncTasks(); }
    // Supplies the fixed scope and time. The store takes the role before the user, while this
    // helper takes the user first; both are strings, so a swap would still compile.
    int repair(const std::vector<SyncTask>& expected, const std::vector<SyncTask>& replacements,
               const std::optional<std::string>& user = kAdopter,
               const std::optional<std::string>& role = kAdopterRole) {
        return store().repairScopeRejectedSyncTaskAttempts(role, user, "b1", "d1", expected, now, replacements, "s1",
                                                           "t1");
    }

    test::TempStore fixture;
    DateTime now;
};

TEST_F(ScopeRepairTest, ReplacesEachTaskByItsApprovedFreshAttempt) {
    const std::vector<SyncTask> expected = live();
    const std::vector<SyncTask> replacements = {approvedReplacement(expected[0], now),
                                                approvedReplacement(expected[1], now)};
    EXPECT_EQ(repair(expected, replacements), 2);
    // Whole tasks are compared, so this also proves that the fields a replacement carries over are
    // stored unchanged.
    EXPECT_EQ(live(), replacements);
    EXPECT_EQ(store().transactionDepth(), 0);
}

TEST_F(ScopeRepairTest, RefusesBadRequestsBeforeTouchingTheQueue) {
    const std::vector<SyncTask> expected = live();
    const SyncTask good = approvedReplacement(expected[0], now);
    // Returns a copy of the approved replacement with one change, leaving good itself intact for
    // the other cases.
    auto replaced = [&](const std::function<void(SyncTask&)>& change) {
        SyncTask replacement = good;
        change(replacement);
        return replacement;
    };
    const std::string notApproved = "Scope-repair replacement does not match the exact approved recovery transition";
    struct Case {
        std::string name;
        std::function<int()> call;
        std::string message;
    };
    // The cases share one queue, which works only because none of them may change it; the
    // comparison after the loop relies on that. Those ending in notApproved differ from the
    // approved replacement in a single field, which shows that the match is exact: one microsecond
    // in the adoption time is enough to refuse it.
    const std::vector<Case> cases = {
        {"empty lists", [&] { return repair({}, {}); }, ""},
        {"lengths", [&] { return repair(expected, {good}); },
         "Scope-repair expected and replacement task lists must have matching lengths"},
        {"local time",
         [&] {
             // The same instant as now, but marked as local time; that alone gets the request
             // refused.
             return store().repairScopeRejectedSyncTaskAttempts(kAdopterRole, kAdopter, "b1", "d1", {expected[0]},
                                                                now.toLocal(), {good}, "s1", "t1");
         },
         "Scope-repair timestamp must use UTC"},
        {"role without user", [&] { return repair({expected[0]}, {good}, std::nullopt, kAdopterRole); },
         "Scope-repair user and role provenance must be supplied together"},
        {"same task twice",
         [&] {
             return repair({expected[0], expected[0]}, {good, good});
         },
         "Scope repair cannot select the same task more than once"},
        {"reason missing",
         [&] {
             // Puts back the payload from before the repair, so the replacement lacks the added
             // recovery metadata.
             return repair({expected[0]}, {replaced([&](SyncTask& t) { t.payloadJson = expected[0].payloadJson; })});
         },
         notApproved},
        {"adopted a microsecond off",
         [&] { return repair({expected[0]}, {replaced([&](SyncTask& t) { t.reviewAdoptedAt = now.addMicros(1); })}); },
         notApproved},
        {"another adopter",
         [&] { return repair({expected[0]}, {replaced([](SyncTask& t) { t.reviewAdoptedByUserId = "user_x"; })}); },
         notApproved},
        {"retry count kept", [&] { return repair({expected[0]}, {replaced([](SyncTask& t) { t.retryCount = 1; })}); },
         notApproved},
        {"before creation",
         [&] {
             // The replacement is built with the same early time, so it matches the approved
             // transition and only the comparison with createdAt can refuse it.
             const DateTime early = expected[0].createdAt.addSeconds(-1);
             return store().repairScopeRejectedSyncTaskAttempts(kAdopterRole, kAdopter, "b1", "d1", {expected[0]},
                                                                early, {approvedReplacement(expected[0], early)}, "s1",
                                                                "t1");
         },
         "Scope repair cannot precede task creation"},
    };
    for (const Case& c : cases) EXPECT_EQ(stateErrorOf([&] { c.call(); }), c.message) << c.name;
    EXPECT_EQ(live(), expected);
}

TEST_F(ScopeRepairTest, AStaleOrMissingTaskRepairsNone) {
    const std::vector<SyncTask> expected = live();
    const std::vector<SyncTask> replacements = {approvedReplacement(expected[0], now),
                                                approvedReplacement(expected[1], now)};
    // The second task failed once more after the caller read it.
    store().updateTask(expected[1].copyWith({.retryCount = 2, .lastError = "scope_mismatch again"}));
    // Taken after the update, so it holds task_2 with two retries; the expected list still has it
    // with one.
    const std::vector<SyncTask> before = live();
    // task_1 is unchanged and could be repaired, but it must stay as it was because task_2 no
    // longer matches.
    EXPECT_EQ(stateErrorOf([&] { repair(expected, replacements); }),
              "Scope repair does not match the current durable task attempt");
    EXPECT_EQ(live(), before);

    // task_9 is never enqueued, so its record id, local ids and creating device are filled in by
    // hand; the other tests use tasks read back from the store. With these set, the request passes
    // the earlier checks and fails only when the live row is looked up.
    SyncTask gone = scopeRejectedTask("task_9", 9);
    gone = gone.copyWith({.localRecordId = gone.entityId,
                          .localTenantId = "t1",
                          .localStoreId = "s1",
                          .localBranchId = "b1",
                          .localDeviceId = "d1",
                          .createdByDeviceId = "d1"});
    EXPECT_EQ(stateErrorOf([&] { repair({gone}, {approvedReplacement(gone, now)}); }),
              "Scope-repair task task_9 no longer exists");
    EXPECT_EQ(store().transactionDepth(), 0);
}

}  // namespace
}  // namespace pos
