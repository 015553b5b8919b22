#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "providers/connectivity/tests/lan_shop.h"
#include "providers/customers/customer_book.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "test_support/qt_application.h"

// The transport, and the coordinator with it, is rebuilt before every push and whenever the route or the scope
// changes, also while a run of the old coordinator still waits on the network. That run keeps its coordinator
// until it ends (the ci build's address sanitizer sees a coordinator freed under it).
namespace pos {
namespace {

using namespace std::chrono_literals;
using test::LanRegister;

TEST(SyncTransportRebuild, ARunWaitingOnTheCloudOutlivesTheCoordinatorsReplacement) {
    test::qtApplication();
    test::FakeCloud cloud;
    LanRegister till{"till_front", LanRegister::kBranch,
                     {{"TOLSA_POS_BACKEND", cloud.baseUrl().toString().toStdString()}}};
    till.linkToCloud();
    Connectivity& connectivity = till.controller().connectivity();
    connectivity.rebuildRuntimeSyncTransport();

    const struct {
        const char* name;
        const char* path;
        std::function<QCoro::Task<void>()> run;
    } runs[] = {
        {"flush", "/api/sync/push",
         [&]() -> QCoro::Task<void> {
             till.controller().customerBook().upsertCustomer({.name = "Yaw Boateng"});
             co_await connectivity.flushActiveCoordinator();
         }},
        {"pull", "/api/sync/pull",
         [&]() -> QCoro::Task<void> { co_await connectivity.pullActiveMaterializedChanges(); }},
        {"business settings", "/api/sync/pull",
         [&]() -> QCoro::Task<void> { co_await connectivity.refreshRemoteBusinessSettingsCache(); }},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        cloud.faultNext(run.path, {test::Fault::delay, 600s});
        QCoro::Task<void> running = run.run();
        test::processEventsUntil([&] { return cloud.awaitedAnswers() == 1; });
        connectivity.rebuildRuntimeSyncTransport();
        connectivity.rebuildRuntimeSyncTransport();
        cloud.releaseDelayed();
        QCoro::waitFor(std::move(running));
        EXPECT_EQ(cloud.awaitedAnswers(), 0u);
    }
}

}  // namespace
}  // namespace pos
