/*
 * Asks how to divide one total between two payment methods, calculating in whole minor units so
 * that the parts add up to the total. The text field is the sole record of the first part:
 * firstMinor parses it, secondMinor subtracts it from the total, and validAllocation judges both
 * together with the chosen methods. Typing, a share button or a method choice ends in refresh,
 * which updates the remainder and the submit button. submit checks once more, fills _answer and
 * accepts.
 */
#include "features/sell/tenders/split_tender_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core_domain/entities/system_settings.h"
#include "core_domain/value_objects/money.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/components/await_dialog.h"
#include "design_system/components/dialog_error_banner.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/plain_enter_submits.h"
#include "design_system/foundation/status_palette.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "design_system/tokens/app_typography.h"
#include "features/sell/sell_text.h"

namespace pos {
namespace {

// Keeps a first part between one pesewa and the total less one pesewa.
std::int64_t splitPartWithin(std::int64_t minor, std::int64_t total) {
    // The lower bound is applied last. A total of 1 cannot be split: the first part becomes 1, the
    // second 0, and validAllocation refuses it.
    return std::max<std::int64_t>(1, std::min(minor, total - 1));
}

QString splitMinorText(std::int64_t minor) {
    return QString::fromStdString(money::formatAmount(money::fromMinorUnits(minor)));
}

}  // namespace

// The total is rounded, not truncated, to minor units: 19.99 * 100 can land just below 1999 in
// binary floating point, and truncation would lose a unit. Both parts are later derived from this
// integer.
SplitTenderDialog::SplitTenderDialog(double totalDue, const SystemSettings& settings, QWidget* parent)
    : AppDialog(parent), _totalMinor(std::llround(totalDue * 100)) {
    setAccessibleName("Split payment");
    setWindowTitle("Split payment");
    // Keeps the order of kAllPaymentMethods. With fewer than two methods enabled the dialog still
    // opens, but validAllocation stays false and submit stays disabled.
    for (PaymentMethod method : kAllPaymentMethods) {
        if (settings.isPaymentMethodEnabled(method)) _methods.push_back(method);
    }

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* dueRow = new QHBoxLayout;
    auto* due = new StatusBadge("Due " + ghs(totalDue), StatusTone::info, AppIcon::receipt);
    due->setAccessibleName("Due " + ghs(totalDue));
    auto* hint = new ElidedLabel("The second amount is calculated automatically.", TextRole::bodySmall);
    hint->setMaxLines(2);
    hint->setColorToken(&AppSemanticColors::inkSoft);
    dueRow->addWidget(due);
    dueRow->addWidget(hint, 1);
    column->addLayout(dueRow);

    _error = new DialogErrorBanner("Split payment error");
    _error->setObjectName("split-tender-error-banner");
    column->addWidget(_error);

    // Both boxes get the same methods in the same order, so a row number means the same method in
    // each; the opening choice and chooseMethod depend on that. The method travels as integer item
    // data, which methodAt turns back.
    auto makeMethodBox = [this, &settings](const QString& key, const QString& name) {
        auto* box = new QComboBox;
        box->setObjectName(key);
        box->setAccessibleName(name);
        for (PaymentMethod method : _methods) box->addItem(qs(settings.labelForPaymentMethod(method)), int(method));
        box->setMinimumHeight(40);
        return box;
    };
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    _firstBox = makeMethodBox("split-tender-first-method", "First method");
    _field = new QLineEdit;
    _field->setObjectName("split-tender-first-amount");
    _field->setAccessibleName("First amount (GHS)");
    _field->setPlaceholderText("0.00");
    _field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Limits what can be typed, but unfinished text such as an empty field can still stand there,
    // so firstMinor does its own checks.
    _field->setValidator(new QRegularExpressionValidator(QRegularExpression(kMoneyInputPattern), _field));
    _field->setMinimumHeight(40);
    auto* firstLabel = new QLabel("First method");
    firstLabel->setBuddy(_firstBox);
    auto* amountLabel = new QLabel("First amount (GHS)");
    amountLabel->setBuddy(_field);
    grid->addWidget(firstLabel, 0, 0);
    grid->addWidget(amountLabel, 0, 1);
    grid->addWidget(_firstBox, 1, 0);
    grid->addWidget(_field, 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);

    auto* shareRow = new QHBoxLayout;
    shareRow->setSpacing(8);
    // Shares are fractions, not decimals, so the arithmetic stays in integers.
    for (const auto& [text, numerator, denominator] :
         {std::tuple{"25%", 1, 4}, std::tuple{"50%", 1, 2}, std::tuple{"75%", 3, 4}}) {
        auto* button = new QPushButton(text);
        button->setAccessibleName(QString("First part %1 of the total").arg(text));
        setButtonVariant(button, ButtonVariant::outlined);
        connect(button, &QPushButton::clicked, this, [this, numerator = numerator, denominator = denominator] {
            // total x share, halves away from zero, in whole pesewas.
            const std::int64_t scaled = _totalMinor * numerator;
            // Adding the denominator before dividing by twice the denominator rounds to nearest.
            // For a total of 1001, 25% is (2002 + 4) / 8 = 250 and 50% is (2002 + 2) / 4 = 501,
            // one more than the opening half of 500.
            setFirstMinor(splitPartWithin((2 * scaled + denominator) / (2 * denominator), _totalMinor));
        });
        shareRow->addWidget(button);
        _shares.append(button);
    }
    shareRow->addStretch(1);
    column->addLayout(shareRow);

    auto* secondGrid = new QGridLayout;
    secondGrid->setHorizontalSpacing(12);
    secondGrid->setVerticalSpacing(4);
    _secondBox = makeMethodBox("split-tender-second-method", "Second method");
    auto* secondLabel = new QLabel("Second method");
    secondLabel->setBuddy(_secondBox);
    // The style depends on validAllocation, which reads both boxes and the field, so those are
    // created before this panel.
    _remainder = new SurfaceBox([this](const QWidget* self) {
        if (!validAllocation()) {
            const auto palette = StatusPalette::fromTheme(self, StatusTone::warning);
            return BoxStyle{.fill = color(palette.background), .border = color(palette.border), .radius = 10};
        }
        const auto& colors = appColors(self);
        return BoxStyle{.fill = color(colors.surfaceMuted), .border = color(colors.stroke), .radius = 10};
    });
    _remainder->setObjectName("split-tender-remainder");
    auto* remainderColumn = new QVBoxLayout(_remainder);
    remainderColumn->setContentsMargins(12, 6, 12, 6);
    remainderColumn->setSpacing(0);
    auto* remainderCaption = new ElidedLabel("Second amount", TextRole::labelSmall);
    remainderCaption->setColorToken(&AppSemanticColors::inkSoft);
    _remainderValue = new QLabel;
    _remainderValue->setFont(AppTypography::font(TextRole::titleMedium, 700));
    remainderColumn->addWidget(remainderCaption);
    remainderColumn->addWidget(_remainderValue);
    secondGrid->addWidget(secondLabel, 0, 0);
    secondGrid->addWidget(_secondBox, 1, 0);
    secondGrid->addWidget(_remainder, 0, 1, 2, 1);
    secondGrid->setColumnStretch(0, 1);
    secondGrid->setColumnStretch(1, 1);
    column->addLayout(secondGrid);

    auto* notice = new ElidedLabel(
        "For Cash, Nelbar will ask what the customer handed you. For Mobile Money or "
        "Card/POS, Nelbar will require the external success confirmation and reference "
        "for that part only.",
        TextRole::bodySmall);
    notice->setMaxLines(5);
    notice->setColorToken(&AppSemanticColors::inkSoft);
    column->addWidget(notice);

    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("split-tender-cancel");
    _submit = new QPushButton("Continue");
    _submit->setObjectName("split-tender-submit");
    setButtonVariant(_submit, ButtonVariant::filled);
    column->addWidget(new AppDialogActionBar({cancel, _submit}));

    auto* frame = new AppDialogFrame("Split payment", AppIcon::receipt, content, 520);
    frame->setSubtitle("Use two payment methods on one receipt.");
    setBody(frame);

    // Opening choice: the default method first when enabled, the next enabled one second.
    const auto first = std::find(_methods.begin(), _methods.end(), settings.defaultPaymentMethod);
    // A default method that is not enabled falls back to row 0.
    _firstBox->setCurrentIndex(first == _methods.end() ? 0 : int(first - _methods.begin()));
    // The second box takes row 1 only when the first shows row 0; otherwise it takes row 0. With
    // cash, MoMo and card enabled and card as default, the dialog opens on card and cash. With a
    // single method both boxes show the same one.
    _secondBox->setCurrentIndex(_methods.size() > 1 && _firstBox->currentIndex() == 0 ? 1 : 0);
    // An odd total leaves the larger half to the second part.
    setFirstMinor(splitPartWithin(_totalMinor / 2, _totalMinor));

    new AppDialogKeyboardScope(
        this, [this] { reject(); }, nullptr, false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_submit, &QPushButton::clicked, this, &SplitTenderDialog::submit);
    // With a validator set, QLineEdit sends returnPressed only when the validator accepts the
    // text.
    connect(_field, &QLineEdit::returnPressed, this, &SplitTenderDialog::submit);
    // textEdited reports typing but not setText, which is why setFirstMinor clears the error and
    // refreshes by itself.
    connect(_field, &QLineEdit::textEdited, this, [this] {
        _error->setMessage({});
        refresh();
    });
    // activated fires for the user's choice and not for setCurrentIndex, so moving the other box
    // in chooseMethod does not set off that box's handler in turn.
    connect(_firstBox, &QComboBox::activated, this, [this] { chooseMethod(_firstBox, _secondBox); });
    connect(_secondBox, &QComboBox::activated, this, [this] { chooseMethod(_secondBox, _firstBox); });
    refresh();
}

// Not a coroutine itself: the dialog is constructed during the call, and settings is read only in
// the constructor, so the reference need not outlive this call.
QCoro::Task<std::optional<SplitTenderAllocation>> SplitTenderDialog::ask(QWidget* parent, double totalDue,
                                                                         const SystemSettings& settings) {
    return awaitDialogAnswer(new SplitTenderDialog(totalDue, settings, parent));
}

void SplitTenderDialog::showEvent(QShowEvent* event) {
    AppDialog::showEvent(event);
    // Runs on the next turn of the event loop, so the focus is set after the show has been
    // handled. Passing this as context cancels the call if the dialog is gone by then. With the
    // text selected, typing replaces the suggested half.
    QTimer::singleShot(0, this, [this] {
        _field->setFocus(Qt::OtherFocusReason);
        _field->selectAll();
    });
}

// Gives the typed amount in minor units, or nothing for text that is no number or is finer than a
// minor unit. It does not check the range: zero or more than the total passes here and is refused
// by validAllocation.
std::optional<std::int64_t> SplitTenderDialog::firstMinor() const {
    bool ok = false;
    const double value = _field->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    const double scaled = value * 100;
    const double rounded = std::round(scaled);
    // The tolerance absorbs binary rounding error, so "12.34" gives 1234 even if the product is a
    // hair off.
    if (std::abs(scaled - rounded) > money::kMinorUnitTolerance) return std::nullopt;
    return std::int64_t(rounded);
}

// May be zero or negative: a first part of 6000 from a total of 5000 gives -1000. Callers
// therefore test for at least 1.
std::optional<std::int64_t> SplitTenderDialog::secondMinor() const {
    const auto first = firstMinor();
    if (!first) return std::nullopt;
    return _totalMinor - *first;
}

// The one rule shared by the panel colour, the submit button and submit. Requiring both parts to
// be at least 1 keeps the first between 1 and the total less 1. The method count is tested first,
// because empty boxes have no item data to compare.
bool SplitTenderDialog::validAllocation() const {
    const auto first = firstMinor();
    const auto second = secondMinor();
    return _methods.size() >= 2 && methodAt(_firstBox) != methodAt(_secondBox) && first && *first >= 1 && second &&
           *second >= 1;
}

PaymentMethod SplitTenderDialog::methodAt(const QComboBox* box) const {
    return PaymentMethod(box->currentData().toInt());
}

// The box the user touched keeps its choice, and the other gives way if both now match, moving to
// the first row that differs. With cash first and MoMo second, choosing MoMo first turns the
// second into cash. If there is only one method, the loop finds no other row and the pair stays
// invalid.
void SplitTenderDialog::chooseMethod(QComboBox* chosen, QComboBox* other) {
    if (methodAt(chosen) == methodAt(other)) {
        for (int i = 0; i < other->count(); ++i) {
            if (i != chosen->currentIndex()) {
                other->setCurrentIndex(i);
                break;
            }
        }
    }
    _error->setMessage({});
    refresh();
}

// Writes the amount as text, since the field is what the other methods read. It does not limit the
// value; callers pass it through splitPartWithin. Focus returns to the field so that a share can
// be adjusted by typing straight away.
void SplitTenderDialog::setFirstMinor(std::int64_t minor) {
    _field->setText(splitMinorText(minor));
    _field->setCursorPosition(int(_field->text().size()));
    _error->setMessage({});
    _field->setFocus(Qt::OtherFocusReason);
    refresh();
}

QString SplitTenderDialog::remainderText() const { return _remainderValue->text(); }
QString SplitTenderDialog::errorText() const { return _error->message(); }

void SplitTenderDialog::refresh() {
    const auto second = secondMinor();
    // A part below one minor unit shows a dash. From a total of 50.00, a first part of 20.00
    // leaves 3000 units, shown as 30; a first part of 50.00 leaves 0 and gives the dash.
    _remainderValue->setText(second && *second >= 1 ? ghs(double(*second) / 100) : QString::fromUtf8("—"));
    _remainder->setAccessibleName("Second amount " + _remainderValue->text());
    _submit->setEnabled(validAllocation());
    // The panel's colours depend on validity as well, so it needs a repaint even when the value
    // text stays the same, as after a change of method.
    _remainder->update();
}

// Enter in the field comes here even while the button is disabled, so the allocation is checked
// again and the cause is shown.
void SplitTenderDialog::submit() {
    if (!validAllocation()) {
        // Matching methods are reported before a wrong amount, so with both mistakes the amount
        // message appears on a later try.
        _error->setMessage(methodAt(_firstBox) == methodAt(_secondBox)
                               ? "Choose two different payment methods."
                               : "Enter a first payment amount greater than zero and less than the total due.");
        _field->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Has a value, because validAllocation has just required one. The second amount is the total
    // less this one, so no unit is lost or gained between the two.
    const std::int64_t first = *firstMinor();
    _answer = SplitTenderAllocation{.firstMethod = methodAt(_firstBox),
                                    .firstAmount = money::fromMinorUnits(first),
                                    .secondMethod = methodAt(_secondBox),
                                    .secondAmount = money::fromMinorUnits(_totalMinor - first)};
    // QDialog::accept emits accepted and finished, so _answer has to be filled before it for
    // listeners to read.
    accept();
}

}  // namespace pos
