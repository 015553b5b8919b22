/*
 * Drives SyncCoordinator::flush over a temporary store and a scripted port, and checks what
 * becomes of each queued task: delivered, backed off, resolved as rejected or held for manager
 * review. A run first looks up an existing receipt for a task and pushes only when that lookup
 * yields none, so tests script a lookup answer before a push answer. The scripted answers are
 * consumed in order, which means a task that comes due unexpectedly would use up the answer meant
 * for another. Table tests therefore move the shared clock only slightly between cases, so that
 * earlier failures are still waiting.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "data_local/store/sqlite_local_store.h"
#include "sync_engine/port/remote_sync_errors.h"
#include "sync_engine/port/remote_sync_request.h"
#include "sync_engine/sync_boundary_guard.h"
#include "sync_engine/sync_coordinator.h"
#include "test_support/recording_sync_port.h"
#include "test_support/run_task.h"
#include "test_support/sync_task_builders.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

using test::kShopSyncContext;
using test::RecordingSyncPort;

// Used both in the receipt and as the push result's syncedAt, so the two agree unless a test
// changes one.
const char* const kProcessedAt = "2024-06-01T09:00:00.250Z";

class SyncFlushTest : public ::testing::Test {
protected:
    // The Qt application has to exist before runTask drives a coroutine.
    void SetUp() override { test::qtApplication(); }

    SqliteLocalStore& store() { return fixture.store(); }
    int flush() { return test::runTask(coordinator.flush()); }

    // A queued customer edit, as the back office leaves it in the outbox.
    SyncTask queue(const std::string& id) {
        // The counter is raised first, so tasks get sequences 1, 2, 3 in the order they are
        // queued, which is the order a run must follow.
        SyncTask task = test::pendingSyncTask(id, ++_sequence, fixture.clock().nowUtc());
        task.entityType = "customer";
        task.entityId = "cust_" + id;
        task.payloadJson = R"({"id":"cust_)" + id + R"(","name":"Abena Owusu"})";
        return store().enqueue(task);
    }

    // The receipt a sound server keeps for the task as the coordinator will push it.
    static JsonMap receiptFor(const SyncTask& queued, const std::string& status = "APPLIED") {
        // Key and fingerprint come from the normalised task because that is the form that gets
        // pushed; a fingerprint taken over the raw queued task could differ and the receipt would
        // not match.
        const RemoteSyncRequest request =
            RemoteSyncRequest::fromTask(SyncBoundaryGuard::normalizeTask(kShopSyncContext, queued));
        JsonMap receipt = JsonMap::object();
        receipt["receiptId"] = "rcpt_" + queued.id;
        receipt["tenantId"] = "t1";
        receipt["storeId"] = "s1";
        receipt["branchId"] = "b1";
        receipt["deviceId"] = "d1";
        receipt["idempotencyKey"] = request.idempotencyKey;
        receipt["requestFingerprint"] = request.requestFingerprint();
        receipt["status"] = status;
        receipt["mutationCount"] = 1;
        const bool conflict = status == "CONFLICT";
        // The evidence has to fit the status: a conflict lists one conflict id and no applied
        // mutation, while other statuses list the task's idempotency key as the one applied
        // mutation.
        receipt["appliedMutationIds"] = conflict ? JsonMap::array() : JsonMap::array({request.idempotencyKey});
        receipt["conflictIds"] = conflict ? JsonMap::array({"conflict_1"}) : JsonMap::array();
        receipt["processedAt"] = kProcessedAt;
        return receipt;
    }
    // The receipt id outside the body repeats the one inside it. The two must agree, or the
    // coordinator records a failure instead of a delivery.
    static SyncPushResult pushResultFor(const SyncTask& queued) {
        JsonMap body = JsonMap::object();
        body["receipt"] = receiptFor(queued);
        return SyncPushResult{.syncedAt = DateTime::parse(kProcessedAt),
                              .responseBody = json::compact(body),
                              .receiptId = "rcpt_" + queued.id,
                              .statusCode = 200};
    }
    // With no arguments the lookup succeeds but finds nothing, which sends the run on to the push.
    void answerLookup(std::vector<JsonMap> receipts = {}) {
        port->receiptListAnswers.push_back(
            RecordingSyncPort::answer(RemoteReceiptListResponse{.statusCode = 200, .receipts = std::move(receipts)}));
    }
    template <class T, class Error>
    void failPush(Error error) {
        port->pushAnswers.push_back(RecordingSyncPort::fail<SyncPushResult>(std::move(error)));
    }
    // Looks only at tasks still in the outbox; delivered and rejected ones have left it. A missing
    // task is recorded as a failure and an empty task is returned, so the test continues to its
    // other checks.
    SyncTask live(const std::string& id) {
        for (const SyncTask& task : store().getAllSyncTasks()) {
            if (task.id == id) return task;
        }
        ADD_FAILURE() << id << " is not live";
        return {};
    }
    int auditCount(const std::string& eventType) {
        int count = 0;
        for (const AuditEvent& event : store().getAuditEvents("t1", "s1", "b1", "d1")) {
            // The comparison adds 1 for a match and 0 otherwise.
            count += event.eventType == eventType;
        }
        return count;
    }

    test::TempStore fixture;
    std::shared_ptr<RecordingSyncPort> port = std::make_shared<RecordingSyncPort>();
    SyncCoordinator coordinator{fixture.store(), port, kShopSyncContext, fixture.clock()};

private:
    std::int64_t _sequence = 0;
};

// Builds the exception through the same function that interprets a response body, so codes and
// retry flags in the JSON take effect. The body must be valid JSON, and without an operation id
// the refusal cannot resolve a task.
RemoteSyncRejectedException refusal(std::int64_t status, const std::string& body,
                                    std::optional<std::string> operationId = std::nullopt) {
    return buildSyncRejectedException(operationId, json::parse(body), status,
                                      "https://cloud.example.com/api/sync/push");
}

TEST_F(SyncFlushTest, AnEmptyOutboxAndARunAlreadyGoingOnDeliverNothing) {
    // Nothing is scripted yet, so this run has to finish without needing an answer from the port.
    EXPECT_EQ(flush(), 0);
    const SyncTask task = queue("task_1");
    answerLookup();
    port->pushAnswers.push_back(RecordingSyncPort::answer(pushResultFor(task)));
    std::optional<QCoro::Task<int>> second;
    // The hook may run for more than one port call, so the second flush is started only if there
    // is none yet. It is kept in an optional outside the hook so that its result can be read after
    // the first run ends.
    port->whileInFlight = [&] {
        if (!second) second = coordinator.flush();
    };
    EXPECT_EQ(flush(), 1);
    EXPECT_EQ(test::runTask(std::move(*second)), 0) << "a second run while one goes on returns at once";
    EXPECT_TRUE(store().getAllSyncTasks().empty());
}

// A run reads the queue a page at a time as it reaches it: every task queued at its start goes, in sequence
// order, across pages and past a failed one; a task queued during the run waits for the next.
TEST_F(SyncFlushTest, ARunDeliversTheWholeQueueOfItsStartInOrderAcrossPages) {
    std::vector<std::string> queued;
    for (int i = 0; i < 450; ++i) {
        const SyncTask task = queue("task_" + std::to_string(i));
        queued.push_back(task.id);
        if (i == 200) {
            // Task 200 fails at its lookup, so no push answer is scripted for it; an extra one
            // would shift the answers of the tasks behind it.
            port->receiptListAnswers.push_back(RecordingSyncPort::fail<RemoteReceiptListResponse>(refusal(503, "{}")));
            continue;
        }
        answerLookup();
        port->pushAnswers.push_back(RecordingSyncPort::answer(pushResultFor(task)));
    }
    // The flag lives inside the closure, hence mutable, and keeps the extra task from being queued
    // again on later port calls.
    port->whileInFlight = [&, added = false]() mutable {
        if (!added) queue("queued_meanwhile");
        added = true;
    };
    // 450 tasks were queued and one failed at its lookup, which leaves 449.
    EXPECT_EQ(flush(), 449);
    std::vector<std::string> pushed;
    for (const SyncTask& task : port->pushedTasks) pushed.push_back(task.id);
    std::vector<std::string> delivered = queued;
    // Index 200 is the failed task; the rest must have been pushed in exactly the order they were
    // queued.
    delivered.erase(delivered.begin() + 200);
    EXPECT_EQ(pushed, delivered);
    // One lookup for each of the 450 tasks, including the failed one, and none for the task added
    // during the run.
    EXPECT_EQ(port->receiptListRequests.size(), queued.size());
    EXPECT_EQ(live(queued[200]).retryCount, 1);
    EXPECT_EQ(live("queued_meanwhile").state, SyncState::pending);
    // What remains is the failed task and the one queued meanwhile.
    EXPECT_EQ(store().getAllSyncTasks().size(), 2u);
}

TEST_F(SyncFlushTest, FailuresBackOffLongerWithEachRetry) {
    queue("task_1");
    // Indexed by the retry count before the failure: the first failure waits 15 seconds, the
    // fourth 120, and from the fifth on the wait stays at 300.
    const int expectedSeconds[] = {15, 30, 60, 120, 300, 300, 300, 300, 300, 300, 300};
    for (int retries = 0; retries <= 10; ++retries) {
        port->receiptListAnswers.push_back(RecordingSyncPort::fail<RemoteReceiptListResponse>(
            refusal(503, "{}")));
        EXPECT_EQ(flush(), 0);
        const SyncTask failed = live("task_1");
        ASSERT_EQ(failed.retryCount, retries + 1);
        ASSERT_TRUE(failed.nextAttemptAt);
        // The clock stands still during a flush, so the difference in microseconds is the delay
        // itself, turned into whole seconds.
        EXPECT_EQ((failed.nextAttemptAt->microsecondsSinceEpoch() - fixture.clock().nowUtc().microsecondsSinceEpoch()) /
                      1'000'000,
                  expectedSeconds[retries])
            << "retry count " << retries;
        // Repeated outages alone do not send a task to review, even after the eleventh failure.
        EXPECT_FALSE(failed.requiresManagerReview);
        // One second more than the longest wait, so the task is due again in every round whatever
        // its delay was.
        fixture.clock().advanceSeconds(301);
    }
}

TEST_F(SyncFlushTest, AFinalRefusalNamingItsOperationResolvesTheTask) {
    // The stored code is a cleaned form: "Stock Conflict!!" becomes stock_conflict, in lower case,
    // with an underscore for the space and the trailing marks gone. A code of 200 characters is
    // not kept, and the HTTP status gives http_422 instead.
    const struct {
        std::string code;
        std::string storedCode;
    } cases[] = {{"Stock Conflict!!", "stock_conflict"}, {std::string(200, 'x'), "http_422"}};
    int round = 0;
    for (const auto& c : cases) {
        const SyncTask task = queue("task_" + std::to_string(++round));
        answerLookup();
        JsonMap body = JsonMap::object();
        body["code"] = c.code;
        body["message"] = "Not enough stock for Kente cloth";
        failPush<SyncPushResult>(refusal(422, json::compact(body), "op-" + std::to_string(round)));
        EXPECT_EQ(flush(), 0);
        EXPECT_TRUE(store().getAllSyncTasks().empty()) << c.code;
        const std::vector<ResolvedSyncTaskRecord> resolved = store().getResolvedSyncTasks();
        // An assertion rather than an expectation, since front() on an empty list would be
        // undefined.
        ASSERT_EQ(resolved.size(), static_cast<std::size_t>(round));
        // Records come newest first: in round 2 the list holds two, and the front one must be
        // task_2.
        EXPECT_EQ(resolved.front().taskId, task.id);
        EXPECT_EQ(resolved.front().remoteOutcome, "REJECTED");
        EXPECT_EQ(resolved.front().remoteErrorCode, c.storedCode);
        EXPECT_EQ(resolved.front().remoteOperationId, "op-" + std::to_string(round));
        EXPECT_EQ(resolved.front().remoteStatusCode, 422);
        // The reason text keeps the code as the server sent it, not the cleaned form stored beside
        // it.
        EXPECT_EQ(resolved.front().resolutionReason,
                  "backend rejected as non-retryable (" + c.code + "): Not enough stock for Kente cloth");
        EXPECT_EQ(auditCount("sync_queue.remote_rejection"), round);
        fixture.clock().advanceSeconds(1);
    }
}

TEST_F(SyncFlushTest, OtherRefusalsWaitForReviewOrBackOff) {
    // The first case is final but names no operation, so it goes to a manager. The 401 and the
    // token code back off although the body says not retryable, as a failed sign-in says nothing
    // about the task. The last asks for review in a nested object, and that outweighs the
    // retryable 503.
    const struct {
        const char* name;
        RemoteSyncRejectedException error;
        bool review;
        std::string lastErrorEnd;
    } cases[] = {
        {"final without operation id", refusal(422, R"({"code":"stock_conflict"})"), true,
         " (missing canonical remote operation identity)"},
        {"401 marked final", refusal(401, R"({"retryable":false})", "op-1"), false, ")"},
        {"token code marked final", refusal(403, R"({"code":"Invalid-Token","retryable":false})", "op-2"), false, ")"},
        {"review asked while retryable",
         refusal(503, R"({"error":{"code":"x","structuredError":{"requiresManagerReview":true}}})", "op-3"), true,
         ")"},
    };
    int round = 0;
    for (const auto& c : cases) {
        const SyncTask task = queue("task_" + std::to_string(++round));
        answerLookup();
        failPush<SyncPushResult>(c.error);
        EXPECT_EQ(flush(), 0) << c.name;
        const SyncTask failed = live(task.id);
        EXPECT_EQ(failed.requiresManagerReview, c.review) << c.name << ": " << failed.lastError.value_or("");
        // The two outcomes exclude each other: a task held for review has no next attempt time,
        // and one that backs off has.
        EXPECT_EQ(failed.nextAttemptAt.has_value(), !c.review) << c.name;
        ASSERT_TRUE(failed.lastError) << c.name;
        // An ending of ")" shows that nothing was appended to the exception text; only the missing
        // operation identity adds a note.
        EXPECT_TRUE(failed.lastError->ends_with(c.lastErrorEnd)) << *failed.lastError;
        EXPECT_TRUE(failed.lastError->starts_with("RemoteSyncRejectedException(statusCode: ")) << *failed.lastError;
        fixture.clock().advanceSeconds(1);  // earlier tasks stay backed off
    }
    // None of these refusals may close a task, not even those marked final.
    EXPECT_TRUE(store().getResolvedSyncTasks().empty());
}

TEST_F(SyncFlushTest, AReceiptFoundByLookupFinalisesWithoutAPush) {
    const SyncTask task = queue("task_1");
    // The receipt has status APPLIED and carries the key and fingerprint of the queued task, so it
    // is full proof of an earlier delivery.
    const JsonMap receipt = receiptFor(task);
    answerLookup({receipt});
    EXPECT_EQ(flush(), 1) << store().getAllSyncTasks()[0].lastError.value_or("");
    // Pushing again would repeat a change the server has already confirmed.
    EXPECT_TRUE(port->pushedTasks.empty());
    ASSERT_EQ(port->receiptListRequests.size(), 1u);
    // The lookup asks by idempotency key, which for this task is its own id.
    EXPECT_EQ(port->receiptListRequests[0].idempotencyKey, "task_1");
    EXPECT_EQ(port->receiptListRequests[0].limit, 200);
    const std::vector<SyncedSyncTaskRecord> synced = store().getSyncedSyncTasks();
    ASSERT_EQ(synced.size(), 1u);
    // The lookup returns a bare receipt, but the stored body wraps it under "receipt", the same
    // shape a push response has.
    JsonMap body = JsonMap::object();
    body["receipt"] = receipt;
    EXPECT_EQ(synced[0].responseBody, json::compact(body));
    EXPECT_EQ(synced[0].remoteOutcome, "APPLIED");
    EXPECT_EQ(synced[0].syncReceiptId, "rcpt_task_1");
}

TEST_F(SyncFlushTest, AMissingReceiptRouteLetsThePushGoAhead) {
    // A 404 counts as a missing route only if its code or message says so, while a 405 does
    // whatever its body holds. "Shop not found" is a 404 about something else, so the task fails
    // without a push.
    const struct {
        RemoteSyncRejectedException lookupError;
        bool pushed;
    } cases[] = {
        {refusal(404, R"({"code":"Route-Not-Found"})"), true},
        {refusal(404, R"({"message":"Receipt endpoint not found"})"), true},
        {refusal(405, "{}"), true},
        {refusal(404, R"({"message":"Shop not found"})"), false},
    };
    int round = 0;
    for (const auto& c : cases) {
        const SyncTask task = queue("task_" + std::to_string(++round));
        port->receiptListAnswers.push_back(RecordingSyncPort::fail<RemoteReceiptListResponse>(c.lookupError));
        if (c.pushed) port->pushAnswers.push_back(RecordingSyncPort::answer(pushResultFor(task)));
        // The port's list grows over all rounds, so each case is judged by the difference.
        const std::size_t pushesBefore = port->pushedTasks.size();
        EXPECT_EQ(flush(), c.pushed ? 1 : 0) << c.lookupError.what();
        EXPECT_EQ(port->pushedTasks.size() - pushesBefore, c.pushed ? 1u : 0u) << c.lookupError.what();
        // This is longer than the first back-off of 15 seconds, so a failed task would be due
        // again and take the next case's answer. The case that fails therefore has to stay last.
        fixture.clock().advanceSeconds(400);
    }
}

// What the lookup makes of the pages it is given: a push when no receipt qualifies, else the failure it records.
TEST_F(SyncFlushTest, TheReceiptLookupTrustsOnlyConsistentPages) {
    auto page = [](std::vector<JsonMap> receipts, bool hasMore = false, std::optional<std::string> cursor = {}) {
        return RemoteReceiptListResponse{
            .statusCode = 200, .receipts = std::move(receipts), .hasMore = hasMore, .nextCursor = std::move(cursor)};
    };
    // The receipt is taken by value, so a case can put the original and an altered copy on one
    // page.
    auto withStatus = [](JsonMap receipt, const char* status) {
        receipt["status"] = status;
        return receipt;
    };
    // The pages are built from a function because a receipt depends on the key and fingerprint of
    // a task that is queued only when the case runs.
    struct Case {
        const char* name;
        std::function<std::vector<RemoteReceiptListResponse>(const JsonMap& applied)> pages;
        std::string outcome;
    };
    // PENDING and REJECTED receipts are passed over, so the push goes ahead. Lower case and
    // padding fail with different messages. APPLIED beside DUPLICATE for one key is a
    // contradiction, although either status could stand for a delivery. A cursor of blanks counts
    // as none, and the sequence c1, c2, c1 fails on the third page, where a cursor comes back.
    const Case cases[] = {
        {"only receipts of other outcomes",
         [&](const JsonMap& r) { return std::vector{page({withStatus(r, "PENDING"), withStatus(r, "REJECTED")})}; },
         "pushed"},
        {"lower-case status", [&](const JsonMap& r) { return std::vector{page({withStatus(r, "applied")})}; },
         "FormatException: Remote sync receipt status must be canonical uppercase."},
        {"padded status", [&](const JsonMap& r) { return std::vector{page({withStatus(r, "APPLIED ")})}; },
         "FormatException: Remote sync receipt status must be a canonical string."},
        {"applied and duplicate",
         [&](const JsonMap& r) { return std::vector{page({r, withStatus(r, "DUPLICATE")})}; },
         "FormatException: Remote sync receipt list contains conflicting evidence for one idempotency key."},
        {"more without a cursor", [&](const JsonMap&) { return std::vector{page({}, true, "  ")}; },
         "FormatException: Remote sync receipt list response must include nextCursor when hasMore is true."},
        {"a cursor twice",
         [&](const JsonMap&) { return std::vector{page({}, true, "c1"), page({}, true, "c2"), page({}, true, "c1")}; },
         "FormatException: Remote sync receipt list cursor repeated before the result set was exhausted."},
        {"a 21st page",
         [&](const JsonMap&) {
             std::vector<RemoteReceiptListResponse> pages;
             // Twenty pages with distinct cursors c0 to c19, each promising more. The limit has to
             // stop the lookup before a 21st request, since no answer is scripted for one and the
             // recorded error would be another.
             for (int i = 0; i < 20; ++i) pages.push_back(page({}, true, "c" + std::to_string(i)));
             return pages;
         },
         "FormatException: Remote sync receipt list exceeded the maximum reconciliation page count."},
    };
    int round = 0;
    for (const Case& c : cases) {
        const SyncTask task = queue("task_" + std::to_string(++round));
        for (RemoteReceiptListResponse& answer : c.pages(receiptFor(task))) {
            port->receiptListAnswers.push_back(RecordingSyncPort::answer(std::move(answer)));
        }
        if (c.outcome == "pushed") port->pushAnswers.push_back(RecordingSyncPort::answer(pushResultFor(task)));
        const int synced = flush();
        // All scripted pages were read, so a failure came from the last page and not from an
        // earlier one.
        EXPECT_TRUE(port->receiptListAnswers.empty()) << c.name;
        if (c.outcome == "pushed") {
            EXPECT_EQ(synced, 1) << c.name;
        } else {
            EXPECT_EQ(live(task.id).lastError, c.outcome) << c.name;
        }
        fixture.clock().advanceSeconds(1);  // earlier tasks stay backed off
    }
    // Only the first case may push; a lookup that fails its checks must not be taken for a missing
    // receipt.
    EXPECT_EQ(port->pushedTasks.size(), 1u);
}

TEST_F(SyncFlushTest, AConflictReceiptSendsTheTaskToManagerReview) {
    const SyncTask task = queue("task_1");
    // The receipt matches the task in every field but reports a conflict, so it neither finishes
    // the task nor permits a push.
    answerLookup({receiptFor(task, "CONFLICT")});
    EXPECT_EQ(flush(), 0);
    const SyncTask failed = live("task_1");
    EXPECT_TRUE(failed.requiresManagerReview);
    EXPECT_EQ(failed.lastError, RemoteSyncRejectedException::conflictReceipt().what());
    EXPECT_TRUE(port->pushedTasks.empty());
}

// A failure is quarantined for the scope words of its own message, never for the words of a host name.
TEST_F(SyncFlushTest, ScopeWordsQuarantineOnlyWhenTheMessageSaysThem) {
    const std::string uri = "https://api.mystore.example/api/sync/push";
    struct Case {
        const char* name;
        std::function<void(const SyncTask&)> script;
        bool review;
    };
    // The first two cases contain "store" only as part of the host name, once in the address and
    // once in the message itself, and must back off. The other two speak of a device and a tenant
    // in the failure proper and go to review.
    const Case cases[] = {
        {"malformed answer from a host named mystore",
         [&](const SyncTask&) {
             answerLookup();
             failPush<SyncPushResult>(
                 HttpFailure("Remote sync success receipt cannot contain conflict evidence.", uri));
         },
         false},
        {"dropped connection to that host",
         [&](const SyncTask&) {
             answerLookup();
             failPush<SyncPushResult>(RemoteTransportException("Connection closed by api.mystore.example", uri, false));
         },
         false},
        {"receipt of another device",
         [&](const SyncTask& task) {
             JsonMap receipt = receiptFor(task);
             // The task belongs to device d1, so this otherwise matching receipt lies outside its
             // boundary.
             receipt["deviceId"] = "d9";
             answerLookup({receipt});
         },
         true},
        {"metadata of another tenant",
         [&](const SyncTask&) {
             answerLookup();
             failPush<SyncPushResult>(
                 HttpFailure("Remote sync receipt field \"tenantId\" does not match request metadata.", uri));
         },
         true},
    };
    int round = 0;
    // Runs along with the cases: it is 0 after the first two, 1 after the third and 2 after the
    // fourth, so each quarantine must write exactly one audit event.
    int quarantined = 0;
    for (const Case& c : cases) {
        const SyncTask task = queue("task_" + std::to_string(++round));
        c.script(task);
        EXPECT_EQ(flush(), 0) << c.name;
        EXPECT_EQ(live(task.id).requiresManagerReview, c.review)
            << c.name << ": " << live(task.id).lastError.value_or("");
        quarantined += c.review;
        EXPECT_EQ(auditCount("sync_queue.boundary_violation"), quarantined) << c.name;
        fixture.clock().advanceSeconds(1);  // earlier tasks stay backed off
    }
}

TEST_F(SyncFlushTest, APushAcknowledgementMustAgreeWithItsReceipt) {
    const SyncTask task = queue("task_1");
    answerLookup();
    SyncPushResult result = pushResultFor(task);
    // The body still holds rcpt_task_1, so the port's own answer now contradicts the receipt it
    // came with.
    result.receiptId = "rcpt_other";
    port->pushAnswers.push_back(RecordingSyncPort::answer(result));
    EXPECT_EQ(flush(), 0);
    const SyncTask failed = live("task_1");
    EXPECT_EQ(failed.lastError,
              "FormatException: Remote sync port acknowledgement ID conflicts with durable receipt evidence.");
    // A contradiction in the answer says nothing about scope, so the task may be tried again.
    EXPECT_FALSE(failed.requiresManagerReview);
}

}  // namespace
}  // namespace pos
