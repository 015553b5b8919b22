// Writes the hotel workspace (overview dashboard and rooms ledger), a record, the action form, a confirmation and
// both post-to-room dialogs at the till sizes in the light and dark themes when POS_SCREENSHOT_DIR names a folder;
// otherwise it only checks that they fit and every control is announced.
#include <gtest/gtest.h>

#include <QTest>
#include <nlohmann/json.hpp>

#include "design_system/theme/app_theme.h"
#include "design_system/theme/theme_scope.h"
#include "providers/hotel/hotel_catalogue.h"
#include "features/hotel/dialogs/hotel_action_dialog.h"
#include "features/hotel/page/hotel_workspace_page.h"
#include "features/hotel/records/hotel_record_views.h"
#include "features/post_to_room/post_to_room_dialogs.h"
#include "providers/controller_context.h"
#include "providers/hotel/post_to_room.h"
#include "providers/hotel/tests/hotel_fixture.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// Builds the rooms answer in the shape the list route gives back, an object with "rows" and
// "total". It is called twice, once for the canned answer behind the ledger and once for the
// single record that the record dialog shows, so both draw on the same data.
JsonMap screenshotRooms() {
    // The eight rooms cover seven different statuses, with VACANT used twice, so one shot shows
    // the look of each of them. The last type name is far longer than the rest, which puts the fit
    // of the type text to the test at the smaller sizes.
    const std::vector<std::tuple<const char*, const char*, const char*, const char*>> rooms = {
        {"101", "Deluxe King", "OCCUPIED", "1"},    {"102", "Deluxe King", "VACANT", "1"},
        {"103", "Standard Twin", "DIRTY", "1"},     {"104", "Standard Twin", "CLEANING", "1"},
        {"201", "Executive Suite", "INSPECTED", "2"}, {"202", "Standard Twin", "OUT_OF_SERVICE", "2"},
        {"203", "Deluxe King", "MAINTENANCE", "2"}, {"204", "Garden Family Room with Terrace", "VACANT", "2"}};
    JsonMap rows = JsonMap::array();
    for (const auto& [number, type, status, floor] : rooms) {
        rows.push_back(JsonMap{{"id", std::string("room-") + number},
                               {"roomNumber", number},
                               {"roomType", {{"name", type}, {"code", "RT"}}},
                               {"status", status},
                               {"floor", floor},
                               {"building", "Main block"},
                               {"tenantId", "tenant-1"},
                               {"updatedAt", "2026-07-21T08:05:00Z"}});
    }
    // Taken from the table, so the total stays equal to the number of rows (8) when a room is
    // added or removed.
    return JsonMap{{"rows", rows}, {"total", rooms.size()}};
}

TEST(HotelScreenshots, WorkspaceAndDialogsAtThreeSizesTwoThemes) {
    test::HotelFixture h;
    h.till().signInAs(UserRole::owner);
    ControllerContext& ctx = h.till().internals();
    ctx.storeProfile = ctx.storeProfile.copyWith({.name = "Adom Lodge"});
    JsonMap codes = JsonMap::array();
    // Only the first half of each pair, the server's code, goes into the answer; the local
    // permission is not needed because the owner is signed in.
    for (const auto& [code, local] : HotelWorkspace::hotelPermissionCodes()) codes.push_back(code);
    h.cloud().hotel().desktopHotel["permissions"]["allowedPermissions"] = codes;
    // Balances are whole minor units, so 1845050 in GHS stands for 18,450.50. The two folio
    // counts, 27 and 2, add up to the 29 open folios, and the second currency code is in lower
    // case on purpose of variety in the input.
    h.cloud().hotel().listAnswers["/domain/hotel/overview/list"] = JsonMap{
        {"todayArrivals", 6},        {"todayDepartures", 4},  {"occupiedRooms", 31},     {"totalRooms", 48},
        {"availableRooms", 12},      {"dirtyRooms", 3},       {"cleaningRooms", 2},      {"outOfServiceRooms", 2},
        {"pendingHousekeeping", 5},  {"openFolioCount", 29},  {"generatedAt", "2026-07-21T08:05:00Z"},
        {"openFolioBalances", JsonMap::array({JsonMap{{"currencyCode", "GHS"}, {"folioCount", 27},
                                                      {"balanceMinor", 1845050}},
                                              JsonMap{{"currencyCode", "usd"}, {"folioCount", 2},
                                                      {"balanceMinor", 64000}}})}};
    h.cloud().hotel().listAnswers["/domain/hotel/rooms/list"] = screenshotRooms();

    HotelWorkspacePage page(h.controller());
    page.resize(1366, 768);
    page.show();
    // Both conditions are needed: a page that has not yet started its first request is idle too,
    // and a shot taken then would show no figures.
    test::processEventsUntil([&] { return page.isIdle() && page.response().has_value(); });
    test::atTillSizes(page, [&](QSize size, bool dark) { test::saveShot(page, "hotel_overview", size, dark); });

    // Alt+2 selects the second tab. The page ignores a tab change while a request runs, so this
    // press relies on the page having become idle above.
    QTest::keyClick(&page, Qt::Key_2, Qt::AltModifier);
    test::processEventsUntil([&] { return page.isIdle(); });
    test::atTillSizes(page, [&](QSize size, bool dark) { test::saveShot(page, "hotel_rooms", size, dark); });

    // Copied into a value, since the object it is read from is a temporary that is gone after this
    // statement.
    const JsonMap room = screenshotRooms()["rows"][0];
    const std::vector<HotelPostToRoomTarget> targets = h.controller().postToRoom().hotelPostToRoomTargets();
    // at() throws when the fixture yields no target, which fails the test instead of reading past
    // the end.
    HotelPostToRoomTarget guest = targets.at(0);
    guest.balanceMinor = 125000;
    HotelPostToRoomTarget walkIn = guest;
    walkIn.folioId = "folio-305";
    walkIn.folioNumber = "FOL-305";
    walkIn.roomNumber = "305";
    walkIn.reservationCode = "RSV-305";
    // Without a guest name, and with a zero balance, this target shows the shorter form of a
    // lookup row beside the full one.
    walkIn.guestName.reset();
    walkIn.balanceMinor = 0;
    // The makers capture the locals above by reference, so they have to run before this test body
    // ends.
    const std::vector<std::pair<QString, test::DialogMaker>> dialogs{
        {"hotel_record", [&](QWidget* host) -> QDialog* { return new HotelRecordDialog("Room 101", room, host); }},
        {"hotel_action_create_guest",
         [&](QWidget* host) -> QDialog* {
             // The fixed time keeps the form's shots the same from run to run. Submitting the
             // untouched form at once means the picture shows it after an attempt with nothing
             // typed in.
             auto* d = new HotelActionDialog(hotelWorkspaceAction("guests.create"), DateTime::utc(2026, 7, 21, 9), host);
             d->submit();
             return d;
         }},
        {"hotel_confirm_cancel_reservation",
         [&](QWidget* host) -> QDialog* {
             return new HotelConfirmationDialog(hotelWorkspaceAction("reservations.cancel"), host);
         }},
        {"hotel_post_to_room_lookup",
         [&](QWidget* host) -> QDialog* {
             return new HotelPostToRoomLookupDialog(
                 QString::fromStdString(h.controller().activeHotelPropertyLabel()), {guest, walkIn}, 12.5, host);
         }},
        {"hotel_post_to_room_confirm",
         [&](QWidget* host) -> QDialog* { return new HotelPostToRoomConfirmationDialog(guest, 12.5, host); }},
    };
    test::shootDialogsOverPage(page, dialogs);
}

}  // namespace
}  // namespace pos
