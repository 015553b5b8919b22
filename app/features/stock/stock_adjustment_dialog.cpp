/*
 * Lets the operator correct one product's stock by hand and hands the change back as a signed
 * draft, without saving it. Typing and choosing a reason both end in refresh(), which rebuilds the
 * projection, caption and counter from the fields and `_reason`. apply() checks the draft against
 * the stock figure taken when the dialog was built, then either shows a refusal under the quantity
 * or sets `_answer` and accepts. requestCancel() compares the draft with `_baseline` and asks
 * before closing when they differ.
 */
#include "features/stock/stock_adjustment_dialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "core_domain/text.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/components/await_dialog.h"
#include "design_system/components/captioned_field.h"
#include "design_system/components/field_error_line.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "design_system/tokens/app_typography.h"
#include "providers/catalogue/catalogue.h"

namespace pos {
namespace {

// The length is passed along because a string_view need not end in a null character.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

const QString kQuantityRefusal = QStringLiteral("Enter a whole number greater than zero before adjusting stock.");

// A whole number of at least 1, else none.
std::optional<std::int64_t> wholeQuantity(const QString& text) {
    // toLongLong reports failure through the flag and returns 0, so "", "abc" and "12.5" all give
    // none. " 7 " gives 7; "0" and "-3" read well but fall below 1.
    bool read = false;
    const qlonglong value = text.trimmed().toLongLong(&read);
    if (!read || value < 1) return std::nullopt;
    return value;
}

// The two "other" reasons say nothing by themselves, so apply() insists on a written detail for
// them.
bool needsDetail(ManualStockAdjustmentReason reason) {
    return reason == ManualStockAdjustmentReason::otherAdd || reason == ManualStockAdjustmentReason::otherRemove;
}

}  // namespace

std::string StockAdjustmentDraft::reasonCode() const { return std::string(code(reason)); }

std::string StockAdjustmentDraft::reasonLabel() const { return std::string(label(reason)); }

std::string StockAdjustmentDraft::reference() const {
    return Catalogue::_manualStockAdjustmentReference(code(reason), detail, label(reason));
}

// Builds the form, then the buttons, shortcuts and signals, and only then calls refresh() and
// takes the baseline. refresh() uses the stock line, the chips, the quantity, the detail and its
// caption and counter, so all of them must exist before it first runs. Only the stock figure and
// the name are read from `product`, which need not outlive the constructor.
StockAdjustmentDialog::StockAdjustmentDialog(QWidget* parent, const Product& product)
    : AppDialog(parent), _stockOnHand(product.stockOnHand) {
    setObjectName("stock-adjust-dialog");
    setAccessibleName("Update stock");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(12);

    _stockLine = new ElidedLabel({}, TextRole::titleSmall);
    _stockLine->setObjectName("stock-adjust-current-stock");
    _stockLine->setMaxLines(2);
    column->addWidget(_stockLine);
    auto* note = new ElidedLabel(
        "Manual adjustments cannot be recorded as purchases, sales, or customer refunds. Use the dedicated "
        "transaction workflow for those events.",
        TextRole::bodySmall);
    note->setMaxLines(3);
    note->setColorToken(&AppSemanticColors::inkSoft);
    column->addWidget(note);

    auto* picker = new QWidget;
    picker->setObjectName("stock-adjust-reason-field");
    picker->setAccessibleName("Reason");
    auto* pickerColumn = new QVBoxLayout(picker);
    pickerColumn->setContentsMargins(0, 0, 0, 0);
    pickerColumn->setSpacing(6);
    auto* reasonCaption = new QLabel("Reason");
    reasonCaption->setFont(AppTypography::font(TextRole::labelLarge, 700));
    pickerColumn->addWidget(reasonCaption);
    auto* chips = new QGridLayout;
    chips->setSpacing(6);
    _chipGroup = new QButtonGroup(this);
    // Exclusive also means that clicking the chosen chip again leaves it checked, so one reason
    // stays marked.
    _chipGroup->setExclusive(true);
    int index = 0;
    for (const ManualStockAdjustmentReason reason : kManualStockAdjustmentReasons) {
        auto* chip = new QPushButton(qt(label(reason)));
        chip->setObjectName("stock-adjust-reason-" + qt(code(reason)));
        chip->setAccessibleName(qt(label(reason)));
        chip->setCheckable(true);
        setButtonVariant(chip, ButtonVariant::outlined);
        setThemedIcon(chip, direction(reason) < 0 ? AppIcon::removeCircle : AppIcon::addCircle, 16,
                      &AppSemanticColors::ink);
        _chipGroup->addButton(chip);
        // Two chips to a row: the third one, index 2, lands in row 1, column 0.
        chips->addWidget(chip, index / 2, index % 2);
        ++index;
        _chips[reason] = chip;
        // Listens to clicked, which setChecked() does not emit, so refresh() can check a chip
        // without coming back into chooseReason().
        connect(chip, &QPushButton::clicked, this, [this, reason] { chooseReason(reason); });
    }
    pickerColumn->addLayout(chips);
    column->addWidget(picker);

    _quantity = new QLineEdit;
    _quantity->setObjectName("stock-adjust-quantity-field");
    _quantity->setAccessibleName("Quantity");
    _quantity->setInputMethodHints(Qt::ImhDigitsOnly);
    _quantity->setMinimumHeight(36);
    // Eighteen digits stay below the 64-bit limit of about 9.2 × 10^18, so a typed quantity cannot
    // overflow while it is read or given its sign.
    _quantity->setMaxLength(18);
    _quantityError = new FieldErrorLine("stock-adjust-validation", nullptr, 2);
    column->addWidget(captionedField("Quantity", _quantity, _quantityError));

    _detail = new QLineEdit;
    _detail->setObjectName("stock-adjust-reference-field");
    _detail->setMinimumHeight(36);
    _counter = new QLabel;
    _counter->setAlignment(Qt::AlignRight);
    _counter->setForegroundRole(QPalette::PlaceholderText);
    QWidget* detailBox = captionedField({}, _detail, _counter);
    // The counter is a QLabel in the same box, so this lookup depends on captionedField() placing
    // its caption ahead of it. refresh() later fills in the caption, which starts empty.
    _detailCaption = detailBox->findChild<QLabel*>();
    column->addWidget(detailBox);
    column->addStretch(1);

    _cancel = new QPushButton("Cancel");
    _cancel->setObjectName("stock-adjust-cancel-button");
    setButtonVariant(_cancel, ButtonVariant::text);
    _apply = new QPushButton("Apply adjustment");
    _apply->setObjectName("stock-adjust-apply-button");
    setButtonVariant(_apply, ButtonVariant::filled);

    // Only the form scrolls, from 58 % of the window's height; the buttons stay in sight.
    _scroll = contentSizedScrollArea();
    _scroll->setWidget(content);
    QScrollArea* scroll = _scroll;
    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(12);
    bodyColumn->addWidget(scroll, 1);
    bodyColumn->addWidget(new AppDialogActionBar({_cancel, _apply}));
    auto* frame = new AppDialogFrame("Update stock", AppIcon::tune, body, 560);
    frame->setSubtitle(QString::fromStdString(product.name));
    setBody(frame);

    // Plain Enter applies and Escape cancels wherever the focus is inside the dialog.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &StockAdjustmentDialog::apply);
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &StockAdjustmentDialog::requestCancel);

