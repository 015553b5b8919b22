#pragma once

#include <QRgb>
#include <QString>
#include <QWidget>
#include <cstdint>

#include "core_domain/entities/purchase.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/status_palette.h"

class QPainter;

namespace pos {

class ElidedLabel;

// The hint colour of an order that still needs its items.
inline constexpr QRgb kPurchaseNeedsItemsAmber = 0xFFE08A12;

// "Draft", "Waiting", "Received", "Cancelled": what search, the status menu and the export call a status.
QString purchaseStatusLabel(PurchaseStatus status);

// A row's status as the operator reads it: a received order with returned units reads "Partially returned"
// (warning) or, once every unit went back, "Returned to supplier" (neutral).
struct PurchaseOperationalStatus {
    QString label;
    StatusTone tone = StatusTone::neutral;
};
PurchaseOperationalStatus purchaseOperationalStatus(const Purchase& order, std::int64_t returnedUnits);

// The trimmed reference, or "Order " and the purchase date when it is blank.
QString purchaseDisplayLabel(const Purchase& order);
// YYYY-MM-DD of the value's own calendar fields.
QString purchaseDateText(const DateTime& date);
// "GHS 12.50" of a major amount, and of minor units.
QString purchaseMoneyText(double amount);
QString purchaseMinorMoneyText(std::int64_t minor);
// "12.50": the amount alone, of a major amount and of minor units.
QString purchaseAmountText(double amount);
QString purchaseMinorAmountText(std::int64_t minor);
// "3 items", "1 item", or "Add items" for an order without lines.
QString purchaseItemCountText(const Purchase& order);
// Lines " / " units: "2 / 15".
QString purchaseLinesAndUnitsText(const Purchase& order);

// A title over a one-line subtitle, both cut with an ellipsis; the subtitle is amber when flagged, else muted.
class PurchaseCell : public QWidget {
    Q_OBJECT
public:
    PurchaseCell(const QString& title, const QString& subtitle, bool flagged, QWidget* parent = nullptr);
    ElidedLabel* titleLabel() const { return _title; }
    ElidedLabel* subtitleLabel() const { return _subtitle; }
    bool isFlagged() const { return _flagged; }

private:
    ElidedLabel* _title;
    ElidedLabel* _subtitle;
    bool _flagged;
};

// One fact on a line: a 14 px muted icon, the muted label followed by ": ", then the value in bold.
class PurchaseCompactFact : public QWidget {
    Q_OBJECT
public:
    PurchaseCompactFact(const QString& label, const QString& value, AppIcon icon, QWidget* parent = nullptr);
    QString label() const { return _label; }
    QString value() const { return _value; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
    QString _value;
    AppIcon _icon;
};

// The same fact painted by a list delegate at `topLeft`; gives its width.
int paintPurchaseFact(QPainter& painter, QPoint topLeft, int height, const QString& label, const QString& value,
                      AppIcon icon, const QWidget* themeSource);
int purchaseFactWidth(const QString& label, const QString& value);

}  // namespace pos
