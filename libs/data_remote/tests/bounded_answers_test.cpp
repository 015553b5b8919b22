#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "core_domain/errors.h"
#include "data_remote/cloud_json_exchange.h"
#include "data_remote/http_remote_backend.h"
#include "data_remote/lan_backend_sync_port.h"
#include "data_remote/support/authority_errors.h"
#include "data_remote/support/authority_wire.h"
#include "sync_engine/port/remote_sync_errors.h"
#include "test_support/endless_answer_server.h"
#include "test_support/run_task.h"

namespace pos {
namespace {

using namespace std::chrono_literals;

constexpr qint64 kMebibyte = 1024 * 1024;

LanClientCredential mainRegisterAt(std::uint16_t port) {
    return LanClientCredential{.authorityDeviceId = "main",
                               .clientDeviceId = "d1",
                               .tenantId = "t1",
                               .storeId = "s1",
                               .branchId = "b1",
                               .host = "127.0.0.1",
                               .port = port,
                               .token = "till-token-0123456789",
                               .installedAt = DateTime::utc(2024, 5, 1, 10),
                               .expiresAt = DateTime::utc(2024, 6, 1, 10)};
}

RemoteSyncRequest onePush() {
    return RemoteSyncRequest{.entityType = "customer",
                             .payloadJson = R"({"id":"cust_1","name":"Abena Owusu"})",
                             .operation = "update",
                             .tenantId = "t1",
                             .storeId = "s1",
                             .branchId = "b1",
                             .deviceId = "d1",
                             .localTenantId = "t1",
                             .localStoreId = "s1",
                             .localBranchId = "b1",
                             .localDeviceId = "d1",
                             .idempotencyKey = "key_1",
                             .createdAtLocal = "2024-05-01T09:00:00.000Z"};
}

const RemotePullRequest kPullOfTill{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d1"};

CloudHttpClient cloudClientAt(std::uint16_t port, std::chrono::milliseconds answerDeadline) {
    return CloudHttpClient("Cloud test", CloudClientSettings{.baseUrl = QUrl(QString("http://127.0.0.1:%1").arg(port)),
                                                             .timeout = 5s,
                                                             .allowPlainHttp = true,
                                                             .answerDeadline = answerDeadline});
}

RemoteTransportException transportFailureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const RemoteTransportException& failure) {
        return failure;
    }
    ADD_FAILURE() << "no transport failure";
    return RemoteTransportException("", "", false);
}

TEST(BoundedAnswersTest, AnAnswerStillTricklingInAtTheDeadlineIsCut) {
    test::qtApplication();
    // One space every 20 ms for 10 s: each byte restarts the transfer time-out.
    test::EndlessAnswerServer trickle(" ", 20ms, 500);
    const std::shared_ptr<HttpRemoteBackend> backend =
        LanBackendSyncPort::backendFor(mainRegisterAt(trickle.port()), SystemClock::instance(), 5s);
    backend->setAnswerLimits(HttpRemoteBackend::AnswerLimits{.deadline = 300ms});
    const std::function<void()> calls[] = {
        [&] { test::runTask(backend->push(onePush())); },
        [&] { test::runTask(backend->pull(kPullOfTill)); },
        [&] { test::runTask(backend->listReceipts(kPullOfTill)); },
    };
    for (const auto& call : calls) {
        const RemoteTransportException cut = transportFailureOf(call);
        EXPECT_TRUE(cut.timedOut());
        EXPECT_EQ(cut.message(), "Remote sync request timed out");
    }
    EXPECT_LT(trickle.bodyBytesSent(), 3 * 500) << "each answer was cut before its end";

    CloudHttpClient cloud = cloudClientAt(trickle.port(), 300ms);
    const auto cloudCut = transportFailureOf(
        [&] { test::runTask(cloud_json::exchange(cloud, "POST", "/tenants/provision", std::string("{}"))); });
    EXPECT_TRUE(cloudCut.timedOut());
    EXPECT_EQ(cloudCut.message(), "Cloud test request timed out");

    // A pool of its own: the cut answer above may still hold its connection.
    CloudHttpClient support = cloudClientAt(trickle.port(), 300ms);
    try {
        test::runTask(support_wire::post(support, support_wire::supportRouteUrl(support, "support/sessions/redeem"),
                                         JsonMap::object()));
        ADD_FAILURE() << "no transport failure";
    } catch (const support_wire::TransportFailure& supportCut) {
        EXPECT_TRUE(supportCut.requestWritten);
    }
}

TEST(BoundedAnswersTest, AnEndlessAnswerIsAbandonedAtTheLimitOfItsKind) {
    test::qtApplication();
    test::EndlessAnswerServer flood(QByteArray(256 * 1024, ' '), 1ms, 1024 * kMebibyte);
    const struct {
        const char* kind;
        std::function<void(HttpRemoteBackend&)> call;
    } kinds[] = {
        {"push", [](HttpRemoteBackend& backend) { test::runTask(backend.push(onePush())); }},
        {"receipt list", [](HttpRemoteBackend& backend) { test::runTask(backend.listReceipts(kPullOfTill)); }},
        {"pull page", [](HttpRemoteBackend& backend) { test::runTask(backend.pull(kPullOfTill)); }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.kind);
        const qint64 before = flood.bodyBytesSent();
        // A pool of its own, so the connection a cut answer leaves draining holds up no other request.
        const std::shared_ptr<HttpRemoteBackend> backend =
            LanBackendSyncPort::backendFor(mainRegisterAt(flood.port()), SystemClock::instance(), 5s);
        const RemoteTransportException failure = transportFailureOf([&] { kind.call(*backend); });
        EXPECT_EQ(failure.message(), "Remote sync answer exceeded its size limit.");
        EXPECT_FALSE(failure.timedOut());
        EXPECT_LT(flood.bodyBytesSent() - before, 256 * kMebibyte) << "the till hung up long before the end";
    }

    CloudHttpClient cloud = cloudClientAt(flood.port(), 120s);
    try {
        test::runTask(cloud_json::exchange(cloud, "POST", "/tenants/provision", std::string("{}")));
        ADD_FAILURE();
    } catch (const FormatException& tooLarge) {
        EXPECT_EQ(tooLarge.message(), "Cloud test response exceeded its size limit.");
    }
    const qint64 beforeSupport = flood.bodyBytesSent();
    CloudHttpClient support = cloudClientAt(flood.port(), 120s);
    try {
        test::runTask(support_wire::post(support, support_wire::supportRouteUrl(support, "support/sessions/redeem"),
                                         JsonMap::object()));
        ADD_FAILURE();
    } catch (const OnlineNelbarSupportRedeemException& tooLarge) {
        EXPECT_STREQ(tooLarge.what(), "Nelbar support authority response exceeded its size limit.");
    }
    EXPECT_LT(flood.bodyBytesSent() - beforeSupport, 256 * kMebibyte);
}

}  // namespace
}  // namespace pos
