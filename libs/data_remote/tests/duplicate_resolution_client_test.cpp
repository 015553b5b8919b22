#include "data_remote/duplicate_resolution_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "sync_engine/port/remote_sync_errors.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "test_support/run_task.h"

namespace pos {
namespace {

using test::FakeAnswer;
using test::FakeCloud;

const QString kResolve = QStringLiteral("/api/offline-onboarding/resolve-duplicate");

DuplicateOnlineResolutionRequest linkExisting() {
    return DuplicateOnlineResolutionRequest{.action = "link_existing",
                                            .localTenantId = "lt",
                                            .localStoreId = "ls",
                                            .localBranchId = "lb",
                                            .localDeviceId = "ld",
                                            .storeName = " Kofi Mart ",
                                            .storePhone = "  ",
                                            .storeEmail = " kofi@mart.example ",
                                            .storeAddress = std::nullopt,
                                            .deviceLabel = " Till 2 ",
                                            .targetCloudTenantId = "ct_1",
                                            .targetCloudStoreId = "cs_1",
                                            .resolutionNote = "anything the caller wrote"};
}

class DuplicateResolutionTest : public ::testing::Test {
protected:
    QCoreApplication& app = test::qtApplication();
    FakeCloud cloud;
    HttpDuplicateOnlineResolutionPort client{cloud.baseUrl(), "key-2", std::chrono::milliseconds(400)};
};

TEST_F(DuplicateResolutionTest, SendsTheChosenWayOutAndReadsTheLink) {
    DuplicateOnlineResolutionRequest request = linkExisting();
    request.mergePlan = JsonMap{{"entities", JsonMap::array({"products"})}};
    const DuplicateOnlineResolutionResult result = test::runTask(client.resolveDuplicate(request));
    const test::FakeRequest sent = cloud.requestsTo(kResolve).at(0);
    EXPECT_EQ(sent.header("x-corvanstel-provisioning-key"), "key-2");
    EXPECT_EQ(sent.body.toStdString(),
              R"({"action":"link_existing","localTenantId":"lt","localStoreId":"ls","localBranchId":"lb",)"
              R"("localDeviceId":"ld","store":{"name":" Kofi Mart ","email":"kofi@mart.example"},)"
              R"("terminal":{"deviceLabel":"Till 2"},"targetCloudTenantId":"ct_1","targetCloudStoreId":"cs_1",)"
              R"("resolutionNote":"Resolved from desktop Backup & Sync duplicate workflow.",)"
              R"("mergePlan":{"entities":["products"]}})");
    EXPECT_EQ(result.status, "linked");
    EXPECT_EQ(result.cloudDeviceId, "cd_1");
    EXPECT_EQ(result.deviceSyncToken, "fresh-device-token");
    EXPECT_EQ(result.linkedAt, DateTime::utc(2026, 3, 1, 10));
    EXPECT_EQ(result.responseBody.find("fresh-device-token"), std::string::npos);

    request.deviceLabel = "  ";
    request.mergePlan.reset();
    const JsonMap body = request.toMap();
    EXPECT_FALSE(body.contains("terminal"));
    EXPECT_FALSE(body.contains("mergePlan"));
    EXPECT_FALSE(body.contains("ownerAdmin"));
}

TEST_F(DuplicateResolutionTest, RefusalsCarryStatusMessageAndCode) {
    const struct {
        FakeAnswer answer;
        int status;
        std::string message;
        std::optional<std::string> code;
    } cases[] = {
        {FakeAnswer::text(409, "<html>Conflict</html>", "text/html"), 409, "Duplicate online resolution failed (409).",
         std::nullopt},
        {FakeAnswer::text(409, R"({"code":"owner_email_already_active","message":"That e-mail already runs a shop."})"), 409,
         "That e-mail already runs a shop.", "owner_email_already_active"},
        {FakeAnswer::text(500, R"({"message":7,"code":false})"), 500, "Duplicate online resolution failed (500).", std::nullopt},
    };
    for (const auto& c : cases) {
        cloud.scriptNext(kResolve, c.answer);
        try {
            test::runTask(client.resolveDuplicate(linkExisting()));
            ADD_FAILURE() << "refusal expected";
        } catch (const DuplicateOnlineResolutionException& e) {
            EXPECT_EQ(e.statusCode(), c.status);
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.code(), c.code);
        }
    }
}

TEST_F(DuplicateResolutionTest, SuccessAnswersInTheirShapes) {
    cloud.scriptNext(kResolve, FakeAnswer::text(200, ""));
    try {
        test::runTask(client.resolveDuplicate(linkExisting()));
        ADD_FAILURE() << "missing ids expected";
    } catch (const FormatException& e) {
        EXPECT_EQ(e.message(), "Duplicate resolution response is missing cloudTenantId.");
    }

    // Flat ids, merge flags only in the mapping or the workflow, an unreadable link time.
    cloud.scriptNext(kResolve, FakeAnswer::text(200, R"({"cloudTenantId":"t","cloudStoreId":"s","cloudBranchId":"b",
        "cloudDeviceId":"d","status":" merge_pending ","mergeRequired":true,"linkedAt":"soon",
        "mergeWorkflow":{"mergeSessionId":" ms_9 ","mergeAcceptedAt":"2026-04-02T08:00:00+02:00"}})"));
    const DateTime before = DateTime::nowUtc();
    const DuplicateOnlineResolutionResult flat = test::runTask(client.resolveDuplicate(linkExisting()));
    EXPECT_EQ(flat.status, "merge_pending");
    EXPECT_EQ(flat.cloudTenantId, "t");
    EXPECT_TRUE(flat.mergeRequired);
    EXPECT_EQ(flat.mergeSessionId, "ms_9");
    EXPECT_EQ(flat.mergeAcceptedAt, DateTime::utc(2026, 4, 2, 6));
    ASSERT_TRUE(flat.mergeWorkflow.has_value());
    EXPECT_GE(flat.linkedAt, before);
    EXPECT_FALSE(flat.deviceSyncToken.has_value());

    cloud.scriptNext(kResolve, FakeAnswer::text(200, R"({"mapping":{"cloudTenantId":"t","cloudStoreId":"s","cloudBranchId":"b",
        "cloudDeviceId":"d","mergeRequired":true,"mergeWorkflow":{"mergeSessionId":"ms_inner"}}})"));
    const DuplicateOnlineResolutionResult nested = test::runTask(client.resolveDuplicate(linkExisting()));
    EXPECT_TRUE(nested.mergeRequired);
    EXPECT_EQ(nested.mergeSessionId, "ms_inner");
    EXPECT_EQ(nested.status, "linked");
}

TEST_F(DuplicateResolutionTest, DroppedAndLateAnswersFailWithoutRetry) {
    for (const test::FaultDecision fault :
         {test::FaultDecision{test::Fault::drop}, test::FaultDecision{test::Fault::delay, std::chrono::seconds(5)}}) {
        cloud.faultNext(kResolve, fault);
        EXPECT_THROW(test::runTask(client.resolveDuplicate(linkExisting())), RemoteTransportException);
    }
    EXPECT_EQ(cloud.requestsTo(kResolve).size(), 2u);
}

}  // namespace
}  // namespace pos
