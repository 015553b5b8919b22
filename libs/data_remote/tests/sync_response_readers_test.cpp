/*
 * Checks the rules for sync pull pages, receipt pages and outgoing cursor requests without any
 * network. Bodies are passed as text through decodeResponseObject() and on to a reader, and the
 * result or the HttpFailure message is reduced to one string for comparison. Tables start from
 * kRequest and alter one thing per row, so a changed message points at a single rule.
 */
#include "data_remote/sync_response_readers.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "core_domain/json_text.h"
#include "sync_engine/port/remote_sync_errors.h"

namespace pos {
namespace {

// Revision 10 is the starting point that the nextRevision values in the pull table are measured
// against.
const RemotePullRequest kRequest{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d1",
                                 .sinceRevision = "10"};

// Reduces a read to a page size or a failure message, so one table can hold accepted and refused
// bodies. Exceptions other than HttpFailure are not caught and fail the test.
std::string pullOutcome(const std::string& body, RemotePullRequest request = kRequest) {
    try {
        const RemotePullResponse page =
            sync_wire::readPullResponse(request, sync_wire::decodeResponseObject(body), "https://h/api/sync/pull");
        // The suffix shows whether a cursor survived reading: a blank nextCursor with hasMore
        // false must give plain "page of 0".
        return "page of " + std::to_string(page.items.size()) + (page.nextCursor ? " with cursor" : "");
    } catch (const HttpFailure& e) {
        return e.message();
    }
}

TEST(SyncResponseReadersTest, APulledPageIsCompleteAndScoped) {
    // The device is d7 while the request comes from d1, and the page is still accepted: a pull may
    // bring rows from other devices of the same branch.
    const std::string item12 = R"({"revision":"12","tenantId":"t1","storeId":"s1","branchId":"b1","deviceId":"d7"})";
    // The revision rows start from 10. A nextRevision of 9 moves backwards; 10 with hasMore true
    // makes no progress; 11 is behind an item at 12; 12 with that item is accepted. Unreadable
    // bodies, such as an empty one or an HTML page, end in the missing-items message, and a
    // numeric nextRevision counts as missing because revisions are strings.
    const struct {
        std::string body;
        std::string expected;
    } cases[] = {
        {R"({"items":[],"nextRevision":"10","hasMore":false})", "page of 0"},
        {"", "Remote sync pull response must include items."},
        {"<html>gateway</html>", "Remote sync pull response must include items."},
        {R"({"items":[1],"nextRevision":"10","hasMore":false})", "Remote sync response items[0] must be an object."},
        {R"({"items":[],"nextRevision":5,"hasMore":false})", "Remote sync pull response must include nextRevision."},
        {R"({"items":[],"nextRevision":"10","hasMore":"no"})", "Remote sync pull response must include hasMore."},
        {R"({"items":[],"nextRevision":"11","hasMore":true,"nextCursor":"  "})",
         "Remote sync pull response must include nextCursor when hasMore is true."},
        {R"({"items":[],"nextRevision":"10","hasMore":false,"nextCursor":"  "})", "page of 0"},
        {R"({"items":[],"nextRevision":"9","hasMore":false})", "Remote sync pull nextRevision cannot move backwards."},
        {R"({"items":[],"nextRevision":"10","hasMore":true,"nextCursor":"c"})",
         "Remote sync pull cursor did not advance while hasMore is true."},
        {R"({"items":[)" + item12 + R"(],"nextRevision":"11","hasMore":false})",
         "Remote sync pull nextRevision is behind the returned item revisions."},
        {R"({"items":[)" + item12 + R"(],"nextRevision":"12","hasMore":false})", "page of 1"},
        {R"({"items":[{"revision":"-1"}],"nextRevision":"12","hasMore":false})",
         "Remote sync pull response field items[0].revision must be a non-negative revision string."},
        {R"({"items":[{"revision":"12","tenantId":"t1","storeId":"s1","branchId":"b2"}],"nextRevision":"12",)"
         R"("hasMore":false})",
         "Remote sync pull item[0] branchId is outside the requested sync scope."},
        {R"({"items":[{"revision":"12","tenantId":"t1","branchId":"b1"}],"nextRevision":"12","hasMore":false})",
         "Remote sync pull item[0] is missing storeId scope."},
        {R"({"items":[{"revision":"12"}],"nextRevision":"12","hasMore":false,"posSync":{"materializedPull":true}})",
         "Remote sync pull materialized item[0] must include a payload object."},
    };
    for (const auto& c : cases) EXPECT_EQ(pullOutcome(c.body), c.expected) << c.body;
}

TEST(SyncResponseReadersTest, RequestsAreRefusedBeforeAnythingIsSent) {
    auto refusal = [](RemotePullRequest request) -> std::string {
        try {
            sync_wire::validateCursorRequest(request);
            return "sent";
        } catch (const HttpFailure& e) {
            // A request refused by validation has not been sent, so its failure carries no
            // address.
            EXPECT_FALSE(e.uri());
            return e.message();
        }
    };
    // Limits 0 and 501 lie just outside the range of 1 to 500. The last row's cursor "c" is
    // refused only because kRequest already has a sinceRevision; the two ways of saying where to
    // start exclude each other.
    const struct {
        std::function<void(RemotePullRequest&)> change;
        std::string expected;
    } cases[] = {
        {[](RemotePullRequest&) {}, "sent"},
        {[](RemotePullRequest& r) { r.limit = 0; }, "limit must be between 1 and 500"},
        {[](RemotePullRequest& r) { r.limit = 501; }, "limit must be between 1 and 500"},
        {[](RemotePullRequest& r) { r.idempotencyKey = " k"; },
         "idempotencyKey must be a canonical non-empty string when provided"},
        {[](RemotePullRequest& r) { r.sinceRevision = "-1"; }, "sinceRevision must be a non-negative revision string"},
        {[](RemotePullRequest& r) { r.cursor = " "; }, "cursor must be non-empty when provided"},
        {[](RemotePullRequest& r) { r.cursor = std::string(2049, 'c'); },
         "cursor must be a canonical bounded string when provided"},
        {[](RemotePullRequest& r) { r.cursor = "c"; }, "cursor cannot be combined with sinceRevision"},
    };
    for (const auto& c : cases) {
        // A new copy per row keeps one row's change out of the next.
        RemotePullRequest request = kRequest;
        c.change(request);
        EXPECT_EQ(refusal(request), c.expected);
    }
}

TEST(SyncResponseReadersTest, AReceiptPageBelongsToTheRequestedKeyAndScope) {
    // Receipts are asked for by key k1 from revision 0, so the nextRevision of 3 used at the end
    // is ahead of the start and can only be behind the item.
    RemotePullRequest request = kRequest;
    request.sinceRevision = "0";
    request.idempotencyKey = "k1";
    // Gives the number of receipts, or the failure message when the page is refused.
    auto outcome = [&](const std::string& body) -> std::string {
        try {
            return std::to_string(sync_wire::readReceiptListResponse(request, sync_wire::decodeResponseObject(body),
                                                                     200, "https://h/api/sync/receipts/list")
                                      .receipts.size());
        } catch (const HttpFailure& e) {
            return e.message();
        }
    };
    const std::string receipt =
        R"({"idempotencyKey":"k1","tenantId":"t1","storeId":"s1","branchId":"b1","deviceId":"d1"})";
    EXPECT_EQ(outcome(R"({"receipts":[)" + receipt + R"(],"hasMore":false})"), "1");
    EXPECT_EQ(outcome(R"({"receipts":[],"hasMore":"false"})"),
              "Remote sync receipt list response must include hasMore as a boolean.");
    EXPECT_EQ(outcome(R"({"receipts":[],"hasMore":true,"nextCursor":" c"})"),
              "Remote sync receipt list response field nextCursor must be a canonical cursor string.");
    EXPECT_EQ(outcome(R"({"receipts":[{"idempotencyKey":"k2"}],"hasMore":false})"),
              "Remote sync receipts[0] does not match the targeted idempotencyKey.");
    // Unlike a pulled item, a receipt must also match the device, and one that leaves deviceId out
    // is reported as outside the scope.
    EXPECT_EQ(outcome(R"({"receipts":[{"idempotencyKey":"k1","tenantId":"t1","storeId":"s1","branchId":"b1"}],)"
                      R"("hasMore":false})"),
              "Remote sync receipts[0] deviceId is outside the requested sync scope.");
    // The page has no receipts, yet its item at sourceRevision 4 still counts: a nextRevision of 3
    // would leave that item behind.
    EXPECT_EQ(outcome(R"({"receipts":[],"hasMore":false,"nextRevision":"3","items":[)"
                      R"({"tenantId":"t1","storeId":"s1","branchId":"b1","deviceId":"d1","sourceRevision":"4"}]})"),
              "Remote sync receipt list nextRevision is behind.");
}

}  // namespace
}  // namespace pos
