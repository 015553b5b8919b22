/*
 * Keeps the identifier and wording of each staff permission in one table whose row number is the
 * enum's numeric value. name() and label() look a row up through infoOf, staffPermissionTryParse
 * scans the rows and casts the index back, and allStaffPermissions counts through them. Enum and
 * table must therefore change together and in the same order.
 */
#include "core_domain/enums/staff_permission.h"

#include <array>

namespace pos {
namespace {

// One table row; both views point at string literals, so what name() and label() hand out stays
// valid for the whole run.
struct StaffPermissionInfo {
    std::string_view name;
    std::string_view label;
};

// Indexed by the enum's value.
constexpr std::array<StaffPermissionInfo, 31> kStaffPermissionInfo{{
    {"sell", "Sell"},
    {"refund", "Refund"},
    {"stockAdjust", "Stock adjust"},
    {"productEdit", "Product edit"},
    {"purchaseManage", "Purchase manage"},
    {"reports", "Reports"},
    {"settings", "Settings"},
    {"backup", "Backup"},
    {"userManagement", "User management"},
    {"shiftManagement", "Shift management"},
    {"hotelWorkspace", "Hotel workspace"},
    {"hotelOverviewRead", "Hotel overview"},
    {"hotelRoomsRead", "View Hotel rooms"},
    {"hotelRoomsManage", "Manage Hotel rooms"},
    {"hotelGuestsRead", "View Hotel guests"},
    {"hotelGuestsManage", "Manage Hotel guests"},
    {"hotelReservationsRead", "View Hotel reservations"},
    {"hotelReservationsManage", "Manage Hotel reservations"},
    {"hotelCheckInManage", "Check in Hotel guests"},
    {"hotelFoliosRead", "View Hotel folios"},
    {"hotelFoliosManage", "Manage Hotel folios"},
    {"hotelCheckoutManage", "Check out Hotel stays"},
    {"hotelHousekeepingRead", "View Hotel housekeeping"},
    {"hotelHousekeepingManage", "Manage Hotel housekeeping"},
    {"hotelRatesRead", "View Hotel rates"},
    {"hotelRatesManage", "Manage Hotel rates"},
    {"hotelReportsRead", "View Hotel reports"},
    {"hotelNightAuditRead", "View Hotel night audit"},
    {"hotelNightAuditManage", "Run Hotel night audit"},
    {"hotelSettingsManage", "Manage Hotel settings"},
    {"hotelPostToRoom", "Post sales to Hotel rooms"},
}};

// refund has the value 1 and so reads the second row. at() checks the range, so a value beyond the
// table throws std::out_of_range instead of reading past the end.
const StaffPermissionInfo& infoOf(StaffPermission value) {
    return kStaffPermissionInfo.at(static_cast<std::size_t>(value));
}

}  // namespace

const std::vector<StaffPermission>& allStaffPermissions() {
    // Built on the first call and kept, so callers share one vector and the returned reference
    // stays valid between calls.
    static const std::vector<StaffPermission> all = [] {
        std::vector<StaffPermission> values;
        for (std::size_t i = 0; i < kStaffPermissionInfo.size(); ++i) values.push_back(static_cast<StaffPermission>(i));
        return values;
    }();
    return all;
}

std::string_view name(StaffPermission value) { return infoOf(value).name; }

std::string toString(StaffPermission value) { return "StaffPermission." + std::string(name(value)); }

std::string_view label(StaffPermission value) { return infoOf(value).label; }

std::optional<StaffPermission> staffPermissionTryParse(std::string_view text) {
    for (std::size_t i = 0; i < kStaffPermissionInfo.size(); ++i) {
        // The index is the enum value, so "stockAdjust", found at 2, becomes
        // StaffPermission::stockAdjust; two swapped rows would silently exchange two permissions.
        if (kStaffPermissionInfo[i].name == text) return static_cast<StaffPermission>(i);
    }
    return std::nullopt;
}

}  // namespace pos
