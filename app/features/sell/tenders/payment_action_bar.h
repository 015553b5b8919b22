#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "core_domain/enums/payment_method.h"
#include "design_system/foundation/status_palette.h"
#include "providers/sell/cashier_sell_flow_cue.h"

class QGridLayout;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace pos {

class ElidedLabel;
class StatusBadge;

using Action = std::function<void()>;

struct PaymentActionInputs {
    bool canCheckout = false;
    bool isProcessing = false;
    CashierSellFlowCue cue{};
    Action onCash, onMobileMoney, onCard, onBankTransfer, onOther, onSplit;
    std::optional<QString> splitUnavailableReason;  // set while the sale cannot be split (too little due)
    Action onCreditSale;  // empty unless a credit sale is possible now
    std::optional<QString> creditSaleUnavailableReason;
    std::vector<PaymentMethod> enabledPaymentMethods;
    PaymentMethod defaultPaymentMethod = PaymentMethod::cash;
    QString otherMethodLabel = "Other/custom";
    std::optional<QString> sellActionBlockedReason;
    bool hasLastReceipt = false;
    Action onLastReceipt;
    bool showPostToRoom = false;
    bool canPostToRoom = false;
    std::optional<QString> postToRoomDisabledReason;
    Action onPostToRoom;
    bool compact = false;
    bool minimal = false;
};

// One control of the bar: a payment method, split, on account, post to room or the last receipt.
struct PaymentActionEntry {
    std::optional<PaymentMethod> method;
    QString key;
    QString label;
    QString shortLabel;
    bool enabled = false;
    Action onPressed;
    bool showsHistoryMark = false;
    QString tooltip;
};

// Everything the bar shows, derived from its inputs alone.
struct PaymentActionModel {
    QString status;
    StatusTone statusTone = StatusTone::neutral;
    QString defaultMethodLabel;
    QString helperText;
    bool showHelper = false;
    std::vector<PaymentActionEntry> payments;  // fixed order cash, mobile money, card, bank transfer, other
    std::vector<PaymentActionEntry> visible;   // three of the payments
    PaymentActionEntry split;
    std::optional<PaymentActionEntry> credit;
    std::optional<PaymentActionEntry> postToRoom;
    PaymentActionEntry lastReceipt;
    std::vector<PaymentActionEntry> more;
    int moreEnabledCount = 0;
    QString moreLabel;
    QString moreTooltip;
    QString accessibleName;

    static PaymentActionModel build(const PaymentActionInputs& inputs);
};

// The foot of the basket: status, one button per visible method, split and on account, post to room, a More
// menu (the other methods and the last receipt) and a helper line saying why payment is unavailable.
class PaymentActionBar : public QWidget {
    Q_OBJECT
public:
    explicit PaymentActionBar(QWidget* parent = nullptr);

    void setInputs(PaymentActionInputs inputs);
    const PaymentActionModel& model() const { return _model; }
    QPushButton* button(const QString& key) const;
    QToolButton* moreButton() const { return _more; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void buildControls(int width, bool singleRow);
    QPushButton* makeButton(const PaymentActionEntry& entry, bool primary, bool shortLabel, QWidget* parent);
    void press(const QString& key) const;
    QStringList lookOf(int width) const;

    PaymentActionInputs _inputs;
    PaymentActionModel _model;
    QVBoxLayout* _column;
    QWidget* _header;
    ElidedLabel* _startsWith;
    StatusBadge* _methodChip;
    StatusBadge* _statusChip;
    QWidget* _buttons;
    QGridLayout* _grid;
    QWidget* _supplemental;
    QWidget* _postToRoomBox;
    QWidget* _helper;
    ElidedLabel* _helperLabel;
    QToolButton* _more;
    QList<QPushButton*> _allButtons;
    int _lastWidthClass = -1;
    QStringList _look;  // as the controls were last built
};

}  // namespace pos
