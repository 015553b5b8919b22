/*
 * Tests the call that links a locally set-up shop to its cloud tenant, against an in-process fake
 * cloud. newShop() supplies a valid request that tests alter; the client turns it into JSON, posts
 * it with the provisioning key and reads the answer into a result. The tests follow that path:
 * request shape, owner checks made before sending, tolerant reading of answers, token times, and
 * transport failures. Scripted answers and faults must be queued before the call they are meant
 * for.
 */
#include "data_remote/tenant_provisioning_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "sync_engine/port/remote_sync_errors.h"
#include "data_remote/tests/failure_text.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "test_support/run_task.h"

namespace pos {
namespace {

using test::FakeAnswer;
using test::FakeCloud;

const QString kProvision = QStringLiteral("/api/offline-onboarding/provision");

// A valid request with untidy values on purpose: spaces around the email and "hotel" listed twice.
// The owner account has no email of its own here, so the store's address stands for it in the
// body.
TenantProvisioningRequest newShop() {
    TenantProvisioningRequest request;
    request.setupMode = DeviceSetupMode::createNewShop;
    request.localTenantId = "lt";
    request.localStoreId = "ls";
    request.localBranchId = "lb";
    request.localDeviceId = "ld";
    request.store.name = "Adwoa Provisions";
    request.store.email = "  owner@adwoa.example ";
    request.terminal.deviceId = "ld";
    request.ownerAdmin = UserAccount{.id = "u1", .username = "adwoa", .displayName = "Adwoa", .role = UserRole::owner};
    request.selectedModules = {"retail", "hotel", "hotel"};
    return request;
}

class TenantProvisioningTest : public ::testing::Test {
protected:
    // Gives "(none)" when the call succeeds, which is why tables use that text for accepted cases.
    std::string failureOf(const TenantProvisioningRequest& request) {
        return test::failureTextOf([&] { test::runTask(client->createTenantFromLocalOnboarding(request)); });
    }

    QCoreApplication& app = test::qtApplication();
    FakeCloud cloud;
    // Initialised after the cloud, whose address it needs. The padded key must arrive trimmed, and
    // the 400 ms limit keeps the late-answer test short.
    std::unique_ptr<HttpTenantProvisioningBackend> client =
        std::make_unique<HttpTenantProvisioningBackend>(cloud.baseUrl(), " key-1 ", std::chrono::milliseconds(400));
};

TEST_F(TenantProvisioningTest, NewShopSendsItsOwnerAndOnlyTheHotelModule) {
    const TenantProvisioningResult result = test::runTask(client->createTenantFromLocalOnboarding(newShop()));
    ASSERT_EQ(cloud.requestsTo(kProvision).size(), 1u);
    const test::FakeRequest sent = cloud.requestsTo(kProvision)[0];
    EXPECT_EQ(sent.header("x-corvanstel-provisioning-key"), "key-1");
    EXPECT_EQ(sent.header("accept"), "application/json");
    EXPECT_EQ(sent.header("content-type"), "application/json; charset=utf-8");
    const JsonMap body = sent.json();
    // The expected order is not alphabetical, so this fixes the order of the fields as well as
    // their names.
    std::vector<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"setupMode", "localTenantId", "localStoreId", "localBranchId",
                                              "localDeviceId", "store", "terminal", "selectedModules", "ownerAdmin"}));
    EXPECT_EQ(body["setupMode"], "createNewShop");
    // From retail, hotel, hotel only one "hotel" remains: other modules are dropped and duplicates
    // merged.
    EXPECT_EQ(body["selectedModules"], JsonMap::array({"hotel"}));
    EXPECT_EQ(body["ownerAdmin"]["localOwnerAdminId"], "u1");
    EXPECT_EQ(body["ownerAdmin"]["role"], "owner");
    EXPECT_EQ(body["ownerAdmin"]["email"], "owner@adwoa.example");

    EXPECT_EQ(result.cloudTenantId, "ct_1");
    EXPECT_EQ(result.cloudBranchId, "cb_1");
    EXPECT_EQ(result.cloudOwnerAdminId, "co_1");
    EXPECT_EQ(result.deviceSyncToken, "fresh-device-token");
    EXPECT_EQ(result.linkedAt, DateTime::utc(2026, 3, 1, 10));
    EXPECT_EQ(result.deviceSyncTokenExpiresAt, DateTime::utc(2026, 6, 1, 10));
    // The body is archived in the synced history: the token stays out of it.
    EXPECT_EQ(result.responseBody.find("fresh-device-token"), std::string::npos);
    // The field stays in the archived body with a marker in place of its value, and the rest, such
    // as cloudTenantId, is kept.
    EXPECT_NE(result.responseBody.find(R"("deviceSyncToken":"[redacted]")"), std::string::npos);
    EXPECT_NE(result.responseBody.find(R"("cloudTenantId":"ct_1")"), std::string::npos);
}

