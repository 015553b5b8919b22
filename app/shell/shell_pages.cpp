#include "shell/shell_pages.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "design_system/components/snack_bar.h"
#include "design_system/foundation/button_variant.h"
#include "features/placeholder/unavailable_page.h"
#include "features/sell/sell_page.h"
#include "providers/demo_pos_controller.h"
#include "providers/hotel/hotel_workspace.h"
#include "shell/shell_navigation.h"

namespace pos {

namespace {

// The dashboard's quick actions stay useful while its figures are not there yet.
QWidget* dashboardActions(const ShellPageContext& context) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const auto add = [&](const QString& text, int target, bool filled) {
        auto* button = new QPushButton(text, row);
        setButtonVariant(button, filled ? ButtonVariant::filled : ButtonVariant::outlined);
        button->setAccessibleName(text);
        QObject::connect(button, &QPushButton::clicked, row,
                         [navigate = context.navigate, target] { navigate(target); });
        layout->addWidget(button);
    };
    add(QStringLiteral("New sale"), destination::sell, true);
    add(QStringLiteral("Catalog"), destination::catalog, false);
    add(QStringLiteral("Stock"), destination::stock, false);
    add(QStringLiteral("View receipts"), destination::receipts, false);
    // No shift can be opened before the shift commands exist; the Sell page will hold the shift strip.
    add(QStringLiteral("Open shift"), destination::sell, false);
    if (context.controller.hotel().canOpenHotelWorkspace()) add(QStringLiteral("Hotel"), destination::hotel, false);
    return row;
}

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
    pages.set(destination::dashboard, [](const ShellPageContext& context) -> QWidget* {
        return new UnavailablePage(QStringLiteral("The dashboard"), dashboardActions(context));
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
