/*
 * Prepares sync tasks as pending category creations through the coordinator and puts them into the
 * register's queue, with the restored kind rewritten as a refused task first.
 */
#include "providers/onboarding/tests/restored_tasks.h"

#include "data_local/store/sqlite_local_store.h"
#include "sync_engine/sync_coordinator.h"

namespace pos::test {

void enqueueRestoredTask(ControllerContext& context, const std::string& id, bool adopted) {
    SyncTask task = context.syncCoordinator->preparePendingTask(id, "category", SyncOperation::create,
                                                                JsonMap{{"id", id}, {"name", "Restored " + id}});
    // These fields replace the pending state before the task is enqueued, so it never enters the
    // queue as ready to send.
    task.state = SyncState::failed;
    task.retryCount = 1;
    task.lastError = "HTTP 403: SYNC SCOPE IS OUTSIDE the device boundary";
    task.requiresManagerReview = true;
    task.cloudTenantId = "ct_1";
    task.cloudStoreId = "cs_1";
    task.cloudBranchId = "cb_1";
    task.cloudDeviceId = "cd_1";
    // Adoption adds only who adopted the task and when; it stays failed and still requires review.
    if (adopted) {
        task.reviewAdoptedAt = context.clock.nowUtc();
        task.reviewAdoptedByUserId = "user_manager";
        task.reviewAdoptedByRole = "manager";
    }
    context.store->enqueue(task);
}

void enqueueCategoryChange(ControllerContext& context, const std::string& id) {
    context.store->enqueue(context.syncCoordinator->preparePendingTask(id, "category", SyncOperation::create,
                                                                       JsonMap{{"id", id}, {"name", "Category " + id}}));
}

}  // namespace pos::test
