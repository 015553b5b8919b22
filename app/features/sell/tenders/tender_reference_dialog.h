#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <optional>

#include "core_domain/enums/payment_method.h"
#include "design_system/components/app_dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pos {

class DialogErrorBanner;

// Records a mobile money or card payment that already succeeded outside the till: the amount, the external
// reference and the cashier's tick that the provider or terminal shows it as successful. Commits nothing; gives
// back the reference as the checkout will store it. Enter anywhere submits, Escape cancels.
class TenderReferenceDialog : public AppDialog {
    Q_OBJECT
public:
    // `method` is mobile money or card.
    TenderReferenceDialog(PaymentMethod method, double amount, QWidget* parent);

    std::optional<QString> answer() const { return _answer; }
    QLineEdit* referenceField() const { return _field; }
    QCheckBox* verificationBox() const { return _verified; }
    QPushButton* submitButton() const { return _submit; }
    QString errorText() const;

    // The normalised reference, or none when cancelled.
    static QCoro::Task<std::optional<QString>> ask(QWidget* parent, PaymentMethod method, double amount);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void submit();

    PaymentMethod _method;
    std::optional<QString> _answer;
    QLineEdit* _field;
    QCheckBox* _verified;
    QLabel* _verifiedText;
    QPushButton* _submit;
    DialogErrorBanner* _error;
};

}  // namespace pos
