/*
 * Exercises the offline hotel queue from storing a write to replaying it. The fixture tests call
 * the service directly on a temporary store: a request becomes a numbered row with an idempotency
 * key and an optimistic answer, and flush sends due rows in sequence through an HTTP port to a
 * fake cloud. A row that fails holds back those behind it, so order is kept at the cost of
 * waiting. Time comes from the store's clock, which tests advance to make a retry due. The last
 * test takes the same path through a whole shop, from an offline room charge to its sale marked as
 * synced.
 */
#include <gtest/gtest.h>

#include <regex>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "data_remote/cloud_http_client.h"
#include "data_remote/hotel/http_hotel_desktop_port.h"
#include "data_local/repository/pos_repository.h"
#include "providers/controller_context.h"
#include "providers/hotel/hotel_workspace.h"
#include "providers/hotel/post_to_room.h"
#include "providers/hotel/offline/hotel_offline_workspace_service.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "test_support/run_task.h"
#include "test_support/temp_store.h"
#include "tests/real_shop.h"
#include "tests/sell_fixture.h"

namespace pos {
namespace {

using test::FakeAnswer;
using test::FakeCloud;

const std::string kGuestCreate = "/domain/hotel/guests/create";
const QString kGuestCreateRoute = QStringLiteral("/api/domain/hotel/guests/create");

HotelDesktopBoundary queueBoundary() {
    return HotelDesktopBoundary{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = "d1"};
}

// Gives nullopt both when the action succeeds and when the hotel exception carries no code; other
// exception types pass through.
std::optional<std::string> failureCode(const std::function<void()>& action) {
    try {
        action();
    } catch (const HotelDesktopException& failure) {
        return failure.code();
    }
    return std::nullopt;
}

class HotelQueueTest : public ::testing::Test {
protected:
    // Declaration order matters in this fixture: the Qt application comes before the objects that
    // use its event loop, the store before the service that refers to it, and the cloud before the
    // client that takes its address.
    QCoreApplication& app = test::qtApplication();
    test::TempStore store;
    HotelOfflineWorkspaceService service{store.repository(), store.clock()};
    FakeCloud cloud;
    CloudHttpClient client{"Hotel desktop service",
                           CloudClientSettings{.baseUrl = cloud.baseUrl(),
                                               .timeout = std::chrono::seconds(60),
                                               .accessToken = [] { return std::string("token"); }}};
    std::shared_ptr<HotelDesktopPort> port = std::make_shared<HttpHotelDesktopPort>(client, store.clock());

