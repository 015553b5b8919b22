/*
 * Lets the user pick how many units of each order line go back to the supplier, and why, and hands
 * the choice back as a selection. What may be returned is read before the dialog opens and sets
 * the limits of the step buttons, of Select all and of the final check. _selected is the one
 * record of the chosen quantities; step and selectAll change it and then call refresh, which
 * redraws counts, buttons and summary from it. submit checks reason, detail and quantities in
 * turn, and accepts once _answer is filled.
 */
#include "features/suppliers/dialogs/supplier_return_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core_domain/value_objects/money.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/field_error_line.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/foundation/text_entry_filter.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "design_system/tokens/app_typography.h"
#include "features/suppliers/display/purchase_display.h"
#include "providers/suppliers/supplier_orders.h"

namespace pos {

namespace {

// The label is a string_view, which need not end in a null character, so its length is passed
// along.
QString labelOf(SupplierReturnReason reason) {
    const std::string_view text = label(reason);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The button shows an icon and no text, so the tip doubles as its accessible name. The caller
// connects the click.
QToolButton* stepButton(AppIcon icon, const QString& tip) {
    auto* button = new QToolButton;
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setFixedSize(32, 32);
    setThemedIcon(button, icon, 20, &AppSemanticColors::primaryStrong);
    return button;
}

}  // namespace

// Each line gets an entry, including those with nothing left to return, so the dialog can look up
// any line of the order and find the ledger's answer.
SupplierReturnInput readSupplierReturnInput(const SupplierOrders& orders, const Purchase& order) {
    SupplierReturnInput input{.order = order, .ledgerFingerprint = orders.supplierReturnLedgerFingerprint(order)};
    for (const PurchaseLine& line : order.lines) {
        input.returnable[line.id] = orders.supplierReturnableQuantityForLine(order, line);
    }
    return input;
}

// The rows are built from _input, since the input parameter has been moved from. Signals are
// connected after the widgets exist, and refresh comes last because it writes to almost all of
// them.
SupplierReturnDialog::SupplierReturnDialog(QWidget* parent, SupplierReturnInput input, const SupplierOrders& ledger)
    : AppDialog(parent), _input(std::move(input)), _ledger(ledger) {
    setObjectName(QStringLiteral("supplier-return-dialog"));
    setAccessibleName(QStringLiteral("Return items to supplier"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* linesHost = new QWidget;
    auto* linesColumn = new QVBoxLayout(linesHost);
    linesColumn->setContentsMargins(0, 0, 6, 0);
    linesColumn->setSpacing(8);
    for (const PurchaseLine& line : _input.order.lines) {
        // A line with nothing left to return gets no row. It remains in the order, so code that
        // walks the order's lines still meets it.
        if (_input.returnable[line.id] < 1) continue;
        // Gathers the row's widgets as they are created. It is copied into _selectors at the end
        // of the loop body, once its pointers are set; a copy made earlier would miss the later
        // ones.
        LineSelector selector{.lineId = line.id};
        auto* box = new SurfaceBox([](const QWidget* self) {
            const AppSemanticColors& c = appColors(self);
            return BoxStyle{.fill = color(c.surfaceCard), .border = color(c.stroke), .radius = 8};
        });
        box->setObjectName(QStringLiteral("supplier-return-line"));
        box->setAccessibleName(QString::fromStdString(line.productName));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(10, 8, 8, 8);
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        auto* name = new ElidedLabel(QString::fromStdString(line.productName), TextRole::titleSmall);
        // Left empty here; refresh writes the counts for the first time at the end of the
        // constructor.
        selector.counts = new ElidedLabel(QString(), TextRole::bodySmall);
        selector.counts->setMaxLines(2);
        selector.counts->setColorToken(&AppSemanticColors::inkSoft);
        text->addWidget(name);
        text->addWidget(selector.counts);
        row->addLayout(text, 1);
        selector.minus = stepButton(AppIcon::removeCircle, QStringLiteral("Reduce supplier return quantity"));
        selector.quantity = new QLabel(QStringLiteral("0"));
        selector.quantity->setAlignment(Qt::AlignCenter);
        selector.quantity->setMinimumWidth(36);
        selector.quantity->setFont(AppTypography::font(TextRole::titleSmall, 700));
        selector.plus = stepButton(AppIcon::addCircle, QStringLiteral("Increase supplier return quantity"));
        row->addWidget(selector.minus);
        row->addWidget(selector.quantity);
        row->addWidget(selector.plus);
        // The handlers capture their own copy of the id, so they do not depend on the loop's
        // reference to the line.
        const std::string id = line.id;
        connect(selector.minus, &QToolButton::clicked, this, [this, id] { step(id, -1); });
        connect(selector.plus, &QToolButton::clicked, this, [this, id] { step(id, 1); });
        selector.box = box;
        linesColumn->addWidget(box);
        _selectors.push_back(selector);
    }
    // Takes up the spare height, so a few rows stay together at the top instead of spreading out.
    linesColumn->addStretch(1);
    QScrollArea* scroll = plainScrollArea();
    scroll->setObjectName(QStringLiteral("supplier-return-lines"));
    scroll->setWidget(linesHost);
    // Allows 70 pixels a row plus 8, up to 240: one row asks for 78, three for 218, and four would
    // need 288 and get 240, after which the list scrolls. An empty list is sized as one row.
    scroll->setMinimumHeight(std::min(240, 70 * static_cast<int>(std::max<std::size_t>(1, _selectors.size())) + 8));
    column->addWidget(scroll, 1);

    _summary = new ElidedLabel(QString(), TextRole::bodyMedium);
    _summary->setObjectName(QStringLiteral("supplier-return-summary"));
    _summary->setRole(TextRole::bodyMedium, 700);
    _summary->setMaxLines(2);
    column->addWidget(_summary);
    auto* notice = new ElidedLabel(QStringLiteral("This removes stock and records purchase custody only. It does not "
                                                  "create or settle a supplier cash/bank payment."),
                                   TextRole::bodySmall);
    notice->setMaxLines(3);
    notice->setColorToken(&AppSemanticColors::inkSoft);
    column->addWidget(notice);

    _reason = new QComboBox;
    _reason->setObjectName(QStringLiteral("supplier-return-reason-selector"));
    _reason->setAccessibleName(QStringLiteral("Supplier return reason"));
    _reason->setPlaceholderText(QStringLiteral("Choose a reason"));
    _reason->setMinimumHeight(36);
    for (SupplierReturnReason reason : kSupplierReturnReasons) _reason->addItem(labelOf(reason));
    // No reason is preset: -1 shows the placeholder and makes reason() return nothing, which
    // submit refuses, so the user has to make a choice.
    _reason->setCurrentIndex(-1);
    auto* reasonCaption = new ElidedLabel(QStringLiteral("Supplier return reason"), TextRole::labelMedium);
    column->addWidget(reasonCaption);
    column->addWidget(_reason);

    _detailCaption = new ElidedLabel(QString(), TextRole::labelMedium);
    _detail = new QPlainTextEdit;
    _detail->setObjectName(QStringLiteral("supplier-return-reason-detail"));
    _detail->setPlaceholderText(QStringLiteral("Short factual note for supplier custody"));
    _detail->setTabChangesFocus(true);
    _detail->setFixedHeight(QFontMetrics(_detail->font()).lineSpacing() * 2 + 18);
    // The limit is the one submit checks with; the counter text and the error message write it out
    // as 80 and must be changed with it.
    filterMultiLineTextEntry(_detail, kMaxDetail);
    _detailCounter = new ElidedLabel(QStringLiteral("0/80"), TextRole::labelSmall);
    _detailCounter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _detailCounter->setColorToken(&AppSemanticColors::inkMuted);
    column->addWidget(_detailCaption);
    column->addWidget(_detail);
    column->addWidget(_detailCounter);

    _errorLabel = new ElidedLabel(QString(), TextRole::bodyMedium);
    _errorLabel->setObjectName(QStringLiteral("supplier-return-error"));
    _errorLabel->setRole(TextRole::bodyMedium, 700);
    _errorLabel->setMaxLines(3);
    _errorLabel->setColorToken(&AppSemanticColors::danger);
    _errorLabel->hide();
    column->addWidget(_errorLabel);

    auto* bottom = new QHBoxLayout;
    _selectAll = new QPushButton(QStringLiteral("Select all returnable"));
    _selectAll->setObjectName(QStringLiteral("supplier-return-select-all"));
    setButtonVariant(_selectAll, ButtonVariant::text);
    _cancel = new QPushButton(QStringLiteral("Cancel"));
    _cancel->setObjectName(QStringLiteral("supplier-return-cancel"));
    setButtonVariant(_cancel, ButtonVariant::text);
    _submit = new QPushButton(QStringLiteral("Record supplier return"));
    _submit->setObjectName(QStringLiteral("supplier-return-submit-button"));
    setButtonVariant(_submit, ButtonVariant::filled);
    bottom->addWidget(_selectAll);
    bottom->addStretch(1);
    bottom->addWidget(_cancel);
    bottom->addWidget(_submit);
    column->addLayout(bottom);

    _frame = new AppDialogFrame(QStringLiteral("Return items to supplier"), AppIcon::swapHorizontal, body, kMaxWidth);
    _frame->setSubtitle(QStringLiteral("Choose only units physically leaving this store. Nelbar keeps the original "
                                       "purchase immutable and records a linked supplier-return stock movement for "
                                       "every selected line."));
    _frame->subtitleLabel()->setMaxLines(4);
    setBody(_frame);

    connect(_reason, &QComboBox::currentIndexChanged, this,
            [this](int index) {
                // An index of -1 means that no reason is chosen, and would be out of range as an
                // array index.
                if (index >= 0) chooseReason(kSupplierReturnReasons[static_cast<std::size_t>(index)]);
            });
    connect(_detail, &QPlainTextEdit::textChanged, this, [this] {
        // size() counts UTF-16 units, so a character outside the basic plane, such as most emoji,
        // adds 2 to the counter.
        _detailCounter->setText(QString::number(_detail->toPlainText().size()) + QStringLiteral("/80"));
        setError({});
    });
    connect(_selectAll, &QPushButton::clicked, this, &SupplierReturnDialog::selectAll);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_submit, &QPushButton::clicked, this, &SupplierReturnDialog::submit);
    // Fills in the texts left empty above and starts with the submit button disabled, as no unit
    // is selected yet.
    refresh();
}

// A line missing from _selected counts as zero, so callers need not tell "never picked" from
// "stepped back to none".
std::int64_t SupplierReturnDialog::selectedQuantity(const std::string& lineId) const {
    for (const auto& [id, quantity] : _selected) {
        if (id == lineId) return quantity;
    }
    return 0;
}

// Walks the whole order, with unselected lines adding zero. The unit cost is rounded before it is
// multiplied, the same rule the payment dialog uses for the original purchase total: 4 units at
// 1.25 give 4 * 125 = 500.
std::int64_t SupplierReturnDialog::creditPreviewMinor() const {
    std::int64_t credit = 0;
    for (const PurchaseLine& line : _input.order.lines) {
        credit += selectedQuantity(line.id) * money::roundedMinorUnits(line.unitCost);
    }
    return credit;
}

// The row number is the index into kSupplierReturnReasons, the order in which the combo was
// filled.
std::optional<SupplierReturnReason> SupplierReturnDialog::reason() const {
    const int index = _reason->currentIndex();
    if (index < 0) return std::nullopt;
    return kSupplierReturnReasons[static_cast<std::size_t>(index)];
}

// Keeps two rules for _selected: a line appears at most once, and its quantity is above zero. The
// other methods rely on both when they add up units or look up a line.
void SupplierReturnDialog::step(const std::string& lineId, int delta) {
    const std::int64_t returnable = _input.returnable[lineId];
    // The clamp holds the result between zero and what may be returned: with 3 returnable and 3
    // selected, a step of 1 gives 4 and is cut back to 3. The upper bound must not be negative,
    // which holds for lines that have buttons.
    const std::int64_t next = std::clamp<std::int64_t>(selectedQuantity(lineId) + delta, 0, returnable);
    const auto found = std::find_if(_selected.begin(), _selected.end(), [&](const auto& entry) { return entry.first == lineId; });
    // A line stepped down to zero is removed rather than stored as zero. A line picked for the
    // first time is appended, so the entries stand in the order they were picked.
    if (next <= 0) {
        if (found != _selected.end()) _selected.erase(found);
    } else if (found != _selected.end()) {
        found->second = next;
    } else {
        _selected.emplace_back(lineId, next);
    }
    setError({});
    refresh();
}

// Replaces the selection instead of adding to it, so quantities stepped earlier are overwritten
// and no line is entered twice. Lines with nothing returnable are left out, which keeps zero
// quantities out of _selected.
void SupplierReturnDialog::selectAll() {
    _selected.clear();
    for (const PurchaseLine& line : _input.order.lines) {
        const std::int64_t returnable = _input.returnable[line.id];
        if (returnable > 0) _selected.emplace_back(line.id, returnable);
    }
    setError({});
    refresh();
}

// When called from code with another reason, setCurrentIndex emits and this function runs once
// more inside itself; that inner call finds the row already set and stops there. The refresh is
// needed because the detail caption depends on the reason.
void SupplierReturnDialog::chooseReason(SupplierReturnReason chosen) {
    const int index = static_cast<int>(chosen);
    if (_reason->currentIndex() != index) _reason->setCurrentIndex(index);
    setError({});
    refresh();
}

// Recomputes the changing texts and button states from _selected and the chosen reason, so callers
// change the state first and call this afterwards. It changes no selection itself.
void SupplierReturnDialog::refresh() {
    std::int64_t units = 0;
    for (const auto& [id, quantity] : _selected) units += quantity;
    for (const LineSelector& selector : _selectors) {
        // The result is used without a test for end(), because each selector was made from a line
        // of this same order; the order's lines must therefore stay as they are while the dialog
        // lives.
        const auto line = std::find_if(_input.order.lines.begin(), _input.order.lines.end(),
                                       [&](const PurchaseLine& candidate) { return candidate.id == selector.lineId; });
        const std::int64_t returnable = _input.returnable[selector.lineId];
        const std::int64_t selected = selectedQuantity(selector.lineId);
        selector.counts->setText(QStringLiteral("Received ") + QString::number(line->quantity) +
                                 QStringLiteral(" \u00b7 Already returned ") +
                                 QString::number(_ledger.supplierReturnedQuantityForLine(_input.order, *line)) +
                                 QStringLiteral(" \u00b7 Returnable now ") + QString::number(returnable) +
                                 QStringLiteral(" \u00b7 GHS ") +
                                 purchaseAmountText(line->unitCost) +
                                 QStringLiteral(" cost each"));
        selector.quantity->setText(QString::number(selected));
        selector.quantity->setAccessibleName(QStringLiteral("Units to return: ") + QString::number(selected));
        // The buttons stop at the same bounds that step clamps to, so a click on an enabled button
        // changes the quantity.
        selector.minus->setEnabled(selected > 0);
        selector.plus->setEnabled(selected < returnable);
    }
    // The plural is used for all counts but one: "0 units", "1 unit", "2 units".
    _summary->setText(QString::number(units) + QStringLiteral(" unit") + (units == 1 ? QString() : QStringLiteral("s")) +
                      QStringLiteral(" selected \u00b7 GHS ") + purchaseMinorAmountText(creditPreviewMinor()) +
                      QStringLiteral(" supplier-credit evidence at original purchase cost"));
    // reason() may be empty, and an empty optional compares unequal to a value, so the caption
    // says optional until Other is chosen.
    const bool other = reason() == SupplierReturnReason::other;
    _detailCaption->setText(other ? QStringLiteral("Reason detail (required)") : QStringLiteral("Reason detail (optional)"));
    _detail->setAccessibleName(_detailCaption->text());
    _submit->setEnabled(units > 0);
}

// Returning early on an unchanged message spares the layout work on each keystroke in the detail
// field, whose handler clears the error every time.
void SupplierReturnDialog::setError(const QString& error) {
    if (_error == error) return;
    _error = error;
    if (!error.isEmpty()) _errorLabel->setText(error);
    setVisibleKeepingRoom(_errorLabel, !error.isEmpty());
}

// Stops at the first rule that fails, with its message on screen and _answer untouched.
void SupplierReturnDialog::submit() {
    const std::optional<SupplierReturnReason> chosen = reason();
    if (!chosen) return setError(QStringLiteral("Choose a supplier return reason."));
    const QString detail = _detail->toPlainText().trimmed();
    if (!SupplierOrders::isNormalText(detail.toStdString(), kMaxDetail)) {
        return setError(QStringLiteral("Reason detail must be 80 characters or fewer without control characters."));
    }
    // Other says nothing by itself, so it needs a note. The detail has been trimmed, so blanks
    // alone are refused as well.
    if (*chosen == SupplierReturnReason::other && detail.isEmpty()) {
        return setError(QStringLiteral("Add a short factual explanation when the reason is Other."));
    }
    std::vector<SupplierReturnLineInput> lines;
    // The lines are gathered in a local list, so a quantity refused halfway through leaves nothing
    // behind in _answer.
    for (const auto& [id, quantity] : _selected) {
        if (quantity <= 0) continue;
        // The limit is the returnable count held in _input, the same one step and selectAll obey;
        // this check catches a selection that no longer agrees with it.
        if (quantity > _input.returnable[id]) {
            return setError(QStringLiteral("Return quantities changed. Close this window and review the purchase again."));
        }
        lines.push_back({.purchaseLineId = id, .quantity = quantity});
    }
    // The button is disabled while no unit is selected, but submit can also be reached by a direct
    // call.
    if (lines.empty()) return setError(QStringLiteral("Select at least one unit to return."));
    // The fingerprint is the one read together with the returnable counts, so the selection
    // carries the ledger state its limits came from. An empty detail is passed on as nullopt.
    _answer = SupplierReturnSelection{.lines = std::move(lines),
                                      .reason = *chosen,
                                      .ledgerFingerprint = _input.ledgerFingerprint,
                                      .detail = detail.isEmpty() ? std::nullopt : std::optional(detail.toStdString())};
    // Called after _answer is set, because accepting notifies listeners at once and they may read
    // the result.
    accept();
}

}  // namespace pos
