/*
 * Kills a real child process in the middle of a replay and checks what the next run makes of the
 * row it left. This process queues a guest, runs the fake cloud and starts a helper that flushes
 * the same store file. The cloud's request callback kills the helper, after which this process
 * reopens the store and flushes again. The idempotency key, read before the helper starts, links
 * the queued row, both requests and the cloud's count of applied writes.
 */
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "data_remote/cloud_http_client.h"
#include "data_remote/hotel/http_hotel_desktop_port.h"
#include "providers/hotel/offline/hotel_offline_workspace_service.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "test_support/run_task.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

// A register killed while its replay is on the wire leaves the row delivering; the next start sends it again with
// the same key, and the hotel applies it once.
TEST(HotelReplayKillTest, ARowLeftDeliveringByAKilledRegisterIsResentWithItsKeyAndAppliedOnce) {
    QCoreApplication& app = test::qtApplication();
    (void)app;
    test::TempStore store;
    const HotelDesktopBoundary boundary{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d1"};
    HotelOfflineWorkspaceService service(store.repository(), store.clock());
    service.requestOffline(JsonMap{{"firstName", "Ama"}}, boundary, "/domain/hotel/guests/create",
                           "tenant.hotel.guests.manage");
    // The arguments run branch, store, tenant, the reverse of the boundary's order. All are
    // strings, so a swap would compile and find no row.
    const std::string key = *store.repository().listHotelOfflineMutations("b1", "s1", "t1").at(0).idempotencyKey;

    test::FakeCloud cloud;
    QProcess helper;
    // Set before the helper starts, so that its first guest request is already caught.
    cloud.onRequest([&](const test::FakeRequest& request) {
        if (request.path.endsWith(QStringLiteral("/guests/create"))) helper.kill();  // SIGKILL
    });
    // The loop ends when the helper finishes or after 20 seconds. A helper that cannot start emits
    // no finished signal, so without the timer the test would hang.
    QEventLoop loop;
    QObject::connect(&helper, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The arguments are positional: database, key file, cloud address, then tenant, store, branch
    // and device as in the boundary above.
    helper.start(QStringLiteral(POS_HOTEL_FLUSH_HELPER),
                 {QString::fromStdString(store.databasePath().string()),
                  QString::fromStdString((store.dir() / "user-keys" / "data-protection.key").string()),
                  cloud.baseUrl().toString(), "t1", "s1", "b1", "d1"});
    bound.start(std::chrono::seconds(20));
    loop.exec();
    ASSERT_EQ(helper.state(), QProcess::NotRunning) << "the helper outlived its bound";
    // A crash exit shows that the helper was killed; a normal exit would mean it ended without
    // being caught in the middle of its send.
    ASSERT_EQ(helper.exitStatus(), QProcess::CrashExit) << helper.readAllStandardError().toStdString();
    // The cloud has already applied the write, although the register's row will not say so.
    EXPECT_EQ(cloud.hotel().applied.at(key), 1);

    // Reopened so that the rows are read as the other process left them in the file.
    store.reopen();
    std::vector<HotelOfflineMutation> rows = store.repository().listHotelOfflineMutations("b1", "s1", "t1");
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].state, HotelOfflineMutationState::delivering);

    HotelOfflineWorkspaceService restarted(store.repository(), store.clock());
    CloudHttpClient client{"Hotel desktop service",
                           CloudClientSettings{.baseUrl = cloud.baseUrl(),
                                               .timeout = std::chrono::seconds(5),
                                               .accessToken = [] { return std::string("device-token"); }}};
    auto port = std::make_shared<HttpHotelDesktopPort>(client, store.clock());
    // The flush takes up a delivering row too, and returns 1 for the one row it settled.
    EXPECT_EQ(test::runTask(restarted.flush(boundary, port)), 1);
    const std::vector<test::FakeRequest> sent = cloud.requestsTo(QStringLiteral("/api/domain/hotel/guests/create"));
    // Two sends and still one applied write: the repeated key is what keeps the guest from being
    // created twice.
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].json()["idempotencyKey"], key);
    EXPECT_EQ(sent[1].json()["idempotencyKey"], key);
    EXPECT_EQ(cloud.hotel().applied.at(key), 1);
    EXPECT_EQ(restarted.pendingCount(boundary), 0);
}

}  // namespace
}  // namespace pos
