/*
 * Asks the cashier for one basket line's new quantity and hands the number back to a waiting
 * coroutine. The field opens with the current quantity; Enter and the Apply button both lead to
 * apply(), which either shows a refusal in the banner and leaves the dialog open, or stores the
 * number and accepts. Since the answer is set on the accepting path alone, a cancelled dialog has
 * none.
 */
#include "features/sell/basket/cart_line_quantity_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/components/await_dialog.h"
#include "design_system/components/dialog_error_banner.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/plain_enter_submits.h"
#include "design_system/tokens/app_typography.h"

namespace pos {

CartLineQuantityDialog::CartLineQuantityDialog(const QString& productName, std::int64_t currentQuantity,
                                               std::optional<QuantityLimit> limit, QWidget* parent)
    : AppDialog(parent), _limit(std::move(limit)) {
    setAccessibleName("Quantity of " + productName);
    setWindowTitle("Quantity");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* badges = new QHBoxLayout;
    badges->setSpacing(8);
    badges->addWidget(new StatusBadge("Current " + QString::number(currentQuantity), StatusTone::neutral));
    badges->addWidget(new StatusBadge("Enter to apply", StatusTone::neutral));
    badges->addStretch(1);
    column->addLayout(badges);

    _error = new DialogErrorBanner("Quantity error", true);
    _error->setObjectName("cart-line-quantity-error-banner");
    column->addWidget(_error);

    auto* label = new QLabel("Quantity");
    _field = new QLineEdit(QString::number(currentQuantity));
    _field->setObjectName("cart-line-quantity-field");
    _field->setAccessibleName("Quantity");
    _field->setPlaceholderText("New quantity");
    _field->setInputMethodHints(Qt::ImhDigitsOnly);
    // Keeps out signs, decimal points and letters, but lets an empty field and any count of digits
    // through, so apply() still has to check for blank, zero and overflow.
    _field->setValidator(new QRegularExpressionValidator(QRegularExpression(R"(^\d*$)"), _field));
    _field->setMinimumHeight(40);
    _field->setFont(AppTypography::font(TextRole::titleLarge));
    label->setBuddy(_field);
    column->addWidget(label);
    column->addWidget(_field);

    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("cart-line-quantity-cancel");
    auto* applyButton = new QPushButton("Apply");
    applyButton->setObjectName("cart-line-quantity-apply");
    setButtonVariant(applyButton, ButtonVariant::filled);
    column->addWidget(new AppDialogActionBar({cancel, applyButton}));

    auto* frame = new AppDialogFrame("Quantity", AppIcon::edit, content, 380);
    frame->setSubtitle(productName);
    setBody(frame);

    new AppDialogKeyboardScope(
        this, [this] { reject(); }, nullptr, false);
    new PlainEnterSubmits(
        this, [this] { apply(); }, cancel);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(applyButton, &QPushButton::clicked, this, &CartLineQuantityDialog::apply);
    // textEdited fires for typing and not for setText(), so a refusal stays up until the cashier
    // starts to correct the number.
    connect(_field, &QLineEdit::textEdited, this, [this] { _error->setMessage({}); });
}

QString CartLineQuantityDialog::errorText() const { return _error->message(); }

QCoro::Task<std::optional<std::int64_t>> CartLineQuantityDialog::ask(QWidget* parent, const QString& productName,
                                                                     std::int64_t currentQuantity,
                                                                     std::optional<QuantityLimit> limit) {
    return awaitDialogAnswer(new CartLineQuantityDialog(productName, currentQuantity, std::move(limit), parent));
}

void CartLineQuantityDialog::showEvent(QShowEvent* event) {
    AppDialog::showEvent(event);
    // Runs once the event loop is back, after the show handling is done, so that nothing in it
    // takes the focus away again. With everything selected, the first digit typed replaces the old
    // quantity.
    QTimer::singleShot(0, this, [this] {
        _field->setFocus(Qt::OtherFocusReason);
        _field->selectAll();
    });
}

void CartLineQuantityDialog::apply() {
    const auto refuse = [this](const QString& message) {
        _error->setMessage(message);
        _field->setFocus(Qt::OtherFocusReason);
    };
    const QString text = _field->text().trimmed();
    if (text.isEmpty()) return refuse("Enter a quantity.");
    bool ok = false;
    // ok turns false when the digits do not fit in 64 bits; such input is refused together with 0.
    const qlonglong quantity = text.toLongLong(&ok);
    if (!ok || quantity < 1) return refuse("Quantity must be at least 1.");
    // The limit itself is allowed, so a blocked line can keep its quantity: with a maximum of 3, 3
    // passes and 4 is refused. Without a limit, no upper bound is checked here.
    if (_limit && quantity > _limit->maxQuantity) {
        const QString reason = _limit->reason.trimmed();
        return refuse(reason.isEmpty() ? QString("Quantity cannot exceed %1 right now.").arg(_limit->maxQuantity)
                                       : reason + " You can keep the current quantity or reduce it.");
    }
    // Must come before accept(), which ends the dialog and lets the waiting side read the answer.
    _answer = quantity;
    accept();
}

}  // namespace pos
