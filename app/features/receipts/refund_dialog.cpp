/*
 * Lets the user pick which units of one sale come back and why, and turns that into a
 * RefundDialogChoice. The constructor builds a row for each product with units left. Buttons,
 * reason box and note field change the state and then call refresh, which rewrites labels and
 * enabled flags from _chosen, _remaining and the fields. submit checks the input, stores _answer
 * and accepts; cancelling leaves _answer empty. showRefundDialog wraps the dialog for coroutine
 * callers.
 */
#include "features/receipts/refund_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "core_domain/text.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/components/await_dialog.h"
#include "design_system/foundation/app_icons.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/display_format.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "design_system/tokens/app_typography.h"

namespace pos {
namespace {

QString refundText(const std::string& text) { return QString::fromStdString(text); }

// The order matters: the combo box is filled in this sequence, submit turns its index back into a
// reason through this array, and refresh takes the last entry to be other. Index 1 is damagedItem
// and index 6 is other, so a new reason has to go in before the last one.
constexpr RefundReason kReasons[] = {
    RefundReason::customerChangedMind, RefundReason::damagedItem,   RefundReason::wrongItem, RefundReason::qualityIssue,
    RefundReason::pricingError,        RefundReason::duplicateSale, RefundReason::other};

// Has no parent until the constructor adds it to a row. A bare sign says little to a screen
// reader, so the tooltip doubles as the accessible name.
QToolButton* stepButton(const QString& text, const QString& tooltip) {
    auto* button = new QToolButton;
    button->setText(text);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setFixedSize(32, 32);
    return button;
}

}  // namespace

// Keeps its own copy of the sale and of the units left, so it does not depend on the caller's
// objects while open. The widget pointers start uninitialised, so refresh and setError may run
// only once all of them have been created below.
RefundDialog::RefundDialog(QWidget* parent, const Sale& sale, std::map<std::string, int> remaining)
    : AppDialog(parent), _sale(sale), _remaining(std::move(remaining)) {
    setAccessibleName(QStringLiteral("Return / refund items"));
    auto* content = new QWidget;
    content->setMaximumWidth(620);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* linesHost = new QWidget;
    auto* linesColumn = new QVBoxLayout(linesHost);
    linesColumn->setContentsMargins(0, 0, 0, 0);
    linesColumn->setSpacing(8);
    for (const SaleLine& line : _sale.lines) {
        const auto left = _remaining.find(line.productId);
        // A product gets a row only if at least one unit is left. One sold on several lines still
        // gets a single row, because chosen and remaining units are counted per product, not per
        // line.
        if (left == _remaining.end() || left->second < 1 || _lines.count(line.productId)) continue;
        auto* box = new SurfaceBox([](const QWidget* self) {
            const AppSemanticColors& c = appColors(self);
            return BoxStyle{.fill = color(c.surfaceElevated), .border = color(c.stroke), .radius = 10};
        });
        box->setAccessibleName(refundText(line.productName));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(12, 8, 12, 8);
        auto* texts = new QVBoxLayout;
        // A long name wraps, then is cut, rather than pushing the quantity buttons out of the list.
        auto* name = new ElidedLabel(refundText(line.productName), TextRole::bodyMedium);
        name->setRole(TextRole::bodyMedium, 700);
        name->setMaxLines(2);
        texts->addWidget(name);
        auto* detail = new QLabel(QStringLiteral("Sold %1 · Remaining %2 · GHS %3 each")
                                      .arg(line.quantity)
                                      .arg(left->second)
                                      .arg(refundText(money::formatAmount(line.unitPrice))));
        detail->setForegroundRole(QPalette::PlaceholderText);
        texts->addWidget(detail);
        row->addLayout(texts, 1);
        LineControls controls{stepButton(QStringLiteral("−"), QStringLiteral("Reduce return quantity")), new QLabel,
                              stepButton(QStringLiteral("+"), QStringLiteral("Increase return quantity"))};
        controls.count->setMinimumWidth(28);
        controls.count->setAlignment(Qt::AlignCenter);
        controls.count->setFont(AppTypography::font(TextRole::bodyMedium, 700));
        const std::string id = line.productId;
        connect(controls.minus, &QToolButton::clicked, this, [this, id] { step(id, -1); });
        connect(controls.plus, &QToolButton::clicked, this, [this, id] { step(id, +1); });
        row->addWidget(controls.minus);
        row->addWidget(controls.count);
        row->addWidget(controls.plus);
        _lines.emplace(id, controls);
        linesColumn->addWidget(box);
    }
    auto* scroller = new QScrollArea;
    scroller->setWidget(linesHost);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setMaximumHeight(260);
    column->addWidget(scroller);

    _summary = new QLabel;
    _summary->setFont(AppTypography::font(TextRole::bodyMedium, 700));
    column->addWidget(_summary);
    auto* note = new QLabel(QStringLiteral(
        "The committed refund amount can differ from the line-price subtotal because Nelbar applies the original "
        "receipt discount/tax allocation and preserves exact rounding across earlier partial returns."));
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(note);

    column->addWidget(new QLabel(QStringLiteral("Return reason")));
    _reason = new QComboBox;
    _reason->setObjectName(QStringLiteral("refund-reason-selector"));
    _reason->setAccessibleName(QStringLiteral("Return reason"));
    _reason->setPlaceholderText(QStringLiteral("Choose a reason"));
    for (RefundReason reason : kReasons) _reason->addItem(refundText(std::string(label(reason))));
    // Starts with no reason, so submit can insist on a deliberate choice. The signal is connected
    // after this because its handler calls refresh, which needs widgets that do not exist yet.
    _reason->setCurrentIndex(-1);
    connect(_reason, &QComboBox::currentIndexChanged, this, [this] {
        setError({});
        refresh();
    });
    column->addWidget(_reason);

    _detailLabel = new QLabel;
    column->addWidget(_detailLabel);
    _detail = new QPlainTextEdit;
    _detail->setObjectName(QStringLiteral("refund-reason-detail"));
    _detail->setPlaceholderText(QStringLiteral("Short factual note for the return record"));
    _detail->setTabChangesFocus(true);
    _detail->setFixedHeight(QFontMetrics(_detail->font()).lineSpacing() * 2 + 18);
    connect(_detail, &QPlainTextEdit::textChanged, this, [this] {
        if (_detail->toPlainText().size() > kDetailLimit) {
            // A paste can overshoot the limit: 170 characters are cut to the first 160. Without
            // the blocker, setPlainText would raise textChanged again from inside this handler. It
            // also puts the cursor at the start, hence the move to the end.
            QSignalBlocker block(_detail);
            _detail->setPlainText(_detail->toPlainText().left(kDetailLimit));
            _detail->moveCursor(QTextCursor::End);
        }
        setError({});
        refresh();
    });
    column->addWidget(_detail);
    _detailCount = new QLabel;
    _detailCount->setAlignment(Qt::AlignRight);
    _detailCount->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(_detailCount);

    _error = new QLabel;
    _error->setObjectName(QStringLiteral("refund-reason-error"));
    _error->setWordWrap(true);
    _error->setFont(AppTypography::font(TextRole::bodySmall, 700));
    QPalette errorPalette = _error->palette();
    errorPalette.setColor(QPalette::WindowText, color(appColors(parent).danger));
    _error->setPalette(errorPalette);
    _error->hide();
    column->addWidget(_error);

    _selectAll = new QPushButton(QStringLiteral("Select all remaining"));
    setButtonVariant(_selectAll, ButtonVariant::text);
    connect(_selectAll, &QPushButton::clicked, this, &RefundDialog::selectAllRemaining);
    _cancel = new QPushButton(QStringLiteral("Cancel"));
    setButtonVariant(_cancel, ButtonVariant::text);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    _submit = new QPushButton(QStringLiteral("Refund selected"));
    _submit->setObjectName(QStringLiteral("refund-submit-button"));
    setButtonVariant(_submit, ButtonVariant::filled);
    connect(_submit, &QPushButton::clicked, this, &RefundDialog::submit);
    auto* actions = new QHBoxLayout;
    actions->addWidget(_selectAll);
    actions->addStretch(1);
    actions->addWidget(new AppDialogActionBar({_cancel, _submit}));
    column->addLayout(actions);

    auto* frame = new AppDialogFrame(QStringLiteral("Return / refund items"), AppIcon::refresh, content, 560);
    frame->setSubtitle(
        QStringLiteral("Choose only the units physically returned and record why. Original discounts, "
                       "tax and payment tenders are allocated automatically."));
    // The whole instruction matters at the counter; two lines cut it off.
    frame->subtitleLabel()->setMaxLines(3);
    setBody(frame);
    new AppDialogKeyboardScope(
        frame, [this] { reject(); }, [this] { submit(); });
    // The dialog opens with all remaining units selected. This is also the first refresh, so it
    // has to follow the creation of every widget.
    selectAllRemaining();
}

int RefundDialog::chosenUnits(const std::string& productId) const {
    const auto it = _chosen.find(productId);
    return it == _chosen.end() ? 0 : it->second;
}

QString RefundDialog::errorText() const { return _error->text(); }

QString RefundDialog::summaryText() const { return _summary->text(); }

QToolButton* RefundDialog::plusButton(const std::string& productId) const {
    const auto it = _lines.find(productId);
    return it == _lines.end() ? nullptr : it->second.plus;
}

QToolButton* RefundDialog::minusButton(const std::string& productId) const {
    const auto it = _lines.find(productId);
    return it == _lines.end() ? nullptr : it->second.minus;
}

// Moves one product's count by delta within 0 and what is left: with 3 remaining and 3 chosen,
// another plus gives clamp(4, 0, 3), so 3. Only products with a row are wired to it, so the upper
// bound is at least 1.
void RefundDialog::step(const std::string& productId, int delta) {
    const int next = std::clamp(chosenUnits(productId) + delta, 0, _remaining[productId]);
    // Zero removes the entry, so the answer lists only products with at least one returned unit.
    if (next == 0)
        _chosen.erase(productId);
    else
        _chosen[productId] = next;
    setError({});
    refresh();
}

// Replaces earlier picks instead of adding to them, and leaves out products with nothing left.
void RefundDialog::selectAllRemaining() {
    _chosen.clear();
    for (const auto& [id, units] : _remaining) {
        if (units > 0) _chosen[id] = units;
    }
    setError({});
    refresh();
}

// Works everything out again from the current state, so it can follow any change. It only sets
// labels, names and enabled flags, never the inputs, so it does not set off the handlers that call
// it.
void RefundDialog::refresh() {
    int units = 0;
    for (const auto& [id, count] : _chosen) units += count;
    double amount = 0;
    for (const SaleLine& line : _sale.lines) amount += line.unitPrice * chosenUnits(line.productId);
    _summary->setText(QStringLiteral("%1 item%2 selected · GHS %3 at original line prices")
                          .arg(units)
                          .arg(units == 1 ? QString() : QStringLiteral("s"))
                          .arg(refundText(money::formatAmount(amount))));
    for (auto& [id, controls] : _lines) {
        const int chosen = chosenUnits(id);
        controls.count->setText(QString::number(chosen));
        controls.minus->setEnabled(chosen != 0);
        controls.plus->setEnabled(chosen < _remaining[id]);
    }
    // Other is last in kReasons, at index 6. With nothing chosen the index is -1, which shows the
    // detail as optional.
    const bool other = _reason->currentIndex() == static_cast<int>(std::size(kReasons)) - 1;
    _detailLabel->setText(other ? QStringLiteral("Reason detail (required)")
                                : QStringLiteral("Reason detail (optional)"));
    _detail->setAccessibleName(_detailLabel->text());
    _detailCount->setText(QStringLiteral("%1/%2").arg(_detail->toPlainText().size()).arg(kDetailLimit));
    // Only the unit count gates the button. A missing reason or note is left to submit, which can
    // say what is lacking.
    _submit->setEnabled(units > 0);
}

// Empty text hides the label. The edit handlers pass it to withdraw an old message as soon as the
// user changes something.
void RefundDialog::setError(const QString& text) {
    _error->setText(text);
    _error->setVisible(!text.isEmpty());
}

// Checks the units, the reason and then the note, stopping at the first failure; for a reason or
// note it shows a message and moves focus to that field. _answer is set before accept, so it is in
// place when the dialog closes.
void RefundDialog::submit() {
    // The keyboard scope calls this without going through the button, so the disabled state has to
    // be checked here too.
    if (!_submit->isEnabled()) return;
    const int index = _reason->currentIndex();
    if (index < 0) {
        setError(QStringLiteral("Choose a return reason."));
        _reason->setFocus();
        return;
    }
    // Trimming comes first, so a note of blanks counts as empty: refused for other, handed back as
    // nullopt for the rest.
    const std::string detail = text::trim(_detail->toPlainText().toStdString());
    // The field already cuts at the limit; this tests the text actually handed back. The message
    // spells out 160, so it has to change together with kDetailLimit.
    if (text::utf16Length(detail) > kDetailLimit || text::hasControlCharacters(detail)) {
        setError(QStringLiteral("Reason detail must be 160 characters or fewer without control characters."));
        _detail->setFocus();
        return;
    }
    const RefundReason reason = kReasons[index];
    if (reason == RefundReason::other && detail.empty()) {
        setError(QStringLiteral("Add a short explanation when the return reason is Other."));
        _detail->setFocus();
        return;
    }
    _answer = RefundDialogChoice{.quantitiesByProductId = _chosen,
                                 .reason = reason,
                                 .reasonDetail = detail.empty() ? std::nullopt : std::optional<std::string>(detail)};
    accept();
}

// The sale and the map are taken by value, because the coroutine suspends while the dialog is open
// and references could dangle by then.
QCoro::Task<std::optional<RefundDialogChoice>> showRefundDialog(QWidget* parent, Sale sale,
                                                                std::map<std::string, int> remaining) {
    co_return co_await awaitDialogAnswer(new RefundDialog(parent, sale, std::move(remaining)));
}

}  // namespace pos
