#include <gtest/gtest.h>

#include <QTcpServer>

#include "core_domain/json_text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/connectivity/connectivity.h"
#include "providers/onboarding/cloud_provisioning.h"
#include "providers/onboarding/tests/onboarding_shop.h"
#include "providers/onboarding/tests/restored_tasks.h"

namespace pos {
namespace {

using test::CloudRegister;
using test::FakeAnswer;
using test::runToEnd;

constexpr const char* kToken = "fresh-device-token";

JsonMap mappingWithout(const char* key) {
    JsonMap mapping = test::FakeCloud::onboardingMapping();
    mapping.erase(key);
    JsonMap body = JsonMap::object();
    body["mapping"] = mapping;
    return body;
}

std::vector<AuditEvent> provisioningFailures(CloudRegister& shop) {
    return shop.fixture().auditEventsOf("cloud_tenant.provisioning_failed");
}

TEST(CloudProvisioning, TheFirstPassAfterSetupLinksTheShop) {
    CloudRegister shop;
    std::vector<CloudProvisioningStatus> statusWhileAsked;
    shop.cloud().onRequest([&](const test::FakeRequest& request) {
        if (request.path == CloudRegister::kProvisionPath) {
            statusWhileAsked.push_back(shop.controller().terminalProfile().cloudProvisioningStatus);
        }
    });
    test::completeOnboarding(shop.controller());

    const auto requests = shop.cloud().requestsTo(CloudRegister::kProvisionPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("x-corvanstel-provisioning-key"), CloudRegister::kProvisioningKey);
    const JsonMap body = requests[0].json();
    EXPECT_EQ(body["setupMode"], "createNewShop");
    EXPECT_EQ(body["terminal"]["cloudProvisioningStatus"], "pending") << "built before the attempt";
    EXPECT_EQ(body["ownerAdmin"]["email"], "ama@shop.gh");
    EXPECT_EQ(statusWhileAsked, std::vector<CloudProvisioningStatus>{CloudProvisioningStatus::syncing});

    const TerminalProfile& terminal = shop.controller().terminalProfile();
    EXPECT_EQ(terminal.cloudProvisioningStatus, CloudProvisioningStatus::linked);
    EXPECT_EQ(terminal.deviceSyncToken, kToken);
    EXPECT_EQ(terminal.cloudTenantId, "ct_1");
    EXPECT_EQ(shop.context().repository->getTerminalProfile()->deviceSyncToken, kToken);
    EXPECT_EQ(shop.context().repository->getLocalCloudIdentityMapping()->mappingStatus,
              LocalCloudMappingStatus::cloudLinked);

    bool acknowledged = false;
    for (const SyncedSyncTaskRecord& record : shop.context().store->getSyncedSyncTasks()) {
        if (record.entityType != "tenant_onboarding") continue;
        acknowledged = true;
        EXPECT_EQ(record.remoteOutcome, "APPLIED");
        EXPECT_EQ(record.remoteStatusCode, 200);
        EXPECT_EQ(record.syncReceiptId, "cloud_tenant_linked_" + record.taskId);
    }
    EXPECT_TRUE(acknowledged);
    for (const SyncTask& task : shop.context().store->getAllSyncTasks()) EXPECT_NE(task.entityType, "tenant_onboarding");
    EXPECT_EQ(shop.fixture().auditEventsOf("cloud_tenant.linked").size(), 1u);

    // The same pass pushed the owner's first shift with the new token.
    const auto pushes = shop.cloud().requestsTo("/api/sync/push");
    ASSERT_FALSE(pushes.empty());
    EXPECT_EQ(pushes.back().header("authorization"), QByteArray("Bearer ") + kToken);

    // The provisioning key is a secret: not in the audit trail, not on screen.
    for (const AuditEvent& event : shop.controller().auditEvents()) {
        EXPECT_EQ(event.detailJson.value_or("").find(CloudRegister::kProvisioningKey), std::string::npos)
            << event.eventType;
    }
    EXPECT_EQ(shop.controller().statusMessage().find(CloudRegister::kProvisioningKey), std::string::npos);
}

TEST(CloudProvisioning, FailuresAreStoredShownAndAudited) {
    const struct {
        const char* name;
        FakeAnswer answer;
        std::string text;
    } cases[] = {
        {"409 without a message", FakeAnswer::json(409, JsonMap::object()),
         "Online setup found a duplicate business or device record. Open Resolve online duplicate to link, merge, "
         "keep local, or send support files."},
        {"503", FakeAnswer::json(503, JsonMap::object()),
         "Online service is temporarily unavailable. Retry in a few minutes."},
        {"no token", FakeAnswer::json(200, mappingWithout("deviceSyncToken")),
         "Cloud did not return a terminal sync token for this linked terminal."},
    };
    for (const auto& c : cases) {
        CloudRegister shop;
        shop.cloud().scriptNext(CloudRegister::kProvisionPath, c.answer);
        test::completeOnboarding(shop.controller());
        const TerminalProfile& terminal = shop.controller().terminalProfile();
        EXPECT_EQ(terminal.cloudProvisioningStatus, CloudProvisioningStatus::failed) << c.name;
        EXPECT_EQ(terminal.cloudProvisioningError, c.text) << c.name;
        EXPECT_FALSE(terminal.deviceSyncToken) << c.name;
        EXPECT_NE(shop.context().repository->getLocalCloudIdentityMapping()->mappingStatus,
                  LocalCloudMappingStatus::cloudLinked)
            << c.name;
        const auto audits = provisioningFailures(shop);
        ASSERT_EQ(audits.size(), 1u) << c.name;
        EXPECT_EQ(json::parse(audits[0].detailJson.value_or("{}"))["message"], c.text) << c.name;

        // Asked again by hand, the failure is the status line.
        shop.cloud().scriptNext(CloudRegister::kProvisionPath, c.answer);
        EXPECT_FALSE(runToEnd(shop.controller().cloudProvisioning().provisionCloudTenantNow(true))) << c.name;
        EXPECT_EQ(shop.controller().statusMessage(), c.text) << c.name;
    }
}

TEST(CloudProvisioning, AnUnreachableCloudIsNamedSo) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress(QStringLiteral("127.0.0.2"))));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    CloudRegister closed(
        test::Variables{{"TOLSA_POS_BACKEND", "http://127.0.0.2:" + std::to_string(closedPort) + "/api"}});
    test::completeOnboarding(closed.controller());
    EXPECT_EQ(closed.controller().terminalProfile().cloudProvisioningError, "Internet or cloud server is not reachable.");

    CloudRegister slow;
    slow.shortenProvisioningTimeout(std::chrono::milliseconds(200));
    slow.cloud().faultNext(CloudRegister::kProvisionPath, {test::Fault::delay, std::chrono::seconds(60)});
    test::completeOnboarding(slow.controller());
    EXPECT_EQ(slow.controller().terminalProfile().cloudProvisioningStatus, CloudProvisioningStatus::failed);
    EXPECT_EQ(slow.controller().terminalProfile().cloudProvisioningError, "Internet or cloud server is not reachable.");
}

