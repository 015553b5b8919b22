#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "data_local/repository/pos_repository.h"
#include "providers/controller_context.h"
#include "sync_engine/lan/lan_request_failure.h"
#include "test_support/run_task.h"
#include "hotel_fixture.h"

namespace pos {
namespace {

const QString kRelayedGuestCreate = QStringLiteral("/api/domain/hotel/guests/create");
const std::string kFrontDesk = "front-desk-2";

// This register is the Main register; the tests hand it what its LAN server would: a client's request.
class LanHotelRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.till().signInAs(UserRole::manager);
        const std::set<StaffPermission> foliosReadOnly = {StaffPermission::hotelWorkspace,
                                                          StaffPermission::hotelFoliosRead};
        h.till().addStaff("staff-full", UserRole::manager, "");
        h.till().addStaff("staff-folios", UserRole::manager, "", foliosReadOnly);
        h.till().addStaff("staff-cashier", UserRole::cashier, "",
                          std::set<StaffPermission>{StaffPermission::sell, StaffPermission::hotelWorkspace,
                                                    StaffPermission::hotelRoomsRead});
        h.till().addStaff("staff-no-hotel", UserRole::cashier, "");
        UserAccount gone = h.till().addStaff("staff-gone", UserRole::manager, "");
        gone.isActive = false;
        h.till().internals().repository->saveUser(gone);
        UserAccount elsewhere = gone;
        elsewhere.id = elsewhere.username = "staff-elsewhere";
        elsewhere.isActive = true;
        elsewhere.branchId = "branch-across-town";
        h.till().internals().repository->saveUser(elsewhere);
    }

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
    std::string refusalOf(const LanHotelRequest& request) {
        try {
            relay(request);
        } catch (const HotelDesktopException& failure) {
            return failure.code().value_or("") + "|" + failure.message();
        }
        return "(answered)";
    }
    HotelDesktopContext contextFor(const std::string& operatorId) {
        return HotelDesktopContext::fromMap(relay(relayed(operatorId, "__context__", "__context__")));
    }

    test::HotelFixture h;
};

TEST_F(LanHotelRelayTest, TheClientsOperatorMustBeAnActiveHotelStaffMemberOfThisProperty) {
    h.refresh();
    const std::size_t asked = h.cloud().requests().size();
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
    for (const auto& c : cases) {
        EXPECT_EQ(refusalOf(relayed(c.operatorId, "__context__", "__context__")), c.refusal) << c.operatorId;
        EXPECT_EQ(refusalOf(relayed(c.operatorId, "/domain/hotel/rooms/list", "tenant.hotel.rooms.read")), c.refusal)
            << c.operatorId;
    }
    EXPECT_EQ(h.cloud().requests().size(), asked);
}

TEST_F(LanHotelRelayTest, TheContextCarriesTheOperatorsRightsOnThisRegistersHydratedProperty) {
    EXPECT_EQ(refusalOf(relayed("staff-full", "__context__", "__context__")),
              "LAN_HOTEL_NOT_HYDRATED|The Main register has not hydrated Hotel for offline LAN use.");

    h.refresh();
    ASSERT_TRUE(h.hotel().desktopContext().isOnline);
    ASSERT_EQ(h.hotel().desktopContext().targets.size(), 1U);
    const HotelDesktopContext full = contextFor("staff-full");
    EXPECT_TRUE(full.moduleEnabled);
    EXPECT_TRUE(full.isOnline);
    EXPECT_TRUE(full.offlineReady);
    EXPECT_TRUE(full.permissions.salesWrite);
    ASSERT_EQ(full.targets.size(), 1U);
    EXPECT_EQ(full.targets[0].roomNumber, "101");
    EXPECT_EQ(full.boundary.deviceId, kFrontDesk);
    EXPECT_EQ(full.boundary.tenantId, h.boundary().tenantId);
    EXPECT_EQ(full.refreshedAt, h.till().clock().nowUtc());

    const HotelDesktopContext folios = contextFor("staff-folios");
    EXPECT_TRUE(folios.permissions.foliosRead);
    EXPECT_FALSE(folios.permissions.foliosManage);
    EXPECT_FALSE(folios.permissions.salesWrite);
    EXPECT_TRUE(folios.targets.empty());
    EXPECT_EQ(folios.permissions.allowedPermissions, (std::set<std::string>{"tenant.hotel.folios.read"}));

    // Offline, the last verified context answers, with this register's queue count.
    h.goOffline();
    h.request(JsonMap{{"firstName", "Yaa"}}, "/domain/hotel/guests/create", "tenant.hotel.guests.manage");
    h.refresh();
    ASSERT_FALSE(h.hotel().desktopContext().isOnline);
    const HotelDesktopContext offline = contextFor("staff-full");
    EXPECT_TRUE(offline.isOnline);
    EXPECT_EQ(offline.pendingMutationCount, 1);
    EXPECT_EQ(offline.targets.size(), 1U);
}

