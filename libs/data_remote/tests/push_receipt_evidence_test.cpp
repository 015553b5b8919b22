/*
 * Checks what a push response must hold before it counts as proof that one mutation was applied. A
 * sound body is built around the same request that is handed to the check, a callback then damages
 * it in one place, and the result is folded into a single string: the accepted receipt id and
 * time, or the failure text. The cases cover the receipt's own fields, the aliases that repeat its
 * id and time in the body and in the headers, and the conflict receipt, which ends as a rejection
 * even though its evidence is well formed.
 */
#include "data_remote/push_receipt_evidence.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "core_domain/json_text.h"
#include "sync_engine/port/remote_sync_errors.h"
#include "test_support/sync_task_builders.h"

namespace pos {
namespace {

const std::string kUri = "https://cloud.example.com/api/sync/push";

// Built afresh on each call, so the fingerprint written into the body and the request given to the
// check come from separate objects. They match because the arguments are the same; a builder that
// varied between calls would break the sound case.
RemoteSyncRequest pushedRequest() { return RemoteSyncRequest::fromTask(test::pendingSyncTask("key_1", 1)); }

JsonMap appliedBody() {
    const RemoteSyncRequest request = pushedRequest();
    JsonMap receipt = JsonMap::object();
    receipt["receiptId"] = "rcpt_1";
    receipt["tenantId"] = "t1";
    receipt["storeId"] = "s1";
    receipt["branchId"] = "b1";
    receipt["deviceId"] = "d1";
    receipt["idempotencyKey"] = "key_1";
    receipt["requestFingerprint"] = request.requestFingerprint();
    receipt["status"] = "APPLIED";
    receipt["mutationCount"] = 1;
    // The acknowledged mutation id is the idempotency key of the request, so "key_2" here is
    // refused.
    receipt["appliedMutationIds"] = JsonMap::array({"key_1"});
    receipt["conflictIds"] = JsonMap::array();
    receipt["processedAt"] = "2024-05-01T10:00:00.000Z";
    JsonMap body = JsonMap::object();
    body["syncReceiptId"] = "rcpt_1";
    // The same instant as processedAt, spelled without milliseconds. The unchanged body is
    // accepted, so time aliases are compared as instants and not as text.
    body["syncedAt"] = "2024-05-01T10:00:00Z";
    body["receipt"] = receipt;
    return body;
}

// The failure text of checking the body after `change`, or "valid <receipt id>".
std::string outcome(const std::function<void(JsonMap& body, JsonMap& receipt)>& change,
                    PushReceiptHeaders headers = {}) {
    JsonMap body = appliedBody();
    // The second argument refers into the body, so edits to it change what is checked. A change
    // that erases "receipt" must not touch that reference afterwards, as it no longer points at
    // anything.
    change(body, body["receipt"]);
    try {
        const ValidatedRemoteSyncReceipt valid = requirePushReceiptEvidence(pushedRequest(), body, headers, kUri);
        return "valid " + valid.receiptId + " " + valid.syncedAt.toIso8601();
    } catch (const RemoteSyncRejectedException& e) {
        return e.what();
    } catch (const HttpFailure& e) {
        // The message carries no address, so it is checked on the side. The rejection above has
        // the address in its text already.
        EXPECT_EQ(e.uri(), kUri);
        return e.message();
    }
}

// Some cases turn on form and not on value. A count of 1.0 equals 1 as a number but is refused for
// its type, and a missing conflictIds is not taken as an empty list. An id left only in the body's
// syncReceiptId does not replace the receipt's own. For times, whole seconds may drop the
// fraction, but .120000 is refused although it is exactly 120 milliseconds.
TEST(PushReceiptEvidenceTest, ASuccessReceiptMustProveTheExactMutation) {
    const struct {
        const char* name;
        std::function<void(JsonMap&, JsonMap&)> change;
        std::string expected;
    } cases[] = {
        {"sound", [](JsonMap&, JsonMap&) {}, "valid rcpt_1 2024-05-01T10:00:00.000Z"},
        {"duplicate", [](JsonMap&, JsonMap& r) { r["status"] = "DUPLICATE"; }, "valid rcpt_1 2024-05-01T10:00:00.000Z"},
        {"no receipt", [](JsonMap& b, JsonMap&) { b.erase("receipt"); },
         "Remote sync success response must include a receipt object."},
        {"other device", [](JsonMap&, JsonMap& r) { r["deviceId"] = "d9"; },
         "Remote sync receipt field \"deviceId\" does not match request metadata."},
        {"other fingerprint", [](JsonMap&, JsonMap& r) { r["requestFingerprint"] = "sale|x|upsert|{}"; },
         "Remote sync receipt requestFingerprint does not match the exact pushed mutation."},
        {"lower-case status", [](JsonMap&, JsonMap& r) { r["status"] = "applied"; },
         "Remote sync receipt status is unsupported."},
        {"count as a double", [](JsonMap&, JsonMap& r) { r["mutationCount"] = 1.0; },
         "Remote sync success receipt must acknowledge exactly one mutation."},
        {"another mutation", [](JsonMap&, JsonMap& r) { r["appliedMutationIds"] = JsonMap::array({"key_2"}); },
         "Remote sync success receipt does not acknowledge the exact mutation ID."},
        {"no conflict ids", [](JsonMap&, JsonMap& r) { r.erase("conflictIds"); },
         "Remote sync success receipt cannot contain conflict evidence."},
        {"identity aliases apart", [](JsonMap&, JsonMap& r) { r["id"] = "rcpt_2"; },
         "Remote sync receipt identity aliases conflict."},
        {"no identity", [](JsonMap& b, JsonMap& r) { r.erase("receiptId"); },
         "Remote sync success receipt must include a canonical receipt identity."},
        {"same second without fraction", [](JsonMap&, JsonMap& r) { r["createdAt"] = "2024-05-01T10:00:00Z"; },
         "valid rcpt_1 2024-05-01T10:00:00.000Z"},
        {"six digits for a whole millisecond",
         [](JsonMap&, JsonMap& r) { r["processedAt"] = "2024-05-01T10:00:00.120000Z"; },
         "Remote sync receipt field \"processedAt\" must be a real canonical UTC instant."},
        {"no such day", [](JsonMap&, JsonMap& r) { r["processedAt"] = "2024-02-30T10:00:00Z"; },
         "Remote sync receipt field \"processedAt\" must be a real canonical UTC instant."},
        {"body alias apart", [](JsonMap& b, JsonMap&) { b["syncReceiptId"] = "rcpt_9"; },
         "Remote sync success identity alias \"syncReceiptId\" conflicts with receipt evidence."},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.change), c.expected) << c.name;
}

// Header aliases follow the rules of the body aliases: one second of difference is a conflict,
// another spelling of the same instant is not. A leading blank in the id is refused and not
// trimmed away.
TEST(PushReceiptEvidenceTest, HeaderAliasesMustAgreeWithTheReceipt) {
    const auto unchanged = [](JsonMap&, JsonMap&) {};
    EXPECT_EQ(outcome(unchanged, {.syncedAt = "2024-05-01T10:00:01.000Z"}),
              "Remote sync success timestamp alias \"x-synced-at\" conflicts with receipt evidence.");
    EXPECT_EQ(outcome(unchanged, {.syncReceiptId = "rcpt_1", .syncedAt = "2024-05-01T10:00:00Z"}),
              "valid rcpt_1 2024-05-01T10:00:00.000Z");
    EXPECT_EQ(outcome(unchanged, {.syncReceiptId = " rcpt_1"}),
              "Remote sync receipt field \"x-sync-receipt-id\" must be a canonical string.");
}

TEST(PushReceiptEvidenceTest, AConflictReceiptBecomesTheConflictRejection) {
    // The three fields belong together: a conflict applies nothing and names exactly one conflict
    // id.
    auto conflict = [](JsonMap&, JsonMap& r) {
        r["status"] = "CONFLICT";
        r["appliedMutationIds"] = JsonMap::array();
        r["conflictIds"] = JsonMap::array({"conflict_1"});
    };
    EXPECT_EQ(outcome(conflict),
              "RemoteSyncRejectedException(statusCode: 409, retryable: false, code: sync_conflict_receipt, message: "
              "Remote sync receipt reports a mutation conflict requiring manager review., uri: " +
                  kUri + ")");
    // With the id list emptied the receipt counts as malformed, so the plain evidence failure
    // comes out in place of the 409 rejection.
    EXPECT_EQ(outcome([&](JsonMap& b, JsonMap& r) {
                  conflict(b, r);
                  r["conflictIds"] = JsonMap::array();
              }),
              "Remote sync conflict receipt must contain exactly one conflict ID.");
}

}  // namespace
}  // namespace pos
