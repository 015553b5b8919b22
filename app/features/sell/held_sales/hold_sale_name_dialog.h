#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

#include "design_system/components/app_dialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace pos {

class ElidedLabel;

// Asks for an optional name before the basket is parked. An empty name is a result (the register then names the
// held sale itself); only Cancel and Escape give none.
class HoldSaleNameDialog : public AppDialog {
    Q_OBJECT
public:
    static constexpr int kMaxNameLength = 80;

    HoldSaleNameDialog(QWidget* parent, long long itemCount, double subtotal);

    std::optional<QString> answer() const { return _answer; }
    QLineEdit* nameField() const { return _name; }
    QPushButton* holdButton() const { return _hold; }
    QString summaryText() const;
    QString counterText() const;

    // Opens the dialog without blocking; the trimmed name, or none when cancelled.
    static QCoro::Task<std::optional<QString>> ask(QWidget* parent, long long itemCount, double subtotal);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void submit();

    std::optional<QString> _answer;
    ElidedLabel* _summary = nullptr;
    QLineEdit* _name = nullptr;
    QLabel* _counter = nullptr;
    QPushButton* _hold = nullptr;
};

}  // namespace pos
