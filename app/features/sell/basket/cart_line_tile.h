#pragma once

#include <QWidget>
#include <functional>

#include "sales/cart.h"

class QLabel;
class QToolButton;

namespace pos {

class ElidedLabel;

struct CartLineTileInputs {
    CartLine line;
    bool checkoutBusy = false;
    QString blockedReason;  // blank unless selling is blocked
    bool showImage = false;
    bool dense = false;
    bool tight = false;
    QString dataFolder;
    bool operator==(const CartLineTileInputs&) const = default;
};

// One basket line: photo, name and "3 Unit • GHS 2.50 each", a "Max" badge at the stock limit, the quantity
// stepper, the line total and the line menu. It refuses in advance what the controller would refuse.
class CartLineTile : public QWidget {
    Q_OBJECT
public:
    explicit CartLineTile(CartLineTileInputs inputs, QWidget* parent = nullptr);

    const CartLineTileInputs& inputs() const { return _inputs; }
    bool atStockLimit() const;
    // "3 Unit • GHS 2.50 each": the quantity part and the unit price part, drawn apart so that a narrow basket
    // cuts the quantity part, never the price.
    QString metaText() const;
    QString quantityText() const;
    QString unitPriceText() const;
    QString totalText() const;
    QString hint() const;
    QToolButton* decreaseButton() const { return _decrease; }
    QToolButton* increaseButton() const { return _increase; }
    QToolButton* menuButton() const { return _menu; }
    QWidget* stockLimitBadge() const { return _max; }

    std::function<void()> onEditQuantity, onDecrease, onIncrease, onRemove;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CartLineTileInputs _inputs;
    QToolButton* _decrease;
    QToolButton* _increase;
    QToolButton* _menu;
    QWidget* _max;
};

}  // namespace pos
