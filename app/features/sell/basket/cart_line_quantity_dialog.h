#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <cstdint>
#include <optional>

#include "design_system/components/app_dialog.h"

class QLineEdit;

namespace pos {

class DialogErrorBanner;

struct QuantityLimit {
    std::int64_t maxQuantity = 0;
    QString reason;  // why the quantity may not rise; blank says only the limit
};

// Asks for a new quantity of one basket line. The controller clamps what it receives; the limit here only guides
// the cashier while selling is blocked (the line may then only be reduced). Enter applies, Escape cancels.
class CartLineQuantityDialog : public AppDialog {
    Q_OBJECT
public:
    CartLineQuantityDialog(const QString& productName, std::int64_t currentQuantity, std::optional<QuantityLimit> limit,
                           QWidget* parent);

    std::optional<std::int64_t> answer() const { return _answer; }
    QLineEdit* quantityField() const { return _field; }
    QString errorText() const;

    static QCoro::Task<std::optional<std::int64_t>> ask(QWidget* parent, const QString& productName,
                                                        std::int64_t currentQuantity,
                                                        std::optional<QuantityLimit> limit);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void apply();

    std::optional<QuantityLimit> _limit;
    std::optional<std::int64_t> _answer;
    QLineEdit* _field;
    DialogErrorBanner* _error;
};

}  // namespace pos