TEST_F(LanHotelRelayTest, RequestsRunWithThisRegistersAccessAndBoundaryAfterTheOperatorsOwnRights) {
    h.refresh();
    EXPECT_EQ(refusalOf(relayed("staff-cashier", "/domain/hotel/folios/pos/post", "tenant.sales.write")),
              "LAN_HOTEL_RBAC_REJECTED|The Hotel LAN operator cannot post POS charges to rooms.");
    EXPECT_EQ(refusalOf(relayed("staff-cashier", "/domain/hotel/rooms/update", "tenant.hotel.rooms.manage")),
              "LAN_HOTEL_RBAC_REJECTED|The Hotel LAN operator no longer has this permission.");
    EXPECT_EQ(refusalOf(relayed("staff-cashier", "/domain/hotel/rooms/list", "tenant.hotel.unknown")),
              "LAN_HOTEL_RBAC_REJECTED|The Hotel LAN operator no longer has this permission.");

    JsonMap foreign = JsonMap{{"firstName", "Kwame"}, {"targetBoundary", {{"tenantId", "someone-else"}}}};
    const JsonMap created = relay(relayed("staff-full", "/domain/hotel/guests/create", "tenant.hotel.guests.manage", foreign));
    EXPECT_EQ(created["status"], "APPLIED") << created.dump();
    const JsonMap sent = h.cloud().requestsTo(kRelayedGuestCreate).at(0).json();
    EXPECT_EQ(sent["targetBoundary"], h.boundary().toMap());
    EXPECT_EQ(sent["firstName"], "Kwame");

    // The answer is this register's snapshot of that request: the cloud gone, the same read answers from it.
    h.cloud().hotel().listAnswers["/domain/hotel/rooms/list"] = JsonMap{{"rows", JsonMap::array({"room 101"})}};
    const JsonMap page = JsonMap{{"page", 1}};
    EXPECT_EQ(relay(relayed("staff-cashier", "/domain/hotel/rooms/list", "tenant.hotel.rooms.read", page))["rows"][0],
              "room 101");
    h.goOffline();  // the connection drops while the context still reads online
    const JsonMap cached = relay(relayed("staff-cashier", "/domain/hotel/rooms/list", "tenant.hotel.rooms.read", page));
    EXPECT_EQ(cached["rows"][0], "room 101");
    EXPECT_EQ(cached["_cached"], true);
}

TEST_F(LanHotelRelayTest, OfflineWritesQueueOnThisRegisterAndUnknownViewsAreRefused) {
    h.refresh();
    h.goOffline();
    h.refresh();
    ASSERT_TRUE(h.hotel().desktopContext().offlineReady);
    const std::size_t asked = h.cloud().requests().size();
    const JsonMap queued = relay(relayed("staff-full", "/domain/hotel/guests/create", "tenant.hotel.guests.manage",
                                         JsonMap{{"firstName", "Efua"}}));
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
    const JsonMap posted = relay(relayed("staff-full", "/domain/hotel/folios/pos/post", "tenant.sales.write",
                                         charge.toMap()));
    EXPECT_EQ(HotelPostToRoomResult::fromMap(posted).sourceSaleId, "sale-of-front-desk-2");
    relay(relayed("staff-full", "/domain/hotel/guests/create", "tenant.hotel.guests.manage",
                  JsonMap{{"firstName", "Kofi"}}));
    EXPECT_EQ(h.hotel().offline().pendingCount(h.boundary()), 3);
    EXPECT_EQ(refusalOf(relayed("staff-full", "/domain/hotel/rooms/search", "tenant.hotel.rooms.read",
                                JsonMap{{"query", "101"}})),
              "HOTEL_OFFLINE_SNAPSHOT_MISSING|This Hotel view has not been hydrated on this device. Reconnect once to "
              "refresh it.");
    EXPECT_EQ(h.cloud().requests().size(), asked);

    // Replayed by this register's own runs, in its own scope.
    h.goOnline();
    h.refresh();
    EXPECT_EQ(h.hotel().offline().pendingCount(h.boundary()), 0);
    EXPECT_EQ(h.cloud().requestsTo(kRelayedGuestCreate).size(), 2U);
    EXPECT_EQ(h.cloud().hotel().applied.at("pos-post-to-room:" + kFrontDesk + ":sale-of-front-desk-2"), 1);
}

TEST_F(LanHotelRelayTest, APosOnlyRegisterServesNoHotelAndRefusalsBecomeLanAnswers) {
    h.refresh();
    h.till().internals().storeProfile.desktopProductEdition = DesktopProductEdition::pos;
    EXPECT_EQ(refusalOf(relayed("staff-full", "__context__", "__context__")),
              "LAN_HOTEL_UNAVAILABLE|Hotel LAN service is not available on this Main register.");

    h.till().internals().storeProfile.desktopProductEdition = DesktopProductEdition::posHotel;
    const LanHotelRequestHandler handler = h.hotel().lanHotelRequestHandler();
    try {
        test::runTask(handler(relayed("staff-gone", "__context__", "__context__")));
        ADD_FAILURE() << "answered";
    } catch (const LanRequestFailure& failure) {
        EXPECT_EQ(failure.statusCode(), 500);
        EXPECT_EQ(failure.code(), "LAN_HOTEL_OPERATOR_REJECTED");
        EXPECT_EQ(failure.message(), "The Hotel LAN operator is inactive or outside this property scope.");
    }
    EXPECT_TRUE(test::runTask(handler(relayed("staff-full", "__context__", "__context__")))["moduleEnabled"]);
}

}  // namespace
}  // namespace pos
