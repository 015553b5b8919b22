/*
 * Covers the routes a till reads from: the change pull, the receipt list and the hotel relay.
 * Customers are first pushed by two trusted tills, d2 and d3, and the reads then show which of
 * those changes and receipts each till is given. Journal revisions count up with the pushes, so
 * the expected revisions depend on the order of the pushes in a test. The hotel test builds a
 * second authority over the same store, this time with a handler.
 */
#include <qcoro/qcorotimer.h>

#include "sync_engine/tests/lan/lan_authority_fixture.h"

namespace pos {
namespace {

using test::kTillToken;
using test::LanAuthorityFixture;

// Adds d3 as a second trusted till beside the fixture's d2. The helpers choose the token by device
// id, because a request signed with the other till's token would be refused before it reached the
// behaviour under test. Any device other than "d2" is given d3's token.
class LanReadRoutesTest : public LanAuthorityFixture {
protected:
    LanReadRoutesTest() { main.store().upsertLanTrustedDevice(trustFor("d3", kOtherToken)); }

    static constexpr const char* kOtherToken = "other-till-token-9876";

    void pushCustomer(const std::string& id, const std::string& key, const std::string& device = "d2") {
        const std::string token = device == "d2" ? kTillToken : kOtherToken;
        const LanHttpAnswer answer =
            post("/api/sync/push", change("customer", customer(id), key, "update", device).pushBody(), token);
        // ASSERT leaves this helper alone, not the calling test, which goes on after a failed
        // push.
        ASSERT_EQ(answer.status, 200) << answer.body;
    }
    LanHttpAnswer pull(const std::string& device, const std::string& extra) {
        return send("GET", "/api/sync/pull?tenantId=t1&storeId=s1&branchId=b1&deviceId=" + device + extra, "",
                    device == "d2" ? kTillToken : kOtherToken);
    }
    LanHttpAnswer receipts(const std::string& device, const std::string& key) {
        return post("/api/sync/receipts/list",
                    JsonMap{{"tenantId", "t1"}, {"storeId", "s1"}, {"branchId", "b1"}, {"deviceId", device},
                            {"idempotencyKey", key}, {"limit", 200}},
                    device == "d2" ? kTillToken : kOtherToken);
    }
};

// The three pushes take revisions 1 and 2 (d2) and 3 (d3). With limit=2 the first page covers
// revisions 1 and 2, both d2's own, so it is empty yet moves on to 2 and reports more. A client
// must follow hasMore and not stop at an empty page.
TEST_F(LanReadRoutesTest, APullLeavesOutTheCallersOwnChangesButMovesOnPastThem) {
    pushCustomer("cust-1", "key-1");
    pushCustomer("cust-2", "key-2");
    pushCustomer("cust-3", "key-3", "d3");

    const JsonMap own = body(pull("d2", "&sinceRevision=0&limit=2"));
    EXPECT_EQ(own["items"], JsonMap::array());
    EXPECT_EQ(own["nextRevision"], "2");
    EXPECT_EQ(own["hasMore"], true);
    EXPECT_EQ(own["nextCursor"], "2");
    EXPECT_EQ(own["posSync"], (JsonMap{{"materializedPull", true}, {"transport", "lan"}, {"authorityDeviceId", "main"}}));

    // The cursor wins over sinceRevision=0: reading starts after revision 2, so only d3's change
    // is left.
    const JsonMap rest = body(pull("d2", "&cursor=2&sinceRevision=0"));
    ASSERT_EQ(rest["items"].size(), 1u);
    EXPECT_EQ(rest["hasMore"], false);
    EXPECT_FALSE(rest.contains("nextCursor"));
    const JsonMap& item = rest["items"][0];
    EXPECT_EQ(item["revision"], "3");
    EXPECT_EQ(item["entityId"], "cust-3");
    EXPECT_EQ(item["operation"], "upsert");
    EXPECT_EQ(item["deviceId"], "d3");
    EXPECT_EQ(item["payload"]["deviceId"], "d3");
    EXPECT_EQ(item["payload"]["lanEntityDeviceId"], "d3");
    // The register's bookkeeping fields are taken out of the payload before another till sees it;
    // lanEntityDeviceId stays.
    EXPECT_FALSE(item["payload"].contains("lanRequestFingerprint"));
    EXPECT_FALSE(item["payload"].contains("lanClientDeviceId"));

    // d3 gets the two changes of d2 and not its own.
    EXPECT_EQ(body(pull("d3", "&limit=abc"))["items"].size(), 2u) << "an unreadable limit reads as 200";
}

TEST_F(LanReadRoutesTest, PullParametersAreChecked) {
    // The limit runs from 1 to 500, so 0 and 501 are the nearest values outside. A revision is
    // stricter than a limit: "x" is refused here, while the unreadable limit "abc" falls back to a
    // default.
    const struct {
        const char* extra;
        const char* code;
    } cases[] = {{"&limit=0", "LAN_LIMIT_INVALID"},
                 {"&limit=501", "LAN_LIMIT_INVALID"},
                 {"&cursor=-1", "LAN_REVISION_INVALID"},
                 {"&sinceRevision=x", "LAN_REVISION_INVALID"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        const LanHttpAnswer answer = pull("d2", c.extra);
        EXPECT_EQ(answer.status, 400);
        EXPECT_EQ(errorCode(answer), c.code);
    }
    EXPECT_EQ(errorMessage(pull("d2", "&limit=501")), "LAN pull limit must be between 1 and 500.");
    // Without a deviceId the caller's own changes could not be told apart, so the field is
    // required.
    const LanHttpAnswer noDevice = send("GET", "/api/sync/pull?tenantId=t1&storeId=s1&branchId=b1");
    EXPECT_EQ(errorMessage(noDevice), "LAN field deviceId is invalid.");
}

TEST_F(LanReadRoutesTest, TheReceiptListFindsOnlyTheCallersOwnPushes) {
    // An unknown key is an empty list with status as usual, not an error, so a till can ask
    // whether a push ever arrived.
    EXPECT_EQ(receipts("d2", "key-unknown").body, R"({"receipts":[],"hasMore":false,"nextRevision":"0"})");
    pushCustomer("cust-1", "key-1");
    // This second push is a repeat and creates nothing; it serves to fetch the receipt id. The
    // list below still says APPLIED, the stored outcome, not the DUPLICATE of a repeat.
    const JsonMap pushed = body(post("/api/sync/push", change("customer", customer("cust-1"), "key-1").pushBody()));

    const JsonMap found = body(receipts("d2", "key-1"));
    ASSERT_EQ(found["receipts"].size(), 1u);
    EXPECT_EQ(found["nextRevision"], "1");
    JsonMap receipt = found["receipts"][0];
    EXPECT_EQ(receipt["receiptId"], pushed["syncReceiptId"]);
    EXPECT_EQ(receipt["status"], "APPLIED");
    EXPECT_EQ(receipt["processedAt"], "2024-05-01T10:00:00.000Z");
    std::vector<std::string> keys;
    // The keys are collected in document order, so the comparison pins both the set of fields and
    // their sequence.
    for (const auto& [key, value] : receipt.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"receiptId", "tenantId", "storeId", "branchId", "deviceId",
                                              "idempotencyKey", "requestFingerprint", "status", "mutationCount",
                                              "appliedMutationIds", "conflictIds", "processedAt"}));

