/*
 * Pins down the data exchanged with the sync backend: the request built from a task, the exception
 * built from a rejected response, and the parsing of receipt times. Expected requests are compared
 * as whole strings, so key order and number format are part of what is checked. The rejection
 * tests build their responses through one helper, and the tests share no state, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "sync_engine/port/receipt_time.h"
#include "sync_engine/port/remote_sync_errors.h"
#include "sync_engine/port/remote_sync_request.h"
#include "test_support/sync_task_builders.h"

namespace pos {
namespace {

// Returns the message of a FormatException, or "(no error)" when the call succeeds, so one string
// comparison covers both outcomes. Other exception types pass through and fail the test.
std::string formatErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const FormatException& e) {
        return e.message();
    }
    return "(no error)";
}

TEST(RemoteSyncRequestTest, FingerprintAndBodyCarryTheCloudScopeAndTheRegistersOwn) {
    const RemoteSyncRequest request = RemoteSyncRequest::fromTask(test::cloudProductEditTask("key_1"));
    // The task's own scope is kept under the local keys while tenantId becomes the cloud tenant
    // "ct". Number forms must survive as well: 3 stays whole and 2.0 keeps its decimal.
    const std::string payload =
        R"({"id":"p1","unitPrice":12.5,"qty":3,"ratio":2.0,"localTenantId":"t1","localStoreId":"s1",)"
        R"("localBranchId":"b1","localDeviceId":"d1","tenantId":"ct","storeId":"s1","branchId":"b1","deviceId":"d1"})";
    // Entity type, entity id, operation and the scoped payload, joined by "|". A change in payload
    // key order would therefore change the fingerprint.
    EXPECT_EQ(request.requestFingerprint(), "product|p1|upsert|" + payload);
    // The payload appears twice in different forms: escaped inside the fingerprint string, hence
    // json::quote, and as a plain object within the mutation.
    EXPECT_EQ(json::compact(request.pushBody()),
              R"({"tenantId":"ct","storeId":"s1","branchId":"b1","deviceId":"d1","idempotencyKey":"key_1",)"
              R"("requestFingerprint":)" + json::quote("product|p1|upsert|" + payload) +
                  R"(,"mutations":[{"tenantId":"ct","storeId":"s1","branchId":"b1","deviceId":"d1",)"
                  R"("mutationId":"key_1","entityType":"product","entityId":"p1","operation":"upsert",)"
                  R"("createdAtLocal":"2024-03-01T08:30:00.000Z","payload":)" + payload + "}]}");
}

TEST(RemoteSyncRequestTest, MutationIdMustBeACanonicalIdempotencyKey) {
    const std::string refusal = "Remote sync mutation id must be a canonical idempotency key.";
    const struct {
        std::string key;
        // 512 characters is the longest accepted key and 513 is refused; so are a trailing space,
        // a tab inside the key and an empty key.
        bool accepted;
    } cases[] = {
        {std::string(512, 'k'), true}, {std::string(513, 'k'), false}, {"key ", false},
        {"ke\ty", false},              {"", false},
    };
    for (const auto& c : cases) {
        // Building the request succeeds even for a bad key; the refusal comes when pushBody is
        // called.
        const RemoteSyncRequest request = RemoteSyncRequest::fromTask(test::cloudProductEditTask(c.key));
        if (c.accepted) {
            EXPECT_EQ(request.mutationId(), c.key);
        } else {
            EXPECT_EQ(formatErrorOf([&] { request.pushBody(); }), refusal) << c.key.size();
        }
    }
}

TEST(RemoteSyncRequestTest, OperationsEntityIdsAndLocalKeys) {
    SyncTask task = test::cloudProductEditTask("key_1");
    task.operation = SyncOperation::delete_;
    // Has no id, an empty localTenantId and a blank restoredFromDeviceId, to show which values are
    // filled in and which are left as they are.
    task.payloadJson = R"({"localTenantId":"","name":"Kente cloth","restoredFromDeviceId":" "})";
    const RemoteSyncRequest request = RemoteSyncRequest::fromTask(task);
    EXPECT_EQ(request.mutationEntityId(), "key_1") << "no payload id: the mutation id stands in";
    EXPECT_EQ(request.restoredFromDeviceId, " ");
    const JsonMap scoped = request.scopedPayload();
    EXPECT_EQ(scoped.begin().key(), "localTenantId") << "an existing key keeps its place";
    // The empty value is replaced by the task's tenant, in the position the key already had.
    EXPECT_EQ(scoped["localTenantId"], "t1");
    EXPECT_EQ(scoped["restoredFromDeviceId"], " ") << "a blank restored-from id is not written over";
    EXPECT_TRUE(request.requestFingerprint().starts_with("product|key_1|delete|"));
    // The request above was built while the task was a delete, so a new one is needed. A create
    // goes out as upsert, the same word as for an update.
    task.operation = SyncOperation::create;
    EXPECT_TRUE(RemoteSyncRequest::fromTask(task).requestFingerprint().starts_with("product|key_1|upsert|"));
}

// An empty body stands for a response without a JSON object and is passed on as nullopt, not
// parsed. requestId plays the part of the x-request-id header.
RemoteSyncRejectedException rejection(std::int64_t status, const std::string& body,
                                      std::optional<std::string> requestId = std::nullopt) {
    std::optional<JsonMap> object;
    if (!body.empty()) object = json::parse(body);
    return buildSyncRejectedException(requestId, object, status, "https://h/api/sync/push");
}

TEST(RemoteSyncRejectionTest, ReadsTheThreeBodyShapesAndTheRetryRules) {
    // Without a flag the status decides: 503 and 429 may be retried, 409 and 422 may not. A flag
    // in the body overrides that, as with 400 and 500, except that 401 and the expired access
    // token under 403 stay retryable despite false. Code and message may sit at the top, under
    // "error" or under "message"; a nested code beats the top one, messages are trimmed and a
    // blank code counts as none.
    const struct {
        std::int64_t status;
        std::string body;
        bool retryable;
        std::optional<std::string> code;
        std::string message;
    } cases[] = {
        {503, "", true, std::nullopt, "Remote sync failed with HTTP 503."},
        {400, R"({"retryable":true})", true, std::nullopt, "Remote sync failed with HTTP 400."},
        {500, R"({"retryable":false,"message":"  down  "})", false, std::nullopt, "down"},
        {403, R"({"code":"Access-Token Expired","retryable":false})", true, "Access-Token Expired",
         "Remote sync failed with HTTP 403."},
        {401, R"({"retryable":false})", true, std::nullopt, "Remote sync failed with HTTP 401."},
        {422, R"({"code":"top","error":{"code":"nested","message":"Stock short"}})", false, "nested", "Stock short"},
        {409, R"({"message":{"code":"m","message":"inner"}})", false, "m", "inner"},
        {429, R"({"code":"   "})", true, std::nullopt, "Remote sync failed with HTTP 429."},
    };
    for (const auto& c : cases) {
        const RemoteSyncRejectedException error = rejection(c.status, c.body);
        EXPECT_EQ(error.retryable(), c.retryable) << c.status << c.body;
        EXPECT_EQ(error.code(), c.code) << c.body;
        EXPECT_EQ(error.message(), c.message) << c.body;
    }
    EXPECT_EQ(rejection(422, R"({"code":"  "})").resolutionReason(),
              "backend rejected as non-retryable: Remote sync failed with HTTP 422.");
    // The text of what() is compared in full, so renaming or reordering its parts breaks this
    // test.
    EXPECT_STREQ(RemoteSyncRejectedException::conflictReceipt().what(),
                 "RemoteSyncRejectedException(statusCode: 409, retryable: false, code: sync_conflict_receipt, message: "
                 "Remote sync receipt reports a mutation conflict requiring manager review.)");
    EXPECT_TRUE(RemoteSyncRejectedException::conflictReceipt().structuredError()->requiresManagerReview);
}

TEST(RemoteSyncRejectionTest, OperationIdentityMustBeCanonicalAndAgree) {
    // The return type is spelled out because the two return statements would otherwise deduce
    // different types. The failure is thrown while the rejection is being built, before there is
    // an exception object to inspect.
    auto failureOf = [](const std::function<void()>& call) -> std::string {
        try {
            call();
        } catch (const HttpFailure& e) {
            return e.message();
        }
        return "(none)";
    };
    // Header and body may both name the operation as long as they agree; a1 against a2 is refused
    // on the next line.
    EXPECT_EQ(rejection(422, R"({"requestId":"a1"})", "a1").remoteOperationId(), "a1");
    EXPECT_EQ(failureOf([] { rejection(422, R"({"requestId":"a2"})", "a1"); }),
              "Remote response operation identity aliases conflict.");
    EXPECT_EQ(failureOf([] { rejection(422, R"({"operationId":" op"})"); }),
              "Remote response operationId must be a canonical operation identity.");
    // 128 characters is the longest identity accepted, and 129 is refused.
    EXPECT_EQ(rejection(422, "", std::string(128, 'a')).remoteOperationId(), std::string(128, 'a'));
    EXPECT_EQ(failureOf([] { rejection(422, "", std::string(129, 'a')); }),
              "Remote response x-request-id must be a canonical operation identity.");
    // The identity is also found inside the nested error object, and dots, colons and hyphens are
    // allowed in it.
    EXPECT_EQ(rejection(422, R"({"error":{"operationId":"op.1:x-2"}})").remoteOperationId(), "op.1:x-2");
}

TEST(ReceiptTimeTest, OnlyRealInstantsInTheirCanonicalForm) {
    using Fault = ReceiptTime::Fault;
    // Text of the wrong shape is notCanonicalText, such as a two-digit fraction or an offset in
    // place of Z. Text of the right shape that is not how a real time is written is
    // notRealCanonical: 30 February, hour 24, or .120000, whose microseconds are zero and which is
    // therefore written .120. Year 0000 has a fault of its own.
    const struct {
        const char* text;
        Fault fault;
    } cases[] = {
        {"2024-05-01T10:00:00Z", Fault::none},
        {"2024-05-01T10:00:00.000Z", Fault::none},
        {"2024-05-01T10:00:00.120Z", Fault::none},
        {"2024-05-01T10:00:00.120001Z", Fault::none},
        {"2024-05-01T10:00:00.120000Z", Fault::notRealCanonical},
        {"2024-02-30T10:00:00Z", Fault::notRealCanonical},
        {"2024-05-01T24:00:00Z", Fault::notRealCanonical},
        {"2024-05-01T10:00:00.12Z", Fault::notCanonicalText},
        {"2024-05-01 10:00:00Z", Fault::notCanonicalText},
        {"2024-05-01T10:00:00+00:00", Fault::notCanonicalText},
        {"0000-05-01T10:00:00Z", Fault::notAnInstant},
    };
    for (const auto& c : cases) EXPECT_EQ(ReceiptTime::parse(JsonMap(c.text)).fault, c.fault) << c.text;
    // A JSON number is refused as text, even when its digits look like a date.
    EXPECT_EQ(ReceiptTime::parse(JsonMap(20240501)).fault, Fault::notCanonicalText);
    // The .000 fraction is optional and does not alter the instant.
    EXPECT_EQ(ReceiptTime::parse(JsonMap("2024-05-01T10:00:00.000Z")).instant,
              ReceiptTime::parse(JsonMap("2024-05-01T10:00:00Z")).instant);
}

}  // namespace
}  // namespace pos
