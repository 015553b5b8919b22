/*
 * Drives the hotel workspace from a signed-in till to a fake cloud and checks which gate stops a
 * request, and with what code and message. A request that passes the gates is answered by the
 * cloud; when the cloud is out of reach, a read falls back to a stored snapshot and a write is
 * queued. Refreshing the desktop context updates the status line and sends what was queued. The
 * tests share one fixture type, so the policy, targets and queue start afresh in each.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "providers/controller_context.h"
#include "test_support/run_task.h"
#include "hotel_fixture.h"

namespace pos {
namespace {

using test::FakeCloud;

const std::string kRoomsList = "/domain/hotel/rooms/list";
const std::string kRoomsRead = "tenant.hotel.rooms.read";
const JsonMap kFirstRoomsPage = JsonMap{{"page", 1}, {"pageSize", 100}, {"includeArchived", false}};

// Flattens a refusal into "code|message" so that one comparison checks both. A StateError gets the
// prefix "state", which tells the workspace gate from the coded hotel refusals; other exception
// types pass through and fail the test.
std::string refusalOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const HotelDesktopException& failure) {
        return failure.code().value_or("") + "|" + failure.message();
    } catch (const StateError& failure) {
        return "state|" + failure.message();
    }
    return "(accepted)";
}

TEST(HotelGatewayTest, RefusesByLocalAndServerRightsBeforeAsking) {
    test::HotelFixture h;
    // A plain cashier stops at the workspace gate itself. Nothing reaches the cloud, yet the
    // refusal leaves one audit event.
    h.till().signInAs(UserRole::cashier);
    EXPECT_EQ(refusalOf([&] { h.request(kFirstRoomsPage, kRoomsList, kRoomsRead); }),
              "state|Hotel workspace requires Hotel workspace permission");
    EXPECT_TRUE(h.cloud().requests().empty());
    EXPECT_EQ(h.till().auditEventsOf("access.denied").size(), 1U);

    // With the workspace permission added, the same cashier gets one gate further and stops at the
    // local right for the route. The message uses a readable label for the rooms permission, but
    // the raw permission name for tenant.sales.write.
    h.till().signInAs(UserRole::cashier, std::set<StaffPermission>{StaffPermission::hotelWorkspace});
    EXPECT_EQ(refusalOf([&] { h.request(kFirstRoomsPage, kRoomsList, kRoomsRead); }),
              "HOTEL_DESKTOP_LOCAL_PERMISSION_DENIED|Your local operator account does not have View Hotel rooms.");
    EXPECT_EQ(refusalOf([&] { h.request(JsonMap::object(), "/domain/hotel/folios/pos/post", "tenant.sales.write"); }),
              "HOTEL_DESKTOP_LOCAL_PERMISSION_DENIED|Your local operator account does not have tenant.sales.write.");
    EXPECT_TRUE(h.cloud().requests().empty());

    // A manager passes the local gates, so the narrowed server policy is what refuses: it grants
    // tenant.hotel.read but not tenant.hotel.rooms.read.
    h.till().signInAs(UserRole::manager);
    h.cloud().hotel().desktopHotel["permissions"]["allowedPermissions"] = JsonMap::array({"tenant.hotel.read"});
    EXPECT_EQ(refusalOf([&] { h.request(kFirstRoomsPage, kRoomsList, kRoomsRead); }),
              "HOTEL_DESKTOP_PERMISSION_DENIED|Your last verified server authority does not permit "
              "tenant.hotel.rooms.read.");
    // Having the key is enough to be refused, even with a null value. The request asks for
    // tenant.hotel.read, which the policy above grants, so the rights check does not hide the
    // boundary check.
    JsonMap override = kFirstRoomsPage;
    override["targetBoundary"] = nullptr;
    EXPECT_EQ(refusalOf([&] { h.request(override, "/domain/hotel/overview/list", "tenant.hotel.read", false); }),
              "HOTEL_DESKTOP_BOUNDARY_OVERRIDE_REJECTED|Hotel request body cannot override the active terminal "
              "boundary.");
}

TEST(HotelGatewayTest, OnlineAnswersBecomeSnapshotsThatAnswerOnceTheCloudStops) {
    test::HotelFixture h;
    h.till().signInAs(UserRole::manager);
    h.cloud().hotel().listAnswers[kRoomsList] = JsonMap{{"rows", JsonMap::array({"room 101"})}};
    // No refresh comes first: the request itself leaves a verified online context behind, along
    // with the snapshot used below.
    const JsonMap online = h.request(kFirstRoomsPage, kRoomsList, kRoomsRead);
    EXPECT_EQ(online["rows"][0], "room 101");
    const test::FakeRequest sent = h.cloud().requestsTo(QStringLiteral("/api/domain/hotel/rooms/list")).back();
    EXPECT_EQ(sent.json()["targetBoundary"], h.boundary().toMap());
    EXPECT_TRUE(h.hotel().desktopContext().isOnline);
    EXPECT_TRUE(h.hotel().desktopContext().offlineReady);

    // The device token stays in place, so the request fails on the closed port and not for want of
    // a token. From here on h.cloud() must not be called, since it dereferences the pointer that
    // was just reset.
    h.stopCloud();
    // Page 2 was never fetched, yet the rows stored for page 1 answer it, so a cached answer need
    // not match the page asked for. The _offline and _cached flags let a caller tell.
    JsonMap page2 = kFirstRoomsPage;
    page2["page"] = 2;
    const JsonMap cached = h.request(page2, kRoomsList, kRoomsRead);
    EXPECT_EQ(cached["rows"][0], "room 101");
    EXPECT_EQ(cached["_offline"], true);
    EXPECT_EQ(cached["_cached"], true);
    for (const char* name : {"Ama", "Kojo", "Esi"}) {
        const JsonMap queued =
            h.request(JsonMap{{"firstName", name}}, "/domain/hotel/guests/create", "tenant.hotel.guests.manage");
        EXPECT_EQ(queued["status"], "QUEUED");
    }
    EXPECT_EQ(h.hotel().desktopContext().pendingMutationCount, 3);
    // An unreachable cloud does not make the refresh throw here: it returns the cached context as
    // offline, with the three queued guests in the status line. The escaped bytes are the UTF-8
    // middle dot.
    const HotelDesktopContext offline = h.refresh(true);
    EXPECT_FALSE(offline.isOnline);
    EXPECT_EQ(h.controller().statusMessage(), "Hotel offline ready \xC2\xB7 3 pending sync.");
}

TEST(HotelGatewayTest, WithoutACachedContextALostConnectionReachesTheCaller) {
    test::HotelFixture h;
    h.till().signInAs(UserRole::manager);
    h.goOffline();
    // The unknown context grants nothing, so the rights check is the first to refuse.
    EXPECT_EQ(refusalOf([&] { h.request(kFirstRoomsPage, kRoomsList, kRoomsRead); }),
              "HOTEL_DESKTOP_PERMISSION_DENIED|Your last verified server authority does not permit "
              "tenant.hotel.rooms.read.");
    // The refresh reports the lost connection through the returned context and the status line,
    // without throwing.
    const HotelDesktopContext context = h.refresh(true);
    EXPECT_FALSE(context.offlineReady);
    EXPECT_EQ(h.controller().statusMessage(), std::string(kHotelOfflineMessage));
}

TEST(HotelGatewayTest, AContextOfAnotherPropertyIsRefusedAndPublished) {
    test::HotelFixture h;
    h.till().signInAs(UserRole::manager);
    // One differing field is enough for a mismatch: tenant, store and branch stay those of this
    // register. The refresh both throws and publishes the message.
    JsonMap other = h.boundary().toMap();
    other["deviceId"] = "another-till";
    h.cloud().hotel().desktopHotel["boundary"] = other;
    EXPECT_EQ(refusalOf([&] { h.refresh(true); }),
              "HOTEL_DESKTOP_SCOPE_MISMATCH|Hotel access belongs to a different active tenant, branch, or device.");
    EXPECT_EQ(h.controller().statusMessage(), "Hotel access belongs to a different active tenant, branch, or device.");
}

TEST(HotelGatewayTest, QueuedWritesReplayInOrderOnceTheCloudAnswersAgain) {
    test::HotelFixture h;
    h.till().signInAs(UserRole::manager);
    // The rights must be verified while online, or the offline writes below would be refused
    // before they could queue.
    h.refresh();
    h.goOffline();
    h.request(JsonMap{{"firstName", "Ama"}}, "/domain/hotel/guests/create", "tenant.hotel.guests.manage");
    h.request(JsonMap{{"folioId", "folio-101"}, {"amountMinor", 500}}, "/domain/hotel/folios/items/add",
              "tenant.hotel.folios.manage");
    EXPECT_TRUE(h.cloud().hotel().writes.empty());

    h.goOnline();
    // The replay is finished before the refresh returns, so the context already counts zero
    // pending writes. The two different routes make the sending order visible.
    const HotelDesktopContext context = h.refresh();
    EXPECT_EQ(context.pendingMutationCount, 0);
    ASSERT_EQ(h.cloud().hotel().writes.size(), 2U);
    EXPECT_EQ(h.cloud().hotel().writes[0].first, "/domain/hotel/guests/create");
    EXPECT_EQ(h.cloud().hotel().writes[1].first, "/domain/hotel/folios/items/add");
    // Counts are kept per idempotency key, so a write applied twice would show as 2 under its key.
    for (const auto& [key, count] : h.cloud().hotel().applied) EXPECT_EQ(count, 1) << key;

    // The periodic tick finds nothing left to send.
    const std::size_t sent = h.cloud().requests().size();
    test::runTask(h.hotel().replayQueueBestEffort());
    EXPECT_EQ(h.cloud().requests().size(), sent);
}

}  // namespace
}  // namespace pos