TEST_F(TenantProvisioningTest, RequestShapesByModeKeyAndModules) {
    TenantProvisioningRequest retailOnly = newShop();
    retailOnly.selectedModules = {"retail"};
    // A choice with nothing to send gives an empty array, while no choice at all leaves the key
    // out, so the server can tell them apart.
    EXPECT_EQ(retailOnly.toMap()["selectedModules"], JsonMap::array());
    TenantProvisioningRequest noModules = newShop();
    noModules.selectedModules = {};
    EXPECT_FALSE(noModules.toMap().contains("selectedModules"));

    TenantProvisioningRequest joining = newShop();
    joining.setupMode = DeviceSetupMode::joinExistingShop;
    joining.ownerAdmin.reset();
    // With neither owner nor email the request still maps without an error, as the owner rules
    // apply to creating a shop.
    joining.store.email.reset();
    const JsonMap joinBody = joining.toMap();
    EXPECT_EQ(joinBody["setupMode"], "joinExistingShop");
    EXPECT_FALSE(joinBody.contains("ownerAdmin"));
    EXPECT_FALSE(joinBody.contains("selectedModules"));
    // Putting the owner back shows that the mode removes it, not merely its absence from the
    // request.
    joining.ownerAdmin = newShop().ownerAdmin;
    EXPECT_FALSE(joining.toMap().contains("ownerAdmin")) << "a joining till never sends an owner";

    // A key of spaces counts as no key: the request is still sent, without a value in the key
    // header.
    HttpTenantProvisioningBackend keyless(cloud.baseUrl(), "   ");
    cloud.scriptNext(kProvision, FakeAnswer::json(401, JsonMap{{"message", "Provisioning key required."}}));
    try {
        test::runTask(keyless.createTenantFromLocalOnboarding(newShop()));
        ADD_FAILURE() << "refusal expected";
    } catch (const HttpFailure& e) {
        EXPECT_EQ(e.message(), "Provisioning key required.");
    }
    // Shows that headers were recorded at all; otherwise the empty key header on the next line
    // would prove nothing.
    EXPECT_FALSE(cloud.requestsTo(kProvision).back().headers.empty());
    EXPECT_EQ(cloud.requestsTo(kProvision).back().header("x-corvanstel-provisioning-key"), "");
}

TEST_F(TenantProvisioningTest, OwnerRulesRefuseBeforeAnythingIsSent) {
    TenantProvisioningRequest cashier = newShop();
    cashier.ownerAdmin->role = UserRole::cashier;
    TenantProvisioningRequest noOwner = newShop();
    noOwner.ownerAdmin.reset();
    TenantProvisioningRequest noEmail = newShop();
    noEmail.store.email = "  ";
    TenantProvisioningRequest badEmail = newShop();
    // Has an @ but no dot in its domain, and is refused with the same text as a blank address.
    badEmail.store.email = "owner@shop";
    TenantProvisioningRequest admin = newShop();
    admin.ownerAdmin->role = UserRole::admin;
    const char* ownerText =
        "Cloud tenant provisioning owner must be an owner/admin user, not a cashier or staff-only user.";
    const char* emailText = "Owner/admin email is required before cloud web portal setup can run.";
    // The rows point at the requests above instead of copying them. A wrong role and a missing
    // owner share one message, as do a blank and a malformed email.
    const struct {
        const TenantProvisioningRequest* request;
        std::string expected;
    } cases[] = {{&cashier, ownerText}, {&noOwner, ownerText}, {&noEmail, emailText}, {&badEmail, emailText}};
    for (const auto& c : cases) EXPECT_EQ(failureOf(*c.request), c.expected);
    EXPECT_TRUE(cloud.requestsTo(kProvision).empty());
    // Comes after the check that nothing was sent, because an admin is accepted as owner and this
    // call does reach the cloud.
    EXPECT_EQ(failureOf(admin), "(none)");
}

