#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core_domain/entities/customer.h"
#include "core_domain/json_text.h"
#include "data_local/batch/scoped_mutation_batch.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_remote/backend_sync_port.h"
#include "data_remote/http_remote_backend.h"
#include "sync_engine/sync_coordinator.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "test_support/ledger_records.h"
#include "test_support/run_task.h"
#include "test_support/sale_batch_builders.h"
#include "test_support/sale_builders.h"
#include "test_support/sync_task_builders.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

using namespace std::chrono_literals;
using test::FakeCloud;

// A cash sale of one p1 at the till: the receipt, its stock movement and their two tasks in one batch.
void sell(SqliteLocalStore& store, int number) {
    const Sale sale = test::cashSale("sale_" + std::to_string(number), {{"p1", 1, 5}},
                                     DateTime::utc(2024, 3, 1, 10).addSeconds(number));
    test::checkoutBatch(sale, {*store.getProductById("p1")}, 2 * number - 1).commitTo(store);
}

// A customer saved from the back office: the record and its task, prepared by the coordinator.
void saveCustomer(test::TempStore& shop, SyncCoordinator& coordinator, int number) {
    const Customer customer{.id = "cust_" + std::to_string(number),
                            .tenantId = test::kTenant,
                            .storeId = test::kStore,
                            .branchId = test::kBranch,
                            .name = "Efua Mensah " + std::to_string(number),
                            .phone = "024" + std::to_string(1000000 + number),
                            .createdAt = shop.clock().nowUtc(),
                            .updatedAt = shop.clock().nowUtc()};
    ScopedMutationBatch batch;
    batch.customersToUpsert.push_back(customer);
    batch.addPreparedMutation(
        coordinator.prepareMutableMutation(customer.id, "customer", SyncOperation::create, customer.toMap()));
    shop.repository().commitScopedMutationBatch(batch);
}

// The till's coordinator delivering its outbox through the real cloud client to the fake cloud on loopback.
class CloudSyncDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.clock().set(DateTime::utc(2024, 3, 2, 8));
        test::openShift(store());
        store().upsertProduct(test::shopProduct("p1", 1'000'000));
    }

    SqliteLocalStore& store() { return fixture.store(); }

    void connect(std::chrono::milliseconds clientTimeout, std::chrono::milliseconds renewInterval,
                 std::chrono::milliseconds deadline) {
        auto backend = std::make_shared<HttpRemoteBackend>(
            cloud.baseUrl(),
            HttpRemoteBackend::Headers{{"accept", "application/json"}, {"authorization", "Bearer tok"}},
            HttpRemoteBackend::HeaderProvider{}, clientTimeout);
        coordinator =
            std::make_unique<SyncCoordinator>(store(), std::make_shared<BackendSyncPort>(backend),
                                              test::kShopSyncContext, fixture.clock(), renewInterval, deadline);
    }

    SyncTask onlyLiveTask() {
        const std::vector<SyncTask> live = store().getAllSyncTasks();
        EXPECT_EQ(live.size(), 1u);
        return live.empty() ? SyncTask{} : live.front();
    }

    QCoreApplication& app = test::qtApplication();
    FakeCloud cloud;
    test::TempStore fixture;
    std::unique_ptr<SyncCoordinator> coordinator;
};

TEST_F(CloudSyncDeliveryTest, APushPastTheDeadlineIsAbortedAndBacksOff) {
    // The deadline is far below the delayed push and far above a prompt one, on a loaded machine too.
    connect(30s, 2s, 5s);
    sell(store(), 1);
    cloud.faultNext("/api/sync/receipts/list", {test::Fault::delay, 0ms});
    cloud.faultNext("/api/sync/receipts/list", {test::Fault::delay, 0ms});
    cloud.faultNext("/api/sync/push", {test::Fault::delay, 60s});
    EXPECT_EQ(test::runTask(coordinator->flush()), 1) << "the stock movement went through; the sale waited too long";
    const SyncTask failed = onlyLiveTask();
    EXPECT_EQ(failed.entityType, "sale");
    EXPECT_EQ(failed.lastError, "Sync remote operation exceeded the configured deadline");
    EXPECT_FALSE(failed.requiresManagerReview);
    EXPECT_EQ(failed.nextAttemptAt, fixture.clock().nowUtc().addSeconds(15));
    EXPECT_EQ(cloud.appliedCounts().size(), 2u) << "the server stored the change; the next run finds its receipt";

    fixture.clock().advanceSeconds(20);
    EXPECT_EQ(test::runTask(coordinator->flush()), 1);
    EXPECT_TRUE(store().getAllSyncTasks().empty());
    EXPECT_EQ(cloud.requestsTo("/api/sync/push").size(), 2u) << "found by lookup, not pushed again";
}

TEST_F(CloudSyncDeliveryTest, ACloudWithoutTheReceiptRouteStillGetsThePush) {
    connect(10s, 100s, 120s);
    sell(store(), 1);
    const JsonMap missing = json::parse(R"({"code":"Route-Not-Found","message":"No such route"})");
    cloud.scriptNext("/api/sync/receipts/list", test::FakeAnswer::json(404, missing));
    cloud.scriptNext("/api/sync/receipts/list", test::FakeAnswer::json(404, missing));
    EXPECT_EQ(test::runTask(coordinator->flush()), 2);
    EXPECT_EQ(cloud.requestsTo("/api/sync/push").size(), 2u);
    EXPECT_TRUE(store().getAllSyncTasks().empty());
}

