#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "design_system/foundation/status_palette.h"
#include "features/sell/basket/cart_line_tile.h"
#include "features/sell/tenders/payment_action_bar.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace pos {

class ElidedLabel;
class EmptyStateView;
class StatusBadge;
class ToneChip;

using LineAction = std::function<void(const CartLine&)>;

struct CurrentSaleInputs {
    std::vector<CartLine> lines;
    double subtotal = 0, discount = 0, tax = 0, totalDue = 0;
    bool checkoutBusy = false;
    Action onClearCart;  // present only when the basket may be cleared now
    Action onCustomItem;
    std::optional<QString> customItemBlockedReason;
    Action onHold;
    Action onOpenHeldSales;
    int heldSaleCount = 0;
    std::optional<QString> heldSaleLoadError;
    Action onDiscount;
    QString discountLabel;
    std::optional<QString> discountUnavailableText;
    LineAction onEditQuantity, onDecrement, onIncrement, onRemove;
    QString sellBlockedReason;
    bool showItemImages = false;
    QString dataFolder;
    PaymentActionInputs payment;  // tenders, last receipt, post to room
};

// Layout of the panel for a height (0: unbounded) and a text scale.
struct CurrentSaleLayout {
    bool largeText = false, compact = false, veryCompact = false, shortHeight = false;
    bool dense = false, tight = false;
    int capacity = 0;
    static CurrentSaleLayout forHeight(int height, double textScale, int lineCount);
};

// Checkout status of the basket: label, tone and detail.
struct CheckoutStatus {
    QString label;
    StatusTone tone = StatusTone::neutral;
    QString detail;
    QString amount;  // "GHS 7.50"; empty while the basket is empty
    static CheckoutStatus of(int lineCount, bool checkoutBusy, const QString& blockedReason, double totalDue);
};

// The basket of the sale being rung up: header, tools, lines, status, totals and the payment bar. Only lines that
// changed build their tile again.
class CurrentSalePanel : public QWidget {
    Q_OBJECT
public:
    explicit CurrentSalePanel(QWidget* parent = nullptr);

    void setInputs(CurrentSaleInputs inputs);
    const CurrentSaleLayout& layoutMode() const { return _layout; }
    QString headerTitle() const;
    QString headerLines() const;
    CheckoutStatus status() const;
    CartLineTile* tileFor(const std::string& productId) const;
    bool isShowingEmptyState() const;
    QPushButton* toolButton(const QString& key) const;
    QString heldBadgeText() const;
    QString breakdownButtonText() const;
    QStringList breakdownRows() const;
    QString totalText() const;
    // The discount taking money off this basket, "Discount · <name>: -GHS 0.00"; empty when none applies.
    QString discountLineText() const;
    PaymentActionBar* paymentBar() const { return _payment; }
    QWidget* paymentFooter() const { return _footer; }
    // The status pill of the compact header; what it shows depends on the room the header leaves it.
    const ToneChip* compactStatus() const { return _compactStatus; }
    QWidget* header() const { return _header; }
    QLabel* totalLabel() const { return _total; }
    double textScale = 1.0;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void refreshLines();
    void fitCompactStatus();

    CurrentSaleInputs _inputs;
    CurrentSaleLayout _layout;
    ElidedLabel* _title;
    ElidedLabel* _lineCount;
    QWidget* _openBasket;
    ToneChip* _compactStatus;
    QWidget* _tools;
    QPushButton* _custom;
    QPushButton* _hold;
    QPushButton* _held;
    QLabel* _heldBadge;
    QPushButton* _discount;
    QPushButton* _clear;
    QScrollArea* _list;
    QVBoxLayout* _linesLayout;
    EmptyStateView* _empty;
    QWidget* _discountLine;
    ElidedLabel* _discountName;
    QLabel* _discountAmount;
    StatusBadge* _statusChip;
    QWidget* _totals;
    QToolButton* _breakdown;
    QLabel* _total;
    QWidget* _footer;
    PaymentActionBar* _payment;
    QVBoxLayout* _body;
    QWidget* _header;
    std::map<std::string, CartLineTile*> _tiles;
};

}  // namespace pos
