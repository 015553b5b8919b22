/*
 * Holds a calculator's arithmetic and the dialog that shows it. SellCalculator is a small state
 * machine over the shown text, an optional left operand with its operator, and a flag saying that
 * the next digit starts a fresh entry. In the dialog, a key's label is both its caption and the
 * string handed to press(), and refresh() then copies the new state to the display label and the
 * badge. Failures travel as NaN or an oversized value until format() turns them into "Error",
 * which digit(), point(), operation(), backspace() and negate() each test for.
 */
#include "features/sell/sell_calculator.h"

#include <fmt/format.h>

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/components/await_dialog.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/status_palette.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "design_system/tokens/app_typography.h"

namespace pos {
namespace {

// Counts characters, so a minus sign and a point take places too. Only digit() checks it: "." and
// "±" can still lengthen a full entry, and results are not cut to it.
constexpr std::size_t kMaxEntryLength = 14;
// 2^63: the first whole value a signed 64-bit integer cannot hold.
constexpr double kInt64Limit = 9223372036854775808.0;

// The text read as a decimal number; 0 when it does not read as one ("Error", a lone "-").
double valueOf(const std::string& text) {
    // The whole text must be consumed, or a figure with something unreadable after it would pass
    // as its leading part. from_chars ignores the locale, so the point is the decimal separator on
    // every system.
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

// Division by zero gives NaN rather than an infinity, and format() shows either as "Error". An
// unknown operator yields the right operand.
double apply(const std::string& op, double left, double right) {
    if (op == "+") return left + right;
    if (op == "-") return left - right;
    if (op == "×") return left * right;
    if (op == "÷") return right == 0 ? std::nan("") : left / right;
    return right;
}

// The keys "×" and "÷" are longer than one byte in UTF-8, so keys are compared as whole strings,
// not as single characters.
bool isOperator(std::string_view key) { return key == "+" || key == "-" || key == "×" || key == "÷"; }

}  // namespace

std::string SellCalculator::format(double value) {
    if (!std::isfinite(value)) return "Error";
    // The bounds differ on purpose: -2^63 still fits the integer and 2^63 does not. Two 14-digit
    // entries multiplied come to about 10^28 and end here as "Error". The integer cast also drops
    // the sign of a negative zero.
    if (std::trunc(value) == value) {
        // Beyond the 64-bit range a whole number would be clamped to the limit: a wrong figure.
        if (value >= kInt64Limit || value < -kInt64Limit) return "Error";
        return std::to_string(static_cast<std::int64_t>(value));
    }
    // Two decimals are always written, so the loop stops at the point and cannot eat zeros of the
    // whole part: 100.001 becomes "100.00", then "100.", then "100". 2.5 goes from "2.50" to
    // "2.5".
    std::string text = fmt::format("{:.2f}", value);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    // A small negative such as -0.001 rounds to "-0.00" and is stripped to "-0", which is shown
    // without its sign.
    return text == "-0" ? "0" : text;
}

std::string SellCalculator::badge() const {
    if (!hasPending()) return "Ready";
    return format(*_pendingValue) + " " + *_pendingOperator;
}

void SellCalculator::press(std::string_view key) {
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return digit(key[0]);
    // Two separate presses, so the rules of digit() hold for each: "5" becomes "500", a fresh
    // entry stays a single "0", and with one place left only one zero is added.
    if (key == "00") {
        digit('0');
        return digit('0');
    }
    if (key == ".") return point();
    if (isOperator(key)) return operation(std::string(key));
    if (key == "=") return equals();
    if (key == "⌫") return backspace();
    if (key == "±") return negate();
    if (key == "C") {
        _display = "0";
        _pendingValue.reset();
        _pendingOperator.reset();
        _startNewEntry = true;
    }
}

// The first digit of an entry replaces what is shown, be it a result, an error or a plain "0",
// which also keeps leading zeros out. Later digits are appended until the entry is full, then
// ignored.
void SellCalculator::digit(char d) {
    if (_display == "Error" || _startNewEntry || _display == "0") {
        _display = std::string(1, d);
        _startNewEntry = false;
        return;
    }
    if (_display.size() >= kMaxEntryLength) return;
    _display += d;
}

// After a result or an operator the point opens a new entry as "0." instead of extending the old
// figure. A second point in the same entry is ignored.
void SellCalculator::point() {
    if (_display == "Error" || _startNewEntry) {
        _display = "0.";
        _startNewEntry = false;
        return;
    }
    if (_display.find('.') == std::string::npos) _display += '.';
}

void SellCalculator::operation(const std::string& op) {
    if (_display == "Error") return;
    // With _startNewEntry set no right operand has been typed yet, so a second operator replaces
    // the first instead of calculating: 5 + × 2 = gives 10. The left operand is then read back
    // from the display.
    if (!hasPending() || _startNewEntry) {
        _pendingValue = valueOf(_display);
    } else {
        // The unrounded result is kept as the left operand and only the display is rounded. 10 ÷ 3
        // × 3 = therefore gives 10, while 10 ÷ 3 = followed by × 3 = starts again from the shown
        // 3.33 and gives 9.99.
        _pendingValue = apply(*_pendingOperator, *_pendingValue, valueOf(_display));
        _display = format(*_pendingValue);
    }
    _pendingOperator = op;
    _startNewEntry = true;
}

// The shown figure serves as the right operand even if none was typed, so 5 + = gives 10. Clearing
// the pending pair makes a repeated "=" do nothing, and the result can be the left operand of the
// next operator.
void SellCalculator::equals() {
    if (!hasPending()) return;
    _display = format(apply(*_pendingOperator, *_pendingValue, valueOf(_display)));
    _pendingValue.reset();
    _pendingOperator.reset();
    _startNewEntry = true;
}

// Digits are removed one at a time only from an entry being typed. A result, an error or a last
// remaining character goes to "0" as a whole, while a pending operation stays: 5 + ⌫ = gives 5.
void SellCalculator::backspace() {
    if (!_startNewEntry && _display.size() > 1 && _display != "Error") {
        _display.pop_back();
        return;
    }
    _display = "0";
    _startNewEntry = true;
}

// Works on the text and leaves _startNewEntry alone, so a result can change sign and the next
// digit still replaces it.
void SellCalculator::negate() {
    if (_display == "0" || _display == "Error") return;
    if (_display.front() == '-')
        _display.erase(0, 1);
    else
        _display.insert(0, "-");
    // "⌫" can leave a lone "-"; taking its sign away leaves nothing to show.
    if (_display.empty()) _display = "0";
}

namespace {

enum class KeyTone { normal, operation, warning, equals };

// A key of the grid, painted in its tone from the theme it sits in.
class CalcKey : public QPushButton {
public:
    CalcKey(const QString& label, KeyTone tone) : QPushButton(label), _tone(tone) {
        setAccessibleName(accessibleFor(label));
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then
        // click the focused key.
        setAutoDefault(false);
        setMinimumSize(56, 44);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setFont(AppTypography::font(TextRole::titleMedium, 700));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Colours are looked up on every paint, so a key holds none that a theme change could leave
    // stale.
    void paintEvent(QPaintEvent*) override {
        const auto& c = appColors(this);
        QColor fill, ink, border;
        switch (_tone) {
            case KeyTone::normal:
                fill = color(c.surfaceCard), ink = color(c.ink), border = color(c.stroke);
                break;
            case KeyTone::operation: {
                const auto p = StatusPalette::fromColors(c, StatusTone::info);
                fill = color(p.background), ink = color(c.primary), border = color(p.border);
                break;
            }
            case KeyTone::warning: {
                const auto p = StatusPalette::fromColors(c, StatusTone::warning);
                fill = color(p.background), ink = color(c.ink), border = color(p.border);
                break;
            }
            case KeyTone::equals:
                fill = color(c.primary), ink = onPrimary(c), border = color(c.primary);
                break;
        }
        // Pressed is tested before hover because a key held down with the mouse is usually under
        // it as well.
        if (isDown())
            fill = fill.darker(112);
        else if (underMouse())
            fill = fill.darker(104);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by one pixel so that the outer half of the 2-pixel focus outline stays inside the
        // widget.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(QPen(hasFocus() ? color(c.primary) : border, hasFocus() ? 2 : 1));
        p.setBrush(fill);
        p.drawRoundedRect(box, 10, 10);
        p.setPen(ink);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    // Symbols get a spoken name; digits and "00" fall through and keep their label.
    static QString accessibleFor(const QString& label) {
        if (label == QString::fromUtf8("⌫")) return "Backspace";
        if (label == QString::fromUtf8("±")) return "Change sign";
        if (label == QString::fromUtf8("×")) return "Multiply";
        if (label == QString::fromUtf8("÷")) return "Divide";
        if (label == "+") return "Add";
        if (label == "-") return "Subtract";
        if (label == "=") return "Equals";
        if (label == "C") return "Clear";
        if (label == ".") return "Decimal point";
        return label;
    }
    KeyTone _tone;
};

KeyTone toneOf(const QString& label) {
    if (label == "C") return KeyTone::warning;
    if (label == "=") return KeyTone::equals;
    if (isOperator(label.toStdString())) return KeyTone::operation;
    return KeyTone::normal;
}

}  // namespace

SellCalculatorDialog::SellCalculatorDialog(QWidget* parent) : AppDialog(parent) {
    setObjectName("sell-calculator");
    setAccessibleName("Calculator");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // The colours come from a function of the widget, not from values fixed here, so they follow
    // the theme the panel sits in.
    auto* panel = new SurfaceBox([](const QWidget* self) {
        const auto& colors = appColors(self);
        return BoxStyle{.fill = color(colors.surfaceMuted), .border = color(colors.stroke), .radius = 12};
    });
    auto* panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(14, 10, 14, 10);
    panelColumn->setSpacing(4);
    _badge = new StatusBadge("Ready", StatusTone::neutral, AppIcon::checkCircle);
    _badge->setObjectName("sell-calculator-badge");
    panelColumn->addWidget(_badge, 0, Qt::AlignLeft);
    _display = new QLabel("0");
    _display->setObjectName("sell-calculator-display");
    _display->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _display->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _display->setFont(AppTypography::font(TextRole::headlineSmall, 800));
    // The zero minimum and the Ignored policy keep a long result from widening the dialog.
    _display->setMinimumWidth(0);
    _display->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    panelColumn->addWidget(_display);
    column->addWidget(panel);

    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    const char* rows[5][4] = {
        {"C", "⌫", "÷", "×"}, {"7", "8", "9", "-"}, {"4", "5", "6", "+"}, {"1", "2", "3", "="}, {"0", "00", ".", "±"}};
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 4; ++c) {
            // The literals are UTF-8, and press() gets the label converted back to UTF-8, so it
            // matches the strings compared there. A label changed here must be changed in press()
            // too.
            const QString label = QString::fromUtf8(rows[r][c]);
            auto* key = new CalcKey(label, toneOf(label));
            connect(key, &QPushButton::clicked, this, [this, label] {
                _calculator.press(label.toStdString());
                refresh();
            });
            grid->addWidget(key, r, c);
            _keys.append(key);
        }
    }
    column->addLayout(grid);

