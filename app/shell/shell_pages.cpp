#include "shell/shell_pages.h"

#include "design_system/components/snack_bar.h"
#include "features/dashboard/dashboard_page.h"
#include "features/placeholder/unavailable_page.h"
#include "features/receipts/receipts_page.h"
#include "features/reports/reports_page.h"
#include "features/sell/sell_calculator.h"
#include "features/sell/sell_page.h"
#include "features/stock/category_management_page.h"
#include "providers/demo_pos_controller.h"
#include "providers/hotel/hotel_workspace.h"
#include "shell/shell_navigation.h"

namespace pos {

namespace {

QString unavailableTitle(int index) {
    switch (index) {
        case destination::suppliers:
            return QStringLiteral("Supplier orders");
        case destination::hotel:
            return QStringLiteral("Hotel Management");
        default:
            return destinationTitle(index);
    }
}

}  // namespace

ShellPages ShellPages::standard() {
    ShellPages pages;
    pages.set(destination::sell, [](const ShellPageContext& context) -> QWidget* {
        return new SellPage(context.controller, context.handleBarcode);
    });
    pages.setCalculator([](QWidget* parent, DemoPosController&) { (void)showSellCalculatorDialog(parent); });
    pages.set(destination::receipts, [](const ShellPageContext& context) -> QWidget* {
        return new ReceiptsPage(context.controller);
    });
    pages.set(destination::reports, [](const ShellPageContext& context) -> QWidget* {
        return new ReportsPage(context.controller);
    });
    pages.set(destination::catalog, [](const ShellPageContext& context) -> QWidget* {
        return new CategoryManagementPage(context.controller);
    });
    pages.set(destination::dashboard, [](const ShellPageContext& context) -> QWidget* {
        const auto go = [navigate = context.navigate](int target) { return [navigate, target] { navigate(target); }; };
        DashboardCallbacks callbacks{.newSale = go(destination::sell),
                                     .catalog = go(destination::catalog),
                                     .stock = go(destination::stock),
                                     .receipts = go(destination::receipts),
                                     .shift = go(destination::sell),
                                     .hotel = go(destination::hotel)};
        return new DashboardPage(context.controller, std::move(callbacks));
    });
    return pages;
}

void ShellPages::set(int destination, ShellPageBuilder builder) { _builders.at(destination) = std::move(builder); }

QWidget* ShellPages::build(int destination, const ShellPageContext& context) const {
    if (const ShellPageBuilder& builder = _builders.at(destination)) return builder(context);
    return new UnavailablePage(unavailableTitle(destination));
}

void ShellPages::setCalculator(std::function<void(QWidget*, DemoPosController&)> open) {
    _calculator = std::move(open);
}

void ShellPages::openCalculator(QWidget* parent, DemoPosController& controller) const {
    if (_calculator) {
        _calculator(parent, controller);
        return;
    }
    SnackBar::show(parent, QStringLiteral("The calculator is not available yet."));
}

}  // namespace pos
