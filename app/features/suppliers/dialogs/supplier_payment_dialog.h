#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "core_domain/entities/purchase.h"
#include "design_system/components/app_dialog.h"
#include "providers/suppliers/supplier_inputs.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace pos {

class AppDialogFrame;
class DemoPosController;
class ElidedLabel;

// An order's supplier ledger as the payment dialog shows it, taken once when it opens; minor units.
struct SupplierPaymentFigures {
    std::int64_t originalMinor = 0;
    std::int64_t creditsMinor = 0;
    std::int64_t paidMinor = 0;
    std::int64_t outstandingMinor = 0;
    std::string ledgerFingerprint;
    // An open shift and Shift management: only then may the drawer pay a supplier.
    bool cashAllowed = false;
};
// Reads the figures; throws what the ledger throws for an order it cannot count.
SupplierPaymentFigures readSupplierPaymentFigures(DemoPosController& controller, const Purchase& order);

// Records one payment against one received order: method, amount (at most the balance shown), a reference for
// every method but cash, and a note. It refuses on screen and closes with the draft; it writes nothing. No key is
// bound: only its buttons close it.
class SupplierPaymentDialog : public AppDialog {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 560;
    static inline const QString kCashDisabledLabel = QStringLiteral("Cash \u2014 open shift + Shift management required");

    SupplierPaymentDialog(QWidget* parent, SupplierPaymentFigures figures);

    std::optional<SupplierPaymentDraft> answer() const { return _answer; }
    QString errorText() const { return _error; }
    SupplierPaymentMethod method() const;

    QComboBox* methodField() const { return _method; }
    QLineEdit* amountField() const { return _amount; }
    QPushButton* payFullButton() const { return _payFull; }
    QWidget* referenceRow() const { return _referenceRow; }
    QLineEdit* referenceField() const { return _reference; }
    QPlainTextEdit* noteField() const { return _note; }
    QWidget* cashNotice() const { return _cashNotice; }
    ElidedLabel* errorLabel() const { return _errorLabel; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* submitButton() const { return _submit; }
    AppDialogFrame* frame() const { return _frame; }

    void chooseMethod(SupplierPaymentMethod method);
    void payFull();
    void submit();

private:
    void setError(const QString& error);

    SupplierPaymentFigures _figures;
    std::optional<SupplierPaymentDraft> _answer;
    QString _error;
    AppDialogFrame* _frame;
    QComboBox* _method;
    QLineEdit* _amount;
    QPushButton* _payFull;
    QWidget* _referenceRow;
    ElidedLabel* _referenceCaption;
    ElidedLabel* _referenceCounter;
    QLineEdit* _reference;
    QPlainTextEdit* _note;
    ElidedLabel* _noteCounter;
    QWidget* _cashNotice;
    ElidedLabel* _errorLabel;
    QPushButton* _cancel;
    QPushButton* _submit;
};

}  // namespace pos
