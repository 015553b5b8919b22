/*
 * Asks how much cash the customer handed over and answers with that amount, not with the change.
 * The text field is the one source of truth: typing and the quick buttons both alter it, each text
 * change runs refresh(), and the change, the panel colour and the submit button are derived from
 * it. submit() parses the field again, tries the evidence policy, and only then stores the answer
 * and accepts. Comparisons with the amount due use a small tolerance, because the amounts are
 * doubles.
 */
#include "features/sell/tenders/cash_tender_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "core_domain/errors.h"
#include "core_domain/services/cash_tender_evidence_policy.h"
#include "core_domain/value_objects/money.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/components/await_dialog.h"
#include "design_system/components/dialog_error_banner.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/display_format.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/status_palette.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "design_system/tokens/app_typography.h"
#include "features/sell/sell_text.h"

namespace pos {
namespace {

// Slightly under 0.01: floating-point noise counts as equal, while a real difference of one
// hundredth still counts.
constexpr double kPesewa = 0.009;

QString twoDecimals(double amount) { return QString::fromStdString(money::formatAmount(amount)); }

BoxStyle tonedBox(const QWidget* self, StatusTone tone) {
    const auto palette = StatusPalette::fromTheme(self, tone);
    return {.fill = color(palette.background), .border = color(palette.border), .radius = 10};
}

}  // namespace

// The first entry is the amount due, followed by the amount rounded up to a multiple of each note,
// without repeats and up to four entries. For 37.50, the notes 5, 10 and 20 all give 40, then 50
// and 100 follow, so the result is 37.50, 40, 50, 100. For 500, every note up to 100 gives 500
// again and 200 gives 600, leaving two entries.
std::vector<double> suggestedTenderAmounts(double amountDue) {
    std::vector<double> amounts{money::roundToCents(amountDue)};
    for (const double note : {5.0, 10.0, 20.0, 50.0, 100.0, 200.0}) {
        if (amounts.size() >= 4) break;
        const double candidate = std::ceil(amountDue / note) * note;
        // Skips a candidate that falls short of the amount due by more than the tolerance.
        if (candidate + kPesewa < amountDue) continue;
        bool near = false;
        for (const double amount : amounts) near = near || std::abs(amount - candidate) < kPesewa;
        if (!near) amounts.push_back(candidate);
    }
    return amounts;
}

CashTenderDialog::CashTenderDialog(double amountDue, QWidget* parent) : AppDialog(parent), _amountDue(amountDue) {
    setAccessibleName("Cash payment");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* dueRow = new QHBoxLayout;
    auto* due = new StatusBadge("Due " + ghs(amountDue), StatusTone::info, AppIcon::receipt);
    due->setAccessibleName("Due " + ghs(amountDue));
    auto* hint = new ElidedLabel("Enter what the customer handed you.", TextRole::bodySmall);
    hint->setColorToken(&AppSemanticColors::inkSoft);
    hint->setMaxLines(2);
    dueRow->addWidget(due);
    dueRow->addWidget(hint, 1);
    column->addLayout(dueRow);

    _errorBanner = new DialogErrorBanner("Cash payment error");
    _errorBanner->setObjectName("cash-tender-error-banner");
    column->addWidget(_errorBanner);

    auto* fieldLabel = new QLabel("Cash received (GHS)");
    // Starts at the exact amount due, so a customer who pays exactly needs no typing.
    _field = new QLineEdit(twoDecimals(amountDue));
    _field->setObjectName("cash-tender-received-field");
    _field->setPlaceholderText("0.00");
    _field->setAccessibleName("Cash received (GHS)");
    _field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // The pattern keeps out minus signs and a third decimal but lets an empty field or a lone "."
    // through, so the text must still be parsed before use.
    _field->setValidator(new QRegularExpressionValidator(QRegularExpression(kMoneyInputPattern), _field));
    _field->setMinimumHeight(40);
    _field->setFont(AppTypography::font(TextRole::titleLarge));
    fieldLabel->setBuddy(_field);
    column->addWidget(fieldLabel);
    column->addWidget(_field);

    // Two to a row: four amounts of three digits do not fit one row of the dialog's width.
    auto* quickGrid = new QGridLayout;
    quickGrid->setSpacing(8);
    for (const double amount : suggestedTenderAmounts(amountDue)) {
        const bool exact = std::abs(amount - amountDue) < kPesewa;
        auto* button = new QPushButton(exact ? QString("Exact") : ghs(amount));
        button->setAccessibleName(exact ? "Exact amount " + ghs(amount) : "Quick amount " + ghs(amount));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, amount] {
            // setText() emits textChanged but not textEdited. The change is therefore refreshed by
            // itself, while an old error has to be cleared by hand.
            _field->setText(twoDecimals(amount));
            _field->setCursorPosition(_field->text().size());
            setError({});
            _field->setFocus(Qt::OtherFocusReason);
        });
        // The index is taken before the button is appended: buttons 0 and 1 fill the first row, 2
        // and 3 the second.
        const auto at = static_cast<int>(_quick.size());
        quickGrid->addWidget(button, at / 2, at % 2);
        _quick.append(button);
    }
    column->addLayout(quickGrid);

    // The box asks change() each time it needs its style, so it turns to the warning tone as soon
    // as the amount is short or unreadable. refresh() requests the repaint.
    _changePanel = new SurfaceBox([this](const QWidget* self) {
        if (!change()) return tonedBox(self, StatusTone::warning);
        const auto& colors = appColors(self);
        return BoxStyle{.fill = color(colors.surfaceMuted), .border = color(colors.stroke), .radius = 10};
    });
    auto* changeRow = new QHBoxLayout(_changePanel);
    changeRow->setContentsMargins(14, 10, 14, 10);
    _changeCaption = new QLabel;
    _changeValue = new QLabel;
    _changeValue->setObjectName("cash-tender-change-value");
    _changeValue->setFont(AppTypography::font(TextRole::titleLarge, 700));
    changeRow->addWidget(_changeCaption, 1);
    changeRow->addWidget(_changeValue);
    column->addWidget(_changePanel);

    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("cash-tender-cancel");
    cancel->setAutoDefault(false);
    _submit = new QPushButton("Complete cash sale");
    _submit->setObjectName("cash-tender-submit");
    // With auto-default off on the dialog's buttons, Enter in the field goes through returnPressed
    // alone and does not also click a button.
    _submit->setAutoDefault(false);
    setButtonVariant(_submit, ButtonVariant::filled);
    column->addWidget(new AppDialogActionBar({cancel, _submit}));

    auto* frame = new AppDialogFrame("Cash payment", AppIcon::cart, content, 430);
    frame->setSubtitle("Enter cash received before completing the sale.");
    setBody(frame);

    new AppDialogKeyboardScope(
        this, [this] { reject(); }, nullptr, false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_submit, &QPushButton::clicked, this, &CashTenderDialog::submit);
    connect(_field, &QLineEdit::returnPressed, this, &CashTenderDialog::submit);
    connect(_field, &QLineEdit::textEdited, this, [this] { setError({}); });
    connect(_field, &QLineEdit::textChanged, this, &CashTenderDialog::refresh);
    // The field was filled before its signals were connected, so the first change text has to be
    // set here.
    refresh();
}