TEST_F(CloudSyncDeliveryTest, ALongPushRenewsItsLeaseAndStillFinalises) {
    connect(10s, 20ms, 120s);
    sell(store(), 1);
    const DateTime claimedAt = fixture.clock().nowUtc();
    cloud.faultNext("/api/sync/push", {test::Fault::delay, 600s});
    cloud.onRequest([&](const test::FakeRequest& request) {
        if (request.path == "/api/sync/push") fixture.clock().advanceSeconds(100);
    });
    QCoro::Task<int> running = coordinator->flush();
    // The answer is held until a renewal has moved the lease on from the claim.
    test::processEventsUntil([&] {
        const std::vector<SyncTask> live = store().getAllSyncTasks();
        return !live.empty() && live.front().nextAttemptAt == claimedAt.addSeconds(400);
    });
    cloud.onRequest({});
    cloud.releaseDelayed();
    EXPECT_EQ(test::runTask(std::move(running)), 2);
    EXPECT_TRUE(store().getAllSyncTasks().empty());
    const std::vector<SyncedSyncTaskRecord> synced = store().getSyncedSyncTasks();
    ASSERT_EQ(synced.size(), 2u);
    EXPECT_EQ(synced.back().leaseExpiresAt, claimedAt.addSeconds(400)) << synced.back().taskId;
}

TEST_F(CloudSyncDeliveryTest, ALostLeaseCancelsThePushAndIsRecorded) {
    connect(10s, 20ms, 120s);
    sell(store(), 1);
    cloud.faultNext("/api/sync/push", {test::Fault::delay, 60s});
    // While the sale's push waits, the lease runs out: the next renewal finds it gone.
    cloud.onRequest([&](const test::FakeRequest& request) {
        if (request.path == "/api/sync/push") fixture.clock().advanceSeconds(301);
    });
    EXPECT_EQ(test::runTask(coordinator->flush()), 0);
    const std::vector<SyncTask> live = store().getAllSyncTasks();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0].lastError, "Bad state: Sync task lease ownership was lost during remote processing");
    EXPECT_FALSE(live[0].requiresManagerReview);
}

class ExactlyOnceUnderFaultsTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ExactlyOnceUnderFaultsTest, EveryChangeReachesTheCloudOnce) {
    test::qtApplication();
    const std::uint32_t seed = GetParam();
    SCOPED_TRACE("fault schedule seed " + std::to_string(seed) + " (rerun with this seed to see it again)");
    test::TempStore run;
    run.clock().set(DateTime::utc(2024, 3, 2, 8));
    FakeCloud faultyCloud;
    auto backend = std::make_shared<HttpRemoteBackend>(faultyCloud.baseUrl(),
                                                       HttpRemoteBackend::Headers{{"accept", "application/json"}},
                                                       HttpRemoteBackend::HeaderProvider{}, 250ms);
    SyncCoordinator till(run.store(), std::make_shared<BackendSyncPort>(backend), test::kShopSyncContext,
                         run.clock());
    test::openShift(run.store());
    run.store().upsertProduct(test::shopProduct("p1", 1'000'000));
    constexpr int kSales = 700;
    constexpr int kCustomers = 600;
    for (int i = 1; i <= kSales; ++i) sell(run.store(), i);
    for (int i = 1; i <= kCustomers; ++i) saveCustomer(run, till, i);
    const std::size_t queued = run.store().getAllSyncTasks().size();
    ASSERT_EQ(queued, 2u * kSales + kCustomers);

    faultyCloud.setFaultSchedule({.seed = seed,
                                  .dropRate = 0.30,
                                  .delayRate = 0.05,
                                  .lateRate = 0.002,
                                  .repeatRate = 0.05,
                                  .shortDelay = 5ms,
                                  .lateDelay = 1500ms});
    int rounds = 0;
    while (!run.store().getAllSyncTasks().empty() && rounds < 40) {
        test::runTask(till.flush());
        run.clock().advanceSeconds(301);  // past every back-off and every lease
        ++rounds;
    }
    EXPECT_TRUE(run.store().getAllSyncTasks().empty()) << "still queued after " << rounds << " runs";

    std::map<std::string, int> syncedTimes;
    for (const SyncedSyncTaskRecord& record : run.store().getSyncedSyncTasks()) ++syncedTimes[record.taskId];
    EXPECT_EQ(syncedTimes.size(), queued);
    EXPECT_EQ(faultyCloud.appliedCounts().size(), queued);
    int appliedTwice = 0;
    for (const auto& [key, times] : faultyCloud.appliedCounts()) appliedTwice += times != 1;
    for (const auto& [task, times] : syncedTimes) appliedTwice += times != 1;
    EXPECT_EQ(appliedTwice, 0);
    EXPECT_TRUE(run.store().getResolvedSyncTasks().empty());
    int pushes = 0;
    for (const auto& request : faultyCloud.requests()) pushes += request.path == "/api/sync/push";
    EXPECT_GT(pushes, static_cast<int>(queued)) << "the schedule made the till push again";
}

INSTANTIATE_TEST_SUITE_P(Seeds, ExactlyOnceUnderFaultsTest, ::testing::Values(11u, 2024u, 90210u));

}  // namespace
}  // namespace pos
