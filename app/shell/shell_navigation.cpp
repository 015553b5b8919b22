/*
 * Decides which pages the sidebar offers, which of them the operator may open, and what text
 * explains a refusal. ShellAccess::of() gathers edition and permissions from the controller once,
 * and the functions that depend on access work from that value alone. One gate function answers
 * for the sidebar entries, the visible page and the refusal message, so the three agree. Fixed
 * label helpers for page titles, the checkout date and the release channel complete it.
 */
#include "shell/shell_navigation.h"

#include <algorithm>
#include <array>

#include "core_domain/text.h"
#include "design_system/components/snack_bar.h"
#include "providers/back_office/back_office.h"
#include "providers/demo_pos_controller.h"
#include "providers/hotel/hotel_workspace.h"
#include "shell/operator_access.h"

namespace pos {

namespace {

// Used when the hotel workspace refuses entry but gives no reason of its own.
constexpr std::string_view kHotelPermissionRequired = "Hotel workspace permission is required.";

struct DestinationRow {
    int index;
    const char* label;
    const char* title;
    AppIcon icon;
};

// Sidebar order.
constexpr std::array<DestinationRow, 12> kRows = {{
    {destination::dashboard, "Dashboard", "Dashboard", AppIcon::dashboard},
    {destination::sell, "Sell", "Checkout", AppIcon::cart},
    {destination::catalog, "Catalog", "Catalog", AppIcon::catalog},
    {destination::stock, "Stock", "Stock", AppIcon::inventory},
    {destination::receipts, "Receipts", "Receipts", AppIcon::receipt},
    {destination::suppliers, "Suppliers", "Supplier orders", AppIcon::truck},
    {destination::customers, "Customers", "Customers", AppIcon::people},
    {destination::reports, "Reports", "Reports", AppIcon::chart},
    {destination::hotel, "Hotel", "Hotel Management", AppIcon::hotel},
    {destination::protection, "Backup & Sync", "Backup & Sync", AppIcon::shield},
    {destination::staff, "Staff", "Staff", AppIcon::person},
    {destination::settings, "Settings", "Settings", AppIcon::settings},
}};

// The result of the search is used without a test for end(), so the index must have a row. One
// caller passes the destination constants and the other clamps to 0 to 11, which is enough only
// while each of those twelve numbers stays in the table.
const DestinationRow& rowOf(int index) {
    return *std::find_if(kRows.begin(), kRows.end(), [&](const DestinationRow& row) { return row.index == index; });
}

// A destination not named here is open to everyone, so a new restricted page needs a case in this
// switch and a text in refusalText().
bool gatePasses(int index, const ShellAccess& access) {
    switch (index) {
        case destination::suppliers:
            return access.purchaseManage;
        case destination::reports:
            return access.reports;
        case destination::staff:
            return access.manageUsers;
        case destination::settings:
            return access.settings;
        case destination::hotel:
            return access.openHotel;
        default:
            return true;
    }
}

QString refusalText(int index, const ShellAccess& access) {
    switch (index) {
        case destination::suppliers:
            return QStringLiteral("Supplier orders need manager access.");
        case destination::reports:
            return QStringLiteral("Reports access needs manager approval.");
        case destination::staff:
            return QStringLiteral("Staff access needs manager approval.");
        case destination::settings:
            return QStringLiteral("Store preferences need manager approval.");
        case destination::hotel:
            return QString::fromStdString(access.hotelDisabledReason.value_or(std::string(kHotelPermissionRequired)));
        default:
            // An empty text is reached for pages without a gate; a gated page missing above would
            // be refused with no explanation.
            return {};
    }
}

// A refused page still yields an entry, disabled and carrying its reason.
ShellNavigationEntry entryOf(int index, const ShellAccess& access) {
    const DestinationRow& row = rowOf(index);
    const bool enabled = gatePasses(index, access);
    return ShellNavigationEntry{
        .index = index,
        .destination = SidebarNavDestination{.icon = row.icon,
                                             .selectedIcon = row.icon,
                                             .label = QString::fromUtf8(row.label),
                                             .enabled = enabled,
                                             .disabledReason = enabled ? QString() : refusalText(index, access)},
    };
}

}  // namespace

// The result is a snapshot. After a change of operator, permissions, edition or hotel state a new
// one has to be taken, or entries and refusals follow the old rights.
ShellAccess ShellAccess::of(DemoPosController& controller) {
    const HotelWorkspace& hotel = controller.hotel();
    return ShellAccess{
        .edition = controller.backOffice().desktopProductEdition(),
        .purchaseManage = operatorHasPermission(controller, StaffPermission::purchaseManage),
        .reports = operatorHasPermission(controller, StaffPermission::reports),
        .settings = operatorHasPermission(controller, StaffPermission::settings),
        .manageUsers = operatorCanManageUsers(controller),
        .openHotel = hotel.canOpenHotelWorkspace(),
        .hotelDisabledReason = hotel.hotelWorkspaceDisabledReason(),
    };
}

std::vector<ShellNavigationEntry> shellNavigationEntries(const ShellAccess& access) {
    std::vector<ShellNavigationEntry> entries;
    if (access.includesPos()) {
        // This list, followed by the hotel and the common pages below, sets the order of the
        // entries; kRows is just searched by index, so moving a row there does not move the entry.
        for (int index :
             {destination::dashboard, destination::sell, destination::catalog, destination::stock,
              destination::receipts, destination::suppliers, destination::customers, destination::reports}) {
            entries.push_back(entryOf(index, access));
        }
    }
    // Tests the edition alone: without the permission the hotel entry stays in the list, disabled.
    if (access.includesHotel()) entries.push_back(entryOf(destination::hotel, access));
    for (int index : {destination::protection, destination::staff, destination::settings}) {
        entries.push_back(entryOf(index, access));
    }
    return entries;
}

int defaultWorkspaceIndex(const ShellAccess& access) {
    return access.edition == DesktopProductEdition::hotel ? destination::hotel : destination::dashboard;
}

// Turns any stored selection into a page to show. Out-of-range numbers are clamped, then pages
// foreign to the edition are replaced, and last the gate is applied. With the hotel edition the
// dashboard becomes the hotel page; with the POS edition the hotel page becomes the dashboard; a
// Staff page without manageUsers gives way to the edition's default.
int visibleSelectedIndex(int selectedIndex, const ShellAccess& access) {
    int index = std::clamp(selectedIndex, 0, 11);
    // Rests on the numbering of the destinations: whatever is at or below reports counts as a POS
    // page, so a new constant in that range is treated as one too.
    const bool posDestination = index <= destination::reports || index == destination::dashboard;
    if (access.edition == DesktopProductEdition::hotel && posDestination) index = destination::hotel;
    if (access.edition == DesktopProductEdition::pos && index == destination::hotel) index = destination::dashboard;
    return gatePasses(index, access) ? index : defaultWorkspaceIndex(access);
}

std::optional<QString> destinationRefusal(int index, const ShellAccess& access) {
    // No value means there is nothing to refuse, which covers numbers outside 0 to 11 as well as
    // permitted pages; callers cannot tell the two apart.
    if (index < 0 || index > 11 || gatePasses(index, access)) return std::nullopt;
    return refusalText(index, access);
}

int destinationRefusalDurationMs(int index) {
    return index == destination::hotel ? SnackBar::kDefaultDurationMs : 3000;
}

// Clamping gives an out-of-range index the title of the nearest end, so rowOf() finds a row.
QString destinationTitle(int index) { return QString::fromUtf8(rowOf(std::clamp(index, 0, 11)).title); }

// Names come from fixed English tables, so the label does not follow the system's locale. The date
// must be valid, as QDate returns 0 for weekday and month otherwise and the tables have no place
// for that.
QString checkoutDateLabel(const QDate& date) {
    static constexpr std::array<const char*, 7> kWeekdays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                             "Friday", "Saturday", "Sunday"};
    static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // QDate counts weekdays from Monday = 1 and months from January = 1, hence the minus one:
    // weekday 7 reads index 6, Sunday, and month 12 reads index 11, Dec. The day has no leading
    // zero.
    return QStringLiteral("%1, %2 %3 %4")
        .arg(QString::fromUtf8(kWeekdays[date.dayOfWeek() - 1]))
        .arg(date.day())
        .arg(QString::fromUtf8(kMonths[date.month() - 1]))
        .arg(date.year());
}

QString channelDisplayLabel(std::string_view environmentLabel) {
    // Case and surrounding blanks are dropped for the comparison only, so " staging " gives
    // "Testing" and a label of blanks counts as empty and gives "Local".
    const std::string key = text::asciiUpper(text::trim(environmentLabel));
    if (key == "PRODUCTION") return QStringLiteral("Live");
    if (key == "STAGING") return QStringLiteral("Testing");
    if (key == "DEMO PILOT") return QStringLiteral("Pilot");
    if (key.empty()) return QStringLiteral("Local");
    // An unknown label is returned as it came in, with its own case and blanks. The length is
    // passed along because a string_view need not end in a zero byte.
    return QString::fromUtf8(environmentLabel.data(), static_cast<qsizetype>(environmentLabel.size()));
}

}  // namespace pos