    JsonMap queueGuest(const std::string& name) {
        return service.requestOffline(JsonMap{{"firstName", name}}, queueBoundary(), kGuestCreate,
                                      "tenant.hotel.guests.manage");
    }
    // Lists rows still waiting, in sequence; synced rows drop out, so index 0 can mean a different
    // row after a flush. The arguments run branch, store, tenant, the reverse of the boundary's
    // field order.
    std::vector<HotelOfflineMutation> rows() {
        std::vector<HotelOfflineMutation> all = store.repository().listHotelOfflineMutations("b1", "s1", "t1");
        return all;
    }
    // Reads the table through its own connection, because the repository listing leaves out synced
    // rows. An unknown id gives an empty string.
    std::string stateOf(const std::string& id) {
        SQLite::Database db(store.databasePath().string());
        SQLite::Statement query(db, "SELECT state FROM hotel_offline_mutations WHERE id = ?");
        query.bind(1, id);
        return query.executeStep() ? query.getColumn(0).getString() : "";
    }
};

TEST_F(HotelQueueTest, QueuedWritesGetTheirSequenceKeysIdsAndOptimisticAnswers) {
    const JsonMap first = queueGuest("Ama");
    const JsonMap second = queueGuest("Kojo");
    const std::vector<HotelOfflineMutation> queued = rows();
    ASSERT_EQ(queued.size(), 2U);
    // Replay order rests on this number, so consecutive writes must get consecutive values.
    EXPECT_EQ(queued[1].sequenceNumber, queued[0].sequenceNumber + 1);
    EXPECT_NE(queued[0].idempotencyKey, queued[1].idempotencyKey);
    const std::regex key("hotel-offline-[0-9a-f]{32}");
    const std::regex id("hotel_mut_[0-9a-f]{32}");
    const std::regex guest("guest_[0-9a-f]{24}");
    for (std::size_t i = 0; i < 2; ++i) {
        const JsonMap& answer = i == 0 ? first : second;
        EXPECT_TRUE(std::regex_match(queued[i].idempotencyKey.value_or(""), key));
        EXPECT_TRUE(std::regex_match(queued[i].id, id));
        EXPECT_TRUE(std::regex_match(answer["id"].get<std::string>(), guest));
        EXPECT_EQ(answer["status"], "QUEUED");
        EXPECT_EQ(answer["offlineQueued"], true);
        EXPECT_EQ(answer["mutationId"], queued[i].id);
    }
    // The body was queued without a boundary; the service adds it, so the stored request can be
    // replayed without asking the register for its scope again.
    EXPECT_EQ(json::parse(queued[0].requestJson)["targetBoundary"], queueBoundary().toMap());
    EXPECT_EQ(service.pendingCount(queueBoundary()), 2);
}

TEST_F(HotelQueueTest, AGivenKeyIsTrimmedAndQueuedOnceAndAGivenBoundaryKept) {
    // The boundary is deliberately not a real one: a value already in the body must survive
    // untouched, while the key loses its surrounding spaces.
    const JsonMap own = JsonMap{{"targetBoundary", "kept"}, {"idempotencyKey", "  key-1 "}};
    const JsonMap answer = service.requestOffline(own, queueBoundary(), kGuestCreate, "tenant.hotel.guests.manage");
    EXPECT_EQ(answer["idempotencyKey"], "key-1");
    const JsonMap stored = json::parse(rows().at(0).requestJson);
    EXPECT_EQ(stored["targetBoundary"], "kept");
    // Comparing the compact text also pins the field order: the trimmed key replaces the old value
    // in place, and nothing else is added to the body.
    EXPECT_EQ(json::compact(stored), R"({"targetBoundary":"kept","idempotencyKey":"key-1"})");
    // The same key a second time throws and leaves one row, so a caller cannot queue one write
    // twice under its own key.
    EXPECT_ANY_THROW(service.requestOffline(own, queueBoundary(), kGuestCreate, "tenant.hotel.guests.manage"));
    EXPECT_EQ(rows().size(), 1U);
}

TEST_F(HotelQueueTest, ReadsComeFromSnapshotsAndOnlyApprovedWritesQueue) {
    EXPECT_EQ(failureCode([&] {
                  service.requestOffline(JsonMap::object(), queueBoundary(), "/domain/hotel/rooms/list", "x");
              }),
              hotel_code::kOfflineSnapshotMissing);
    // A write that is not approved for queueing is treated here like a read without a snapshot,
    // hence the same code as above. The prepare call below, which handles writes alone, reports it
    // as unsupported.
    EXPECT_EQ(failureCode([&] {
                  service.requestOffline(JsonMap::object(), queueBoundary(), "/domain/hotel/rooms/update", "x");
              }),
              hotel_code::kOfflineSnapshotMissing);
    EXPECT_EQ(failureCode([&] {
                  service.prepareOfflineMutationForAtomicCommit(JsonMap::object(), queueBoundary(),
                                                                "/domain/hotel/rooms/update", "x");
              }),
              hotel_code::kOfflineWriteUnsupported);
    // Once a snapshot exists for the route, the read that failed above succeeds, and the two flags
    // are appended after the stored fields.
    service.cacheResponse(JsonMap::object(), queueBoundary(), "/domain/hotel/rooms/list", JsonMap{{"rows", 1}});
    EXPECT_EQ(json::compact(service.requestOffline(JsonMap::object(), queueBoundary(), "/domain/hotel/rooms/list", "x")),
              R"({"rows":1,"_offline":true,"_cached":true})");
}

TEST_F(HotelQueueTest, MinorUnitsAndTheQueuedRoomChargeAnswer) {
    struct Case {
        JsonMap value;
        std::int64_t minor;
    };
    // An integer is taken as minor units already, while a fraction is taken as major units,
    // multiplied by 100 and rounded: 12 stays 12, but 12.345 becomes 1235 and -2.5 becomes -250.
    // Text is not parsed, so "12" gives 0, as null does.
    for (const Case& c : std::vector<Case>{{12, 12}, {12.345, 1235}, {"12", 0}, {-2.5, -250}, {nullptr, 0}}) {
        EXPECT_EQ(HotelOfflineWorkspaceService::minor(c.value), c.minor) << c.value.dump();
    }
    const JsonMap body = JsonMap{{"saleId", "sale_9"}, {"folioId", "folio-0123456789abcdefgh"}, {"totalAmount", 12.5},
                                 {"currencyCode", "USD"}};
    const HotelOfflinePreparedMutation prepared = service.prepareOfflineMutationForAtomicCommit(
        body, queueBoundary(), "/domain/hotel/folios/pos/post", "tenant.sales.write");
    // The placeholder folio number is "OFF-" plus the last eight characters of the folio id. The
    // 12.5 total becomes 1250 minor units, and the balance repeats that amount rather than
    // including earlier charges.
    const JsonMap& posting = prepared.optimisticResponse["posting"];
    EXPECT_EQ(prepared.optimisticResponse["sale"]["id"], "sale_9");
    EXPECT_EQ(posting["folioNumber"], "OFF-abcdefgh");
    EXPECT_EQ(posting["roomNumber"], "OFFLINE");
    EXPECT_EQ(posting["reservationCode"], "OFFLINE");
    EXPECT_EQ(posting["amountMinor"], 1250);
    EXPECT_EQ(posting["balanceMinor"], 1250);
    EXPECT_EQ(posting["currencyCode"], "USD");
    EXPECT_FALSE(posting.contains("guestName"));
    // Preparing stores nothing: the caller has to commit the returned mutation together with its
    // own sale.
    EXPECT_TRUE(rows().empty());
}

TEST_F(HotelQueueTest, ReplaysInOrderOncePerKeyAndWaitsAfterAFailure) {
    queueGuest("Ama");
    queueGuest("Kojo");
    queueGuest("Esi");
    const std::vector<HotelOfflineMutation> queued = rows();
    // Scripts the answers for Ama and Kojo. None is needed for Esi, as the run stops at the 422.
    cloud.scriptNext(kGuestCreateRoute, FakeAnswer::json(200, JsonMap{{"id", "g1"}}));
    cloud.scriptNext(kGuestCreateRoute, FakeAnswer::json(422, JsonMap{{"message", "Guest name is taken."}}));
    EXPECT_EQ(test::runTask(service.flush(queueBoundary(), port)), 1);
    EXPECT_EQ(stateOf(queued[0].id), "synced");
    EXPECT_EQ(stateOf(queued[1].id), "failed");
    EXPECT_EQ(stateOf(queued[2].id), "pending");
    // Ama's row is synced and no longer listed, so the first row is now Kojo's.
    const HotelOfflineMutation failed = rows().at(0);
    EXPECT_EQ(failed.lastError, "HOTEL_REPLAY_FAILED: Guest name is taken.");
    EXPECT_EQ(failed.nextAttemptAt, store.clock().nowUtc().addSeconds(60));

    // Not due yet: nothing is sent.
    const std::size_t sent = cloud.requests().size();
    // Esi's row has not been tried and has no wait of its own, yet it is not sent either: it stays
    // behind Kojo's row until that one is due.
    EXPECT_EQ(test::runTask(service.flush(queueBoundary(), port)), 0);
    EXPECT_EQ(cloud.requests().size(), sent);

    // Exactly 60 seconds reaches the next attempt time, so a row is due at that instant and not
    // just after it.
    store.clock().advanceSeconds(60);
    EXPECT_EQ(test::runTask(service.flush(queueBoundary(), port)), 2);
    EXPECT_EQ(service.pendingCount(queueBoundary()), 0);
    std::vector<std::string> order;
    for (const auto& [path, body] : cloud.hotel().writes) order.push_back(body["firstName"]);
    // Ama is absent because a scripted answer bypasses the fake hotel's own record of writes; the
    // two sent now are handled by the hotel itself.
    EXPECT_EQ(order, (std::vector<std::string>{"Kojo", "Esi"}));
}

TEST_F(HotelQueueTest, AnAnswerDroppedAfterApplyingIsRetriedWithTheSameKeyAndAppliedOnce) {
    queueGuest("Ama");
    const std::string key = *rows().at(0).idempotencyKey;
    // The cloud applies the write and then drops the connection, which the till cannot tell from a
    // write that never arrived. It must therefore keep the row and try again.
    cloud.faultNext(kGuestCreateRoute, {test::Fault::drop});
    EXPECT_EQ(test::runTask(service.flush(queueBoundary(), port)), 0);
    EXPECT_EQ(rows().at(0).lastError.value_or("").rfind("HOTEL_DESKTOP_OFFLINE: ", 0), 0U);
    store.clock().advanceSeconds(60);
    EXPECT_EQ(test::runTask(service.flush(queueBoundary(), port)), 1);
    // Two requests but one application: the retry carries the key stored with the row, by which
    // the hotel recognises the repeat. A new key per attempt would create the guest twice.
    EXPECT_EQ(cloud.requestsTo(kGuestCreateRoute).size(), 2U);
    EXPECT_EQ(cloud.hotel().applied.at(key), 1);
}

TEST_F(HotelQueueTest, RunsStartedTogetherSendEachRowOnce) {
    queueGuest("Ama");
    queueGuest("Kojo");
    // The lambda is a named local because a coroutine lambda reads its captures through the
    // closure object, which must outlive the run.
    auto all = [&]() -> QCoro::Task<std::vector<std::int64_t>> {
        // QCoro tasks start when called, so all three runs are under way before the first is
        // awaited.
        auto refresh = service.flush(queueBoundary(), port);
        auto tick = service.flush(queueBoundary(), port);
        auto retry = service.flush(queueBoundary(), port);
        std::vector<std::int64_t> counts;
        counts.push_back(co_await refresh);
        counts.push_back(co_await tick);
        counts.push_back(co_await retry);
        co_return counts;
    };
    // Each caller gets 2, the count of the shared run, though the cloud saw two requests and not
    // six. The counts must therefore not be added up across callers.
    EXPECT_EQ(test::runTask(all()), (std::vector<std::int64_t>{2, 2, 2}));
    EXPECT_EQ(cloud.requestsTo(kGuestCreateRoute).size(), 2U);
}

TEST_F(HotelQueueTest, AnUnreadableRowHoldsBackTheRest) {
    queueGuest("Ama");
    queueGuest("Kojo");
    {
        // SQLiteCpp opens read-only by default, so the write flag is needed. The block closes this
        // connection before the flush uses the database.
        SQLite::Database db(store.databasePath().string(), SQLite::OPEN_READWRITE);
        // The text is valid JSON but an array, so it parses and then fails the check for an
        // object. Sequence numbers start at 1 in a fresh store, which makes this Ama's row.
        db.exec("UPDATE hotel_offline_mutations SET request_json = '[1]' WHERE sequence_number = 1");
    }
    EXPECT_EQ(test::runTask(service.flush(queueBoundary(), port)), 0);
    const std::vector<HotelOfflineMutation> queued = rows();
    EXPECT_EQ(queued[0].lastError, "Stored Hotel replay payload is malformed.");
    // No time is set for another attempt, unlike after a refused send, because waiting cannot mend
    // a malformed payload. Kojo's row stays pending behind it and nothing goes out.
    EXPECT_FALSE(queued[0].nextAttemptAt);
    EXPECT_EQ(queued[1].state, HotelOfflineMutationState::pending);
    EXPECT_TRUE(cloud.requests().empty());
}

// A shop made by onboarding: the charge's replay key joins a device id from the id factory and a sale id of over 300
// characters, and the folio's id here is as long as the longest id the factory makes.
TEST(HotelQueueOfARealShop, AnOfflineRoomChargeReplaysOnceUnderItsWholeKeyAndMarksItsSaleSynced) {
    test::qtApplication();
    FakeCloud cloud;
    test::RealShop shop({{"TOLSA_POS_BACKEND", cloud.baseUrl().toString().toStdString()}});
    ControllerContext& context = shop.internals();
    HotelWorkspace& hotel = shop.controller().hotel();
    PostToRoom& post = shop.controller().postToRoom();
    // Makes an id of 660 characters, 6 for the prefix and 654 for the filler, to show that neither
    // the queue nor the replay shortens it.
    const std::string folioId = "folio_" + std::string(654, 'f');
    context.terminalProfile.deviceSyncToken = "device-token";
    cloud.hotel().desktopHotel = FakeCloud::hotelPolicyFor(hotel.activeHotelBoundary().toMap());
    cloud.hotel().targets = JsonMap::array({FakeCloud::hotelTarget(folioId, "101", "stay-101")});
    // The policy and the folio must be in place before this refresh, which verifies them; the room
    // target picked below comes from that verified context.
    test::runTask(hotel.refreshHotelDesktopContext(true));
    shop.addProduct("Room service tea", 12.5, 10, "6001234500017");
    shop.sell().handleBarcode("6001234500017");
    const HotelPostToRoomTarget room = post.hotelPostToRoomTargets().at(0);
    ASSERT_EQ(room.folioId, folioId);

    // Going offline after the target was picked makes the sale queue its charge instead of posting
    // it.
    context.terminalProfile.deviceSyncToken.reset();
    const std::optional<Sale> sale = test::SellFixture::settle(post.completePostToRoomSale(room));
    ASSERT_TRUE(sale) << shop.controller().statusMessage();
    // Guards the premise of the test: with a shorter sale id, the long replay key would not be put
    // to the proof.
    ASSERT_GT(sale->id.size(), 300U);
    const HotelDesktopBoundary boundary = hotel.activeHotelBoundary();
    // Reads the queue anew on each call, so the same check serves before and after the replay.
    const auto queued = [&] {
        return context.repository->listHotelOfflineMutations(boundary.branchId, boundary.storeId, boundary.tenantId);
    };
    ASSERT_EQ(queued().size(), 1U);
    EXPECT_EQ(json::parse(queued()[0].requestJson)["folioId"], folioId);

    context.terminalProfile.deviceSyncToken = "device-token";
    // Refreshing with the token back replays the queue; no separate sync call is made.
    test::runTask(hotel.refreshHotelDesktopContext(true));
    const std::vector<test::FakeRequest> sent = cloud.requestsTo(QStringLiteral("/api/domain/hotel/folios/pos/post"));
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].json()["saleId"], sale->id);
    EXPECT_EQ(sent[0].json()["folioId"], folioId);
    // The key joins a fixed prefix, the device id and the sale id with colons. A key cut short
    // anywhere on the way would be missing from the map, and at() would throw.
    EXPECT_EQ(cloud.hotel().applied.at("pos-post-to-room:" + shop.controller().currentDeviceId() + ":" + sale->id), 1);
    EXPECT_TRUE(queued().empty());
    const SyncContext& scope = context.syncContext;
    const std::optional<Sale> stored = context.repository->getSaleById(sale->id, std::nullopt, scope.tenantId);
    ASSERT_TRUE(stored);
    // The replay does more than clear the queue: it also stamps the stored sale, tying the hotel's
    // acceptance back to the local record.
    EXPECT_TRUE(stored->syncedAt);
}

}  // namespace
}  // namespace pos
