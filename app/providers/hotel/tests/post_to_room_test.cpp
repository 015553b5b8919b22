/*
 * Drives room charges through the register's controller against a fake cloud, then checks the
 * resulting sale, the request sent, the offline queue and the status message. Every test starts
 * online, signed in as manager, with one tea at 12.5 in the basket. Tests change what the fake
 * cloud offers and then refresh so that the register sees it; the changed-stay test leaves the
 * refresh out on purpose. The offline tests charge while disconnected, go back online and refresh,
 * which is what replays the queue.
 */
#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "core_domain/services/post_to_room_notes.h"
#include "data_local/identity/offline_first_identity_service.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"
#include "providers/hotel/post_to_room.h"
#include "providers/sell/sell_flow.h"
#include "hotel_fixture.h"

namespace pos {
namespace {

using test::FakeAnswer;

const QString kPostRoute = QStringLiteral("/api/domain/hotel/folios/pos/post");

// GoogleTest builds a new object for each test, so basket, queue and fake cloud start fresh and no
// test depends on another's charges.
class PostToRoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.till().signInAs(UserRole::manager);
        // With tax off and no default discount, one tea comes to exactly 12.5 and the expected
        // amounts need no rounding.
        h.till().changeSettings([](SystemSettings& s) {
            s.taxMode = TaxMode::off;
            s.defaultDiscountRate = 0;
        });
        h.till().addProduct("tea", 12.5, 10, "100");
        h.goOnline();  // the settings reload read the terminal profile again
        // Loads the room targets; room101() takes element 0 and has nothing to take before this
        // has run.
        h.refresh();
        ringUp();
    }
    void ringUp() { h.till().sell().handleBarcode("100"); }
    PostToRoom& post() { return h.controller().postToRoom(); }
    // An empty result means that no sale was completed; the reason is then read from the
    // controller's status message.
    std::optional<Sale> charge(const HotelPostToRoomTarget& target) {
        return test::SellFixture::settle(post().completePostToRoomSale(target));
    }
    // Returns a copy of the first target held, so a test can keep it after the cloud's list
    // changes. It is room 101 only while the fixture's default targets are in place.
    HotelPostToRoomTarget room101() { return post().hotelPostToRoomTargets().at(0); }
    std::optional<Sale> stored(const std::string& saleId) {
        // Looks up under the register's own tenant, not the hotel boundary's. The two differ once
        // the shop is linked to the cloud.
        const SyncContext& scope = h.till().internals().syncContext;
        return h.till().internals().repository->getSaleById(saleId, std::nullopt, scope.tenantId);
    }
    std::size_t queuedRows() {
        // The queue is listed under the hotel boundary's ids, read afresh on each call because
        // linking the shop changes them.
        const HotelDesktopBoundary b = h.boundary();
        return h.till().internals().repository->listHotelOfflineMutations(b.branchId, b.storeId, b.tenantId).size();
    }

    test::HotelFixture h;
};

