/*
 * Pushes changes from a client till to the Main register's push route and checks both the answer
 * and what the register stored. An accepted change is traced through its receipt, the sync queue
 * and the journal, and through the repository where the entity is applied. A repeat has to leave
 * those counts alone, and a refusal has to leave them untouched. The fixture supplies the
 * register, the trusted till d2 and the signing helpers, and its state carries over between the
 * pushes of one test.
 */
#include <SQLiteCpp/Database.h>

#include "core_domain/entities/stock_movement.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "sync_engine/port/remote_sync_errors.h"
#include "sync_engine/tests/lan/lan_authority_fixture.h"
#include "test_support/ledger_records.h"
#include "test_support/pull_change_items.h"

namespace pos {
namespace {

using test::kTillToken;
using test::LanAuthorityFixture;

class LanPushRouteTest : public LanAuthorityFixture {
protected:
    // Posts with the fixture's default credentials, which belong to till d2; a push for another
    // till has to call post() with its own token.
    LanHttpAnswer push(const RemoteSyncRequest& request) { return post("/api/sync/push", request.pushBody()); }
    std::vector<SyncTask> queued() { return main.store().getAllSyncTasks(); }
};

TEST_F(LanPushRouteTest, ACustomerIsAppliedQueuedAndJournaledOnceAndARepeatIsADuplicate) {
    const RemoteSyncRequest request = change("customer", customer("cust-1"), "key-1");
    const LanHttpAnswer applied = push(request);
    ASSERT_EQ(applied.status, 200) << applied.body;
    // The receipt id is derived, not random: the scope, device, key and fingerprint joined by "|"
    // are hashed and the first 32 hex digits kept. The same request therefore gets the same id on
    // every repeat, while a changed payload under the same key would get another.
    const std::string receiptId =
        "lan_receipt_" + crypto::sha256Hex("t1|s1|b1|d2|key-1|" + request.requestFingerprint()).substr(0, 32);
    const JsonMap answer = body(applied);
    EXPECT_EQ(answer["syncReceiptId"], receiptId);
    EXPECT_EQ(answer["receipt"]["status"], "APPLIED");
    EXPECT_EQ(answer["receipt"]["deviceId"], "d2");
    EXPECT_EQ(answer["receipt"]["requestFingerprint"], request.requestFingerprint());
    // The change's idempotency key doubles as its mutation id, so "key-1" appears here as well.
    EXPECT_EQ(answer["receipt"]["appliedMutationIds"], JsonMap::array({"key-1"}));
    EXPECT_EQ(header(applied, "x-sync-receipt-id"), receiptId);
    EXPECT_EQ(header(applied, "x-synced-at"), "2024-05-01T10:00:00.000Z");
    EXPECT_EQ(answer["syncedAt"], "2024-05-01T10:00:00.000Z");
    EXPECT_EQ(answer["receipt"]["processedAt"], "2024-05-01T10:00:00.000Z");

    EXPECT_EQ(main.repository().getCustomerById("cust-1")->name, "Abena Owusu");
    ASSERT_EQ(queued().size(), 1u);
    const SyncTask task = queued()[0];
    EXPECT_EQ(task.idempotencyKey, "key-1");
    // The queued task remembers the till that made the change, while the payload's deviceId below
    // is rewritten to "main". The lan* fields keep the till's identity and the request's
    // fingerprint beside it.
    EXPECT_EQ(task.createdByDeviceId, "d2");
    EXPECT_EQ(task.operation, SyncOperation::update);
    // The task keeps the till's own creation time, 09:00, not the 10:00 at which the register
    // processed it.
    EXPECT_EQ(task.createdAtLocal, DateTime::parse("2024-05-01T09:00:00.000Z"));
    const JsonMap payload = json::parse(task.payloadJson);
    EXPECT_EQ(payload["deviceId"], "main");
    EXPECT_EQ(payload["lanEntityDeviceId"], "d2");
    EXPECT_EQ(payload["lanClientDeviceId"], "d2");
    EXPECT_EQ(payload["lanRequestFingerprint"], request.requestFingerprint());
    EXPECT_EQ(journalRevision(), 1);

    // The repeat is answered 200 with the first receipt's id, so a till that lost the first answer
    // can finish its run. Queue and journal stay at one entry, or the change would be passed on
    // twice.
    const LanHttpAnswer repeated = push(request);
    ASSERT_EQ(repeated.status, 200);
    EXPECT_EQ(body(repeated)["receipt"]["status"], "DUPLICATE");
    EXPECT_EQ(body(repeated)["syncReceiptId"], receiptId);
    EXPECT_EQ(queued().size(), 1u);
    EXPECT_EQ(journalRevision(), 1);

    // Another change reusing the mutation id was never applied here: no receipt for it.
    const LanHttpAnswer reused = push(change("customer", customer("cust-1", "Kwame Asante"), "key-1"));
    EXPECT_EQ(reused.status, 409);
    EXPECT_EQ(errorCode(reused), "LAN_RECEIPT_EVIDENCE_INVALID");
    // d3 is made a trusted till with a token of its own, so its push gets past the proof and is
    // refused for the receipt evidence, not for an unknown device.
    main.store().upsertLanTrustedDevice(trustFor("d3", "other-till-token"));
    const LanHttpAnswer otherTill = post(
        "/api/sync/push", change("customer", customer("cust-1"), "key-1", "update", "d3").pushBody(), "other-till-token");
    EXPECT_EQ(errorCode(otherTill), "LAN_RECEIPT_EVIDENCE_INVALID") << "d3 signs with d2's token";
    EXPECT_EQ(main.repository().getCustomerById("cust-1")->name, "Abena Owusu");
}

// A write held open across turns of the event loop may yet roll back: every route but the health probe turns the
// till away with a refusal its sync run retries, and writes nothing, not even the request's proof.
TEST_F(LanPushRouteTest, WhileAWriteIsHeldOpenTheTillIsToldToComeBack) {
    const RemoteSyncRequest request = change("customer", customer("cust-1"), "key-1");
    // Counts the stored nonces directly, because a consumed proof would leave its only trace in
    // this table.
    const auto nonces = [&] {
        return main.store().connection().execAndGet("SELECT COUNT(*) FROM lan_request_nonces").getInt();
    };
    const int noncesBefore = nonces();
    {
        // The hold lasts for this block; the checks after the brace run with the transaction
        // ended.
        SqliteLocalStore::HeldTransaction held(main.store());
        for (const LanHttpAnswer& busy :
             {push(request), post("/api/sync/receipts/list", JsonMap::object()), send("GET", "/api/sync/pull")}) {
            EXPECT_EQ(busy.status, 503) << busy.body;
            EXPECT_EQ(errorCode(busy), "LAN_MAIN_BUSY");
            // Runs the answer through the client's own error mapping: a 503 that mapped to a final
            // rejection would make the till give up on a change it still has to deliver.
            EXPECT_TRUE(buildSyncRejectedException(std::nullopt, body(busy), busy.status, std::nullopt).retryable());
        }
        EXPECT_EQ(send("GET", "/api/lan/health").status, 200);
        EXPECT_EQ(nonces(), noncesBefore);
    }
    EXPECT_TRUE(queued().empty());
    EXPECT_FALSE(main.repository().getCustomerById("cust-1"));
    // The same change now goes through, which shows that the busy answer left no receipt or queue
    // entry in its way.
    EXPECT_EQ(push(request).status, 200);
    EXPECT_EQ(queued().size(), 1u);
}

TEST_F(LanPushRouteTest, RefusedPushesLeaveNoTrace) {
    main.repository().upsertProduct(test::shopProduct("p1", 3));
    // These bodies are altered after change() built them, so the rest of the request still
    // describes the unaltered mutation. Each one breaks a single rule that the table below pairs
    // with its code.
    JsonMap twoMutations = change("customer", customer("cust-1"), "key-1").pushBody();
    twoMutations["mutations"].push_back(twoMutations["mutations"][0]);
    JsonMap noMutation = change("customer", customer("cust-1"), "key-1").pushBody();
    noMutation["mutations"] = JsonMap::array();
    // Holds the same customer fields in another key order. The refusal shows that the fingerprint
    // covers the order of the keys, not just their values, so a client must not re-sort a payload
    // after fingerprinting it.
    JsonMap reordered = change("customer", customer("cust-1"), "key-1").pushBody();
    reordered["mutations"][0]["payload"] = JsonMap{{"name", "Abena Owusu"}, {"id", "cust-1"}, {"tenantId", "t1"},
                                                   {"storeId", "s1"}, {"branchId", "b1"}, {"deviceId", "d2"},
                                                   {"localTenantId", "t1"}, {"localStoreId", "s1"},
                                                   {"localBranchId", "b1"}, {"localDeviceId", "d2"}};
    JsonMap keyMismatch = change("customer", customer("cust-1"), "key-1").pushBody();
    keyMismatch["mutations"][0]["mutationId"] = "key-2";
    // The payload no longer fits its fingerprint either, yet the scope code is expected: the scope
    // check answers before the fingerprint check. The same holds for the payload that is not an
    // object.
    JsonMap otherTenant = change("customer", customer("cust-1"), "key-1").pushBody();
    otherTenant["mutations"][0]["payload"]["tenantId"] = "t2";
    JsonMap notAnObject = change("customer", customer("cust-1"), "key-1").pushBody();
    notAnObject["mutations"][0]["payload"] = "cust-1";
    // A movement of quantity 0 is well formed and correctly fingerprinted, so it passes the
    // request checks and is turned down at the point where it would be applied, with 422 instead
    // of 400.
    JsonMap movement = test::movementItem(test::stockMovement("m1", "p1", 0, StockMovementType::adjustment))["payload"];

    const struct {
        const char* name;
        JsonMap body;
        int status;
        const char* code;
    } cases[] = {
        {"product delete", change("product", JsonMap{{"id", "p1"}}, "k2", "delete").pushBody(), 422,
         "LAN_ENTITY_UNSUPPORTED"},
        {"unknown type", change("voucher", JsonMap{{"id", "v1"}}, "k3").pushBody(), 422, "LAN_ENTITY_UNSUPPORTED"},
        {"two mutations", twoMutations, 400, "LAN_MUTATION_COUNT_INVALID"},
        {"no mutation", noMutation, 400, "LAN_MUTATION_COUNT_INVALID"},
        {"reordered payload keys", reordered, 400, "LAN_FINGERPRINT_MISMATCH"},
        {"mutation id", keyMismatch, 400, "LAN_IDEMPOTENCY_MISMATCH"},
        {"payload of another tenant", otherTenant, 400, "LAN_PAYLOAD_SCOPE_MISMATCH"},
        {"payload not an object", notAnObject, 400, "LAN_PAYLOAD_INVALID"},
        {"movement of nothing", change("stock_movement", movement, "k4", "create").pushBody(), 422,
         "LAN_MATERIALIZATION_REJECTED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LanHttpAnswer answer = post("/api/sync/push", c.body);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        EXPECT_EQ(errorCode(answer), c.code);
    }
    EXPECT_EQ(errorMessage(post("/api/sync/push", twoMutations)), "LAN push must contain exactly one mutation.");
    // One look after the whole loop is enough: a trace left by any of the cases would still be
    // here. The stock of 3 also shows that the product delete had no effect.
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(journalRevision(), 0);
    EXPECT_FALSE(main.repository().getCustomerById("cust-1"));
    EXPECT_EQ(main.repository().getProductById("p1")->stockOnHand, 3);
    // A refused push does not even count as the till having been seen.
    EXPECT_FALSE(main.store().getLanTrustedDevice("main", "b1", "d2", "s1", "t1")->lastSeenAt);
}

// A client that sold the last units offline while this register sold them too: its sale is a fact. It is applied
// below zero, queued for the other tills, and left for a manager to count.
TEST_F(LanPushRouteTest, AnOversellAClientPushesIsAppliedAndLeftForReview) {
    // Stock 3 and a sale of 5 leave 3 - 5 = -2. The review records the 3 before, the 5 asked for
    // and the 2 that were not there.
    main.repository().upsertProduct(test::shopProduct("p1", 3));
    StockMovement sold = test::stockMovement("m1", "p1", -5, StockMovementType::sale);
    sold.saleId = "sale-offline";
    const LanHttpAnswer answer = post(
        "/api/sync/push", change("stock_movement", test::movementItem(sold)["payload"], "k1", "create").pushBody());
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(body(answer)["receipt"]["status"], "APPLIED");
    EXPECT_EQ(main.repository().getProductById("p1")->stockOnHand, -2);
    EXPECT_EQ(queued().size(), 1u);
    const std::vector<StockConflictReview> reviews = main.repository().listOpenStockConflictReviews({});
    ASSERT_EQ(reviews.size(), 1u);
    EXPECT_EQ(reviews[0].productId, "p1");
    EXPECT_EQ(reviews[0].stockBefore, 3);
    // The movement carries -5, but the review states the quantity as a positive number.
    EXPECT_EQ(reviews[0].quantityRequested, 5);
    EXPECT_EQ(reviews[0].oversellQuantity, 2);
    EXPECT_EQ(reviews[0].saleIds, std::vector<std::string>{"sale-offline"});
}

TEST_F(LanPushRouteTest, APayloadTextSurvivesDecodingAndEncodingByteForByte) {
    // These texts hold what a JSON library may well rewrite: escapes next to raw UTF-8, exponents,
    // 2.0 that must not become 2, a 14-digit integer, and keys out of alphabetical order. Any such
    // rewrite would give the same payload another text and so another fingerprint.
    const char* const texts[] = {
        R"({"id":"cust-9","name":"Ama \"Mama\" Serwaa \\ Kumasi\n\t\u0001","note":"Kɔkɔɔ ₵5 – ok 😀"})",
        R"({"id":"cust-9","creditLimitAmount":1500.5,"small":1e-7,"big":1e+21,"whole":2.0,"count":12345678901234})",
        R"({"id":"cust-9","tags":[1,-2,3.25,null,true,false],"nested":{"b":1,"a":[]}})",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(json::compact(json::parse(text)), text);
    }
    // The first text also goes through the whole route, where a changed byte would end in a
    // fingerprint mismatch.
    const LanHttpAnswer pushed = push(change("customer", json::parse(texts[0]), "key-9"));
    EXPECT_EQ(pushed.status, 200) << pushed.body;
}

TEST_F(LanPushRouteTest, EvidenceIsQueuedUnappliedAndARepeatedSupportEvidenceIsADuplicate) {
    const JsonMap receiptEvent{{"id", "evt-1"}, {"saleId", "sale-1"}, {"event", "receipt.generated"}};
    const LanHttpAnswer event = push(change("receipt_event", receiptEvent, "key-e", "create"));
    ASSERT_EQ(event.status, 200) << event.body;
    EXPECT_EQ(journalRevision(), 1);
    // The event takes a journal revision but is marked as not visible to other tills.
    EXPECT_FALSE(main.store().listLanSyncJournal(0, "b1", 10, "s1", "t1")[0]["peerVisible"].get<bool>());

    const RemoteSyncRequest evidence =
        change("nelbar_support_evidence", JsonMap{{"id", "ev-1"}, {"kind", "support.session"}}, "key-s", "create");
    ASSERT_EQ(push(evidence).status, 200);
    EXPECT_EQ(journalRevision(), 1) << "support evidence is not journaled";
    // With no journal entry to find, the duplicate has to be recognised from other stored
    // evidence.
    const LanHttpAnswer repeated = push(evidence);
    ASSERT_EQ(repeated.status, 200) << repeated.body;
    EXPECT_EQ(body(repeated)["receipt"]["status"], "DUPLICATE");
    // One receipt event and one support evidence; the repeat added no third task.
    EXPECT_EQ(queued().size(), 2u);
}

}  // namespace
}  // namespace pos
