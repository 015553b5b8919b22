/*
 * Tests how the four cloud ids of a linked shop are filled into sync tasks already waiting in the
 * queue. A test enqueues tasks with or without cloud ids, runs the backfill with a mapping, and
 * reads the queue back to see which rows changed. A task in the mapping's local scope without
 * cloud ids is filled, one that agrees is left alone, and one conflicting task stops the whole
 * run.
 */
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "core_domain/errors.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_local/tests/schema/outbox_guard_fixture.h"
#include "test_support/sync_task_builders.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

using test::stateErrorOf;

LocalCloudIdentityMapping linkedMapping() {
    LocalCloudIdentityMapping mapping;
    mapping.id = "primary";
    mapping.localTenantId = "t1";
    mapping.localStoreId = "s1";
    mapping.localBranchId = "b1";
    mapping.localDeviceId = "d1";
    mapping.localOwnerAdminId = "owner";
    mapping.cloudTenantId = "ct";
    mapping.cloudStoreId = "cs";
    mapping.cloudBranchId = "cb";
    mapping.cloudDeviceId = "cd";
    return mapping;
}

// Store, branch and device match linkedMapping(), so cloudTenant alone decides whether the task
// agrees with the mapping (ct) or conflicts with it (ct-other).
SyncTask cloudMappedTask(const std::string& id, std::int64_t sequence, const std::string& cloudTenant) {
    SyncTask task = test::pendingSyncTask(id, sequence);
    task.cloudTenantId = cloudTenant;
    task.cloudStoreId = "cs";
    task.cloudBranchId = "cb";
    task.cloudDeviceId = "cd";
    return task;
}

std::vector<std::optional<std::string>> cloudTenants(SqliteLocalStore& store) {
    std::vector<std::optional<std::string>> tenants;
    for (const SyncTask& task : store.getAllSyncTasks()) tenants.push_back(task.cloudTenantId);
    return tenants;
}

TEST(CloudMetadataBackfill, FillsUnmappedTasksAndLeavesMappedOnesAlone) {
    test::TempStore fixture;
    SqliteLocalStore& store = fixture.store();
    store.enqueue(test::pendingSyncTask("task_1", 1));
    store.enqueue(cloudMappedTask("task_2", 2, "ct"));
    SyncTask otherShop = test::pendingSyncTask("task_3", 3);
    otherShop.tenantId = "t9";
    store.enqueue(otherShop);

    // Only task_1 counts: task_2 already carries the same four ids, and task_3 belongs to tenant
    // t9, outside the mapping's t1.
    EXPECT_EQ(fixture.repository().backfillCloudSyncMetadata(linkedMapping()), 1);
    const std::vector<SyncTask> tasks = store.getAllSyncTasks();
    EXPECT_EQ(tasks[0].cloudDeviceId, "cd");
    EXPECT_EQ(tasks[0].cloudRecordId, std::nullopt);
    EXPECT_EQ(cloudTenants(store), (std::vector<std::optional<std::string>>{"ct", "ct", std::nullopt}));
    // A second run finds nothing left to fill, so the backfill can be repeated.
    EXPECT_EQ(fixture.repository().backfillCloudSyncMetadata(linkedMapping()), 0);
}

TEST(CloudMetadataBackfill, AnUnlinkedMappingChangesNothingEvenWithBadLocalIds) {
    test::TempStore fixture;
    fixture.store().enqueue(test::pendingSyncTask("task_1", 1));
    LocalCloudIdentityMapping mapping = linkedMapping();
    // One unset cloud id makes the mapping unlinked, and that is decided before the local ids are
    // checked: the malformed tenant below raises no error and the count is 0.
    mapping.cloudDeviceId = std::nullopt;
    mapping.localTenantId = " bad\t";
    EXPECT_EQ(fixture.store().backfillCloudSyncMetadata(mapping), 0);
    EXPECT_EQ(cloudTenants(fixture.store()), (std::vector<std::optional<std::string>>{std::nullopt}));

    mapping = linkedMapping();
    mapping.cloudStoreId = "";
    EXPECT_EQ(stateErrorOf([&] { fixture.store().backfillCloudSyncMetadata(mapping); }),
              "Backfill cloud store ID must be a canonical non-empty identity");
}

TEST(CloudMetadataBackfill, ConflictingCloudScopesStopEverythingAndNameTheFirstTen) {
    test::TempStore fixture;
    SqliteLocalStore& store = fixture.store();
    store.enqueue(test::pendingSyncTask("task_00", 1));
    for (int i = 1; i <= 12; ++i) {
        // Pads to two digits, so 1 gives task_01 and 10 gives task_10. Sequence numbers run from 2
        // to 13 because task_00 holds 1.
        const std::string id = "task_" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        store.enqueue(cloudMappedTask(id, i + 1, "ct-other"));
    }
    // Twelve tasks conflict but the message stops at ten, leaving out task_11 and task_12.
    EXPECT_EQ(stateErrorOf([&] { store.backfillCloudSyncMetadata(linkedMapping()); }),
              "Cloud identity backfill cannot retarget established sync-task mappings: task_01, task_02, task_03, "
              "task_04, task_05, task_06, task_07, task_08, task_09, task_10");
    // task_00 could have been filled by itself; it stays unset because the conflicts stop the run
    // as a whole.
    EXPECT_EQ(store.getAllSyncTasks().front().cloudTenantId, std::nullopt);
    EXPECT_EQ(store.transactionDepth(), 0);
}

TEST(CloudMetadataBackfill, APartialCloudScopeIsAConflict) {
    test::GuardedStore guarded;
    // The row goes in by plain SQL with the guards dropped. Its ct equals the mapping's, yet an
    // incomplete set of cloud ids is reported as a conflict and not completed.
    guarded.dropGuards();
    guarded.exec(test::insertLiveTask({{"cloud_tenant_id", "'ct'"}}));
    EXPECT_EQ(stateErrorOf([&] { guarded.fixture().store().backfillCloudSyncMetadata(linkedMapping()); }),
              "Cloud identity backfill cannot retarget established sync-task mappings: task_1");
}

TEST(CloudMetadataBackfill, JoinsTheCallersTransaction) {
    test::TempStore fixture;
    SqliteLocalStore& store = fixture.store();
    store.enqueue(test::pendingSyncTask("task_1", 1));
    EXPECT_ANY_THROW(store.runInImmediateTransaction([&] {
        // The count is 1 inside the caller's transaction; the throw after it rolls the fill back,
        // so the task ends up unmapped.
        EXPECT_EQ(store.backfillCloudSyncMetadata(linkedMapping()), 1);
        throw StateError("link step failed");
    }));
    EXPECT_EQ(cloudTenants(store), (std::vector<std::optional<std::string>>{std::nullopt}));
}

}  // namespace
}  // namespace pos
