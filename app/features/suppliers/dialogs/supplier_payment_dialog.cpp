/*
 * Turns an order's ledger figures and the user's entries into one supplier payment draft. The
 * figures are read first and held unchanged while the dialog is open, so the tiles, the Pay full
 * amount and the upper limit in submit all rest on the same balance. The method combo steers the
 * form through chooseMethod, which shows either the reference row or the cash notice. A failed
 * check in submit goes to setError and leaves the dialog open; a pass fills _answer and then
 * accepts, so the draft is there to read once the dialog has closed.
 */
#include "features/suppliers/dialogs/supplier_payment_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <cmath>

#include "core_domain/value_objects/money.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/captioned_field.h"
#include "design_system/components/field_error_line.h"
#include "design_system/foundation/adaptive_row_layout.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/foundation/text_entry_filter.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "features/suppliers/display/purchase_display.h"
#include "inventory/csv_columns.h"
#include "providers/demo_pos_controller.h"
#include "providers/sign_in/sign_in.h"
#include "providers/suppliers/supplier_orders.h"

namespace pos {

namespace {

// Each limit serves both the entry filter and the check in submit. The counters and the error
// messages spell out 80 and 160 as text, so a new limit has to be changed there too.
constexpr int kMaxReference = 80;
constexpr int kMaxNote = 160;

// A small label above a figure in heavy type, on a muted rounded tile.
QWidget* factTile(const QString& label, std::int64_t minor) {
    // The style is a function rather than a fixed value, so its colours come from the theme of the
    // widget it is handed.
    auto* tile = new SurfaceBox([](const QWidget* self) {
        const AppSemanticColors& c = appColors(self);
        return BoxStyle{.fill = color(c.surfaceMuted), .radius = 8};
    });
    // Built once so that the figure on the tile and the accessible name carry the same amount.
    const QString value = QStringLiteral("GHS ") + purchaseMinorAmountText(minor);
    tile->setAccessibleName(label + QStringLiteral(": ") + value);
    tile->setMinimumWidth(112);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(2);
    auto* caption = new ElidedLabel(label, TextRole::labelSmall);
    caption->setColorToken(&AppSemanticColors::inkMuted);
    auto* figure = new ElidedLabel(value, TextRole::titleSmall);
    figure->setRole(TextRole::titleSmall, 800);
    column->addWidget(caption);
    column->addWidget(figure);
    return tile;
}

// Starts empty because the wording belongs to the field it counts; the constructor and the text
// handlers fill it in.
ElidedLabel* counterLabel() {
    auto* counter = new ElidedLabel(QString(), TextRole::labelSmall);
    counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    counter->setColorToken(&AppSemanticColors::inkMuted);
    return counter;
}

}  // namespace

// The original total is summed here from the order's own lines, while credits, payments and the
// balance are asked of the ledger. The balance is therefore the ledger's answer, not a subtraction
// made from the other three figures.
SupplierPaymentFigures readSupplierPaymentFigures(DemoPosController& controller, const Purchase& order) {
    SupplierOrders& orders = controller.supplierOrders();
    SupplierPaymentFigures figures;
    for (const PurchaseLine& line : order.lines) {
        // The unit cost is rounded to minor units before it is multiplied, which keeps the sum in
        // whole numbers: 3 units at 2.50 add 3 * 250 = 750.
        figures.originalMinor += line.quantity * money::roundedMinorUnits(line.unitCost);
    }
    figures.creditsMinor = orders.supplierReturnCreditMinorForPurchase(order);
    figures.paidMinor = orders.supplierPaidMinorForPurchase(order);
    figures.outstandingMinor = orders.supplierOutstandingMinorForPurchase(order);
    // Carried untouched into the draft, where it identifies the ledger state that the payment was
    // checked against.
    figures.ledgerFingerprint = orders.supplierPaymentLedgerFingerprint(order);
    figures.cashAllowed = controller.currentSession().has_value() &&
                          controller.signIn().hasPermission(StaffPermission::shiftManagement);
    return figures;
}

// The widgets are built first, the signals connected next, and chooseMethod called near the end,
// because it touches the reference row, the cash notice and the error label, which must exist by
// then. The figures parameter has been moved from, so the body reads _figures instead.
SupplierPaymentDialog::SupplierPaymentDialog(QWidget* parent, SupplierPaymentFigures figures)
    : AppDialog(parent), _figures(std::move(figures)) {
    setObjectName(QStringLiteral("supplier-payment-dialog"));
    setAccessibleName(QStringLiteral("Record supplier payment"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* facts = new QWidget;
    auto* factFlow = new EndFlowLayout(8, facts);
    factFlow->setStartAligned(true);
    factFlow->addWidget(factTile(QStringLiteral("Original purchase"), _figures.originalMinor));
    factFlow->addWidget(factTile(QStringLiteral("Supplier credits"), _figures.creditsMinor));
    factFlow->addWidget(factTile(QStringLiteral("Already paid"), _figures.paidMinor));
    factFlow->addWidget(factTile(QStringLiteral("Outstanding"), _figures.outstandingMinor));
    column->addWidget(facts);

    _method = new QComboBox;
    _method->setObjectName(QStringLiteral("supplier-payment-method"));
    _method->setAccessibleName(QStringLiteral("Payment method"));
    _method->setMinimumHeight(36);
    // The combo is filled in the order of kSupplierPaymentMethods. A row number is later used as
    // an index into that array and also compared with the enum value, so array order, enum values
    // and rows must stay in step.
    for (SupplierPaymentMethod method : kSupplierPaymentMethods) {
        _method->addItem(QString::fromUtf8(label(method).data(), static_cast<qsizetype>(label(method).size())));
    }
    // Row 0 is taken to be cash. The row stays in the list with a text that says what is required,
    // rather than being removed, since removal would shift the other rows away from their enum
    // values.
    if (!_figures.cashAllowed) {
        _method->setItemText(0, kCashDisabledLabel);
        if (auto* model = qobject_cast<QStandardItemModel*>(_method->model())) model->item(0)->setEnabled(false);
    }
    // Filling the combo leaves its first row, cash, current, so the start is moved to bank
    // transfer. No handler is connected yet; the chooseMethod call below brings the rest of the
    // form in line.
    _method->setCurrentIndex(static_cast<int>(SupplierPaymentMethod::bankTransfer));
    column->addWidget(captionedField(QStringLiteral("Payment method"), _method));

    auto* amountBox = new SurfaceBox([](const QWidget* self) {
        const AppSemanticColors& c = appColors(self);
        return BoxStyle{.fill = color(c.surfaceElevated), .border = color(c.strokeStrong), .radius = 8};
    });
    auto* amountRow = new QHBoxLayout(amountBox);
    amountRow->setContentsMargins(10, 2, 4, 2);
    amountRow->setSpacing(4);
    auto* prefix = new ElidedLabel(QStringLiteral("GHS "), TextRole::bodyMedium);
    prefix->setColorToken(&AppSemanticColors::inkSoft);
    amountRow->addWidget(prefix);
    _amount = new QLineEdit;
    _amount->setObjectName(QStringLiteral("supplier-payment-amount"));
    _amount->setAccessibleName(QStringLiteral("Amount paid"));
    _amount->setFrame(false);
    _amount->setMinimumHeight(32);
    _amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amountRow->addWidget(_amount, 1);
    _payFull = new QPushButton(QStringLiteral("Pay full"));
    _payFull->setObjectName(QStringLiteral("supplier-payment-pay-full"));
    setButtonVariant(_payFull, ButtonVariant::text);
    // With nothing outstanding there is no amount to fill in. The submit button follows the same
    // limit, as any payment would exceed a balance of zero.
    _payFull->setEnabled(_figures.outstandingMinor > 0);
    amountRow->addWidget(_payFull);
    column->addWidget(captionedField(QStringLiteral("Amount paid"), amountBox));

    _referenceRow = new QWidget;
    auto* referenceColumn = new QVBoxLayout(_referenceRow);
    referenceColumn->setContentsMargins(0, 0, 0, 0);
    referenceColumn->setSpacing(4);
    _referenceCaption = new ElidedLabel(QString(), TextRole::labelMedium);
    _reference = new QLineEdit;
    _reference->setObjectName(QStringLiteral("supplier-payment-reference"));
    _reference->setPlaceholderText(QStringLiteral("Transaction, transfer, or cheque number"));
    _reference->setMinimumHeight(36);
    filterTextEntry(_reference, kMaxReference);
    _referenceCounter = counterLabel();
    referenceColumn->addWidget(_referenceCaption);
    referenceColumn->addWidget(_reference);
    referenceColumn->addWidget(_referenceCounter);
    column->addWidget(_referenceRow);

    _note = new QPlainTextEdit;
    _note->setObjectName(QStringLiteral("supplier-payment-notes"));
    _note->setAccessibleName(QStringLiteral("Payment note (optional)"));
    _note->setPlaceholderText(QStringLiteral("Short factual settlement note"));
    _note->setTabChangesFocus(true);
    _note->setFixedHeight(QFontMetrics(_note->font()).lineSpacing() * 2 + 18);
    filterMultiLineTextEntry(_note, kMaxNote);
    _noteCounter = counterLabel();
    column->addWidget(captionedField(QStringLiteral("Payment note (optional)"), _note, _noteCounter));

    auto* notice = new ElidedLabel(
        QStringLiteral("Cash payment creates a linked drawer Pay out in the current shift. It will reduce expected cash "
                       "at shift close."),
        TextRole::bodySmall);
    notice->setObjectName(QStringLiteral("supplier-payment-cash-notice"));
    notice->setMaxLines(3);
    notice->setColorToken(&AppSemanticColors::warning);
    _cashNotice = notice;
    column->addWidget(_cashNotice);

    _errorLabel = new ElidedLabel(QString(), TextRole::bodyMedium);
    _errorLabel->setObjectName(QStringLiteral("supplier-payment-error"));
    _errorLabel->setRole(TextRole::bodyMedium, 700);
    _errorLabel->setMaxLines(3);
    _errorLabel->setColorToken(&AppSemanticColors::danger);
    // Hidden until setError has a message to show.
    _errorLabel->hide();
    column->addWidget(_errorLabel);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    auto* evidence = new ElidedLabel(QStringLiteral("Nelbar records payment evidence only. Supplier credits are derived "
                                                    "from returned purchase lines and cannot be entered manually."),
                                     TextRole::bodySmall);
    evidence->setMaxLines(4);
    evidence->setColorToken(&AppSemanticColors::inkMuted);
    bottom->addWidget(evidence, 1);
    _cancel = new QPushButton(QStringLiteral("Cancel"));
    _cancel->setObjectName(QStringLiteral("supplier-payment-cancel"));
    setButtonVariant(_cancel, ButtonVariant::text);
    _submit = new QPushButton(QStringLiteral("Record payment"));
    _submit->setObjectName(QStringLiteral("supplier-payment-submit"));
    setButtonVariant(_submit, ButtonVariant::filled);
    setThemedIcon(_submit, AppIcon::checkCircle, 18, onPrimary);
    _submit->setEnabled(_figures.outstandingMinor >= 1);
    bottom->addWidget(_cancel, 0, Qt::AlignBottom);
    bottom->addWidget(_submit, 0, Qt::AlignBottom);
    column->addLayout(bottom);

    _frame = new AppDialogFrame(QStringLiteral("Record supplier payment"), AppIcon::receipt, body, kMaxWidth);
    _frame->setSubtitle(QStringLiteral("Pay only against this received purchase. Supplier-return credits reduce the "
                                       "balance automatically and do not count as cash received."));
    _frame->subtitleLabel()->setMaxLines(4);
    setBody(_frame);

    // The index is used without a check, so the combo must keep its rows and must not be set to -1
    // once this is connected.
    connect(_method, &QComboBox::currentIndexChanged, this,
            [this](int index) { chooseMethod(kSupplierPaymentMethods[static_cast<std::size_t>(index)]); });
    connect(_payFull, &QPushButton::clicked, this, &SupplierPaymentDialog::payFull);
    // textEdited fires for typing but not for setText, so code that fills the amount has to clear
    // the error itself, as payFull does.
    connect(_amount, &QLineEdit::textEdited, this, [this] { setError({}); });
    // The counter listens to textChanged, which also fires when chooseMethod clears the field;
    // with textEdited it would go on showing the old length.
    connect(_reference, &QLineEdit::textChanged, this, [this](const QString& text) {
        _referenceCounter->setText(QString::number(text.size()) + QStringLiteral("/80"));
    });
    connect(_reference, &QLineEdit::textEdited, this, [this] { setError({}); });
    // QPlainTextEdit has no signal for user edits alone, so one handler does both jobs here. The
    // count includes leading and trailing blanks, which submit trims before it checks the length.
    connect(_note, &QPlainTextEdit::textChanged, this, [this] {
        _noteCounter->setText(QString::number(_note->toPlainText().size()) + QStringLiteral("/160"));
        setError({});
    });
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_submit, &QPushButton::clicked, this, &SupplierPaymentDialog::submit);
    // The text handlers have not run for the empty fields, so the counters need their first text
    // set by hand.
    _referenceCounter->setText(QStringLiteral("0/80"));
    _noteCounter->setText(QStringLiteral("0/160"));
    // The combo already stands on this row, so no index signal comes of it; the call is here to
    // set the caption and to hide the cash notice.
    chooseMethod(SupplierPaymentMethod::bankTransfer);
    _amount->setFocus(Qt::OtherFocusReason);
}

// A combo without a current row reports -1; it is raised to 0 so that the array lookup stays in
// range.
SupplierPaymentMethod SupplierPaymentDialog::method() const {
    return kSupplierPaymentMethods[static_cast<std::size_t>(std::max(0, _method->currentIndex()))];
}

// Serves both the combo's signal and direct calls. A direct call that changes the row makes
// setCurrentIndex emit, which enters this function again with the same method; the inner call
// finds the row already set, so it goes no deeper, and the outer call then repeats the same
// harmless settings.
void SupplierPaymentDialog::chooseMethod(SupplierPaymentMethod method) {
    if (method == SupplierPaymentMethod::cash && !_figures.cashAllowed) return;  // the entry cannot be chosen
    const int index = static_cast<int>(method);
    if (_method->currentIndex() != index) _method->setCurrentIndex(index);
    // A reference number belongs to the method it was typed for, so it is dropped here, even when
    // the same method is chosen again from code.
    _reference->clear();
    setError({});
    const bool cash = method == SupplierPaymentMethod::cash;
    const QString caption = QString::fromUtf8(label(method).data(), static_cast<qsizetype>(label(method).size())) +
                            QStringLiteral(" reference");
    _referenceCaption->setText(caption);
    _reference->setAccessibleName(caption);
    _referenceRow->setVisible(!cash);
    _cashNotice->setVisible(cash);
}

// The text written here is parsed again by submit like typed text, so its format must remain one
// that readCsvDecimal accepts.
void SupplierPaymentDialog::payFull() {
    if (_figures.outstandingMinor <= 0) return;
    _amount->setText(purchaseMinorAmountText(_figures.outstandingMinor));
    setError({});
}

// An empty string clears the error. The label then keeps its last wording while hidden, so _error,
// not the label's text, tells whether an error stands.
void SupplierPaymentDialog::setError(const QString& error) {
    if (_error == error) return;
    _error = error;
    if (!error.isEmpty()) _errorLabel->setText(error);
    setVisibleKeepingRoom(_errorLabel, !error.isEmpty());
}

// The checks run in a fixed order, amount, reference, note, then cash permission, and the first
// failure returns with its message. _answer is written after the last of them, so a refused
// attempt leaves no partial draft.
void SupplierPaymentDialog::submit() {
    const std::optional<double> amount = readCsvDecimal(_amount->text().trimmed().toStdString());
    // Unreadable text, infinities, NaN, zero and negative numbers share one message. Testing for
    // finite values here keeps them out of the rounding below.
    if (!amount || !std::isfinite(*amount) || *amount <= 0) return setError(QStringLiteral("Enter a supplier payment amount."));
    std::int64_t minor = 0;
    try {
        // The conversion can throw for a number it cannot represent; caught here, it becomes an
        // ordinary message instead of leaving the click handler as an exception.
        minor = money::roundedMinorUnits(*amount);
    } catch (const std::exception&) {
        return setError(QStringLiteral("Enter a supplier payment amount."));
    }
    // Converting back and comparing reveals digits finer than a minor unit: 12.345 returns as
    // 12.34 or 12.35, about 0.005 away, while 12.34 returns with no more than floating-point
    // noise, which the tolerance absorbs.
    if (std::abs(money::fromMinorUnits(minor) - *amount) > money::kMinorUnitTolerance) {
        return setError(QStringLiteral("Supplier payment amount may use at most two decimal places."));
    }
    // Compared as whole minor units, so paying the exact balance passes: with 5000 outstanding,
    // 50.00 is accepted and 50.01 refused.
    if (minor > _figures.outstandingMinor) {
        return setError(QStringLiteral("Payment exceeds the current balance of GHS ") +
                        purchaseMinorAmountText(_figures.outstandingMinor) + QStringLiteral("."));
    }
    const SupplierPaymentMethod chosen = method();
    const bool cash = chosen == SupplierPaymentMethod::cash;
    // Cash carries no reference, whatever the hidden field may hold.
    const QString reference = cash ? QString() : _reference->text().trimmed();
    const QString note = _note->toPlainText().trimmed();
    // The text is already trimmed, so blanks alone do not count as a reference.
    if (!cash && reference.isEmpty()) {
        return setError(QString::fromUtf8(label(chosen).data(), static_cast<qsizetype>(label(chosen).size())) +
                        QStringLiteral(" requires a transaction/reference number."));
    }
    if (!SupplierOrders::isNormalText(reference.toStdString(), kMaxReference)) {
        return setError(QStringLiteral("Transaction/reference number must be 80 normal-text characters or fewer."));
    }
    if (!SupplierOrders::isNormalText(note.toStdString(), kMaxNote)) {
        return setError(QStringLiteral("Supplier payment note must be 160 normal-text characters or fewer."));
    }
    // The disabled row keeps a user from picking cash, but the row can still be set from code
    // through methodField(), so the rule is tested again before a draft is made.
    if (cash && !_figures.cashAllowed) {
        return setError(QStringLiteral("Cash supplier payment requires Shift management permission and an open shift."));
    }
    // The amount is rebuilt from the rounded minor units, so the draft holds the value that was
    // compared with the balance rather than the raw parsed number. Empty texts become nullopt,
    // which keeps "not given" distinct from an empty string.
    _answer = SupplierPaymentDraft{
        .method = chosen,
        .amount = money::fromMinorUnits(minor),
        .ledgerFingerprint = _figures.ledgerFingerprint,
        .externalReference = reference.isEmpty() ? std::nullopt : std::optional(reference.toStdString()),
        .note = note.isEmpty() ? std::nullopt : std::optional(note.toStdString())};
    accept();
}

}  // namespace pos
