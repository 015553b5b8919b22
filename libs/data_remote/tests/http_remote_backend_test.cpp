/*
 * Checks both directions of HttpRemoteBackend over HTTP against a local FakeCloud: the method,
 * target, headers and body that go out, and the response or typed exception that comes back. A
 * test scripts an answer or a fault for a path, runs the client's coroutine to its end with
 * runTask, then compares the outcome with the requests, receipts and apply counts the cloud
 * recorded. Scripting has to come before the call it is meant for. Recorded requests add up over a
 * test, so later counts include the earlier calls.
 */
#include "data_remote/http_remote_backend.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "data_remote/backend_sync_port.h"
#include "sync_engine/port/remote_sync_errors.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "test_support/run_task.h"
#include "test_support/sync_task_builders.h"

namespace pos {
namespace {

using test::FakeAnswer;
using test::FakeCloud;

class HttpRemoteBackendTest : public ::testing::Test {
protected:
    // The header provider is left empty, so these clients work from the two fixed headers alone;
    // the signing test builds its own backend. A test passes another base or timeout to get a
    // client that differs from the fixture's.
    std::unique_ptr<HttpRemoteBackend> clientFor(QUrl base,
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(8)) {
        return std::make_unique<HttpRemoteBackend>(
            std::move(base),
            HttpRemoteBackend::Headers{{"accept", "application/json"}, {"authorization", "Bearer tok"}},
            HttpRemoteBackend::HeaderProvider{}, timeout);
    }
    // The message of the HTTP failure the call raises, or "(none)".
    template <class T>
    static std::string httpFailureOf(QCoro::Task<T> call) {
        // Only HttpFailure is turned into text. Another exception type leaves the helper and fails
        // the test, and a call that succeeds yields "(none)", which matches none of the expected
        // messages.
        try {
            test::runTask(std::move(call));
        } catch (const HttpFailure& e) {
            return e.message();
        }
        return "(none)";
    }