TEST_F(PostToRoomTest, AnOnlineChargeCompletesASyncedSaleOnTheFolio) {
    ASSERT_TRUE(post().showPostToRoomAction()) << h.controller().statusMessage();
    ASSERT_TRUE(post().canPostToRoom());
    const std::optional<Sale> sale = charge(room101());
    ASSERT_TRUE(sale) << h.controller().statusMessage();

    const JsonMap sent = h.cloud().requestsTo(kPostRoute).at(0).json();
    // The key is built from device and sale id, so a repeat of the same sale carries the same key
    // and a new sale gets another.
    EXPECT_EQ(sent["idempotencyKey"], "pos-post-to-room:" + h.controller().currentDeviceId() + ":" + sale->id);
    EXPECT_EQ(sent["saleNumber"], sale->id);
    EXPECT_EQ(sent["folioId"], "folio-101");
    // Compares the whole text, so an extra field, a second line or a changed number in the items
    // fails too.
    EXPECT_EQ(json::compact(sent["items"]), R"([{"productId":"tea","quantity":1,"unitPrice":12.5}])");

    ASSERT_EQ(sale->payments.size(), 1U);
    EXPECT_EQ(sale->payments[0].method, PaymentMethod::other);
    EXPECT_EQ(sale->payments[0].reference, "FOL-101");
    // The notes hold a fixed marker, a bar and then JSON; the next check reads the guest's name
    // back out of that JSON.
    EXPECT_TRUE(sale->notes.value_or("").starts_with("HOTEL_POST_TO_ROOM|{\"roomNumber\":\"101\""));
    EXPECT_EQ(post_to_room_notes::metadata(sale->notes).value()["guestName"], "Abena Owusu");
    ASSERT_TRUE(stored(sale->id)->syncedAt);
    // An online charge is stored as already synced, stamped with the moment of the sale itself.
    EXPECT_TRUE(stored(sale->id)->syncedAt->isAtSameMomentAs(sale->createdAt));
    // The escaped bytes are a UTF-8 bullet. The receipt's last six characters are matched by shape
    // because the test does not fix them.
    EXPECT_TRUE(std::regex_match(h.controller().statusMessage(),
                                 std::regex("Posted to room 101 \xE2\x80\xA2 Receipt RCP-20240301-[A-Z0-9]{6}")));
    EXPECT_EQ(h.till().sell().sellFlowCue().methodKey, "postToRoom");
    EXPECT_EQ(h.till().auditEventsOf("hotel.post_to_room.confirmed").size(), 1U);
    EXPECT_TRUE(h.till().sell().cart().isEmpty());

    // A second charge to the same folio carries the same reference and is a sale of its own.
    ringUp();
    const std::optional<Sale> again = charge(room101());
    ASSERT_TRUE(again) << h.controller().statusMessage();
    EXPECT_NE(again->id, sale->id);
    EXPECT_EQ(again->payments[0].reference, "FOL-101");
}

TEST_F(PostToRoomTest, AStayThatChangedLeavesTheBasket) {
    HotelPostToRoomTarget chosen = room101();
    // Same folio and room, but another stay. The register is not refreshed, so the charge itself
    // has to ask the cloud again to notice the change.
    h.cloud().hotel().targets = JsonMap::array({test::FakeCloud::hotelTarget("folio-101", "101", "stay-202")});
    EXPECT_FALSE(charge(chosen));
    EXPECT_EQ(h.controller().statusMessage(),
              "The selected room is not present in the last verified active-stay authority.");
    // The refusal comes before anything is posted, and it keeps the basket and releases the busy
    // state so that the cashier can choose again.
    EXPECT_EQ(h.till().sell().cart().lines().size(), 1U);
    EXPECT_FALSE(h.controller().isBusy());
    EXPECT_TRUE(h.cloud().requestsTo(kPostRoute).empty());
}

// The basket is in cedis: a folio kept in another currency is neither offered nor charged.
TEST_F(PostToRoomTest, OnlyAFolioKeptInCedisIsOfferedAndCharged) {
    JsonMap lower = test::FakeCloud::hotelTarget("folio-102", "102", "stay-102");
    // Lower case on purpose: the currency comparison must accept "ghs" as cedis.
    lower["currencyCode"] = "ghs";
    JsonMap dollars = test::FakeCloud::hotelTarget("folio-103", "103", "stay-103");
    dollars["currencyCode"] = "USD";
    h.cloud().hotel().targets = JsonMap::array({lower, dollars});
    h.refresh();
    const auto offered = post().hotelPostToRoomTargets();
    ASSERT_EQ(offered.size(), 1U);
    EXPECT_EQ(offered[0].folioId, "folio-102");

    // The list never offers folio-103, so its target is built by hand to test the check made when
    // charging, apart from the filter on the list. Only the ids are changed: any currency the copy
    // carries is still that of folio-102, so the refusal must rest on what is known of folio-103.
    HotelPostToRoomTarget foreign = offered[0];
    foreign.folioId = "folio-103";
    foreign.stayId = "stay-103";
    foreign.roomId = "room-103";
    EXPECT_FALSE(charge(foreign));
    EXPECT_EQ(h.controller().statusMessage(),
              "This room's folio uses another currency. Post the charge at the front desk.");
    EXPECT_EQ(h.till().sell().cart().lines().size(), 1U);
    EXPECT_TRUE(h.cloud().requestsTo(kPostRoute).empty());

    ASSERT_TRUE(charge(offered[0])) << h.controller().statusMessage();
    // The currency goes out as the folio spells it, not in upper case.
    EXPECT_EQ(h.cloud().requestsTo(kPostRoute).at(0).json()["currencyCode"], "ghs");

    // Only folios in another currency: the action is not offered at all, rather than opening an empty lookup.
    h.cloud().hotel().targets = JsonMap::array({dollars});
    h.refresh();
    // The charge above emptied the basket. With an item in it again, the refusals below cannot be
    // put down to an empty basket.
    ringUp();
    // The cloud did confirm a target, so the action must depend on the filtered list and not on
    // this flag alone.
    EXPECT_TRUE(h.controller().hotel().desktopContext().hasServerConfirmedTarget());
    EXPECT_TRUE(post().hotelPostToRoomTargets().empty());
    EXPECT_FALSE(post().showPostToRoomAction());
    EXPECT_FALSE(post().canPostToRoom());
}