TEST(CloudProvisioning, ANewShopWithoutAnEmailSendsNothing) {
    CloudRegister shop;
    shop.cloud().scriptNext(CloudRegister::kProvisionPath, FakeAnswer::json(503, JsonMap::object()));
    test::completeOnboarding(shop.controller());
    ControllerContext& context = shop.context();
    context.storeProfile = context.storeProfile.copyWith({.email = std::nullopt});
    const std::size_t sent = shop.cloud().requestsTo(CloudRegister::kProvisionPath).size();

    EXPECT_FALSE(runToEnd(shop.controller().cloudProvisioning().provisionCloudTenantNow(true)));
    EXPECT_EQ(shop.cloud().requestsTo(CloudRegister::kProvisionPath).size(), sent);
    EXPECT_EQ(shop.controller().terminalProfile().cloudProvisioningStatus, CloudProvisioningStatus::failed);
    EXPECT_EQ(shop.controller().statusMessage(), "Owner/admin email is required before cloud web portal setup can run.");
}

TEST(CloudProvisioning, AnAttemptUnderWayIsLeftAloneFor120Seconds) {
    CloudRegister shop;
    shop.cloud().scriptNext(CloudRegister::kProvisionPath, FakeAnswer::json(503, JsonMap::object()));
    test::completeOnboarding(shop.controller());
    ControllerContext& context = shop.context();
    context.terminalProfile = context.terminalProfile.copyWith(
        {.lastProvisioningAttemptAt = shop.fixture().clock().now().addSeconds(-119),
         .cloudProvisioningStatus = CloudProvisioningStatus::syncing});
    const std::size_t sent = shop.cloud().requestsTo(CloudRegister::kProvisionPath).size();

    EXPECT_FALSE(runToEnd(shop.controller().cloudProvisioning().provisionCloudTenantNow(false)));
    EXPECT_EQ(shop.cloud().requestsTo(CloudRegister::kProvisionPath).size(), sent);
    shop.fixture().clock().advanceSeconds(1);
    EXPECT_TRUE(runToEnd(shop.controller().cloudProvisioning().provisionCloudTenantNow(false)));
    EXPECT_EQ(shop.cloud().requestsTo(CloudRegister::kProvisionPath).size(), sent + 1);
}

