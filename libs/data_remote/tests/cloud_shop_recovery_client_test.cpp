#include "data_remote/cloud_shop_recovery_client.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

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

const QString kLogin = QStringLiteral("/api/auth/login");
const QString kBranches = QStringLiteral("/api/domain/branches/list");
const QString kStores = QStringLiteral("/api/domain/stores/list");
const QString kRegister = QStringLiteral("/api/domain/devices/register");
const QString kSyncSession = QStringLiteral("/api/onboarding/devices/issue-sync-session");
const QString kPull = QStringLiteral("/api/sync/pull");

JsonMap scopedItem(const std::string& revision, const std::string& deviceId = "new-pc") {
    return JsonMap{{"tenantId", "ct_1"}, {"storeId", "cs_1"},    {"branchId", "cb_1"},
                   {"deviceId", deviceId}, {"revision", revision}, {"entity", "product"}};
}

FakeAnswer json200(const char* body) { return FakeAnswer::text(200, body); }

class CloudShopRecoveryTest : public ::testing::Test {
protected:
    CloudShopRecoveryLoginResult signIn() {
        return test::runTask(client.loadRecoveryOptions(FakeCloud::kRecoveryEmail, FakeCloud::kRecoveryPassword));
    }
    CloudShopRecoveryApplyResult approve(const std::string& label = "Front till") {
        const CloudShopRecoveryLoginResult login = signIn();
        return test::runTask(
            client.approveRegisterAndDownloadBaseline(label, "new-pc", login.options.at(0), login.session));
    }
    template <class Call>
    static std::string failureOf(Call call) {
        return test::failureTextOf(call);
    }

    QCoreApplication& app = test::qtApplication();
    FakeCloud cloud;
    HttpCloudShopRecoveryPort client{cloud.baseUrl(), std::chrono::milliseconds(400)};
};

TEST_F(CloudShopRecoveryTest, SignsInListsRegistersAndDownloadsTheBaseline) {
    cloud.pullItems() = {scopedItem("3"), scopedItem("7")};
    const CloudShopRecoveryLoginResult login =
        test::runTask(client.loadRecoveryOptions(" Owner@Adwoa.example ", FakeCloud::kRecoveryPassword));
    EXPECT_EQ(login.session.email, "owner@adwoa.example");
    ASSERT_EQ(login.options.size(), 1u);
    const CloudShopRecoveryOption& option = login.options[0];
    EXPECT_EQ(option.id, "ct_1:cs_1:cb_1");
    EXPECT_EQ(option.storeName, "Adwoa Provisions");
    EXPECT_EQ(option.branchName, "Kumasi");
    EXPECT_EQ(option.organizationId, "org_1");
    const test::FakeRequest signInRequest = cloud.requestsTo(kLogin).at(0);
    EXPECT_EQ(signInRequest.header("authorization"), "");
    EXPECT_EQ(signInRequest.body.toStdString(), R"({"email":"Owner@Adwoa.example","password":"correct horse"})");
    EXPECT_EQ(cloud.requestsTo(kStores).at(0).header("authorization"), "Bearer account-token");
    EXPECT_EQ(cloud.requestsTo(kBranches).at(0).body.toStdString(), R"({"tenantId":"ct_1"})");

    const CloudShopRecoveryApplyResult applied =
        test::runTask(client.approveRegisterAndDownloadBaseline("   ", "new-pc", option, login.session));
    EXPECT_EQ(cloud.requestsTo(kRegister).at(0).body.toStdString(),
              R"({"tenantId":"ct_1","organizationId":"org_1","storeId":"cs_1","branchId":"cb_1",)"
              R"("deviceId":"new-pc","label":"Recovered POS terminal"})");
    const test::FakeRequest page = cloud.requestsTo(kPull).at(0);
    EXPECT_EQ(page.target.toStdString(),
              "/api/sync/pull?tenantId=ct_1&storeId=cs_1&branchId=cb_1&deviceId=new-pc&sinceRevision=0&limit=500");
    EXPECT_EQ(page.header("authorization"), "Bearer recovered-device-token");
    EXPECT_EQ(applied.deviceId, "new-pc");
    EXPECT_EQ(applied.registeredAt, DateTime::utc(2026, 3, 2, 9));
    EXPECT_EQ(applied.items.size(), 2u);
    EXPECT_EQ(applied.nextRevision, "7");
    EXPECT_EQ(applied.baselinePages, 1);
    EXPECT_EQ(applied.deviceSyncToken, "recovered-device-token");
    EXPECT_EQ(applied.deviceSyncTokenExpiresAt, DateTime::utc(2026, 6, 2, 9));
}