TEST_F(PostToRoomTest, AFailedConfirmationIsRetriedAsTheSameSaleUntilTheBasketChanges) {
    // Status 200, but for another sale: success is decided by comparing the ids in the answer, not
    // by the status.
    h.cloud().scriptNext(kPostRoute, FakeAnswer::json(200, json::parse(R"({"sale":{"id":"other"},"posting":{"sourceSaleId":"x"}})")));
    EXPECT_FALSE(charge(room101()));
    EXPECT_EQ(h.controller().statusMessage(), "Server returned a mismatched POS sale identity.");
    EXPECT_EQ(h.till().sell().cart().lines().size(), 1U);

    // Moves the clock so that a sale time taken anew would differ; equal soldAt values below prove
    // that the first attempt's time was kept.
    h.till().clock().advanceSeconds(30);
    const std::optional<Sale> sale = charge(room101());
    ASSERT_TRUE(sale) << h.controller().statusMessage();
    const std::vector<test::FakeRequest> posts = h.cloud().requestsTo(kPostRoute);
    ASSERT_EQ(posts.size(), 2U);
    for (const char* key : {"saleId", "paymentId", "soldAt", "idempotencyKey"}) {
        EXPECT_EQ(posts[0].json()[key], posts[1].json()[key]) << key;
    }
    // The stored sale keeps the payment id that the failed first attempt had already sent.
    EXPECT_EQ(sale->payments[0].id, posts[0].json()["paymentId"]);

    // A changed basket is a new sale.
    ringUp();
    h.cloud().scriptNext(kPostRoute, FakeAnswer::text(500, ""));
    EXPECT_FALSE(charge(room101()));
    // A second scan takes the basket from one tea to two after the failed attempt, which must end
    // the reuse of its sale id.
    h.till().sell().handleBarcode("100");
    // The result is not checked, as only the request it sends matters here.
    charge(room101());
    const std::vector<test::FakeRequest> later = h.cloud().requestsTo(kPostRoute);
    // Two posts from the first half, the failed one and the one after the change: indexes 2 and 3
    // are the pair to compare.
    ASSERT_EQ(later.size(), 4U);
    EXPECT_NE(later[2].json()["saleId"], later[3].json()["saleId"]);
}

