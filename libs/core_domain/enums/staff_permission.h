#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pos {

// What a staff account may do; stored and exchanged by name.
enum class StaffPermission {
    sell,
    refund,
    stockAdjust,
    productEdit,
    purchaseManage,
    reports,
    settings,
    backup,
    userManagement,
    shiftManagement,
    hotelWorkspace,
    hotelOverviewRead,
    hotelRoomsRead,
    hotelRoomsManage,
    hotelGuestsRead,
    hotelGuestsManage,
    hotelReservationsRead,
    hotelReservationsManage,
    hotelCheckInManage,
    hotelFoliosRead,
    hotelFoliosManage,
    hotelCheckoutManage,
    hotelHousekeepingRead,
    hotelHousekeepingManage,
    hotelRatesRead,
    hotelRatesManage,
    hotelReportsRead,
    hotelNightAuditRead,
    hotelNightAuditManage,
    hotelSettingsManage,
    hotelPostToRoom,
};

// Every value in declaration order.
const std::vector<StaffPermission>& allStaffPermissions();
std::string_view name(StaffPermission value);
// "StaffPermission.sell"
std::string toString(StaffPermission value);
// The wording of refusal messages: "Sell", "Manage Hotel rates", ...
std::string_view label(StaffPermission value);
// Exact, case-sensitive name; nullopt for anything else.
std::optional<StaffPermission> staffPermissionTryParse(std::string_view text);

}  // namespace pos
