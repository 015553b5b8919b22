/*
 * Turns the stock lists into short lines of text and shows them in a dialog. Each non-empty list
 * gives one line with its count and up to three product names, and the lines stand between an
 * introduction and a settings hint in a scrolling column. The function returns while the dialog is
 * still open, so the operator's choice arrives later through the button handlers.
 */
#include "shell/stock_login_alert.h"

#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/theme/theme_scope.h"
#include "providers/back_office/back_office.h"

namespace pos {

namespace {

// Names the first three products in list order: four products give "A, B, C +1 more", three give
// no suffix. The list must not be empty, or a bare dash would remain; add() below sees to that.
QString sample(const std::vector<Product>& products) {
    QStringList names;
    for (std::size_t i = 0; i < products.size() && i < 3; ++i) names << QString::fromStdString(products[i].name);
    QString text = QStringLiteral(" \u2014 ") + names.join(QStringLiteral(", "));
    if (products.size() > 3) text += QStringLiteral(" +%1 more").arg(products.size() - 3);
    return text;
}

}  // namespace

QStringList stockLoginAlertLines(const StockLoginAlerts& alerts, int expiryWarningDays) {
    QStringList lines;
    const auto add = [&](const std::vector<Product>& list, const QString& what) {
        if (list.empty()) return;
        // The count is filled in first, then both texts in a single arg() call, so a product name
        // that contains "%2" or "%3" is not taken for a placeholder.
        lines << QStringLiteral("\u2022 %1%2%3").arg(list.size()).arg(what, sample(list));
    };
    add(alerts.outOfStock, QStringLiteral(" out-of-stock item(s)"));
    add(alerts.lowStock, QStringLiteral(" low-stock item(s)"));
    add(alerts.expired, QStringLiteral(" expired item(s)"));
    // The days are filled in before the text reaches add(): two products and 30 days give "2
    // item(s) expiring within 30 day(s)" and then the names.
    add(alerts.expiring, QStringLiteral(" item(s) expiring within %1 day(s)").arg(expiryWarningDays));
    return lines;
}

AppAdaptiveDialog* showStockLoginAlert(QWidget* parent, const StockLoginAlerts& alerts, int expiryWarningDays,
                                       std::function<void()> openStock) {
    // Callers must expect null here. Past this point `parent` must not be null, as its window
    // gives the width.
    if (alerts.empty()) return nullptr;
    auto* content = new QWidget;
    // Keeps the minimum width between 280 and 520: a window of 1200 gives 520, one of 500 gives
    // 404 and one of 320 gives 280.
    content->setMinimumWidth(std::min(520, std::max(280, parent->window()->width() - 96)));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const auto paragraph = [&](const QString& text, TextRole role) {
        auto* label = new ElidedLabel(text, role, content);
        label->setMaxLines(6);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Lets the column ask the label for its height at the width it gets, so wrapped text has
        // room.
        policy.setHeightForWidth(true);
        label->setSizePolicy(policy);
        column->addWidget(label);
        return label;
    };
    paragraph(QStringLiteral("Review these stock risks before trading continues."), TextRole::bodyMedium);
    for (const QString& line : stockLoginAlertLines(alerts, expiryWarningDays)) paragraph(line, TextRole::bodyMedium);
    paragraph(QStringLiteral("Change alert settings in Settings > Store profile."), TextRole::bodySmall)
        ->setColorToken(&AppSemanticColors::inkMuted);

    QScrollArea* scroll = plainScrollArea();
    // The scroll area takes ownership of the content. Its layout is set before this call, as a
    // layout added later would leave the content invisible.
    scroll->setWidget(content);

    auto* later = new QPushButton(QStringLiteral("Continue"));
    setButtonVariant(later, ButtonVariant::text);
    auto* open = new QPushButton(QStringLiteral("Open stock"));
    setButtonVariant(open, ButtonVariant::filled);
    open->setIcon(appIcon(AppIcon::inventory, onPrimary(appColors(parent)), 18));
    AppAdaptiveDialog::Options options;
    options.title = QStringLiteral("Stock alerts");
    options.semanticLabel = QStringLiteral("Stock alerts");
    options.icon = AppIcon::warning;
    options.maxWidth = 600;
    options.content = scroll;
    options.actions = {later, open};
    auto* dialog = new AppAdaptiveDialog(parent, options);
    // The returned pointer is valid only until the dialog closes, so a caller that keeps it needs
    // a guard such as QPointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(later, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(open, &QPushButton::clicked, dialog, [dialog, openStock = std::move(openStock)] {
        // Closes the dialog before stock opens. Deletion on close waits for the event loop, so the
        // callback held by this handler still exists when it runs.
        dialog->accept();
        if (openStock) openStock();
    });
    dialog->open();
    return dialog;
}

}  // namespace pos