    _copy = new QPushButton("Copy");
    _copy->setObjectName("sell-calculator-copy");
    _copy->setAccessibleName("Copy result");
    _copy->setAutoDefault(false);
    _close = new QPushButton("Close");
    _close->setObjectName("sell-calculator-close");
    _close->setAccessibleName("Close calculator");
    _close->setAutoDefault(false);
    setButtonVariant(_close, ButtonVariant::filled);
    column->addWidget(new AppDialogActionBar({_copy, _close}));

    auto* frame = new AppDialogFrame("Calculator", AppIcon::calculator, content, 352);
    frame->setSubtitle("Quick arithmetic without leaving the sale.");
    setBody(frame);
    new AppDialogKeyboardScope(
        this, [this] { reject(); }, nullptr, false);
    // Copies the text as shown, rounding included: after 10 ÷ 3 = the clipboard gets 3.33.
    connect(_copy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(displayText()); });
    connect(_close, &QPushButton::clicked, this, &QDialog::reject);
    // Needs the badge and the display to exist, and gives the display its first accessible name.
    refresh();
}

QString SellCalculatorDialog::displayText() const { return _display->text(); }
QString SellCalculatorDialog::badgeText() const { return _badge->label(); }

// Matches the exact caption, such as "÷", not the accessible name; the result is null for a label
// that is not on the grid.
QPushButton* SellCalculatorDialog::key(const QString& label) const {
    for (auto* key : _keys) {
        if (key->text() == label) return key;
    }
    return nullptr;
}

void SellCalculatorDialog::showEvent(QShowEvent* event) {
    AppDialog::showEvent(event);
    // Deferred to the event loop so that focus is set after the show event has been handled. With
    // the dialog as context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this] { _close->setFocus(Qt::OtherFocusReason); });
}

// Must follow each press(), since the calculator does not report its changes. Text, tone and icon
// of the badge are set together so that they agree on whether an operation is pending.
void SellCalculatorDialog::refresh() {
    const QString shown = QString::fromStdString(_calculator.display());
    _display->setText(shown);
    _display->setAccessibleName("Result " + shown);
    const bool pending = _calculator.hasPending();
    _badge->setLabel(QString::fromStdString(_calculator.badge()));
    _badge->setTone(pending ? StatusTone::info : StatusTone::neutral);
    _badge->setIcon(pending ? AppIcon::calculator : AppIcon::checkCircle);
}

// Each call makes a new dialog with its own SellCalculator, so it opens at "0" with nothing
// pending.
QCoro::Task<void> showSellCalculatorDialog(QWidget* parent) { co_await awaitDialog(new SellCalculatorDialog(parent)); }

}  // namespace pos