    // Declaration order matters: the Qt application exists before the cloud, and the cloud before
    // the client, whose base address is read from it. Destruction runs the other way, so the
    // client goes first.
    QCoreApplication& app = test::qtApplication();
    FakeCloud cloud;
    std::unique_ptr<HttpRemoteBackend> client = clientFor(cloud.baseUrl());
};

TEST_F(HttpRemoteBackendTest, PullSendsExactlyTheScopedRequest) {
    const RemotePullRequest request{.tenantId = "T 1", .storeId = "S", .branchId = "B", .deviceId = "D"};
    const RemotePullResponse page = test::runTask(client->pull(request));
    EXPECT_TRUE(page.items.empty());
    ASSERT_EQ(cloud.requests().size(), 1u);
    const test::FakeRequest& sent = cloud.requests()[0];
    EXPECT_EQ(sent.method, "GET");
    // The space in "T 1" must arrive as %20. The request set neither a revision nor a limit, so
    // sinceRevision=0 and limit=200 show the defaults being written out, and the unset cursor adds
    // no parameter.
    EXPECT_EQ(sent.target.toStdString(),
              "/api/sync/pull?tenantId=T%201&storeId=S&branchId=B&deviceId=D&sinceRevision=0&limit=200");
    EXPECT_EQ(sent.header("accept"), "application/json");
    EXPECT_EQ(sent.header("authorization"), "Bearer tok");

    // Zero lies just below the allowed range of 1 to 500, and the refusal comes from the client
    // itself.
    RemotePullRequest none = request;
    none.limit = 0;
    EXPECT_EQ(httpFailureOf(client->pull(none)), "limit must be between 1 and 500");
    RemotePullRequest fromTen = request;
    // The scripted page answers a pull from revision 10 with nextRevision 9. Accepting it would
    // move the till's position back, so the client must raise a failure even though the status is
    // 200.
    fromTen.sinceRevision = "10";
    cloud.scriptNext("/api/sync/pull",
                     FakeAnswer::json(200, json::parse(R"({"items":[],"nextRevision":"9","hasMore":false})")));
    EXPECT_EQ(httpFailureOf(client->pull(fromTen)), "Remote sync pull nextRevision cannot move backwards.");
    // The two are the first pull and the one answered with revision 9; the pull with limit 0 adds
    // nothing.
    EXPECT_EQ(cloud.requests().size(), 2u) << "the refused request never left";
}

TEST_F(HttpRemoteBackendTest, PushSendsTheWireBodyAndReturnsTheProvenReceipt) {
    const RemoteSyncRequest request = RemoteSyncRequest::fromTask(test::cloudProductEditTask("key_1"));
    const RemotePushResponse response = test::runTask(client->push(request));
    const std::vector<test::FakeRequest> pushes = cloud.requestsTo("/api/sync/push");
    ASSERT_EQ(pushes.size(), 1u);
    // Bodies are compared as text, not as parsed JSON, so key order and number spelling count too.
    EXPECT_EQ(pushes[0].body.toStdString(), json::compact(request.pushBody()));
    // The fragment pins three number forms: 12.5, the integer 3, and 2.0, which must keep its
    // fraction rather than shrink to 2.
    EXPECT_NE(pushes[0].body.indexOf(R"("unitPrice":12.5,"qty":3,"ratio":2.0)"), -1);
    EXPECT_EQ(pushes[0].header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(response.statusCode, 200);
    // The returned id has to be the one the cloud stored under the task's key, so a receipt made
    // up on the client side would not match.
    EXPECT_EQ(response.receiptId, cloud.receipts().at("key_1")["receiptId"]);
    EXPECT_EQ(cloud.appliedCounts().at("key_1"), 1);
}

TEST_F(HttpRemoteBackendTest, HeaderProviderSignsTheExactRequestOrStopsIt) {
    // The provider captures both variables by reference. Each call overwrites seen, and changing
    // value later changes what the same backend sends next.
    std::vector<std::string> seen;
    std::string value = " proof-1 ";
    HttpRemoteBackend lan(cloud.baseUrl(), {{"accept", "application/json"}},
                          [&](const std::string& method, const std::string& uri, const std::string& body) {
                              seen = {method, uri, body};
                              // The name and the value carry spaces at both ends on purpose; the
                              // header that reaches the cloud is expected without them.
                              return HttpRemoteBackend::Headers{{" x-lan-signature ", value}};
                          });
    const RemotePullRequest request{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d1",
                                    .cursor = "c7"};
    test::runTask(lan.pull(request));
    EXPECT_EQ(seen[0], "GET");
    // The provider receives the absolute address with its full query, not just the path. With a
    // cursor set, cursor=c7 stands where sinceRevision would otherwise be.
    EXPECT_EQ(seen[1], cloud.baseUrl().toString().toStdString() +
                           "/sync/pull?tenantId=t1&storeId=s1&branchId=b1&deviceId=d1&cursor=c7&limit=200");
    EXPECT_EQ(seen[2], "");
    EXPECT_EQ(cloud.requests().back().header("x-lan-signature"), "proof-1");

    // A line feed inside the value cannot be trimmed off like the outer spaces, and it would break
    // a header line, so the push must end in FormatException.
    value = "proof\n2";
    const std::size_t sent = cloud.requests().size();
    EXPECT_THROW(test::runTask(lan.push(RemoteSyncRequest::fromTask(test::cloudProductEditTask("key_1")))),
                 FormatException);
    // These values show that the provider did run for the push, with the body that would have been
    // sent; the stop comes after it and before the network.
    EXPECT_EQ(seen[0], "POST");
    EXPECT_EQ(seen[2], json::compact(RemoteSyncRequest::fromTask(test::cloudProductEditTask("key_1")).pushBody()));
    EXPECT_EQ(cloud.requests().size(), sent) << "nothing was sent";
}

TEST_F(HttpRemoteBackendTest, RefusalsKeepTheServersWords) {
    using Shape = FakeCloud::RefusalShape;
    const RemoteSyncRequest request = RemoteSyncRequest::fromTask(test::cloudProductEditTask("key_1"));
    // Each row pairs an answer with a piece of text to look for in what(). The bare 503 spells out
    // the whole exception, address included, while the other rows name just the part their answer
    // shape decides: three layouts of the same refusal must read alike, and an HTML page falls
    // back to the general message.
    const struct {
        FakeAnswer answer;
        std::string expected;
    } cases[] = {
        {FakeAnswer{.status = 503},
         "RemoteSyncRejectedException(statusCode: 503, retryable: true, message: Remote sync "
         "failed with HTTP 503., uri: " +
             cloud.baseUrl().toString().toStdString() + "/sync/push)"},
        {FakeAnswer::json(422, FakeCloud::refusalBody(Shape::flat, "stock_conflict", "Short", false)),
         "code: stock_conflict, message: Short"},
        {FakeAnswer::json(422, FakeCloud::refusalBody(Shape::errorObject, "stock_conflict", "Short")),
         "code: stock_conflict, message: Short"},
        {FakeAnswer::json(422, FakeCloud::refusalBody(Shape::messageObject, "stock_conflict", "Short")),
         "code: stock_conflict, message: Short"},
        {FakeAnswer{.status = 404, .headers = {{"Content-Type", "text/html"}}, .body = "<html>Not here</html>"},
         "retryable: false, message: Remote sync failed with HTTP 404."},
    };
    for (const auto& c : cases) {
        cloud.scriptNext("/api/sync/push", c.answer);
        try {
            test::runTask(client->push(request));
            // ADD_FAILURE records the failure without throwing, so the loop goes on to the
            // remaining rows.
            ADD_FAILURE() << "accepted " << c.expected;
        } catch (const RemoteSyncRejectedException& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
    // Here the cloud answers with a conflict receipt instead of a plain refusal. The client must
    // raise it as a rejection, or the task would count as delivered.
    cloud.scriptConflict("key_1");
    try {
        test::runTask(client->push(request));
        ADD_FAILURE() << "a conflict receipt was taken for a delivery";
    } catch (const RemoteSyncRejectedException& e) {
        EXPECT_EQ(e.code(), "sync_conflict_receipt");
        EXPECT_TRUE(e.structuredError()->requiresManagerReview);
    }
    // The body's requestId says a2 and the x-request-id header says a1. Both name the same
    // operation, so the client reports the clash instead of choosing one.
    JsonMap body = json::parse(R"({"requestId":"a2","code":"x"})");
    cloud.scriptNext("/api/sync/push", FakeAnswer::json(409, body, {{"x-request-id", "a1"}}));
    EXPECT_EQ(httpFailureOf(client->push(request)), "Remote response operation identity aliases conflict.");
    EXPECT_TRUE(cloud.appliedCounts().empty());
}

TEST_F(HttpRemoteBackendTest, CancellingWhileTheCloudDelaysAbortsTheRequest) {
    auto token = std::make_shared<RemoteOperationCancellation>();
    // The delay of 30 seconds outlasts the client's limit of 8, so the answer cannot win the race
    // against the cancellation.
    cloud.faultNext("/api/sync/push", {test::Fault::delay, std::chrono::seconds(30)});
    // Cancelling from the cloud's request callback guarantees that the push is already in flight
    // at that moment.
    cloud.onRequest([&](const test::FakeRequest&) {
        token->cancel(
            std::make_exception_ptr(StateError("Sync task lease ownership was lost during remote processing")));
    });
    // Ownership of the fixture's client moves into the port here, so client is null for the rest
    // of this test.
    BackendSyncPort port(std::shared_ptr<HttpRemoteBackend>(std::move(client)));
    try {
        test::runTask(port.pushTaskCancellable(test::cloudProductEditTask("key_1"), token));
        ADD_FAILURE() << "the push went through";
    } catch (const RemoteOperationCancelledException& e) {
        // The text is built from the reason given to cancel: "Bad state: " comes from how
        // StateError describes itself.
        EXPECT_STREQ(e.what(),
                     "Remote operation was cancelled: Bad state: Sync task lease ownership was lost during remote "
                     "processing");
    }
    // The token outlives the call, so a listener left behind would still point at a finished
    // request.
    EXPECT_EQ(token->listenerCount(), 0u);
    EXPECT_EQ(cloud.requestsTo("/api/sync/push").size(), 1u);
    // A token cancelled beforehand stops the call before anything is sent.
    EXPECT_THROW(test::runTask(port.listReceiptsCancellable({.tenantId = "t1"}, token)),
                 RemoteOperationCancelledException);
    EXPECT_EQ(cloud.requests().size(), 1u);
}

TEST_F(HttpRemoteBackendTest, TransportFailuresPassThroughWithoutUserInfo) {
    QUrl withPassword = cloud.baseUrl();
    withPassword.setUserInfo("owner:s3cret-pass");
    // Only the timeout row has an impatient client, with a delay far beyond its limit: a dropped answer that comes
    // late on a loaded machine must still read as dropped.
    const auto secretClient = clientFor(withPassword);
    const auto impatientClient = clientFor(withPassword, std::chrono::milliseconds(300));
    const RemoteSyncRequest request = RemoteSyncRequest::fromTask(test::cloudProductEditTask("key_1"));
    // The rows hold plain pointers to the two clients above, which live until the end of the test.
    const struct {
        test::FaultDecision fault;
        HttpRemoteBackend* client;
        bool timedOut;
    } cases[] = {
        {{test::Fault::drop}, secretClient.get(), false},
        {{test::Fault::delay, std::chrono::seconds(30)}, impatientClient.get(), true},
    };
    for (const auto& c : cases) {
        cloud.faultNext("/api/sync/push", c.fault);
        try {
            test::runTask(c.client->push(request));
            ADD_FAILURE() << "no transport failure";
        } catch (const RemoteTransportException& e) {
            EXPECT_EQ(e.timedOut(), c.timedOut) << e.what();
            EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(", uri = http://127.0.0.2:"), std::string::npos) << e.what();
        }
    }
    cloud.scriptNext("/api/sync/push", FakeAnswer::json(200, json::parse("{}")));
    try {
        test::runTask(secretClient->push(request));
    } catch (const HttpFailure& e) {
        EXPECT_EQ(e.message(), "Remote sync success response must include a receipt object.");
        EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
    }
    // All pushes in this test carry key_1, so a count of one also shows that none of the later
    // ones applied the change a second time.
    EXPECT_EQ(cloud.appliedCounts().at("key_1"), 1) << "the dropped push was stored before the connection went";
}

}  // namespace
}  // namespace pos
