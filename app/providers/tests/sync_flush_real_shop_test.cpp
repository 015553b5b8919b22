// A delivery run over the outbox of a shop made by onboarding: tasks whose ids, entity ids and scope run to
// hundreds of characters, read a page at a time and delivered to a recording port in their queue order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core_domain/json_text.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"
#include "sync_engine/port/remote_sync_request.h"
#include "sync_engine/sync_boundary_guard.h"
#include "sync_engine/sync_coordinator.h"
#include "test_support/recording_sync_port.h"
#include "test_support/run_task.h"
#include "tests/real_shop.h"

namespace pos {
namespace {

const char* const kProcessedAt = "2024-06-01T09:00:00.250Z";

// What a sound server answers for the task as the coordinator pushes it.
SyncPushResult acknowledgement(const SyncContext& scope, const SyncTask& queued) {
    const RemoteSyncRequest request =
        RemoteSyncRequest::fromTask(SyncBoundaryGuard::normalizeTask(scope, queued));
    JsonMap receipt = JsonMap::object();
    receipt["receiptId"] = "rcpt_" + queued.id;
    receipt["tenantId"] = request.tenantId.value_or("");
    receipt["storeId"] = request.storeId.value_or("");
    receipt["branchId"] = request.branchId.value_or("");
    receipt["deviceId"] = request.deviceId.value_or("");
    receipt["idempotencyKey"] = request.idempotencyKey;
    receipt["requestFingerprint"] = request.requestFingerprint();
    receipt["status"] = "APPLIED";
    receipt["mutationCount"] = 1;
    receipt["appliedMutationIds"] = JsonMap::array({request.idempotencyKey});
    receipt["conflictIds"] = JsonMap::array();
    receipt["processedAt"] = kProcessedAt;
    JsonMap body = JsonMap::object();
    body["receipt"] = receipt;
    return SyncPushResult{.syncedAt = DateTime::parse(kProcessedAt),
                          .responseBody = json::compact(body),
                          .receiptId = "rcpt_" + queued.id,
                          .statusCode = 200};
}

TEST(SyncFlushInARealShop, ARunDeliversTheShopsQueueInOrderAcrossPages) {
    test::RealShop shop;
    ControllerContext& ctx = shop.internals();
    SqliteLocalStore& store = *ctx.store;
    shop.addProduct("Adwoa Palm Oil 1L", 25.0, 400, std::string("6001234500011"));
    // More tasks than a run reads at once (200), so the run crosses a page.
    for (int sales = 0; sales < 150 && store.getRetryableTasks().size() <= 200; ++sales) {
        ASSERT_TRUE(shop.sellScannedForCash("6001234500011"));
    }
    const std::vector<SyncTask> queued = store.getRetryableTasks();
    ASSERT_GT(queued.size(), 200u);
    ASSERT_GT(queued.back().id.size(), 60u) << "the ids are the id factory's";

    auto port = std::make_shared<test::RecordingSyncPort>();
    for (const SyncTask& task : queued) {
        port->receiptListAnswers.push_back(
            test::RecordingSyncPort::answer(RemoteReceiptListResponse{.statusCode = 200, .receipts = {}}));
        port->pushAnswers.push_back(test::RecordingSyncPort::answer(acknowledgement(ctx.syncContext, task)));
    }
    SyncCoordinator coordinator(store, port, ctx.syncContext, ctx.clock);
    EXPECT_EQ(test::runTask(coordinator.flush()), static_cast<int>(queued.size()));
    std::vector<std::string> pushed;
    for (const SyncTask& task : port->pushedTasks) pushed.push_back(task.id);
    std::vector<std::string> expected;
    for (const SyncTask& task : queued) expected.push_back(task.id);
    EXPECT_EQ(pushed, expected);
    EXPECT_TRUE(store.getRetryableTasks().empty());
}

}  // namespace
}  // namespace pos
