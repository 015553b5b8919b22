/*
 * Checks how HotelOfflineWorkspaceService keeps the cloud's answers and the register's context in
 * a local store, so that Hotel screens can be read with no connection. A request body becomes
 * sorted JSON, then a hash, then part of a snapshot key, so a stored answer is found again by
 * sending an equal body. Answers get in by a direct cacheResponse, by a download through the port,
 * or by a local bootstrap that uses no port, and cachedResponse reads them back. Contexts are kept
 * in the same table but go through persistContext and loadCachedContext, and they belong to one
 * device.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "data_remote/cloud_http_client.h"
#include "data_remote/hotel/http_hotel_desktop_port.h"
#include "providers/hotel/offline/hotel_offline_workspace_service.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "test_support/run_task.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

using test::FakeAnswer;
using test::FakeCloud;

HotelDesktopBoundary snapshotBoundary(std::string deviceId = "d1") {
    return HotelDesktopBoundary{.tenantId = "t1", .storeId = "s1", .branchId = "b1", .deviceId = std::move(deviceId)};
}

// Starts from the unknown context, so its failure reason has to be cleared by hand; otherwise the
// context would be online and still carry a reason for failing.
HotelDesktopContext onlineContext(const HotelDesktopBoundary& boundary, const std::vector<std::string>& codes) {
    HotelDesktopContext context = HotelDesktopContext::unknown(boundary);
    context.isOnline = true;
    context.moduleEnabled = true;
    context.failureReason.reset();
    context.permissions.allowedPermissions = {codes.begin(), codes.end()};
    return context;
}

// The body is hashed to find a snapshot, so these keys and values must equal what the download and
// the bootstrap store. Note that withArchived adds includeArchived with the value false; without
// it the key is absent, which gives another hash.
JsonMap firstPage(const HotelDesktopBoundary& boundary, bool withArchived, int page = 1) {
    JsonMap body = JsonMap{{"page", page}, {"pageSize", 100}};
    if (withArchived) body["includeArchived"] = false;
    body["targetBoundary"] = boundary.toMap();
    return body;
}

// Members are built in the order they are declared and destroyed in reverse: the service needs the
// store, the client needs the cloud's address, and the port needs the client. Moving one above
// what it uses would read an unbuilt object.
class HotelSnapshotsTest : public ::testing::Test {
protected:
    QCoreApplication& app = test::qtApplication();
    test::TempStore store;
    HotelOfflineWorkspaceService service{store.repository(), store.clock()};
    FakeCloud cloud;
    CloudHttpClient client{"Hotel desktop service",
                           CloudClientSettings{.baseUrl = cloud.baseUrl(),
                                               .timeout = std::chrono::seconds(60),
                                               .accessToken = [] { return std::string("token"); }}};
    HttpHotelDesktopPort port{client, store.clock()};
};

// Equal requests must give equal text whatever order their keys were written in. Keys are sorted
// at every depth, while arrays keep their order and nulls stay: "b" before "a" on the way in comes
// out as a, then b, with "c":null kept inside a.
TEST(HotelSnapshotRulesTest, CanonicalJsonHashesAndKeys) {
    const JsonMap body = json::parse(R"({"b": 1, "a": {"d": [2, {"z": 1, "y": 0}], "c": null}})");
    EXPECT_EQ(HotelOfflineWorkspaceService::canonicalJson(body), R"({"a":{"c":null,"d":[2,{"y":0,"z":1}]},"b":1})");
    // A floating-point 12.0 keeps its fraction in the text, so it does not read the same as the
    // integer 12.
    EXPECT_EQ(HotelOfflineWorkspaceService::canonicalJson(JsonMap{{"x", 12.0}}), R"({"x":12.0})");
    EXPECT_EQ(HotelOfflineWorkspaceService::requestHash(json::parse(R"({"a":1,"b":2})")),
              HotelOfflineWorkspaceService::requestHash(json::parse(R"({"b":2,"a":1})")));
    EXPECT_EQ(HotelOfflineWorkspaceService::requestHash(body).size(), 64U);
    // The key is made of tenant, store, branch, path and hash. The device d1 is left out, which
    // lets the registers of a branch share one snapshot.
    EXPECT_EQ(HotelOfflineWorkspaceService::snapshotKey(snapshotBoundary(), "/domain/hotel/rooms/list", "h"),
              "hotel:t1:s1:b1:/domain/hotel/rooms/list:h");
    // Contexts do depend on the device, unlike lists, because rights and state differ between
    // registers.
    EXPECT_NE(HotelOfflineWorkspaceService::contextHash(snapshotBoundary("d1")),
              HotelOfflineWorkspaceService::contextHash(snapshotBoundary("d2")));
}

// In the last check the body still names d1 and only the boundary argument names d2, so the hash
// stays the same and the device alone is tested.
TEST_F(HotelSnapshotsTest, ListReadsFallBackToTheDownloadedFirstPageOnly) {
    const HotelDesktopBoundary boundary = snapshotBoundary();
    service.cacheResponse(firstPage(boundary, true), boundary, "/domain/hotel/rooms/list", JsonMap{{"rows", "page1"}});
    service.cacheResponse(firstPage(boundary, true), boundary, "/domain/hotel/guests/list", JsonMap{{"rows", "g"}});

    // Page 2 was not stored, so its own hash finds nothing; the rooms list then falls back to the
    // downloaded body with page 1, and the caller gets the rows of page 1.
    EXPECT_EQ(service.cachedResponse(firstPage(boundary, true, 2), boundary, "/domain/hotel/rooms/list"),
              JsonMap({{"rows", "page1"}}));
    // A search gets no fallback: the unfiltered first page would otherwise pass for the rooms that
    // match "101".
    JsonMap search = firstPage(boundary, true);
    search["search"] = "101";
    EXPECT_FALSE(service.cachedResponse(search, boundary, "/domain/hotel/rooms/list"));
    // The guests list's fallback has no includeArchived, so only the download's exact body finds it.
    EXPECT_FALSE(service.cachedResponse(firstPage(boundary, false), boundary, "/domain/hotel/guests/list"));
    EXPECT_TRUE(service.cachedResponse(firstPage(boundary, true), boundary, "/domain/hotel/guests/list"));
    // Another device of the same branch shares the lists.
    EXPECT_TRUE(service.cachedResponse(firstPage(boundary, true), snapshotBoundary("d2"), "/domain/hotel/guests/list"));
}

TEST_F(HotelSnapshotsTest, StoredContextsLoadAsOfflineReadyOnlyWithTheModuleOn) {
    HotelDesktopContext context = onlineContext(snapshotBoundary(), {"tenant.hotel.read"});
    // The second argument is the readiness of the download. The returned context keeps that false,
    // while the same row loaded below reads as ready.
    const HotelDesktopContext stored = service.persistContext(context, false);
    EXPECT_FALSE(stored.offlineReady);
    EXPECT_FALSE(stored.failureReason);
    // Loading rewrites the state: a context saved online comes back offline, with the offline
    // message as its failure reason.
    const std::optional<HotelDesktopContext> loaded = service.loadCachedContext(snapshotBoundary());
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->offlineReady);
    EXPECT_FALSE(loaded->isOnline);
    EXPECT_EQ(loaded->failureReason, std::string(kHotelOfflineMessage));
    EXPECT_FALSE(service.loadCachedContext(snapshotBoundary("d2")));

    // With the module off nothing is loaded, even though readiness is passed as true and a usable
    // context was saved for this device just before.
    context.moduleEnabled = false;
    service.persistContext(context, true);
    EXPECT_FALSE(service.loadCachedContext(snapshotBoundary()));
}

TEST_F(HotelSnapshotsTest, ADownloadWithOneFailedListStoresTheRestAsNotOfflineReady) {
    // These four rights lead to five lists, because rooms.read covers both the rooms and the room
    // types.
    HotelDesktopContext context = onlineContext(snapshotBoundary(), {"tenant.hotel.read", "tenant.hotel.rooms.read",
                                                                     "tenant.hotel.guests.read",
                                                                     "tenant.hotel.folios.read"});
    context.boundary.organizationId = "org-1";
    // Just the next guests request fails, with status 500 and an empty body.
    cloud.scriptNext(QStringLiteral("/api/domain/hotel/guests/list"), FakeAnswer::text(500, ""));
    const HotelDesktopContext stored = test::runTask(service.hydrateOperationalSnapshots(context, port));
    EXPECT_FALSE(stored.offlineReady);
    // Five requests show that the failed list did not end the download.
    EXPECT_EQ(cloud.requests().size(), 5U);
    int found = 0;
    for (const char* path : {"/domain/hotel/overview/list", "/domain/hotel/rooms/list", "/domain/hotel/room-types/list",
                             "/domain/hotel/guests/list", "/domain/hotel/folios/list"}) {
        // Each list is looked up with the body the download sent: the overview has the boundary
        // alone, folios have no includeArchived, and the rest have it.
        JsonMap body = std::string(path) == "/domain/hotel/overview/list"
                           ? JsonMap{{"targetBoundary", context.boundary.toMap()}}
                           : firstPage(context.boundary, std::string(path) != "/domain/hotel/folios/list");
        found += service.cachedResponse(body, context.boundary, path) ? 1 : 0;
    }
    // Five lists less the failed guests list.
    EXPECT_EQ(found, 4);
    // Stored under the organization the server returned: a body without it does not find them.
    EXPECT_FALSE(service.cachedResponse(JsonMap{{"targetBoundary", snapshotBoundary().toMap()}}, snapshotBoundary(),
                                        "/domain/hotel/overview/list"));

    // A manage right alone brings no list to download. The request count stays at 5, and a
    // download of nothing does not count as offline ready.
    const HotelDesktopContext noLists = test::runTask(
        service.hydrateOperationalSnapshots(onlineContext(snapshotBoundary(), {"tenant.hotel.guests.manage"}), port));
    EXPECT_FALSE(noLists.offlineReady);
    EXPECT_EQ(cloud.requests().size(), 5U);
}

TEST_F(HotelSnapshotsTest, ALocalBootstrapMakesTenEmptyListsAndAnOfflineReadyProperty) {
    std::vector<std::string> all;
    for (const char* code : {"tenant.hotel.read", "tenant.hotel.rooms.read", "tenant.hotel.guests.read",
                             "tenant.hotel.reservations.read", "tenant.hotel.folios.read",
                             "tenant.hotel.housekeeping.read", "tenant.hotel.rates.read",
                             "tenant.hotel.night-audit.read"}) {
        all.emplace_back(code);
    }
    // The owner starts from the unknown context and is never marked online, so readiness here
    // cannot come from a cloud answer.
    HotelDesktopContext owner = HotelDesktopContext::unknown(snapshotBoundary());
    owner.permissions.allowedPermissions = {all.begin(), all.end()};
    const HotelDesktopContext stored = service.bootstrapLocalProperty(owner);
    EXPECT_EQ(stored.moduleStatus, "local_offline_ready");
    EXPECT_FALSE(stored.isOnline);
    EXPECT_TRUE(stored.offlineReady);
    // Counts the rows through a second connection to the store's file. The context sits in the
    // same table under the path __context__, so it is filtered out to leave the ten lists.
    SQLite::Database db(store.databasePath().string());
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM hotel_offline_snapshots WHERE path <> '__context__'").getInt(), 10);
    // The empty lists must be stored under the same body that an ordinary first-page read sends,
    // or the screens would miss them.
    const std::optional<JsonMap> rooms =
        service.cachedResponse(firstPage(snapshotBoundary(), true), snapshotBoundary(), "/domain/hotel/rooms/list");
    ASSERT_TRUE(rooms);
    // The localBootstrap mark tells an empty list made here from an empty list the cloud returned.
    EXPECT_EQ((*rooms)["localBootstrap"], true);
    EXPECT_EQ((*rooms)["rows"], JsonMap::array());
}

}  // namespace
}  // namespace pos
