/*
 * Keeps a table from destination number to a function that builds the page, and builds pages from
 * it on request. standard() fills the table through set(), and build() looks up the slot and
 * passes the shell's context to the builder. Nothing is cached: each build() runs the builder
 * again, and the new page is made under the context's parent. Two pages can lead elsewhere:
 * Customers can put a customer into the current sale and move to Sell, and Dashboard gets
 * callbacks, all of them through the context's navigate function.
 */
#include "shell/shell_pages.h"

#include <QPointer>
#include <stdexcept>

#include "design_system/components/snack_bar.h"
#include "features/customers/customers_page.h"
#include "features/dashboard/dashboard_page.h"
#include "features/hotel/page/hotel_workspace_page.h"
#include "features/protection/protection_page.h"
#include "features/receipts/receipts_page.h"
#include "features/reports/reports_page.h"
#include "features/sell/sell_calculator.h"
#include "features/sell/sell_page.h"
#include "features/setup/settings/settings_page.h"
#include "features/setup/staff/staff_page.h"
#include "features/stock/category_management_page.h"
#include "features/stock/page/stock_page.h"
#include "features/suppliers/purchases_page.h"
#include "providers/demo_pos_controller.h"
#include "providers/sell/sell_flow.h"
#include "providers/hotel/hotel_workspace.h"
#include "shell/shell_navigation.h"

namespace pos {

ShellPages ShellPages::standard() {
    ShellPages pages;
    pages.set(destination::sell, [](const ShellPageContext& context) -> QWidget* {
        return new SellPage(context.controller, context.handleBarcode, context.parent);
    });
    pages.set(destination::receipts, [](const ShellPageContext& context) -> QWidget* {
        return new ReceiptsPage(context.controller, context.parent);
    });
    pages.set(destination::reports, [](const ShellPageContext& context) -> QWidget* {
        return new ReportsPage(context.controller, context.parent);
    });
    pages.set(destination::customers, [](const ShellPageContext& context) -> QWidget* {
        // The action below outlives this call, so it captures the controller and a copy of
        // `navigate` and not the context, which is valid just while the page is being built. The
        // controller is held by reference and has to outlive the page.
        DemoPosController& controller = context.controller;
        auto* page = new CustomersPage(controller, nullptr, context.parent);
        // Lets the action notice that its page is gone; a plain pointer would dangle.
        QPointer<CustomersPage> self(page);
        // The customer goes into the current sale when selling is allowed now, and the cashier to the Sell page.
        auto useForSale = [&controller, self, navigate = context.navigate](const Customer& customer) {
            if (!self) return;
            // Messages are anchored to the window because the page may be replaced during
            // navigation, while the window stays.
            QWidget* anchor = self->window();
            SellFlow& sell = controller.sellFlow();
            if (controller.isBusy() || sell.sellActionsBlocked()) {
                // The sale's own reason goes first; when it gives none, the controller's status
                // message stands in, so the cashier gets an answer either way.
                if (const auto reason = sell.sellActionBlockedReason()) {
                    SnackBar::show(anchor, QString::fromStdString(*reason));
                } else {
                    SnackBar::show(anchor, QString::fromStdString(controller.statusMessage()));
                }
                return;
            }
            sell.selectCustomer(customer);
            // Success is judged by reading the selection back: if the sale does not hold this
            // customer now, the choice was refused, and the cashier stays on the Customers page
            // with the status message.
            if (sell.selectedCustomerId() != customer.id) {
                SnackBar::show(anchor, QString::fromStdString(controller.statusMessage()));
                return;
            }
            const auto go = navigate;  // the page (and this action) may be rebuilt on the way
            go(destination::sell);
            SnackBar::show(anchor, QString::fromStdString(customer.name) + QStringLiteral(" added to the current sale."));
        };
        // The action needs the page's pointer, so it can be attached only once the page exists.
        page->setUseForSale(std::move(useForSale));
        return page;
    });
    pages.set(destination::hotel, [](const ShellPageContext& context) -> QWidget* {
        return new HotelWorkspacePage(context.controller, context.parent);
    });
    pages.set(destination::suppliers, [](const ShellPageContext& context) -> QWidget* {
        return new PurchasesPage(context.controller, context.parent);
    });
    pages.set(destination::stock, [](const ShellPageContext& context) -> QWidget* {
        return new StockPage(context.controller, context.parent);
    });
    pages.set(destination::catalog, [](const ShellPageContext& context) -> QWidget* {
        return new CategoryManagementPage(context.controller, context.parent);
    });
    pages.set(destination::settings, [](const ShellPageContext& context) -> QWidget* {
        return new SettingsPage(context.controller, context.updater, context.settingsTab, context.parent);
    });
    pages.set(destination::staff, [](const ShellPageContext& context) -> QWidget* {
        return new StaffPage(context.controller, context.parent);
    });
    pages.set(destination::protection, [](const ShellPageContext& context) -> QWidget* {
        return new ProtectionPage(context.controller, context.parent);
    });
    pages.set(destination::dashboard, [](const ShellPageContext& context) -> QWidget* {
        // Works in two steps: go(destination::stock) returns a function without arguments, and
        // calling that runs navigate(2). Each holds its own copy of `navigate`, so it does not
        // depend on the context once the page is built. New sale and shift both lead to 0, the
        // Sell page.
        const auto go = [navigate = context.navigate](int target) { return [navigate, target] { navigate(target); }; };
        DashboardCallbacks callbacks{.newSale = go(destination::sell),
                                     .catalog = go(destination::catalog),
                                     .stock = go(destination::stock),
                                     .receipts = go(destination::receipts),
                                     .shift = go(destination::sell),
                                     .hotel = go(destination::hotel)};
        return new DashboardPage(context.controller, std::move(callbacks), context.parent);
    });
    return pages;
}

// Setting a destination again replaces its builder. at() throws std::out_of_range for a number
// outside 0 to 11, so a wrong number fails here and does not write past the array.
void ShellPages::set(int destination, ShellPageBuilder builder) { _builders.at(destination) = std::move(builder); }

// An empty std::function tests false, so an unset slot reaches the throw below with the
// destination's title in its text. A number outside the table throws std::out_of_range first, and
// what a builder throws passes through to the caller.
QWidget* ShellPages::build(int destination, const ShellPageContext& context) const {
    if (const ShellPageBuilder& builder = _builders.at(destination)) return builder(context);
    // Every destination has its page in this build; the workspace shows its "could not open" notice otherwise.
    throw std::logic_error("No page is registered for " + destinationTitle(destination).toStdString());
}

void ShellPages::openCalculator(QWidget* parent) const { (void)showSellCalculatorDialog(parent); }

}  // namespace pos