    connect(_quantity, &QLineEdit::textChanged, this, [this] {
        // A refusal describes the earlier text, so it goes as soon as the quantity changes.
        setValidation({});
        refresh();
    });
    connect(_detail, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(_cancel, &QPushButton::clicked, this, &StockAdjustmentDialog::requestCancel);
    connect(_apply, &QPushButton::clicked, this, &StockAdjustmentDialog::apply);
    setTabOrder(_quantity, _detail);
    setTabOrder(_detail, _cancel);
    setTabOrder(_cancel, _apply);
    refresh();
    // Must come after the form is in its starting state: any later difference from this text
    // counts as an unsaved change.
    _baseline = draftFingerprint();
}

// `_chips` holds the reasons listed in kManualStockAdjustmentReasons; at() throws for one that is
// not there.
QPushButton* StockAdjustmentDialog::reasonChip(ManualStockAdjustmentReason reason) const { return _chips.at(reason); }

QString StockAdjustmentDialog::stockLine() const { return _stockLine->text(); }

QString StockAdjustmentDialog::detailLabel() const { return _detailCaption->text(); }

AppConfirmationDialog* StockAdjustmentDialog::discardQuestion() const {
    // The pointer clears itself when the question is deleted, and a question that is hidden but
    // still exists counts as none.
    return _discardQuestion && _discardQuestion->isVisible() ? _discardQuestion.data() : nullptr;
}

QString StockAdjustmentDialog::draftFingerprint() const {
    // The null separator keeps the fields apart: quantity "1" with detail "2" differs from
    // quantity "12" with no detail. Going back to the first reason and text matches the baseline
    // again.
    return QStringList{_quantity->text(), _detail->text(), qt(code(_reason))}.join(QChar(0));
}

void StockAdjustmentDialog::showEvent(QShowEvent* event) {
    // The whole form where it fits in 58 % of the window's height, else that much of it, scrolling.
    const int cap = std::max(240, hostWindowSize(this).height() * 58 / 100);
    const int form = _scroll->widget()->sizeHint().height();
    // A short form asks for no more than its own height, a long one is held at the cap and
    // scrolls.
    _scroll->setMinimumHeight(std::min(form, cap));
    _scroll->setMaximumHeight(cap);
    AppDialog::showEvent(event);
    // Runs from the event loop once the show has been handled, so the focus set here is not
    // overridden by the showing itself.
    QTimer::singleShot(0, this, [this] { _quantity->setFocus(Qt::OtherFocusReason); });
}

void StockAdjustmentDialog::chooseReason(ManualStockAdjustmentReason reason) {
    _reason = reason;
    setValidation({});
    refresh();
}

void StockAdjustmentDialog::setValidation(const QString& message) {
    _validation = message;
    _quantityError->setError(message);
    // Gives assistive technology the same refusal on the field itself; an empty message clears it.
    _quantity->setAccessibleDescription(message);
    // On a short window the form scrolls: the refusal must not stay out of sight.
    if (!message.isEmpty()) {
        // Deferred so that the layout can make room for the message first; scrolling at once would
        // work from the old geometry.
        QTimer::singleShot(0, this, [this] { _scroll->ensureWidgetVisible(_quantityError, 0, 8); });
    }
}

void StockAdjustmentDialog::refresh() {
    const int sign = direction(_reason);
    std::int64_t projected = _stockOnHand;
    // Without a valid quantity the projection stays at the current stock. With 12 on hand,
    // removing 5 shows "12 → 7". The figure is not held at zero: 3 less 5 shows -2, and apply() is
    // what refuses it.
    if (const auto quantity = wholeQuantity(_quantity->text())) projected = _stockOnHand + sign * *quantity;
    _stockLine->setText("Current stock " + QString::number(_stockOnHand) + QString::fromUtf8(" → ") +
                        QString::number(projected) + QString::fromUtf8(" · ") +
                        (sign > 0 ? "add to stock" : "remove from stock") + ".");
    _stockLine->setAccessibleName(_stockLine->text());
    _chips.at(_reason)->setChecked(true);
    const bool required = needsDetail(_reason);
    const QString caption = required ? "Adjustment detail (required)" : "Adjustment detail (optional)";
    _detailCaption->setText(caption);
    _detail->setAccessibleName(caption);
    _detail->setPlaceholderText(required ? "Explain why this manual adjustment is needed" : "Optional factual note");
    // Counts the text as typed, spaces at the ends included, while apply() measures it trimmed.
    // The field itself sets no limit, so the count can pass the maximum.
    _counter->setText(QString::number(_detail->text().size()) + "/" + QString::number(kMaxDetailLength));
}

void StockAdjustmentDialog::apply() {
    // Enter may arrive while the discard question is open; the draft must not be applied behind
    // it.
    if (discardQuestion()) return;
    const std::optional<std::int64_t> quantity = wholeQuantity(_quantity->text());
    const std::int64_t sign = direction(_reason);
    if (!quantity) {
        setValidation(kQuantityRefusal);
        _quantity->setFocus(Qt::OtherFocusReason);
        return;
    }
    std::int64_t after = 0;
    // With 3 on hand, removing 5 leaves -2 and is refused, while removing 3 leaves 0 and passes.
    if (__builtin_add_overflow(_stockOnHand, sign * *quantity, &after) || after < 0) {
        setValidation(after < 0 ? "This adjustment would reduce stock below zero. Current stock is " +
                                      QString::number(_stockOnHand) + "."
                                : kQuantityRefusal);
        _quantity->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Trimmed before the checks, so a detail of nothing but spaces counts as empty and does not
    // satisfy an "other" reason.
    const std::string detail = text::trim(_detail->text().toStdString());
    if (text::utf16Length(detail) > kMaxDetailLength || text::hasControlCharacters(detail)) {
        return setValidation("Adjustment detail must be 160 characters or fewer and contain normal text only.");
    }
    if (needsDetail(_reason) && detail.empty()) {
        return setValidation("Other adjustments require a brief factual detail.");
    }
    // The delta carries the direction: removing 5 is stored as -5. An empty detail becomes none
    // rather than an empty string. The answer has to be set before accept(), which ends the
    // dialog.
    _answer = StockAdjustmentDraft{.quantityDelta = sign * *quantity,
                                   .reason = _reason,
                                   .detail = detail.empty() ? std::nullopt : std::optional<std::string>(detail)};
    accept();
}

void StockAdjustmentDialog::requestCancel() {
    // A second Escape or click on Cancel must not open another question over the first.
    if (discardQuestion()) return;
    if (draftFingerprint() == _baseline) {
        reject();
        return;
    }
    const ConfirmationRequest question = discardDraftRequest(
        "Discard stock adjustment draft?",
        "This stock adjustment has not been applied. Keep editing to preserve it, or discard the draft and "
        "close.");
    // The reply comes later, when this dialog may already be gone; the guarded pointer then turns
    // both branches into nothing.
    const QPointer<StockAdjustmentDialog> self(this);
    _discardQuestion = openAppConfirmationDialog(this, question, [self](bool discard) {
        if (self && discard) self->reject();
        if (self && !discard) self->_quantity->setFocus(Qt::OtherFocusReason);
    });
    _discardQuestion->setObjectName("stock-adjust-discard");
}

// Not a coroutine itself: the dialog is built during the call, and the task returned is the one
// from awaitDialogAnswer().
QCoro::Task<std::optional<StockAdjustmentDraft>> showStockAdjustDialog(QWidget* parent, Product product) {
    return awaitDialogAnswer(new StockAdjustmentDialog(parent, product));
}

}  // namespace pos
