#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/sale.h"
#include "core_domain/enums/customer_payment_method.h"
#include "design_system/components/app_adaptive_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace pos {

class ElidedLabel;

// What the payment dialog hands back: the amount has at most two decimals.
struct CustomerPaymentInput {
    CustomerPaymentMethod method = CustomerPaymentMethod::cash;
    double amount = 0;
    std::optional<std::string> reference{};
    std::optional<std::string> note{};
};

// label(CustomerPaymentMethod) as screen text.
QString customerPaymentMethodLabel(CustomerPaymentMethod method);

// Takes one settlement of a credit sale: method, amount (opening at the whole outstanding balance), a reference for
// every method but cash, and a note. Input faults stay inside as one error text; Escape closes with no result.
class CustomerPaymentDialog : public AppAdaptiveDialog {
    Q_OBJECT
public:
    static inline const QString kAmountError =
        QStringLiteral("Enter an amount greater than zero and not above the outstanding balance.");

    CustomerPaymentDialog(QWidget* parent, const QString& customerName, const QString& receiptNumber,
                          std::int64_t outstandingMinor);

    std::optional<CustomerPaymentInput> answer() const { return _answer; }
    QString errorText() const { return _error; }

    QComboBox* methodField() const { return _method; }
    QLineEdit* amountField() const { return _amount; }
    QLineEdit* referenceField() const { return _reference; }
    QWidget* referenceRow() const { return _referenceRow; }
    QLineEdit* noteField() const { return _note; }
    ElidedLabel* errorLabel() const { return _errorLabel; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* submitButton() const { return _submit; }

    void chooseMethod(CustomerPaymentMethod method);
    void submit();

private:
    struct Parts;
    CustomerPaymentDialog(Parts parts, const QString& customerName, const QString& receiptNumber,
                          std::int64_t outstandingMinor, QWidget* parent);
    void setError(const QString& error);

    std::int64_t _outstandingMinor;
    std::optional<CustomerPaymentInput> _answer;
    QString _error;
    QComboBox* _method;
    QLineEdit* _amount;
    QWidget* _referenceRow;
    QLineEdit* _reference;
    QLineEdit* _note;
    ElidedLabel* _errorLabel;
    QPushButton* _cancel;
    QPushButton* _submit;
};

// One open credit sale as the chooser lists it.
struct CreditReceiptChoice {
    std::string saleId;
    QString receiptNumber;
    QString subtitle;  // aging label " • " local date and time
    std::int64_t outstandingMinor = 0;
};

// "Choose credit receipt": one row per open credit sale; activating a row (click, Enter) closes with its sale id.
class CreditReceiptChooserDialog : public AppAdaptiveDialog {
    Q_OBJECT
public:
    CreditReceiptChooserDialog(QWidget* parent, std::vector<CreditReceiptChoice> choices);

    std::optional<std::string> answer() const { return _answer; }
    QListWidget* list() const { return _list; }
    void choose(int row);

private:
    std::vector<CreditReceiptChoice> _choices;
    std::optional<std::string> _answer;
    QListWidget* _list;
};

}  // namespace pos
