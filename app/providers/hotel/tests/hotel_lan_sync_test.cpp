// "Sync now" on a Hotel-only register paired with a Main register: the hotel queue is replayed through the Main
// register's relay (two real controllers on loopback, the Main register's hotel cloud a fake).
#include <gtest/gtest.h>

#include <QTest>

#include "data_local/repository/pos_repository.h"
#include "hotel_fixture.h"
#include "providers/back_office/back_office.h"
#include "providers/connectivity/connectivity.h"
#include "providers/connectivity/lan_sync.h"
#include "providers/connectivity/tests/lan_shop.h"
#include "providers/controller_context.h"
#include "providers/onboarding/sync_commands.h"
#include "test_support/run_task.h"

namespace pos {
namespace {

constexpr const char* kLanFrontDesk = "till_front_desk";
constexpr const char* kFrontDeskPin = "7319";
const QString kRelayedGuestRoute = QStringLiteral("/api/domain/hotel/guests/create");

TEST(HotelLanSync, SyncReplaysAHotelOnlyClientsQueueThroughTheMainRegister) {
    test::HotelFixture main;
    main.till().signInAs(UserRole::owner);
    const SyncContext scope = main.controller().syncContext();
    test::ControllerFixture client(test::Variables{{"TOLSA_POS_TENANT_ID", scope.tenantId},
                                    {"TOLSA_POS_STORE_ID", scope.storeId},
                                    {"TOLSA_POS_BRANCH_ID", scope.branchId},
                                    {"TOLSA_POS_DEVICE_ID", kLanFrontDesk}});
    client.clock().set(main.till().clock().now());
    // The client's operator is one of the shop's staff, known to the Main register too.
    const UserAccount owner = client.addStaff("owner_front_desk", UserRole::owner, kFrontDeskPin);
    main.till().internals().repository->saveUser(owner);
    client.signInWith(kFrontDeskPin);
    ASSERT_TRUE(test::ControllerFixture::run(
        client.controller().backOffice().setDesktopProductEdition(DesktopProductEdition::hotel)))
        << client.controller().statusMessage();

    // The Main register, online for hotel, listens on loopback and pairs the front desk.
    main.refresh();
    LanSync& mainLan = main.controller().connectivity().lan();
    ASSERT_TRUE(mainLan.updateLanSettings(true, std::string("127.0.0.1"), test::freeLanPort(), LanSyncRole::authority))
        << main.controller().statusMessage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return mainLan.lanAuthorityRunning(); }, 10'000));
    const std::optional<std::string> code = mainLan.createLanPairingCode(kLanFrontDesk);
    ASSERT_TRUE(code) << main.controller().statusMessage();
    LanSync& clientLan = client.controller().connectivity().lan();
    ASSERT_TRUE(test::runTask(clientLan.installLanPairingCode(*code))) << client.controller().statusMessage();
    ASSERT_TRUE(clientLan.hotelLanClientSyncConfigured());
    ASSERT_FALSE(clientLan.posLanClientSyncConfigured()) << "a Hotel-only register has no POS sync";

    // A guest registered while the Main register was out of reach waits in the front desk's queue.
    HotelWorkspace& hotel = client.controller().hotel();
    hotel.offline().requestOffline(JsonMap{{"firstName", "Adwoa"}}, hotel.activeHotelBoundary(),
                                   "/domain/hotel/guests/create", "tenant.hotel.guests.manage");
    ASSERT_EQ(hotel.offline().pendingCount(hotel.activeHotelBoundary()), 1);

    test::runTask(client.controller().syncCommands().retrySync());
    EXPECT_EQ(client.controller().statusMessage(), "Hotel LAN sync completed · 1 replayed.");
    EXPECT_EQ(hotel.offline().pendingCount(hotel.activeHotelBoundary()), 0);
    int created = 0;
    for (const test::FakeRequest& request : main.cloud().requests()) {
        if (request.path == kRelayedGuestRoute) ++created;
    }
    EXPECT_EQ(created, 1) << "relayed once, with the Main register's own access";

    // Nothing left: the next sync replays none.
    test::runTask(client.controller().syncCommands().retrySync());
    EXPECT_EQ(client.controller().statusMessage(), "Hotel LAN sync completed · 0 replayed.");
}

}  // namespace
}  // namespace pos