    // The key exists but belongs to d2, so d3 gets a conflict instead of an empty list, which
    // would read as "never arrived".
    const LanHttpAnswer foreign = receipts("d3", "key-1");
    EXPECT_EQ(foreign.status, 409);
    EXPECT_EQ(errorMessage(foreign), "Stored LAN receipt evidence does not match the requesting client.");
}

TEST_F(LanReadRoutesTest, HotelRequestsNeedAHandlerAndStayInsideTheHotelBoundary) {
    const JsonMap hotel{{"tenantId", "t1"}, {"storeId", "s1"}, {"branchId", "b1"}, {"deviceId", "d2"},
                        {"operatorId", "op-1"}, {"path", "/domain/hotel/rooms"},
                        {"permissionCode", "tenant.sales.write"}, {"body", JsonMap{{"room", "101"}}}};
    // The fixture's authority has no hotel handler. The body is not JSON on purpose: a 404 instead
    // of a parse error shows that availability is settled before the body is read.
    const LanHttpAnswer unavailable =
        send(LanHttpRequest{.method = "POST", .target = "/api/lan/hotel/request", .path = "/api/lan/hotel/request",
                            .body = "not json"});
    EXPECT_EQ(unavailable.status, 404);
    EXPECT_EQ(unavailable.body,
              R"({"error":{"code":"LAN_HOTEL_UNAVAILABLE","message":"Hotel LAN service is not available on this Main register."}})");

    std::vector<LanHotelRequest> relayed;
    LanSyncAuthority withHotel(main.store(), main.repository(), coordinator, test::kMainRegister,
                               [&](LanHotelRequest request) -> QCoro::Task<JsonMap> {
                                   relayed.push_back(request);
                                   // Suspends for real, so the authority has to await the handler;
                                   // a handler that finished at once would not show a missing
                                   // wait.
                                   co_await QCoro::sleepFor(std::chrono::milliseconds(1));
                                   co_return JsonMap{{"ok", true}, {"room", request.body["room"]}};
                               },
                               main.clock());
    const auto relay = [&](const JsonMap& request) {
        // Signs each altered request afresh, so that its path, permission or body is what gets it
        // refused, not its proof.
        return test::runTask(withHotel.handle(signedRequest("POST", "/api/lan/hotel/request", json::compact(request))));
    };
    const LanHttpAnswer answer = relay(hotel);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"ok":true,"room":"101"})");
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_EQ(relayed[0].operatorId, "op-1");

    JsonMap policy = hotel;
    policy["path"] = "/policy/session";
    JsonMap permission = hotel;
    permission["permissionCode"] = "tenant.admin";
    JsonMap notObject = hotel;
    notObject["body"] = JsonMap::array();
    EXPECT_EQ(errorCode(relay(policy)), "LAN_HOTEL_PATH_REJECTED");
    EXPECT_EQ(errorCode(relay(permission)), "LAN_HOTEL_PERMISSION_REJECTED");
    EXPECT_EQ(errorCode(relay(notObject)), "LAN_HOTEL_BODY_INVALID");
    // Still one: the three refusals happened before the handler was called.
    EXPECT_EQ(relayed.size(), 1u);
}

}  // namespace
}  // namespace pos
