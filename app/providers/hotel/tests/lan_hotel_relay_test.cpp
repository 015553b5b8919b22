/*
 * Checks how the Main register answers Hotel requests that other registers send it over the LAN. A
 * request names an operator, a path and a permission; the relay checks the operator's account and
 * rights on this register, then runs the request with this register's own boundary and cloud
 * connection. When the cloud is gone, reads come from this register's snapshots and writes join
 * its queue, to be replayed on a later refresh. Most tests call the relay directly, and the last
 * goes through a real LAN server and client port. Refusals are compared as "code|message", so both
 * parts are fixed by the tests.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core_domain/crypto.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_remote/hotel/lan_hotel_desktop_port.h"
#include "hotel_fixture.h"
#include "providers/controller_context.h"
#include "sync_engine/lan/lan_request_failure.h"
#include "sync_engine/lan/lan_sync_authority.h"
#include "test_support/run_task.h"

namespace pos {
namespace {

const QString kRelayedGuestCreate = QStringLiteral("/api/domain/hotel/guests/create");
// The client register's device id. It stays in the context given to the client and in the charge's
// key, while the boundary sent to the cloud is this register's.
const std::string kFrontDesk = "front-desk-2";

// This register is the Main register; the tests hand it what its LAN server would: a client's request.
class LanHotelRelayTest : public ::testing::Test {
protected:
    // Sets up one operator for each outcome of the relay's checks: full rights, folios read only,
    // a cashier who may read rooms, no Hotel rights, inactive, and another branch.
    void SetUp() override {
        h.till().signInAs(UserRole::manager);
        const std::set<StaffPermission> foliosReadOnly = {StaffPermission::hotelWorkspace,
                                                          StaffPermission::hotelFoliosRead};
        // No permission set is passed, so the manager role alone decides the rights. The same call
        // for the cashier staff-no-hotel gives no Hotel workspace right.
        h.till().addStaff("staff-full", UserRole::manager, "");
        h.till().addStaff("staff-folios", UserRole::manager, "", foliosReadOnly);
        h.till().addStaff("staff-cashier", UserRole::cashier, "",
                          std::set<StaffPermission>{StaffPermission::sell, StaffPermission::hotelWorkspace,
                                                    StaffPermission::hotelRoomsRead});
        h.till().addStaff("staff-no-hotel", UserRole::cashier, "");
        UserAccount gone = h.till().addStaff("staff-gone", UserRole::manager, "");
        // The account is created active and then saved again as inactive, so it exists and fails
        // on that one flag.
        gone.isActive = false;
        h.till().internals().repository->saveUser(gone);
        // Copied from the inactive account, then given a new id and username so that saving it
        // does not overwrite the first. It is made active again, which leaves the branch as the
        // one reason to refuse it.
        UserAccount elsewhere = gone;
        elsewhere.id = elsewhere.username = "staff-elsewhere";
        elsewhere.isActive = true;
        elsewhere.branchId = "branch-across-town";
        h.till().internals().repository->saveUser(elsewhere);
    }

    // The scope is this register's and the device is the client's, as in a request from a paired
    // register. Operator, path, permission and body are what the tests vary.
    LanHotelRequest relayed(const std::string& operatorId, const std::string& path, const std::string& permission,
                            JsonMap body = JsonMap::object()) {
        const SyncContext& scope = h.till().internals().syncContext;
        return LanHotelRequest{.tenantId = scope.tenantId,
                               .storeId = scope.storeId,
                               .branchId = scope.branchId,
                               .deviceId = kFrontDesk,
                               .operatorId = operatorId,
                               .path = path,
                               .permissionCode = permission,
                               .body = std::move(body)};
    }
    JsonMap relay(const LanHotelRequest& request) { return test::runTask(h.hotel().handleLanHotelRequest(request)); }
    // Gives "code|message" for a refusal, or "(answered)" when nothing was thrown, so a request
    // wrongly let through fails the comparison. Other exception types are not caught and fail the
    // test by themselves.
    std::string refusalOf(const LanHotelRequest& request) {
        try {
            relay(request);
        } catch (const HotelDesktopException& failure) {
            return failure.code().value_or("") + "|" + failure.message();
        }
        return "(answered)";
    }
    // The marker __context__ stands in both the path and the permission, and asks for the
    // operator's context in place of a list.
    HotelDesktopContext contextFor(const std::string& operatorId) {
        return HotelDesktopContext::fromMap(relay(relayed(operatorId, "__context__", "__context__")));
    }

    test::HotelFixture h;
};

TEST_F(LanHotelRelayTest, TheClientsOperatorMustBeAnActiveHotelStaffMemberOfThisProperty) {
    // Hydrated first, so that the refusals below are about the operator and not about a register
    // with no Hotel data.
    h.refresh();
    const std::size_t asked = h.cloud().requests().size();
    // Unknown, inactive and other-branch operators get the same text, so the client does not learn
    // which of the three it was.
    const std::string rejected =
        "LAN_HOTEL_OPERATOR_REJECTED|The Hotel LAN operator is inactive or outside this property scope.";
    const struct {
        const char* operatorId;
        std::string refusal;
    } cases[] = {
        {"staff-unknown", rejected},
        {"staff-gone", rejected},
        {"staff-elsewhere", rejected},
        {"staff-no-hotel", "LAN_HOTEL_RBAC_REJECTED|The Hotel LAN operator no longer has Hotel workspace permission."},
    };
    // Each operator is tried on the context and on a list, since the account check has to hold for
    // both kinds of request.
    for (const auto& c : cases) {
        EXPECT_EQ(refusalOf(relayed(c.operatorId, "__context__", "__context__")), c.refusal) << c.operatorId;
        EXPECT_EQ(refusalOf(relayed(c.operatorId, "/domain/hotel/rooms/list", "tenant.hotel.rooms.read")), c.refusal)
            << c.operatorId;
    }
    // The count has not moved, so the refusals were made here without asking the cloud.
    EXPECT_EQ(h.cloud().requests().size(), asked);
}

TEST_F(LanHotelRelayTest, TheContextCarriesTheOperatorsRightsOnThisRegistersHydratedProperty) {
    // Before the first refresh there is nothing to pass on, so even an operator with full rights
    // is refused.
    EXPECT_EQ(refusalOf(relayed("staff-full", "__context__", "__context__")),
              "LAN_HOTEL_NOT_HYDRATED|The Main register has not hydrated Hotel for offline LAN use.");

    h.refresh();
    // The fixture must be online with one target, or the checks on the client's context would
    // prove nothing.
    ASSERT_TRUE(h.hotel().desktopContext().isOnline);
    ASSERT_EQ(h.hotel().desktopContext().targets.size(), 1U);
    const HotelDesktopContext full = contextFor("staff-full");
    EXPECT_TRUE(full.moduleEnabled);
    EXPECT_TRUE(full.isOnline);
    EXPECT_TRUE(full.offlineReady);
    EXPECT_TRUE(full.permissions.salesWrite);
    // The targets are the rooms that can be charged, and they come with salesWrite: this operator
    // has it and gets room 101, while staff-folios below has neither.
    ASSERT_EQ(full.targets.size(), 1U);
    EXPECT_EQ(full.targets[0].roomNumber, "101");
    // The boundary is mixed: the client's device id with this register's tenant.
    EXPECT_EQ(full.boundary.deviceId, kFrontDesk);
    EXPECT_EQ(full.boundary.tenantId, h.boundary().tenantId);
    EXPECT_EQ(full.refreshedAt, h.till().clock().nowUtc());

    // The same hydrated property cut down to this operator's rights. The workspace right lets the
    // operator in but is not listed as a Hotel permission, so the set holds folios.read alone.
    const HotelDesktopContext folios = contextFor("staff-folios");
    EXPECT_TRUE(folios.permissions.foliosRead);
    EXPECT_FALSE(folios.permissions.foliosManage);
    EXPECT_FALSE(folios.permissions.salesWrite);
    EXPECT_TRUE(folios.targets.empty());
    EXPECT_EQ(folios.permissions.allowedPermissions, (std::set<std::string>{"tenant.hotel.folios.read"}));

    // Offline, the last verified context answers, with this register's queue count.
    h.goOffline();
    // Queued by this register itself, not by the client; it is the one pending write counted
    // below.
    h.request(JsonMap{{"firstName", "Yaa"}}, "/domain/hotel/guests/create", "tenant.hotel.guests.manage");
    h.refresh();
    ASSERT_FALSE(h.hotel().desktopContext().isOnline);
    const HotelDesktopContext offline = contextFor("staff-full");
    // The client still reads online while this register's own context is offline, as asserted
    // above. Code on the client cannot take this flag as proof that the cloud can be reached.
    EXPECT_TRUE(offline.isOnline);
    EXPECT_EQ(offline.pendingMutationCount, 1);
    EXPECT_EQ(offline.targets.size(), 1U);
}

TEST_F(LanHotelRelayTest, RequestsRunWithThisRegistersAccessAndBoundaryAfterTheOperatorsOwnRights) {
    h.refresh();
    // The cashier has the sell right and is still refused: charging a room needs more than
    // selling, and it has its own message.
    EXPECT_EQ(refusalOf(relayed("staff-cashier", "/domain/hotel/folios/pos/post", "tenant.sales.write")),
              "LAN_HOTEL_RBAC_REJECTED|The Hotel LAN operator cannot post POS charges to rooms.");
    // This cashier may read rooms but not manage them.
    EXPECT_EQ(refusalOf(relayed("staff-cashier", "/domain/hotel/rooms/update", "tenant.hotel.rooms.manage")),
              "LAN_HOTEL_RBAC_REJECTED|The Hotel LAN operator no longer has this permission.");
    // The cashier may read this very list, yet an unknown permission code is refused, so a
    // permitted path does not make up for a wrong code.
    EXPECT_EQ(refusalOf(relayed("staff-cashier", "/domain/hotel/rooms/list", "tenant.hotel.unknown")),
              "LAN_HOTEL_RBAC_REJECTED|The Hotel LAN operator no longer has this permission.");
    // The permission comes from the path: naming a read the operator holds does not carry a write.
    const std::size_t asked = h.cloud().requests().size();
    const struct {
        const char* path;
        const char* named;
        const char* refusal;
    } borrowed[] = {
        {"/domain/hotel/rooms/update", "tenant.hotel.rooms.read",
         "LAN_HOTEL_RBAC_REJECTED|The Hotel LAN operator no longer has this permission."},
        {"/domain/hotel/folios/pos/post", "tenant.hotel.rooms.read",
         "LAN_HOTEL_RBAC_REJECTED|The Hotel LAN operator no longer has this permission."},
        {"/domain/hotel/module/toggle", "tenant.hotel.rooms.read",
         "LAN_HOTEL_RBAC_REJECTED|The Hotel LAN operator no longer has this permission."},
        {"/domain/hotel/rooms/../module/toggle", "tenant.hotel.rooms.read",
         "LAN_HOTEL_PATH_REJECTED|Hotel LAN path is outside the approved Hotel boundary."},
    };
    for (const auto& c : borrowed) {
        EXPECT_EQ(refusalOf(relayed("staff-cashier", c.path, c.named)), c.refusal) << c.path;
    }
    // None of the borrowed permissions led to a cloud request.
    EXPECT_EQ(h.cloud().requests().size(), asked);

    // The body names another tenant. The relay replaces the whole targetBoundary with this
    // register's before sending and leaves the other fields alone, so a client cannot choose where
    // a write lands.
    JsonMap foreign = JsonMap{{"firstName", "Kwame"}, {"targetBoundary", {{"tenantId", "someone-else"}}}};
    const JsonMap created =
        relay(relayed("staff-full", "/domain/hotel/guests/create", "tenant.hotel.guests.manage", foreign));
    EXPECT_EQ(created["status"], "APPLIED") << created.dump();
    const JsonMap sent = h.cloud().requestsTo(kRelayedGuestCreate).at(0).json();
    EXPECT_EQ(sent["targetBoundary"], h.boundary().toMap());
    EXPECT_EQ(sent["firstName"], "Kwame");

    // The answer is this register's snapshot of that request: the cloud gone, the same read answers from it.
    h.cloud().hotel().listAnswers["/domain/hotel/rooms/list"] = JsonMap{{"rows", JsonMap::array({"room 101"})}};
    // One body serves both reads, because the snapshot is found by the body's hash.
    const JsonMap page = JsonMap{{"page", 1}};
    EXPECT_EQ(relay(relayed("staff-cashier", "/domain/hotel/rooms/list", "tenant.hotel.rooms.read", page))["rows"][0],
              "room 101");
    h.goOffline();  // the connection drops while the context still reads online
    // The context was not refreshed, so this is the case where the cloud is believed to be there
    // and the call fails. The stored answer comes back with _cached set, which is how a client can
    // tell it from a fresh one.
    const JsonMap cached = relay(relayed("staff-cashier", "/domain/hotel/rooms/list", "tenant.hotel.rooms.read", page));
    EXPECT_EQ(cached["rows"][0], "room 101");
    EXPECT_EQ(cached["_cached"], true);
}

TEST_F(LanHotelRelayTest, OfflineWritesQueueOnThisRegisterAndUnknownViewsAreRefused) {
    h.refresh();
    h.goOffline();
    // Refreshed after the drop, so the context itself is offline, unlike the read above that found
    // the connection gone.
    h.refresh();
    ASSERT_TRUE(h.hotel().desktopContext().offlineReady);
    // Taken after the offline refresh and compared once the writes are queued, to show that they
    // were not tried against the cloud first.
    const std::size_t asked = h.cloud().requests().size();
    const JsonMap queued = relay(relayed("staff-full", "/domain/hotel/guests/create", "tenant.hotel.guests.manage",
                                         JsonMap{{"firstName", "Efua"}}));
    // A queued write is an ordinary answer, not a refusal; the client tells it from an applied one
    // by the status and offlineQueued.
    EXPECT_EQ(queued["status"], "QUEUED");
    EXPECT_EQ(queued["offlineQueued"], true);
    EXPECT_EQ(queued["targetBoundary"], h.boundary().toMap());
    // A room charge of the client's sale: queued here, though the sale lives on the client.
    const HotelPostToRoomRequest charge{.targetBoundary = h.boundary(),
                                        .folioId = "folio-101",
                                        .currencyCode = "GHS",
                                        .saleId = "sale-of-front-desk-2",
                                        .deviceId = kFrontDesk,
                                        .saleNumber = "sale-of-front-desk-2",
                                        .soldAt = h.till().clock().nowUtc(),
                                        .totalAmount = 30};
    const JsonMap posted =
        relay(relayed("staff-full", "/domain/hotel/folios/pos/post", "tenant.sales.write", charge.toMap()));
    // The queued answer must still parse as a post-to-room result and name the client's sale, so
    // the client can match it.
    EXPECT_EQ(HotelPostToRoomResult::fromMap(posted).sourceSaleId, "sale-of-front-desk-2");
    relay(relayed("staff-full", "/domain/hotel/guests/create", "tenant.hotel.guests.manage",
                  JsonMap{{"firstName", "Kofi"}}));
    // Three writes wait: the guests Efua and Kofi and the room charge between them.
    EXPECT_EQ(h.hotel().offline().pendingCount(h.boundary()), 3);
    // A view outside the approved paths is refused even for an operator with full rights, and it
    // is neither queued nor answered from the stored rooms list.
    EXPECT_EQ(refusalOf(relayed("staff-full", "/domain/hotel/rooms/search", "tenant.hotel.rooms.read",
                                JsonMap{{"query", "101"}})),
              "LAN_HOTEL_PATH_REJECTED|Hotel LAN path is outside the approved Hotel boundary.");
    EXPECT_EQ(h.cloud().requests().size(), asked);

    // Replayed by this register's own runs, in its own scope.
    h.goOnline();
    // Coming back online does not empty the queue by itself in this test; the refresh that follows
    // leaves nothing pending.
    h.refresh();
    EXPECT_EQ(h.hotel().offline().pendingCount(h.boundary()), 0);
    // One request each for Efua and Kofi; the charge goes to another path.
    EXPECT_EQ(h.cloud().requestsTo(kRelayedGuestCreate).size(), 2U);
    // With the client's device id in the key, equal sale ids from two registers would give two
    // different keys. The charge is applied once.
    EXPECT_EQ(h.cloud().hotel().applied.at("pos-post-to-room:" + kFrontDesk + ":sale-of-front-desk-2"), 1);
}

TEST_F(LanHotelRelayTest, APosOnlyRegisterServesNoHotelAndRefusalsBecomeLanAnswers) {
    h.refresh();
    // Changed after the refresh, so the property is hydrated and the edition alone causes the
    // refusal.
    h.till().internals().storeProfile.desktopProductEdition = DesktopProductEdition::pos;
    EXPECT_EQ(refusalOf(relayed("staff-full", "__context__", "__context__")),
              "LAN_HOTEL_UNAVAILABLE|Hotel LAN service is not available on this Main register.");

    h.till().internals().storeProfile.desktopProductEdition = DesktopProductEdition::posHotel;
    // This is the callable the LAN server is given. It turns a Hotel refusal into a
    // LanRequestFailure with the same code and message, since that is the failure type expected on
    // the LAN side.
    const LanHotelRequestHandler handler = h.hotel().lanHotelRequestHandler();
    try {
        test::runTask(handler(relayed("staff-gone", "__context__", "__context__")));
        // Without this the test would pass when the handler answers and throws nothing.
        ADD_FAILURE() << "answered";
    } catch (const LanRequestFailure& failure) {
        EXPECT_EQ(failure.statusCode(), 500);
        EXPECT_EQ(failure.code(), "LAN_HOTEL_OPERATOR_REJECTED");
        EXPECT_EQ(failure.message(), "The Hotel LAN operator is inactive or outside this property scope.");
    }
    // A granted request passes through the same handler as plain JSON.
    EXPECT_TRUE(test::runTask(handler(relayed("staff-full", "__context__", "__context__")))["moduleEnabled"]);
}

// The front desk's own port, over this register's LAN server on loopback, with this register's relay behind it.
TEST_F(LanHotelRelayTest, AFrontDeskReachesTheRelayThroughThisRegistersLanServer) {
    ControllerContext& main = h.till().internals();
    const SyncContext scope = main.syncContext;
    const std::string token = "front-desk-pairing-token";
    const DateTime now = h.till().clock().nowUtc();
    // The server knows the device by this record, which holds the SHA-256 of the token and not the
    // token itself; the client presents the plain one. Scope and both device ids agree with the
    // credential below, and the record runs from an hour before the test clock to 30 days after
    // it.
    main.store->upsertLanTrustedDevice(LanTrustedDeviceRecord{.trustId = "trust-front-desk",
                                                              .tenantId = scope.tenantId,
                                                              .storeId = scope.storeId,
                                                              .branchId = scope.branchId,
                                                              .authorityDeviceId = scope.deviceId,
                                                              .clientDeviceId = kFrontDesk,
                                                              .tokenSha256 = crypto::sha256Hex(token),
                                                              .issuedAt = now.addSeconds(-3600),
                                                              .expiresAt = now.addSeconds(30 * 86'400)});
    LanSyncAuthority server(*main.store, *main.repository, *main.syncCoordinator, scope,
                            h.hotel().lanHotelRequestHandler(), h.till().clock());
    // Started before the client port is built, because the port number is known only once the
    // server is listening.
    const std::uint16_t port = server.startOnFreePort(QHostAddress::LocalHost);
    // The client port reads this variable by reference through its callback, so each assignment
    // below changes the operator of the next request without a new port. It is declared before the
    // port so that it outlives it.
    std::string operatorId = "staff-full";
    LanHotelDesktopPort frontDesk(
        LanClientCredential{.authorityDeviceId = scope.deviceId,
                            .clientDeviceId = kFrontDesk,
                            .tenantId = scope.tenantId,
                            .storeId = scope.storeId,
                            .branchId = scope.branchId,
                            .host = "127.0.0.1",
                            .port = port,
                            .token = token,
                            .installedAt = now,
                            .expiresAt = now.addSeconds(30 * 86'400)},
        [&] { return operatorId; }, h.till().clock());
    // Takes any task type, because loading a context and posting a charge return different
    // results. The task is moved in, so each call needs a fresh one.
    const auto refusal = [](auto task) {
        try {
            test::runTask(std::move(task));
        } catch (const HotelDesktopException& failure) {
            return failure.code().value_or("") + "|" + failure.message();
        }
        return std::string("(answered)");
    };
    // The relay's code and message arrive unchanged after passing through the server and the
    // client port.
    EXPECT_EQ(refusal(frontDesk.loadContext(frontDesk.boundary())),
              "LAN_HOTEL_NOT_HYDRATED|The Main register has not hydrated Hotel for offline LAN use.");

    h.refresh();
    const HotelDesktopContext granted = test::runTask(frontDesk.loadContext(frontDesk.boundary()));
    // The answer must match the front desk's own boundary and not the Main register's.
    EXPECT_TRUE(granted.boundary.matches(frontDesk.boundary()));
    EXPECT_EQ(granted.targets.size(), 1U);
    // From here the same port and pairing are used with other operators, so the changes in the
    // answers come from the operator alone.
    operatorId = "staff-folios";
    EXPECT_TRUE(test::runTask(frontDesk.loadContext(frontDesk.boundary())).targets.empty());
    operatorId = "staff-gone";
    EXPECT_EQ(refusal(frontDesk.loadContext(frontDesk.boundary())),
              "LAN_HOTEL_OPERATOR_REJECTED|The Hotel LAN operator is inactive or outside this property scope.");
    operatorId = "staff-cashier";
    // The client port does not stop the charge itself in a way that hides the relay: the text seen
    // here is the relay's own refusal.
    EXPECT_EQ(refusal(frontDesk.postToRoom(HotelPostToRoomRequest{.targetBoundary = frontDesk.boundary(),
                                                                  .folioId = "folio-101",
                                                                  .saleId = "sale-front-1",
                                                                  .deviceId = kFrontDesk})),
              "LAN_HOTEL_RBAC_REJECTED|The Hotel LAN operator cannot post POS charges to rooms.");

    operatorId = "staff-full";
    // The body carries the front desk's boundary, and the cloud receives this register's in its
    // place.
    const JsonMap guest = JsonMap{{"firstName", "Adwoa"}, {"targetBoundary", frontDesk.boundary().toMap()}};
    test::runTask(frontDesk.requestHotel("/domain/hotel/guests/create", guest, "tenant.hotel.guests.manage"));
    EXPECT_EQ(h.cloud().requestsTo(kRelayedGuestCreate).at(0).json()["targetBoundary"], h.boundary().toMap());

    h.goOffline();
    // The refresh makes this register's context offline, so the next write is queued here and not
    // tried.
    h.refresh();
    const JsonMap queued = test::runTask(frontDesk.requestHotel(
        "/domain/hotel/guests/create", JsonMap{{"firstName", "Esi"}}, "tenant.hotel.guests.manage"));
    EXPECT_EQ(queued["status"], "QUEUED");
    EXPECT_EQ(h.hotel().offline().pendingCount(h.boundary()), 1);
    // Still the single request for Adwoa, made while online; Esi waits in this register's queue.
    EXPECT_EQ(h.cloud().requestsTo(kRelayedGuestCreate).size(), 1U);
}

}  // namespace
}  // namespace pos