QCoro::Task<std::optional<double>> CashTenderDialog::ask(QWidget* parent, double amountDue) {
    return awaitDialogAnswer(new CashTenderDialog(amountDue, parent));
}

void CashTenderDialog::showEvent(QShowEvent* event) {
    AppDialog::showEvent(event);
    // Focus is moved on the next event loop turn, once showing the dialog is done with its own
    // focus handling. Selecting all lets the first digit typed replace the prefilled amount.
    QTimer::singleShot(0, this, [this] {
        _field->setFocus(Qt::OtherFocusReason);
        _field->selectAll();
    });
}

std::optional<double> CashTenderDialog::received() const {
    bool ok = false;
    const double value = _field->text().trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
    return value;
}

std::optional<double> CashTenderDialog::change() const {
    const auto value = received();
    if (!value || !std::isfinite(*value)) return std::nullopt;
    const double difference = *value - _amountDue;
    if (difference < -kPesewa) return std::nullopt;
    return std::abs(difference) < kPesewa ? 0.0 : difference;
}

QString CashTenderDialog::changeText() const { return _changeValue->text(); }
QString CashTenderDialog::changeCaption() const { return _changeCaption->text(); }

// Everything derived from the field is set here together, so the caption, the amount and the
// submit button cannot disagree.
void CashTenderDialog::refresh() {
    const auto value = change();
    _changeCaption->setText(value ? "Change due" : "More cash required");
    _changeValue->setText(value ? ghs(*value) : QString::fromUtf8("—"));
    _changePanel->setAccessibleName(_changeCaption->text() + " " + _changeValue->text());
    _submit->setEnabled(value.has_value());
    _changePanel->update();
}

// An empty text withdraws the error; typing and the quick buttons use it that way.
void CashTenderDialog::setError(const QString& error) {
    _error = error;
    _errorBanner->setMessage(error);
}

// Enter reaches this even while the submit button is disabled, so the amount is checked again
// here.
void CashTenderDialog::submit() {
    const auto value = received();
    if (!value || !std::isfinite(*value) || *value < 0) {
        setError("Enter a valid cash amount received.");
        _field->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The encoded result is dropped: the call is a trial run, and a StateError from it keeps the
    // dialog open with its message in the banner.
    try {
        (void)CashTenderEvidencePolicy::encode(_amountDue, *value);
    } catch (const StateError& error) {
        setError(QString::fromStdString(error.message()));
        _field->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Stored before accept(), because accepting ends the dialog and its answer may be read from
    // then on.
    _answer = *value;
    accept();
}

}  // namespace pos
