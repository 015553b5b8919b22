/*
 * Checks how SyncCoordinator turns shop changes into sync tasks, using a temporary SQLite store
 * and a clock the tests move by hand. Preparing a task reads the store for the next sequence
 * number, the cloud mapping and the record's queued tasks, but leaves the queue alone; enqueue or
 * a committed ScopedMutationBatch then writes the result. Coordinator and assertions share one
 * store, so what an earlier step committed shapes the next preparation and the order of steps
 * inside a test matters. No test here pushes to a remote, so an UnconfiguredSyncPort is enough.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "data_local/store/sqlite_local_store.h"
#include "sync_engine/port/unconfigured_sync_port.h"
#include "sync_engine/sync_coordinator.h"
#include "test_support/ledger_records.h"
#include "test_support/run_task.h"
#include "test_support/state_error.h"
#include "test_support/sync_task_builders.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

using test::stateErrorOf;

using test::kShopSyncContext;
// Compared character for character with the resolutionReason stored for a replaced task, so it has
// to follow the coordinator's wording exactly.
const char* const kSupersededReason = "superseded by newer local mutation before remote replay";

// GoogleTest builds a new fixture object per test, so queued tasks, sequence numbers and clock
// moves from one test do not reach the next.
class SyncTaskPreparationTest : public ::testing::Test {
protected:
    SqliteLocalStore& store() { return fixture.store(); }
    DateTime now() { return fixture.clock().nowUtc(); }

    // Two edits of one product differ by name alone, which lets a test tell from the queued
    // payload which edit survived.
    JsonMap productPayload(const std::string& productId, const std::string& name) {
        JsonMap payload = test::shopProduct(productId).toMap();
        payload["name"] = name;
        return payload;
    }
    // What the back office does with an edit: the prepared tasks committed in one batch, then time moves on.
    PreparedMutableSyncMutation editProduct(const std::string& productId, SyncOperation operation,
                                            const std::string& name) {
        // Runs before the commit, so supersededTasks lists what was queued for the product just
        // before this edit.
        PreparedMutableSyncMutation prepared = coordinator.prepareMutableMutation(
            productId, "product", operation, productPayload(productId, name), "manager", "user_manager");
        ScopedMutationBatch batch;
        batch.addPreparedMutation(prepared);
        fixture.repository().commitScopedMutationBatch(batch);
        // Preparing does not move the clock, so this step gives successive edits different
        // creation times.
        fixture.clock().advanceSeconds(5);
        return prepared;
    }
    // Ids in the order the store returns the queue; resolved tasks have left it and do not show
    // up.
    std::vector<std::string> liveIds() {
        std::vector<std::string> ids;
        for (const SyncTask& task : store().getAllSyncTasks()) ids.push_back(task.id);
        return ids;
    }
    // With nullopt the mapping exists but has no cloud device id, which is the half linked state.
    // The upsert lets a later call complete the same shop's mapping.
    void linkShop(std::optional<std::string> cloudDeviceId) {
        LocalCloudIdentityMapping mapping = test::linkedIdentityMapping(now());
        mapping.cloudDeviceId = std::move(cloudDeviceId);
        store().upsertLocalCloudIdentityMapping(mapping);
    }

    // Declared before coordinator because members are built in order and destroyed in reverse: the
    // coordinator is handed this fixture's store and clock, so both must exist first and outlive
    // it.
    test::TempStore fixture;
    SyncCoordinator coordinator{fixture.store(), std::make_shared<UnconfiguredSyncPort>(), kShopSyncContext,
                                fixture.clock()};
};

TEST_F(SyncTaskPreparationTest, PendingTaskIsEvidenceBoundAndStoresNothing) {
    const JsonMap payload = json::parse(R"({"id":"sale_1","totalAmount":12.5})");
    const SyncTask task = coordinator.preparePendingTask("sale_1", "sale", SyncOperation::create, payload);

    // "sync_" is 5 characters long. The min keeps substr from throwing out_of_range on a shorter
    // id, so a malformed id fails the expectation below and gets printed.
    const std::string digest = task.id.substr(std::min<std::size_t>(task.id.size(), 5));
    EXPECT_TRUE(
        task.id.starts_with("sync_") && digest.size() == 64 &&
        std::all_of(digest.begin(), digest.end(), [](char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); }))
        << task.id;
    EXPECT_EQ(task.idempotencyKey, task.id);
    // Same record, operation, payload and clock reading give the same id again, so the id is
    // derived from its inputs and not drawn at random.
    EXPECT_EQ(coordinator.preparePendingTask("sale_1", "sale", SyncOperation::create, payload).id, task.id);
    EXPECT_NE(coordinator.preparePendingTask("sale_2", "sale", SyncOperation::create, json::parse("{}")).id, task.id);
    // A single microsecond is enough to change the id, so the creation time takes part in it at
    // full clock precision.
    fixture.clock().advanceMicros(1);
    EXPECT_NE(coordinator.preparePendingTask("sale_1", "sale", SyncOperation::create, payload).id, task.id);

    // The comparison is on text, so key order counts: the caller's keys stay in front, and the
    // missing storeId and branchId are appended from the context.
    EXPECT_EQ(task.payloadJson, R"({"id":"sale_1","totalAmount":12.5,"storeId":"s1","branchId":"b1"})");
    EXPECT_EQ(task.entityType, "sale");
    EXPECT_EQ(task.operation, SyncOperation::create);
    EXPECT_EQ(task.sequenceNumber, 1);
    EXPECT_EQ(task.state, SyncState::pending);
    // The task was prepared before the clock moved, so it still carries the fixture's starting
    // time and not the extra microsecond.
    EXPECT_EQ(task.createdAt, DateTime::utc(2024, 1, 1));
    EXPECT_EQ(task.createdAtLocal, task.createdAt);
    EXPECT_EQ(task.localRecordId, "sale_1");
    EXPECT_EQ(task.createdByDeviceId, "d1");
    // Four preparations have run by now and the queue is still empty.
    EXPECT_EQ(store().getAllSyncTasks().size(), 0u);

    // What the checkout commits is accepted by the outbox as it is.
    store().enqueue(task);
    EXPECT_EQ(liveIds(), std::vector<std::string>{task.id});
}

TEST_F(SyncTaskPreparationTest, ScopeAndCloudIdsComeFromTheIdentityMapping) {
    struct Case {
        const char* name;
        bool linked;
        std::optional<std::string> cloudDeviceId;
        std::optional<std::string> expectedCloudTenant;
    };
    // The order of the rows matters. They share one store and nothing removes a mapping, so the
    // unlinked row has to run first; the linked row then completes the half linked mapping.
    const Case cases[] = {
        {"no mapping", false, std::nullopt, std::nullopt},
        // The outbox refuses half a cloud scope, so a shop halfway through linking still queues its sales.
        {"half linked", true, std::nullopt, std::nullopt},
        {"linked", true, "cd", "ct"},
    };
    int n = 0;
    for (const Case& c : cases) {
        if (c.linked) linkShop(c.cloudDeviceId);
        // A new sale id per row (sale_1, sale_2, sale_3) keeps the tasks apart, because each row's
        // task stays in the shared queue.
        const std::string saleId = "sale_" + std::to_string(++n);
        const SyncTask task = coordinator.preparePendingTask(saleId, "sale", SyncOperation::create, JsonMap::object());
        EXPECT_EQ(task.cloudTenantId, c.expectedCloudTenant) << c.name;
        // Cloud tenant and cloud device come as a pair: a half linked shop gets neither, although
        // its mapping row is there.
        EXPECT_EQ(task.cloudDeviceId, c.expectedCloudTenant ? std::optional<std::string>("cd") : std::nullopt)
            << c.name;
        EXPECT_EQ(task.cloudRecordId, std::nullopt) << c.name;
        // Linking does not rewrite the register's own scope. Both the plain and the local fields
        // keep t1, s1, b1 and d1 in the linked row too, and the cloud ids sit in fields of their
        // own.
        for (const auto& [scope, local, expected] :
             {std::tuple{task.tenantId, task.localTenantId, "t1"}, std::tuple{task.storeId, task.localStoreId, "s1"},
              std::tuple{task.branchId, task.localBranchId, "b1"},
              std::tuple{task.deviceId, task.localDeviceId, "d1"}}) {
            EXPECT_EQ(scope, expected) << c.name;
            EXPECT_EQ(local, expected) << c.name;
        }
        EXPECT_NO_THROW(store().enqueue(task)) << c.name;
    }
}

// Tasks prepared one after another share one read of the mapping, until anything writes to the file: this
// connection, or another one (a second register's setup, a support tool) once this one has read since.
TEST(SyncTaskPreparation, AMappingWrittenBetweenTwoPreparationsIsSeen) {
    const struct {
        const char* name;
        bool otherConnection;
    } cases[] = {{"this connection", false}, {"another connection", true}};
    for (const auto& c : cases) {
        // A store per case, since a mapping left by the first case would make the second start out
        // linked.
        test::TempStore fixture;
        SyncCoordinator coordinator{fixture.store(), std::make_shared<UnconfiguredSyncPort>(), kShopSyncContext,
                                    fixture.clock()};
        // This first preparation makes the coordinator read the mapping and find none. Without it
        // the later call would be the first read and could not show that a remembered answer is
        // dropped.
        EXPECT_EQ(coordinator.preparePendingTask("sale_1", "sale", SyncOperation::create, JsonMap::object())
                      .cloudTenantId,
                  std::nullopt)
            << c.name;
        if (c.otherConnection) {
            // A second connection to the same database file, so the write does not pass through
            // the store object the coordinator uses.
            SqliteLocalStore other(fixture.databasePath());
            other.upsertLocalCloudIdentityMapping(test::linkedIdentityMapping());
            other.dispose();
            // The result is not needed; the read itself is. It is the read on this connection
            // after which the other connection's write has to be noticed.
            fixture.store().getAllSyncTasks();
        } else {
            fixture.store().upsertLocalCloudIdentityMapping(test::linkedIdentityMapping());
        }
        const SyncTask task = coordinator.preparePendingTask("sale_2", "sale", SyncOperation::create, JsonMap::object());
        EXPECT_EQ(task.cloudTenantId, "ct") << c.name;
        EXPECT_EQ(task.cloudDeviceId, "cd") << c.name;
    }
}

// A link written inside a transaction that rolls back leaves the tasks prepared after it local-only.
TEST_F(SyncTaskPreparationTest, AMappingRolledBackIsNotKept) {
    // The preparation inside the transaction sees the uncommitted link and gets "ct", so the
    // coordinator has read a mapping that is about to vanish. The throw then rolls the row back,
    // and the next preparation must return to no cloud tenant instead of reusing what it read.
    EXPECT_THROW(fixture.repository().runInImmediateTransaction([&] {
        linkShop("cd");
        EXPECT_EQ(coordinator.preparePendingTask("sale_1", "sale", SyncOperation::create, JsonMap::object())
                      .cloudTenantId,
                  "ct");
        throw StateError("link refused");
    }),
                 StateError);
    EXPECT_EQ(coordinator.preparePendingTask("sale_2", "sale", SyncOperation::create, JsonMap::object()).cloudTenantId,
              std::nullopt);
}

TEST_F(SyncTaskPreparationTest, SequenceNumbersGivenAreKeptAndOthersComeFromTheStore) {
    // The trailing argument sets the sequence number. Once 5 is stored, the next free number is 6.
    store().enqueue(coordinator.preparePendingTask("sale_0", "sale", SyncOperation::create, JsonMap::object(), 5));
    EXPECT_EQ(coordinator.nextPendingSequenceNumber(), 6);
    // A caller preparing several tasks for one commit numbers them itself, here 40 and 41, because
    // unsaved tasks do not move the store's counter.
    const std::int64_t first = 40;
    EXPECT_EQ(coordinator.preparePendingTask("sale_1", "sale", SyncOperation::create, JsonMap::object(), first)
                  .sequenceNumber,
              40);
    EXPECT_EQ(
        coordinator.preparePendingTask("mv_1", "stock_movement", SyncOperation::create, JsonMap::object(), first + 1)
            .sequenceNumber,
        41);
    // Still 6 and not 42: the tasks numbered 40 and 41 were prepared but never enqueued.
    EXPECT_EQ(coordinator.preparePendingTask("sale_2", "sale", SyncOperation::create, JsonMap::object()).sequenceNumber,
              6);
}

TEST_F(SyncTaskPreparationTest, BoundaryRefusalsAreAuditedAndNothingIsQueued) {
    const auto audits = [&] { return store().getAuditEvents("t1", "s1", "b1", "d1"); };

    // The payload says sale_9 while the task is for sale_1. That is refused before anything is
    // queued, but the scope is not in dispute, so no audit event is written.
    EXPECT_EQ(stateErrorOf([&] {
                  coordinator.preparePendingTask("sale_1", "sale", SyncOperation::create,
                                                 json::parse(R"({"id":"sale_9"})"));
              }),
              "Sync payload id does not match the queued sale entity id.");
    EXPECT_TRUE(audits().empty()) << "an id mismatch names no boundary";

    // The id agrees with the entity, which leaves the tenant as the one mismatch: t2 against the
    // context's t1.
    const JsonMap foreign = json::parse(R"({"id":"p1","tenantId":"t2"})");
    EXPECT_EQ(
        stateErrorOf([&] { coordinator.prepareMutableMutation("p1", "product", SyncOperation::update, foreign); }),
        "Sync payload tenant does not match the active sync context.");
    const std::vector<AuditEvent> events = audits();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventType, "sync_queue.boundary_violation");
    EXPECT_EQ(events[0].entityType, "product");
    EXPECT_EQ(events[0].entityId, "p1");
    EXPECT_EQ(events[0].occurredAt, now());
    // The payload is recorded as the caller gave it, without the scope keys a prepared task gains.
    // The error text carries the "Bad state: " prefix, which the message compared above does not
    // have.
    EXPECT_EQ(events[0].detailJson,
              R"({"phase":"enqueue","error":"Bad state: Sync payload tenant does not match the active sync context.",)"
              R"("operation":"update","payload":{"id":"p1","tenantId":"t2"}})");
    EXPECT_TRUE(store().getAllSyncTasks().empty());
}

TEST_F(SyncTaskPreparationTest, NewerEditsSupersedeQueuedTasksOfTheRecord) {
    // `first` is committed, then `second` on the same product; `queued` is the operation the one
    // remaining task must carry.
    struct Case {
        SyncOperation first;
        SyncOperation second;
        SyncOperation queued;
    };
    const Case cases[] = {
        {SyncOperation::update, SyncOperation::update, SyncOperation::update},
        // The other side has never seen the record, so the edit goes as its create.
        {SyncOperation::create, SyncOperation::update, SyncOperation::create},
        {SyncOperation::create, SyncOperation::delete_, SyncOperation::delete_},
    };
    // The rows share a store, so n names a separate product per row and also counts the resolved
    // records expected so far: one after the first row, three after the last.
    int n = 0;
    for (const Case& c : cases) {
        const std::string label = std::string(name(c.first)) + " then " + std::string(name(c.second));
        const std::string productId = "p" + std::to_string(++n);
        const PreparedMutableSyncMutation first = editProduct(productId, c.first, "Milwani 400g");
        EXPECT_TRUE(first.supersededTasks.empty()) << label;
        const PreparedMutableSyncMutation second = editProduct(productId, c.second, "Milwani 500g");

        const std::vector<SyncTask> live = store().getLiveSyncTasksForEntity(
            {.entityType = "product", .entityId = productId, .tenantId = "t1", .storeId = "s1"});
        ASSERT_EQ(live.size(), 1u) << label;
        EXPECT_EQ(live[0].id, second.task.id) << label;
        EXPECT_EQ(live[0].operation, c.queued) << label;
        // Even where the operation stays create, the payload is that of the newer edit.
        EXPECT_EQ(json::parse(live[0].payloadJson)["name"], "Milwani 500g") << label;

        ASSERT_EQ(second.supersededTasks.size(), 1u) << label;
        EXPECT_EQ(second.supersededTasks[0].id, first.task.id) << label;
        const std::vector<ResolvedSyncTaskRecord> resolved = store().getResolvedSyncTasks();
        ASSERT_EQ(resolved.size(), static_cast<std::size_t>(n)) << label;
        // The newest record comes first in the list. Equality with the prepared record shows that
        // the commit stores it unchanged.
        EXPECT_EQ(resolved[0], second.resolutionRecords[0]) << label;
        EXPECT_EQ(resolved[0].taskId, first.task.id) << label;
        EXPECT_EQ(resolved[0].resolutionReason, kSupersededReason) << label;
        // Role and user are the ones editProduct passed to the preparation.
        EXPECT_EQ(resolved[0].resolvedByRole, "manager") << label;
        EXPECT_EQ(resolved[0].resolvedByUserId, "user_manager") << label;
    }
}

TEST_F(SyncTaskPreparationTest, FailedTasksAreSupersededTooButADeliveryInProgressStopsTheEdit) {
    const SyncTask created = editProduct("p1", SyncOperation::create, "Milwani 400g").task;
    // Claiming puts the queued create into delivery. From here until the attempt is reported as
    // failed, the record cannot be edited.
    const std::optional<SyncTask> claimed = store().claimSyncTaskAttempt(now(), created, created);
    ASSERT_TRUE(claimed);
    EXPECT_EQ(stateErrorOf([&] {
                  coordinator.prepareMutableMutation("p1", "product", SyncOperation::update,
                                                     productPayload("p1", "Milwani"));
              }),
              "Cannot replace a sync task while remote replay is already in progress for the same entity.");

    // The clock is not moved past nextAttemptAt, so the task is still waiting for its retry when
    // the edit below replaces it.
    ASSERT_TRUE(store().failSyncTaskAttempt("connection reset", *claimed, {.nextAttemptAt = now().addSeconds(15)}));
    // Read again from the store because the failed attempt changed the task's state, retry count
    // and error; `created` would no longer compare equal.
    const SyncTask failed = store().getAllSyncTasks().front();
    const PreparedMutableSyncMutation prepared = coordinator.prepareMutableMutation(
        "p1", "product", SyncOperation::update, productPayload("p1", "Milwani 500g"));
    EXPECT_EQ(prepared.supersededTasks, std::vector<SyncTask>{failed});
    // An update was asked for, but the failed task was the record's create and never got through,
    // so the replacement has to be a create.
    EXPECT_EQ(prepared.task.operation, SyncOperation::create);
    ScopedMutationBatch batch;
    batch.addPreparedMutation(prepared);
    fixture.repository().commitScopedMutationBatch(batch);

    EXPECT_EQ(liveIds(), std::vector<std::string>{prepared.task.id});
    const std::vector<ResolvedSyncTaskRecord> resolved = store().getResolvedSyncTasks();
    ASSERT_EQ(resolved.size(), 1u);
    // The resolved record keeps the delivery history of the replaced task: its failed state, the
    // one attempt and its error.
    EXPECT_EQ(resolved[0].state, SyncState::failed);
    EXPECT_EQ(resolved[0].retryCount, 1);
    EXPECT_EQ(resolved[0].lastError, "connection reset");
    // This edit was prepared without a role argument, so none is recorded.
    EXPECT_EQ(resolved[0].resolvedByRole, std::nullopt);
}

TEST_F(SyncTaskPreparationTest, EditsOfOtherRecordsAndScopesAreLeftAlone) {
    editProduct("p1", SyncOperation::update, "Milwani");
    // Same store and clock, with a context that differs from the fixture's in the branch alone.
    SyncCoordinator otherBranch(store(), std::make_shared<UnconfiguredSyncPort>(),
                                {.tenantId = "t1", .storeId = "s1", .branchId = "b2", .deviceId = "d1"},
                                fixture.clock());
    JsonMap payload = productPayload("p1", "Milwani");
    // Brings the payload in line with otherBranch's own context, so the test is about which tasks
    // get superseded and not about a scope refusal.
    payload["branchId"] = "b2";
    EXPECT_TRUE(
        otherBranch.prepareMutableMutation("p1", "product", SyncOperation::update, payload).supersededTasks.empty());
    // Same scope as the queued p1 edit but another record, so nothing is replaced.
    EXPECT_TRUE(coordinator.prepareMutableMutation("p2", "product", SyncOperation::update, JsonMap::object())
                    .supersededTasks.empty());
}

TEST_F(SyncTaskPreparationTest, OnboardingRequestIsQueuedAsACreate) {
    store().enqueue(coordinator.preparePendingTask("sale_0", "sale", SyncOperation::create, JsonMap::object(), 3));
    // Unlike the prepare calls, enqueueMutation writes to the queue itself; runTask drives the
    // asynchronous call to its end before the assertions read the store.
    test::runTask(coordinator.enqueueMutation("onboarding_1", json::parse(R"({"shopName":"Adwoa Stores"})")));
    const SyncTask queued = store().getAllSyncTasks().back();
    EXPECT_EQ(queued.entityType, "tenant_onboarding");
    EXPECT_EQ(queued.entityId, "onboarding_1");
    EXPECT_EQ(queued.operation, SyncOperation::create);
    // One above the 3 already stored by sale_0.
    EXPECT_EQ(queued.sequenceNumber, 4);
    // The missing id is filled in at the end. No storeId or branchId is added here, in contrast to
    // a sale's payload.
    EXPECT_EQ(queued.payloadJson, R"({"shopName":"Adwoa Stores","id":"onboarding_1"})");

    // A refusal reaches the awaiting caller.
    EXPECT_THROW(test::runTask(coordinator.enqueueMutation("onboarding_2", json::parse(R"({"storeId":"s9"})"))),
                 StateError);
    // sale_0 and onboarding_1; the refused request for store s9 left nothing behind.
    EXPECT_EQ(store().getAllSyncTasks().size(), 2u);
}

TEST(SyncCoordinatorTest, RenewIntervalMustFitTwiceInTheLease) {
    test::TempStore fixture;
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    struct Case {
        milliseconds interval;
        bool accepted;
    };
    // The limit is half the lease and belongs to the accepted range: 150 s passes and 150001 ms,
    // one millisecond more, does not. At the lower end 1 ms passes while zero and negative values
    // are refused.
    const Case cases[] = {{seconds(0), false},  {milliseconds(-1), false},     {milliseconds(1), true},
                          {seconds(150), true}, {milliseconds(150001), false}, {seconds(151), false}};
    for (const Case& c : cases) {
        const auto build = [&] {
            SyncCoordinator(fixture.store(), std::make_shared<UnconfiguredSyncPort>(), kShopSyncContext,
                            fixture.clock(), c.interval);
        };
        if (c.accepted) {
            EXPECT_NO_THROW(build()) << c.interval.count();
        } else {
            // Caught by hand instead of with EXPECT_THROW so that the message can be compared;
            // ADD_FAILURE reports a refusal that did not come.
            try {
                build();
                ADD_FAILURE() << c.interval.count() << " ms was accepted";
            } catch (const ArgumentError& error) {
                EXPECT_EQ(error.message(),
                          "syncAttemptLeaseRenewInterval must be greater than zero and no longer than half the lease "
                          "duration");
            }
        }
    }
    // With no interval given the default is 100 s, which lies within the 150 s limit.
    EXPECT_EQ(SyncCoordinator(fixture.store(), std::make_shared<UnconfiguredSyncPort>(), kShopSyncContext)
                  .syncAttemptLeaseRenewInterval(),
              seconds(100));
    // A missing port is refused on construction, not at the first sync.
    EXPECT_THROW(SyncCoordinator(fixture.store(), nullptr, kShopSyncContext), ArgumentError);
}

}  // namespace
}  // namespace pos