TEST_F(CloudShopRecoveryTest, OptionsFromBranchesStoresAndTheSignInContext) {
    const char* contextWithBranch =
        R"({"accessToken":"account-token","context":{"tenantId":"ct_1","storeId":"cs_2","branchId":"cb_9"}})";
    const struct {
        const char* login;
        const char* stores;
        const char* branches;
        std::vector<std::string> expected;  // "<id> <store name>/<branch name>"
    } cases[] = {
        {contextWithBranch, "[]", "[]", {"ct_1:cs_2:cb_9 cs_2/cb_9"}},
        {R"({"accessToken":"account-token","context":{"tenantId":"ct_1","storeId":"cs_2"}})",
         R"({"records":[{"storeId":"cs_2","name":"Old"},{"id":"cs_2","name":"Tema Road"}]})",
         R"({"data":[{"id":"b1"},{"id":"b2","storeId":"cs_1"},{"branchId":"b3","storeId":"cs_2","name":"Depot"}]})",
         {"ct_1:cs_2:b3 Tema Road/Depot"}},
        {R"({"accessToken":"account-token","context":{"tenantId":"ct_1"}})", "[]",
         R"([{"id":"b4","storeId":"cs_4"}])", {"ct_1:cs_4:b4 cs_4/b4"}},
    };
    for (const auto& c : cases) {
        cloud.scriptNext(kLogin, json200(c.login));
        cloud.scriptNext(kStores, json200(c.stores));
        cloud.scriptNext(kBranches, json200(c.branches));
        std::vector<std::string> got;
        for (const CloudShopRecoveryOption& option : signIn().options) {
            got.push_back(option.id + " " + option.storeName + "/" + option.branchName);
        }
        EXPECT_EQ(got, c.expected) << c.branches;
    }
}

TEST_F(CloudShopRecoveryTest, SignInFailures) {
    const struct {
        FakeAnswer answer;
        std::string failure;
    } cases[] = {
        {json200(R"({"accessToken":"t","context":"ct_1"})"), "Recovery login did not return context."},
        {json200(R"({"accessToken":"t","context":{"storeId":"s"}})"), "Cloud recovery response is missing tenantId."},
        {json200(R"({"context":{"tenantId":"ct_1"}})"), "Cloud recovery response is missing accessToken."},
        {FakeAnswer::text(500, "<html>oops</html>", "text/html"), "Cloud recovery failed (500)."},
        {FakeAnswer::text(401, R"({"message":"Invalid email or password."})"), "Invalid email or password."},
        {json200(R"({"accessToken":"account-token","context":{"tenantId":"ct_1"}})"),
         "No recoverable store or branch was returned for this account."},
    };
    for (const auto& c : cases) {
        cloud.scriptNext(kLogin, c.answer);
        cloud.scriptNext(kBranches, json200("[]"));
        EXPECT_EQ(failureOf([&] { signIn(); }), c.failure) << c.answer.body.toStdString();
    }
    cloud.scriptNext(kStores, json200(R"({"items":[{"id":"cs_1"},"x"]})"));
    EXPECT_EQ(failureOf([&] { signIn(); }), "Cloud recovery response items[1] must be an object.");
}

TEST_F(CloudShopRecoveryTest, RegistrationAndSyncSessionAnswers) {
    // An empty registration answer: the given device id carries on, registered now.
    cloud.scriptNext(kRegister, json200(""));
    const DateTime before = DateTime::nowUtc();
    const CloudShopRecoveryApplyResult applied = approve();
    EXPECT_EQ(applied.deviceId, "new-pc");
    EXPECT_GE(applied.registeredAt, before);
    EXPECT_NE(cloud.requestsTo(kSyncSession).back().body.indexOf(R"("deviceId":"new-pc")"), -1);

    cloud.scriptNext(kSyncSession, json200(R"({"deviceSyncToken":"  "})"));
    EXPECT_EQ(failureOf([&] { approve(); }), "Cloud recovery response is missing deviceSyncToken.");
}

