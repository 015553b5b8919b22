/*
 * Turns purchase orders into the words and figures shown to the operator, and draws the small
 * pieces that carry them. The text functions are pure: each takes an order or an amount and
 * returns a string, with money in minor units first converted to the major amount so that both
 * kinds are formatted by the same code. The cell widget delegates its drawing to two labels. The
 * compact fact is painted by one free function, used by the widget here and open to a list
 * delegate, and its measuring function must add up the same pieces that the painting lays out.
 */
#include "features/suppliers/display/purchase_display.h"

#include <QPainter>
#include <QVBoxLayout>

#include "core_domain/text.h"
#include "design_system/foundation/display_format.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "design_system/tokens/app_typography.h"

namespace pos {

namespace {

constexpr int kFactIcon = 14;
constexpr int kFactGap = 4;

// Measuring and painting both take their fonts from these two functions; a font changed in only
// one of those places would make the reserved width differ from the drawn text.
QFont factLabelFont() { return AppTypography::font(TextRole::labelSmall, 600); }
QFont factValueFont() { return AppTypography::font(TextRole::bodySmall, 700); }

}  // namespace

QString purchaseStatusLabel(PurchaseStatus status) {
    switch (status) {
        case PurchaseStatus::draft:
            return QStringLiteral("Draft");
        case PurchaseStatus::ordered:
            return QStringLiteral("Waiting");
        case PurchaseStatus::received:
            return QStringLiteral("Received");
        case PurchaseStatus::cancelled:
            return QStringLiteral("Cancelled");
    }
    // Reached only by a value outside the four enumerators. With no default case, the compiler can
    // warn when a new status is added but not named here.
    return {};
}

// Returned units count only for a received order; in any other status they are ignored. Of 15
// units, 4 returned reads "Partially returned", while 15 or more reads "Returned to supplier".
PurchaseOperationalStatus purchaseOperationalStatus(const Purchase& order, std::int64_t returnedUnits) {
    if (order.status == PurchaseStatus::received && returnedUnits > 0) {
        if (returnedUnits < order.totalUnits()) return {QStringLiteral("Partially returned"), StatusTone::warning};
        return {QStringLiteral("Returned to supplier"), StatusTone::neutral};
    }
    switch (order.status) {
        case PurchaseStatus::draft:
            return {QStringLiteral("Draft"), StatusTone::warning};
        case PurchaseStatus::ordered:
            return {QStringLiteral("Waiting"), StatusTone::info};
        case PurchaseStatus::received:
            return {QStringLiteral("Received"), StatusTone::success};
        case PurchaseStatus::cancelled:
            return {QStringLiteral("Cancelled"), StatusTone::neutral};
    }
    return {};
}

// The trimmed text both decides whether the reference is blank and is what gets shown, so a
// reference of spaces alone falls back to the date.
QString purchaseDisplayLabel(const Purchase& order) {
    const QString reference = QString::fromStdString(text::trim(order.reference));
    return reference.isEmpty() ? QStringLiteral("Order ") + purchaseDateText(order.purchaseDate) : reference;
}

QString purchaseDateText(const DateTime& date) { return QString::fromStdString(dateOnly(date)); }

QString purchaseMoneyText(double amount) { return QString::fromStdString(money::formatGhs(amount)); }

QString purchaseMinorMoneyText(std::int64_t minor) { return purchaseMoneyText(money::fromMinorUnits(minor)); }

QString purchaseAmountText(double amount) { return QString::fromStdString(money::formatAmount(amount)); }

QString purchaseMinorAmountText(std::int64_t minor) { return purchaseAmountText(money::fromMinorUnits(minor)); }

QString purchaseItemCountText(const Purchase& order) {
    const auto lines = order.lines.size();
    if (lines == 0) return QStringLiteral("Add items");
    return QString::number(lines) + (lines == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

QString purchaseLinesAndUnitsText(const Purchase& order) {
    return QString::number(order.lines.size()) + QStringLiteral(" / ") + QString::number(order.totalUnits());
}

// --- Cell -------------------------------------------------------------------------------------------------------

PurchaseCell::PurchaseCell(const QString& title, const QString& subtitle, bool flagged, QWidget* parent)
    : QWidget(parent), _flagged(flagged) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    _title = new ElidedLabel(title, TextRole::titleSmall, this);
    _subtitle = new ElidedLabel(subtitle, TextRole::bodySmall, this);
    if (flagged) {
        // This source ignores its widget and gives one fixed amber, whereas the muted colour below
        // is named by a theme token.
        _subtitle->setColorSource([](const QWidget*) { return color(kPurchaseNeedsItemsAmber); });
    } else {
        _subtitle->setColorToken(&AppSemanticColors::inkMuted);
    }
    column->addWidget(_title);
    column->addWidget(_subtitle);
    // Holds both texts in full, so a screen reader still gets what the labels cut off.
    setAccessibleName(title + QStringLiteral(", ") + subtitle);
}

// --- Compact fact -----------------------------------------------------------------------------------------------

int purchaseFactWidth(const QString& label, const QString& value) {
    // Icon, gap, caption, value and 2 spare pixels: a caption of 40 and a value of 30 give 14 + 4
    // + 40 + 30 + 2 = 90. The 2 matches the slack given to the value's rectangle when painting.
    return kFactIcon + kFactGap + QFontMetrics(factLabelFont()).horizontalAdvance(label + QStringLiteral(": ")) +
           QFontMetrics(factValueFont()).horizontalAdvance(value) + 2;
}

int paintPurchaseFact(QPainter& p, QPoint topLeft, int height, const QString& label, const QString& value,
                      AppIcon icon, const QWidget* themeSource) {
    const AppSemanticColors& c = appColors(themeSource);
    // The painter may belong to a delegate that goes on drawing, so its font and pen are put back
    // at the end.
    p.save();
    // Dividing by 2.0 keeps half pixels when centring: a height of 19 puts the icon 2.5 below the
    // top.
    paintIcon(p, QRectF(topLeft.x(), topLeft.y() + (height - kFactIcon) / 2.0, kFactIcon, kFactIcon), icon,
              color(c.inkMuted));
    int x = topLeft.x() + kFactIcon + kFactGap;
    const QString caption = label + QStringLiteral(": ");
    p.setFont(factLabelFont());
    p.setPen(color(c.inkMuted));
    const int captionWidth = QFontMetrics(factLabelFont()).horizontalAdvance(caption);
    // The rectangle is one pixel wider than the measured caption, but x advances by the bare
    // width, so the total stays equal to purchaseFactWidth.
    p.drawText(QRect(x, topLeft.y(), captionWidth + 1, height), Qt::AlignLeft | Qt::AlignVCenter, caption);
    x += captionWidth;
    p.setFont(factValueFont());
    p.setPen(color(c.ink));
    const int valueWidth = QFontMetrics(factValueFont()).horizontalAdvance(value) + 2;
    p.drawText(QRect(x, topLeft.y(), valueWidth, height), Qt::AlignLeft | Qt::AlignVCenter, value);
    p.restore();
    return purchaseFactWidth(label, value);
}

PurchaseCompactFact::PurchaseCompactFact(const QString& label, const QString& value, AppIcon icon, QWidget* parent)
    : QWidget(parent), _label(label), _value(value), _icon(icon) {
    setAccessibleName(label + QStringLiteral(": ") + value);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The taller font plus 4, but at least 18 so the icon fits: font heights of 16 and 13 give 20, and
// 12 and 11 give 18.
QSize PurchaseCompactFact::sizeHint() const {
    const int height = std::max(QFontMetrics(factValueFont()).height(), QFontMetrics(factLabelFont()).height()) + 4;
    return {purchaseFactWidth(_label, _value), std::max(height, kFactIcon + 4)};
}

void PurchaseCompactFact::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintPurchaseFact(p, QPoint(0, 0), height(), _label, _value, _icon, this);
}

}  // namespace pos
