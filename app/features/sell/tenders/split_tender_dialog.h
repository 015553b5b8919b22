#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "core_domain/enums/payment_method.h"
#include "design_system/components/app_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pos {

class DialogErrorBanner;
class SurfaceBox;
struct SystemSettings;

// Two parts of one amount due, each at least 0.01, with two different methods; the minor units add up exactly.
struct SplitTenderAllocation {
    PaymentMethod firstMethod = PaymentMethod::cash;
    double firstAmount = 0;
    PaymentMethod secondMethod = PaymentMethod::mobileMoney;
    double secondAmount = 0;
};

// Divides the amount due between two payment methods: the cashier picks the first method and amount (or a
// quarter share); the second part is always the rest. Commits nothing. Enter in the amount field submits (also
// while Continue is disabled, so the cashier hears why); Escape cancels.
class SplitTenderDialog : public AppDialog {
    Q_OBJECT
public:
    SplitTenderDialog(double totalDue, const SystemSettings& settings, QWidget* parent);

    std::optional<SplitTenderAllocation> answer() const { return _answer; }
    QComboBox* firstMethodBox() const { return _firstBox; }
    QComboBox* secondMethodBox() const { return _secondBox; }
    QLineEdit* amountField() const { return _field; }
    QList<QPushButton*> shareButtons() const { return _shares; }
    QPushButton* submitButton() const { return _submit; }
    QString remainderText() const;
    bool isRemainderWarning() const { return !validAllocation(); }
    QString errorText() const;

    static QCoro::Task<std::optional<SplitTenderAllocation>> ask(QWidget* parent, double totalDue,
                                                                 const SystemSettings& settings);

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::optional<std::int64_t> firstMinor() const;
    std::optional<std::int64_t> secondMinor() const;
    bool validAllocation() const;
    PaymentMethod methodAt(const QComboBox* box) const;
    void chooseMethod(QComboBox* chosen, QComboBox* other);
    void setFirstMinor(std::int64_t minor);
    void refresh();
    void submit();

    std::int64_t _totalMinor;
    std::vector<PaymentMethod> _methods;
    std::optional<SplitTenderAllocation> _answer;
    QComboBox* _firstBox;
    QComboBox* _secondBox;
    QLineEdit* _field;
    QList<QPushButton*> _shares;
    QPushButton* _submit;
    DialogErrorBanner* _error;
    SurfaceBox* _remainder;
    QLabel* _remainderValue;
};

}  // namespace pos