TEST_F(CloudShopRecoveryTest, BaselinePagesAreHeldToScopeAndCursorRules) {
    const auto page = [](JsonMap items, JsonMap next, JsonMap hasMore, JsonMap cursor) {
        JsonMap body = JsonMap::object();
        body["items"] = std::move(items);
        body["nextRevision"] = std::move(next);
        body["hasMore"] = std::move(hasMore);
        body["nextCursor"] = std::move(cursor);
        return FakeAnswer::json(200, body);
    };
    JsonMap noRevision = scopedItem("1");
    noRevision.erase("revision");
    const struct {
        std::vector<FakeAnswer> pages;
        std::string failure;
    } cases[] = {
        {{page(JsonMap::array({scopedItem("1", "other-pc")}), "1", false, nullptr)},
         "Cloud recovery baseline item[0] deviceId is outside the requested sync scope."},
        {{page(JsonMap::array(), "0", true, "c1")}, "Cloud recovery baseline cursor did not advance."},
        {{page(JsonMap::array(), 5, false, nullptr)}, "Cloud recovery response is missing nextRevision."},
        {{FakeAnswer::text(200, "[]")}, "Cloud recovery response is missing nextRevision."},
        {{page(JsonMap::array({noRevision}), "1", false, nullptr)},
         "Cloud recovery baseline response is missing items[0].revision."},
        {{page(JsonMap::array({scopedItem("9")}), "4", false, nullptr)},
         "Cloud recovery baseline cursor is behind returned item revisions."},
        {{page(JsonMap::array(), "4", true, "c1"), page(JsonMap::array(), "3", false, nullptr)},
         "Cloud recovery baseline cursor moved backwards."},
        {{page(JsonMap::array(), "4", true, "c1"), page(JsonMap::array(), "4", true, "c1")},
         "Cloud recovery baseline cursor did not advance."},
        {{page(JsonMap::array(), "4", true, nullptr)}, "Cloud recovery baseline response is missing nextCursor."},
        {{page(JsonMap::array(), "x4", false, nullptr)},
         "Cloud recovery baseline response field nextRevision must be a non-negative revision string."},
        // A second page may keep the revision when its cursor moves on.
        {{page(JsonMap::array(), "4", true, "c1"), page(JsonMap::array(), "4", true, "c2"),
          page(JsonMap::array({scopedItem("5")}), "5", false, nullptr)},
         "(none)"},
    };
    for (const auto& c : cases) {
        for (const FakeAnswer& answer : c.pages) cloud.scriptNext(kPull, answer);
        EXPECT_EQ(failureOf([&] { approve(); }), c.failure);
    }
    EXPECT_NE(cloud.requestsTo(kPull).back().target.indexOf("&cursor=c2&limit=500"), -1);
}

TEST_F(CloudShopRecoveryTest, AHundredPagesStillWithMoreFail) {
    cloud.route("GET", kPull, [](const test::FakeRequest& request) {
        const QUrlQuery query(QUrl(request.target).query());
        const int at = query.hasQueryItem("cursor") ? query.queryItemValue("cursor").toInt() : 0;
        JsonMap body = JsonMap::object();
        body["items"] = JsonMap::array();
        body["nextRevision"] = std::to_string(at + 1);
        body["hasMore"] = true;
        body["nextCursor"] = std::to_string(at + 1);
        return FakeAnswer::json(200, body);
    });
    EXPECT_EQ(failureOf([&] { approve(); }), "Cloud recovery baseline exceeded 100 page(s) before completion.");
    EXPECT_EQ(cloud.requestsTo(kPull).size(), 100u);
}

TEST_F(CloudShopRecoveryTest, DroppedAndLateAnswersFailWithoutRetry) {
    for (const test::FaultDecision fault :
         {test::FaultDecision{test::Fault::drop}, test::FaultDecision{test::Fault::delay, std::chrono::seconds(5)}}) {
        cloud.faultNext(kPull, fault);
        EXPECT_THROW(approve(), RemoteTransportException);
    }
    EXPECT_EQ(cloud.requestsTo(kPull).size(), 2u);
    EXPECT_EQ(cloud.requestsTo(kRegister).size(), 2u);
}

}  // namespace
}  // namespace pos