TEST(CloudProvisioning, ALinkedTerminalRenewsItsTokenOnlyWhenItExpires) {
    CloudRegister shop;
    test::completeOnboarding(shop.controller());
    ControllerContext& context = shop.context();
    CloudProvisioning& provisioning = shop.controller().cloudProvisioning();
    const std::size_t sent = shop.cloud().requestsTo(CloudRegister::kProvisionPath).size();
    const auto expiringIn = [&](std::int64_t seconds) {
        context.terminalProfile = context.terminalProfile.copyWith(
            {.deviceSyncTokenExpiresAt = shop.fixture().clock().now().addSeconds(seconds)});
    };

    expiringIn(600);
    EXPECT_TRUE(runToEnd(provisioning.provisionCloudTenantNow(false)));
    EXPECT_EQ(shop.cloud().requestsTo(CloudRegister::kProvisionPath).size(), sent);

    expiringIn(30);
    shop.cloud().scriptNext(CloudRegister::kProvisionPath, FakeAnswer::text(200, "[1, 2]"));
    EXPECT_FALSE(runToEnd(provisioning.provisionCloudTenantNow(false)));
    const auto requests = shop.cloud().requestsTo(CloudRegister::kProvisionPath);
    ASSERT_EQ(requests.size(), sent + 1);
    const JsonMap body = requests.back().json();
    EXPECT_EQ(body["setupMode"], "joinExistingShop");
    EXPECT_FALSE(body.contains("ownerAdmin"));
    EXPECT_EQ(context.terminalProfile.cloudProvisioningStatus, CloudProvisioningStatus::linked);
    const std::string refresh =
        "Terminal sync token refresh could not complete. Local work remains saved and will retry automatically.";
    EXPECT_EQ(context.terminalProfile.cloudProvisioningError, refresh);
    EXPECT_EQ(shop.controller().statusMessage(), refresh);
}

TEST(CloudProvisioning, OverlappingCallsShareOneRequest) {
    CloudRegister shop;
    shop.cloud().scriptNext(CloudRegister::kProvisionPath, FakeAnswer::json(503, JsonMap::object()));
    test::completeOnboarding(shop.controller());
    const std::size_t sent = shop.cloud().requestsTo(CloudRegister::kProvisionPath).size();
    CloudProvisioning& provisioning = shop.controller().cloudProvisioning();

    auto both = [&]() -> QCoro::Task<std::pair<bool, bool>> {
        auto first = provisioning.provisionCloudTenantNow(true);
        auto second = provisioning.provisionCloudTenantNow(true);
        const bool a = co_await std::move(first);
        const bool b = co_await std::move(second);
        co_return std::make_pair(a, b);
    };
    const auto [first, second] = QCoro::waitFor(both());
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(shop.cloud().requestsTo(CloudRegister::kProvisionPath).size(), sent + 1);
    EXPECT_EQ(shop.fixture().auditEventsOf("cloud_tenant.linked").size(), 1u);
}

TEST(CloudProvisioning, ARefusedTokenIsReplacedAndTheWorkSentAgain) {
    CloudRegister shop;
    test::completeOnboarding(shop.controller());
    ControllerContext& context = shop.context();
    test::enqueueCategoryChange(context, "cat_beverages");

    shop.cloud().scriptNext("/api/sync/push",
                            FakeAnswer::json(401, test::FakeCloud::refusalBody(test::FakeCloud::RefusalShape::flat,
                                                                                "unauthorized", "Token refused")));
    JsonMap renewed = JsonMap::object();
    renewed["mapping"] = test::FakeCloud::onboardingMapping();
    renewed["mapping"]["deviceSyncToken"] = "renewed-device-token";
    shop.cloud().scriptNext(CloudRegister::kProvisionPath, FakeAnswer::json(200, renewed));
    const std::size_t pushesBefore = shop.cloud().requestsTo("/api/sync/push").size();

    runToEnd(shop.controller().connectivity().runPeriodicSyncProtection(true));

    const auto pushes = shop.cloud().requestsTo("/api/sync/push");
    ASSERT_GE(pushes.size(), pushesBefore + 2);
    EXPECT_EQ(pushes[pushesBefore].header("authorization"), QByteArray("Bearer ") + kToken);
    EXPECT_EQ(pushes.back().header("authorization"), "Bearer renewed-device-token");
    EXPECT_EQ(context.terminalProfile.deviceSyncToken, "renewed-device-token");
    for (const SyncTask& live : context.store->getAllSyncTasks()) EXPECT_NE(live.entityType, "category");
}

}  // namespace
}  // namespace pos
