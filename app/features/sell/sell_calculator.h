#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "design_system/components/app_dialog.h"

class QLabel;
class QPushButton;

namespace pos {

class StatusBadge;

// A four-function till calculator that works strictly left to right. Between operations it works with the figure as
// shown (two decimals); inside an unbroken chain of operators the running value keeps full precision.
class SellCalculator {
public:
    // "Error" for a value that is not finite or does not fit a 64-bit whole number; whole numbers without a point;
    // the rest rounded to two decimals without trailing zeros.
    static std::string format(double value);

    // One key of the grid: "0".."9", "00", ".", "+", "-", "×", "÷", "=", "⌫", "C", "±".
    void press(std::string_view key);

    const std::string& display() const { return _display; }
    // "5 ×" while an operation is pending, "Ready" otherwise.
    std::string badge() const;
    bool hasPending() const { return _pendingValue && _pendingOperator; }

private:
    void digit(char d);
    void point();
    void operation(const std::string& op);
    void equals();
    void backspace();
    void negate();

    std::string _display = "0";
    std::optional<double> _pendingValue;
    std::optional<std::string> _pendingOperator;
    bool _startNewEntry = true;
};

// The calculator window of the sell header. It touches no basket or sale: its only output is Copy, which puts the
// shown figure on the clipboard.
class SellCalculatorDialog : public AppDialog {
    Q_OBJECT
public:
    explicit SellCalculatorDialog(QWidget* parent);

    QString displayText() const;
    QString badgeText() const;
    QPushButton* key(const QString& label) const;
    QPushButton* copyButton() const { return _copy; }
    QPushButton* closeButton() const { return _close; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    SellCalculator _calculator;
    StatusBadge* _badge;
    QLabel* _display;
    QPushButton* _copy;
    QPushButton* _close;
    QList<QPushButton*> _keys;
};

// Opens the calculator without blocking; completes when it closes.
QCoro::Task<void> showSellCalculatorDialog(QWidget* parent);

}  // namespace pos
