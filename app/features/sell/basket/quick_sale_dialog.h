#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>
#include <string>

#include "design_system/components/app_dialog.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace pos {

class DialogErrorBanner;

// A one-off item or service typed at the till; the register checks it again before it reaches the basket.
struct QuickSaleInput {
    std::string name;
    double price = 0;
    int quantity = 1;
    std::optional<std::string> note;
};

// Collects the name, price, quantity and optional receipt note of a custom item. It changes nothing itself.
// Enter anywhere submits; a refused submit names the rule and puts the focus on the field at fault.
class QuickSaleDialog : public AppDialog {
    Q_OBJECT
public:
    static constexpr int kMaxNameLength = 120;
    static constexpr int kMaxNoteLength = 240;

    explicit QuickSaleDialog(QWidget* parent);

    std::optional<QuickSaleInput> answer() const { return _answer; }
    QString errorText() const { return _error; }
    QLineEdit* nameField() const { return _name; }
    QLineEdit* priceField() const { return _price; }
    QLineEdit* quantityField() const { return _quantity; }
    QPlainTextEdit* noteField() const { return _note; }
    QToolButton* noteToggle() const { return _noteToggle; }
    QPushButton* addButton() const { return _add; }

    // Opens the dialog without blocking; the input, or none when cancelled.
    static QCoro::Task<std::optional<QuickSaleInput>> ask(QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void submit();
    void refuse(const QString& message, QWidget* field);
    void setError(const QString& error);

    std::optional<QuickSaleInput> _answer;
    QString _error;
    DialogErrorBanner* _errorBanner;
    QLineEdit* _name;
    QLineEdit* _price;
    QLineEdit* _quantity;
    QToolButton* _noteToggle;
    QWidget* _noteBox;
    QPlainTextEdit* _note;
    QPushButton* _add;
};

}  // namespace pos