TEST_F(PostToRoomTest, OfflineTheSaleAndItsQueuedChargeCommitTogetherAndReplayOnce) {
    h.goOffline();
    const std::optional<Sale> sale = charge(room101());
    ASSERT_TRUE(sale) << h.controller().statusMessage();
    EXPECT_EQ(h.controller().statusMessage(), "Posted to room 101 offline \xC2\xB7 queued for Hotel sync.");
    EXPECT_EQ(queuedRows(), 1U);
    // The sale is stored at once but stays unsynced until its queued charge has been replayed.
    EXPECT_FALSE(stored(sale->id)->syncedAt);
    EXPECT_EQ(h.hotel().desktopContext().pendingMutationCount, 1);
    const AuditEvent audit = h.till().auditEventsOf("hotel.post_to_room.queued_offline").at(0);
    EXPECT_NE(audit.detailJson.value_or("").find("\"queuedOffline\":true"), std::string::npos);
    EXPECT_TRUE(h.cloud().requestsTo(kPostRoute).empty());

    h.goOnline();
    // Refreshing after the reconnect replays the queue: one post goes out, the row is removed and
    // the sale is marked synced.
    h.refresh();
    ASSERT_EQ(h.cloud().requestsTo(kPostRoute).size(), 1U);
    EXPECT_EQ(queuedRows(), 0U);
    EXPECT_TRUE(stored(sale->id)->syncedAt);
    // The fake cloud counts by idempotency key. The replay uses the same key form as an online
    // charge, and a count of 1 shows it was applied once.
    EXPECT_EQ(h.cloud().hotel().applied.at("pos-post-to-room:" + h.controller().currentDeviceId() + ":" + sale->id), 1);
}

TEST_F(PostToRoomTest, ALinkedShopsReplayedChargeMarksTheSaleItStoredUnderItsLocalIds) {
    // Linked online, the hotel boundary carries the cloud ids while sales keep the register's own.
    const SyncContext& scope = h.till().internals().syncContext;
    OfflineFirstIdentityService& identity = *h.till().internals().identityService;
    // Records the register's present ids as the local side of the identity; the link saved next
    // supplies the cloud side, and the boundary then reports cloud ids.
    identity.ensureFirstDeviceOfflineIdentity({.localTenantId = scope.tenantId,
                                               .localStoreId = scope.storeId,
                                               .localBranchId = scope.branchId,
                                               .localDeviceId = scope.deviceId,
                                               .storeName = "Adjoa Guest House"});
    identity.saveCloudLink("cloud-branch-1", "cloud-till-1", "cloud-store-1", "cloud-tenant-1");
    ASSERT_EQ(h.boundary().tenantId, "cloud-tenant-1");
    // The hotel policy is issued again for the boundary's new ids, since the setup's refresh ran
    // before the link.
    h.cloud().hotel().desktopHotel = test::FakeCloud::hotelPolicyFor(h.boundary().toMap());
    h.refresh();
    h.goOffline();
    const std::optional<Sale> sale = charge(room101());
    ASSERT_TRUE(sale) << h.controller().statusMessage();
    EXPECT_NE(sale->tenantId, h.boundary().tenantId);
    // A second change queued behind the charge; it would be left over if the replay stopped after
    // the charge.
    h.request(JsonMap{{"firstName", "Akosua"}}, "/domain/hotel/guests/create", "tenant.hotel.guests.manage");
    EXPECT_EQ(queuedRows(), 2U);

    h.goOnline();
    h.refresh();
    // The sale is found here under its local tenant, so the mark is present only if the replay did
    // not search under the boundary's cloud tenant.
    EXPECT_TRUE(stored(sale->id)->syncedAt);
    // The charge's follow-up did not stop the run: the guest behind it went too.
    EXPECT_EQ(queuedRows(), 0U);
    EXPECT_EQ(h.cloud().hotel().writes.size(), 2U);
}

TEST_F(PostToRoomTest, TheGatesExplainWhyTheActionWaits) {
    h.till().sell().clearCart();
    EXPECT_EQ(post().postToRoomDisabledReason(), "Add an item before posting to a room.");
    // Charging directly is refused as well, so the empty-basket rule does not rest on a disabled
    // button.
    EXPECT_FALSE(test::SellFixture::settle(post().completePostToRoomSale(room101())));

    h.cloud().hotel().targets = JsonMap::array();
    h.refresh();
    EXPECT_FALSE(post().showPostToRoomAction());
    // The basket is still empty, yet no reason is given: an action that is not shown has nothing
    // to explain.
    EXPECT_FALSE(post().postToRoomDisabledReason());
}

}  // namespace
}  // namespace pos
