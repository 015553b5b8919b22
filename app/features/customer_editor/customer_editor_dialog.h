#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "core_domain/entities/customer.h"
#include "design_system/components/app_adaptive_dialog.h"
#include "providers/customers/customer_book.h"

class QBoxLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace pos {

class AppConfirmationDialog;
class AppSwitch;
class AppSwitchTile;
class FieldErrorLine;
class SyncBanner;

// Creates a customer or edits one: contact details, a staff-only sale note and, for an operator who may, the
// credit authority (switch, limit, terms). It checks the input itself, hands the draft to the opener's save action
// and closes with the saved customer; a refusal stays inside as one banner message, with every input as typed,
// until the next edit. Escape asks before throwing away changed contact details; Ctrl+Enter saves.
class CustomerEditorDialog : public AppAdaptiveDialog {
    Q_OBJECT
public:
    // Saves the draft: the saved customer, or the refusal's text.
    using SaveAction = std::function<CustomerSaveOutcome(const CustomerDraft&)>;

    static constexpr int kMaxWidth = 620;
    static constexpr int kMaxHeight = 700;
    static constexpr int kSideBySideFrom = 520;

    CustomerEditorDialog(QWidget* parent, std::optional<Customer> customer, bool mayEditCredit, SaveAction save);

    // Opens the editor without blocking; the saved customer, or none when it was closed without saving.
    static QCoro::Task<std::optional<Customer>> ask(QWidget* parent, std::optional<Customer> customer,
                                                    bool mayEditCredit, SaveAction save);

    std::optional<Customer> answer() const { return _saved; }
    QString errorText() const { return _error; }
    // The trimmed contact texts joined by U+0000; credit settings are not part of it.
    QString draftFingerprint() const;
    bool isNameErrorShown() const;

    QLineEdit* nameField() const { return _name; }
    QLineEdit* phoneField() const { return _phone; }
    QLineEdit* emailField() const { return _email; }
    QLineEdit* addressField() const { return _address; }
    QLineEdit* creditLimitField() const { return _creditLimit; }
    QLineEdit* creditTermsField() const { return _creditTerms; }
    QPlainTextEdit* notesField() const { return _notes; }
    AppSwitch* creditSwitch() const;
    AppSwitchTile* creditTile() const { return _creditTile; }
    QWidget* creditFields() const { return _creditFields; }
    SyncBanner* errorBanner() const { return _errorBanner; }
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* submitButton() const { return _submit; }
    // The discard question while it is open, else null.
    AppConfirmationDialog* discardQuestion() const;

    void requestCancel();
    void submit();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Parts;
    CustomerEditorDialog(Parts parts, std::optional<Customer> customer, bool mayEditCredit, SaveAction save,
                         QWidget* parent);
    void fill();
    void save();
    void setError(const QString& error);
    void clearStaleError();
    void showNameError(bool shown);

    std::optional<Customer> _customer;
    bool _mayEditCredit;
    SaveAction _saveAction;
    std::optional<Customer> _saved;
    QString _error;
    QString _baselineFingerprint;

    QWidget* _form;
    SyncBanner* _errorBanner;
    QLineEdit* _name;
    FieldErrorLine* _nameError;
    QBoxLayout* _contactRow;
    QLineEdit* _phone;
    QLineEdit* _email;
    QLineEdit* _address;
    AppSwitchTile* _creditTile;
    QWidget* _creditFields;
    QLineEdit* _creditLimit;
    QLineEdit* _creditTerms;
    QPlainTextEdit* _notes;
    QPushButton* _cancel;
    QScrollArea* _scroll;
    QPushButton* _submit;
    QPointer<AppConfirmationDialog> _discardQuestion;
};

}  // namespace pos