TEST_F(TenantProvisioningTest, AnswersAreReadTolerantlyAndRefusalsCarryTheirText) {
    // The first two rows show where the token is found: a blank deviceSyncToken is passed over for
    // syncToken, and accessToken serves when neither is there. A mapping that is not an object is
    // ignored and the flat fields are read; one that is an object must hold the ids itself. A
    // refusal gives the server's message, even an empty one, and falls back to the status text
    // when the body has none.
    const struct {
        FakeAnswer answer;
        std::string failure;
        std::optional<std::string> token;
    } cases[] = {
        {FakeAnswer::text(200, R"({"cloudTenantId":" t ","cloudStoreId":"s","cloudBranchId":"b","cloudDeviceId":"d",
                      "deviceSyncToken":"  ","syncToken":"flat-token"})"),
         "(none)", "flat-token"},
        {FakeAnswer::text(200, R"({"mapping":"x","cloudTenantId":"t","cloudStoreId":"s","cloudBranchId":"b","cloudDeviceId":"d",
                      "accessToken":"access-only"})"),
         "(none)", "access-only"},
        {FakeAnswer::text(200, R"({"mapping":{"cloudTenantId":"t","cloudStoreId":"s","cloudDeviceId":"d"}})"),
         "Cloud tenant provisioning response omitted cloudBranchId.", std::nullopt},
        {FakeAnswer::text(200, R"(["not an object"])"), "Cloud tenant provisioning returned an invalid response.", std::nullopt},
        {FakeAnswer::text(503, "<html>Service Unavailable</html>", "text/html"), "Cloud tenant provisioning failed (503).",
         std::nullopt},
        {FakeAnswer::text(409, R"({"message":"Business already exists online."})"), "Business already exists online.",
         std::nullopt},
        {FakeAnswer::text(409, R"({"message":""})"), "", std::nullopt},
    };
    for (const auto& c : cases) {
        cloud.scriptNext(kProvision, c.answer);
        if (c.failure != "(none)") {
            EXPECT_EQ(failureOf(newShop()), c.failure) << c.answer.body.toStdString();
            continue;
        }
        const TenantProvisioningResult result = test::runTask(client->createTenantFromLocalOnboarding(newShop()));
        EXPECT_EQ(result.deviceSyncToken, c.token);
        // Whichever field supplied the token, its value must be gone from the archived body.
        // Dereferencing is sound here because both rows that reach this line have a token.
        EXPECT_EQ(result.responseBody.find(*c.token), std::string::npos);
    }
}

TEST_F(TenantProvisioningTest, TokenTimesAndLinkTime) {
    // The first non-null issued-at decides, even when it is not a time; an unreadable link time is the call's.
    cloud.scriptNext(kProvision, FakeAnswer::text(200, R"({"cloudTenantId":"t","cloudStoreId":"s","cloudBranchId":"b",
        "cloudDeviceId":"d","syncTokenIssuedAt":12,"issuedAt":"2026-01-01T00:00:00Z",
        "syncTokenExpiresAt":null,"expiresAt":"2026-02-01T00:00:00+01:00","linkedAt":"yesterday"})"));
    // Times taken on both sides of the call bracket the fallback link time, since "yesterday"
    // cannot be read and the real clock is used.
    const DateTime before = DateTime::nowUtc();
    const TenantProvisioningResult result = test::runTask(client->createTenantFromLocalOnboarding(newShop()));
    const DateTime after = DateTime::nowUtc();
    // syncTokenIssuedAt is 12, which is not null, so the valid issuedAt after it is not consulted
    // and no time results.
    EXPECT_FALSE(result.deviceSyncTokenIssuedAt.has_value());
    // The null syncTokenExpiresAt is skipped in favour of expiresAt, where midnight on 1 February
    // at +01:00 is 23:00 UTC on 31 January.
    EXPECT_EQ(result.deviceSyncTokenExpiresAt, DateTime::utc(2026, 1, 31, 23));
    EXPECT_GE(result.linkedAt, before);
    EXPECT_LE(result.linkedAt, after);
    EXPECT_TRUE(result.linkedAt.isUtc());
    // The answer names no owner, which is not an error: the field stays empty, unlike the required
    // store, branch and device ids.
    EXPECT_FALSE(result.cloudOwnerAdminId.has_value());
}

TEST_F(TenantProvisioningTest, DroppedAndLateAnswersFailWithoutRetry) {
    const struct {
        test::FaultDecision fault;
        bool timedOut;
    } cases[] = {{{test::Fault::drop}, false}, {{test::Fault::delay, std::chrono::seconds(5)}, true}};
    for (const auto& c : cases) {
        // Counted afresh for each fault, as the cloud still holds the requests of the earlier one.
        const std::size_t sentBefore = cloud.requestsTo(kProvision).size();
        cloud.faultNext(kProvision, c.fault);
        try {
            test::runTask(client->createTenantFromLocalOnboarding(newShop()));
            ADD_FAILURE() << "transport failure expected";
        } catch (const RemoteTransportException& e) {
            EXPECT_EQ(e.timedOut(), c.timedOut) << e.what();
            // The failure text may end up in logs or on screen, so the provisioning key must not
            // appear in it.
            EXPECT_EQ(std::string(e.what()).find("key-1"), std::string::npos);
        }
        EXPECT_EQ(cloud.requestsTo(kProvision).size(), sentBefore + 1) << "nothing is retried";
    }
    // Plain HTTP to a host other than this computer is refused. The constructor stands outside the
    // check, so the exception has to come from the call itself.
    HttpTenantProvisioningBackend plain(QUrl("http://cloud.example.com/api"), "k");
    EXPECT_THROW(test::runTask(plain.createTenantFromLocalOnboarding(newShop())), FormatException);
}

}  // namespace
}  // namespace pos
