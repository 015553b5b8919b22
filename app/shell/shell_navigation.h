#pragma once

#include <QDate>
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/enums/desktop_product_edition.h"
#include "design_system/components/app_sidebar_nav.h"

namespace pos {

class DemoPosController;

// The twelve workspace destinations; the numbers are what pages and actions pass around.
namespace destination {
inline constexpr int sell = 0;
inline constexpr int catalog = 1;
inline constexpr int stock = 2;
inline constexpr int receipts = 3;
inline constexpr int suppliers = 4;
inline constexpr int customers = 5;
inline constexpr int reports = 6;
inline constexpr int protection = 7;
inline constexpr int staff = 8;
inline constexpr int settings = 9;
inline constexpr int hotel = 10;
inline constexpr int dashboard = 11;
}  // namespace destination

// Everything the destination gates read, taken from the controller at one moment.
struct ShellAccess {
    DesktopProductEdition edition = DesktopProductEdition::pos;
    bool purchaseManage = false;
    bool reports = false;
    bool settings = false;
    bool manageUsers = false;
    bool openHotel = false;
    std::optional<std::string> hotelDisabledReason{};

    static ShellAccess of(DemoPosController& controller);
    bool includesPos() const { return edition != DesktopProductEdition::hotel; }
    bool includesHotel() const { return edition != DesktopProductEdition::pos; }
};

struct ShellNavigationEntry {
    int index = 0;
    SidebarNavDestination destination;
};

// The sidebar's rows the workspace choice admits, in sidebar order, gates applied.
std::vector<ShellNavigationEntry> shellNavigationEntries(const ShellAccess& access);
// 10 (Hotel) when the workspace is Hotel only, else 11 (Dashboard).
int defaultWorkspaceIndex(const ShellAccess& access);
// The destination actually shown for a requested one: clamped, moved to the workspace's side, and sent to the
// default when its gate fails.
int visibleSelectedIndex(int selectedIndex, const ShellAccess& access);
// The refusal of choosing `index` now, or none when its gate passes.
std::optional<QString> destinationRefusal(int index, const ShellAccess& access);
// How long the refusal stays up: 3 s for the permission texts, the snack bar's default for Hotel.
int destinationRefusalDurationMs(int index);
// The page header's title ("Checkout" on the Sell page).
QString destinationTitle(int index);

// "Sunday, 13 Dec 2026".
QString checkoutDateLabel(const QDate& date);
// The environment label as staff read it: "Live", "Testing", "Pilot", "Local", or the label unchanged.
QString channelDisplayLabel(std::string_view environmentLabel);

}  // namespace pos
