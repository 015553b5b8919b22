/*
 * Builds the form for creating or editing a customer and runs it from first fill to close. The
 * public constructor makes the scroll area and both buttons; the private one hands them to the
 * base dialog, lays out the fields, calls fill() and then records the fingerprint that
 * requestCancel() compares against. Submitting runs from submit() to save() to the opener's save
 * action. A blank name is marked under its field, later refusals go through setError() into the
 * banner, and an accepted draft sets _saved and closes. While the discard question is visible, it
 * blocks both a submit and a second cancel.
 */
#include "features/customer_editor/customer_editor_dialog.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QTextDocument>
#include <QTimer>
#include <cmath>

#include "core_domain/value_objects/money.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/app_switch.h"
#include "design_system/components/await_dialog.h"
#include "design_system/components/captioned_field.h"
#include "design_system/components/field_error_line.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/plain_enter_submits.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/foundation/stored_field_text.h"
#include "design_system/foundation/text_entry_filter.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "features/customer_editor/customer_line_field.h"
#include "inventory/customer_csv_service.h"

namespace pos {

// Widgets that must exist before the base class is constructed, because AppAdaptiveDialog takes
// them as content and actions. The members _scroll, _cancel and _submit cannot serve there, as
// they are initialised after the base.
struct CustomerEditorDialog::Parts {
    QScrollArea* scroll;
    QPushButton* cancel;
    QPushButton* submit;
};

namespace {

constexpr QStringView kBadStatePrefix = u"Bad state: ";

// Stores a blank optional field as no value instead of an empty string: "  " gives nullopt, " 024
// " gives "024".
std::optional<std::string> blankToNull(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed.toStdString();
}

QString moneyText(double amount) { return QString::fromStdString(money::formatAmount(amount)); }

}  // namespace

// The lambda runs before the private constructor starts, so one set of pointers reaches both the
// base class and the members.
CustomerEditorDialog::CustomerEditorDialog(QWidget* parent, std::optional<Customer> customer, bool mayEditCredit,
                                           SaveAction save)
    : CustomerEditorDialog(
          [] {
              Parts parts{};
              parts.scroll = contentSizedScrollArea();
              parts.cancel = new QPushButton("Cancel");
              parts.cancel->setObjectName("customer-editor-cancel");
              // No text yet: it depends on whether a customer is being edited, which the private
              // constructor settles.
              parts.submit = new QPushButton;
              parts.submit->setObjectName("customer-editor-submit");
              setButtonVariant(parts.submit, ButtonVariant::filled);
              setThemedIcon(parts.submit, AppIcon::save, 18, onPrimary);
              return parts;
          }(),
          std::move(customer), mayEditCredit, std::move(save), parent) {}

// The base is initialised before the members, so title, label and icon read customer before it is
// moved; the body must use _customer. The two callbacks capture this while the members are still
// unset, so they must not run until construction has ended. Autofocus is off because showEvent()
// places the focus itself.
CustomerEditorDialog::CustomerEditorDialog(Parts parts, std::optional<Customer> customer, bool mayEditCredit,
                                           SaveAction save, QWidget* parent)
    : AppAdaptiveDialog(parent, {.title = customer ? "Edit customer" : "New customer",
                                 .content = parts.scroll,
                                 .actions = {parts.cancel, parts.submit},
                                 .semanticLabel = customer ? "Edit customer" : "New customer",
                                 .icon = customer ? AppIcon::manageAccounts : AppIcon::personAdd,
                                 .maxWidth = kMaxWidth,
                                 .maxHeight = kMaxHeight,
                                 .onCancel = [this] { requestCancel(); },
                                 .onSubmit = [this] { submit(); },
                                 .autofocus = false}),
      _customer(std::move(customer)),
      _mayEditCredit(mayEditCredit),
      _saveAction(std::move(save)),
      _cancel(parts.cancel),
      _scroll(parts.scroll),
      _submit(parts.submit) {
    setObjectName("customer-editor-dialog");
    _submit->setText(_customer ? "Save changes" : "Create customer");
    // Has no parent until setWidget() below hands it to the scroll area, which then owns it.
    _form = new QWidget;
    auto* column = new QVBoxLayout(_form);
    column->setContentsMargins(0, 4, 4, 4);
    column->setSpacing(12);

    auto* intro = new ElidedLabel("Contact details and optional sale notes.", TextRole::bodyMedium);
    intro->setMaxLines(2);
    intro->setColorToken(&AppSemanticColors::inkSoft);
    column->addWidget(intro);

    _errorBanner = new SyncBanner("Customer was not saved", {}, StatusTone::danger, AppIcon::error);
    _errorBanner->setObjectName("customer-editor-error");
    // A plain hide() takes no room, so a fresh form has no gap here. The room opens with the first
    // refusal and stays from then on, see setError().
    _errorBanner->hide();
    column->addWidget(_errorBanner);

    // The length caps of the contact fields come from the same service whose validateDraft()
    // checks them in save().
    _name = customerLineField("customer-editor-name", "Customer name", int(CustomerCsvService::kMaxName));
    _nameError = new FieldErrorLine("customer-editor-name-error");
    column->addWidget(captionedField("Customer name", _name, _nameError));

    _phone = customerLineField("customer-editor-phone", "Phone", int(CustomerCsvService::kMaxPhone));
    _phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _email = customerLineField("customer-editor-email", "Email", int(CustomerCsvService::kMaxEmail));
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    auto* contact = new QWidget;
    _contactRow = new QBoxLayout(QBoxLayout::LeftToRight, contact);
    _contactRow->setContentsMargins(0, 0, 0, 0);
    _contactRow->setSpacing(12);
    _contactRow->addWidget(captionedField("Phone", _phone), 1);
    _contactRow->addWidget(captionedField("Email", _email), 1);
    // LeftToRight is only the starting direction; resizes of this widget let eventFilter() choose
    // between row and column.
    contact->installEventFilter(this);
    column->addWidget(contact);

    _address = customerLineField("customer-editor-address", "Address", int(CustomerCsvService::kMaxAddress));
    column->addWidget(captionedField("Address", _address));

    _creditTile = new AppSwitchTile("Allow credit sales",
                                    _mayEditCredit ? "Manager-controlled customer account authority."
                                                   : "Only a manager, admin, or owner can change credit authority.");
    _creditTile->setObjectName("customer-editor-credit");
    _creditTile->toggle()->setEnabled(_mayEditCredit);
    column->addWidget(_creditTile);

    _creditLimit = customerLineField("customer-editor-credit-limit", "Credit limit (GHS)", 24);
    _creditLimit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _creditTerms = customerLineField("customer-editor-credit-terms", "Payment terms (days)", 12);
    // A hint to input methods, not a check: "12.5" can still be typed on a keyboard and is turned
    // down in save().
    _creditTerms->setInputMethodHints(Qt::ImhDigitsOnly);
    // Read-only instead of disabled: an operator without the right can still read and copy the
    // figures, and save() sends them back as they were loaded.
    for (QLineEdit* field : {_creditLimit, _creditTerms}) field->setReadOnly(!_mayEditCredit);
    // Both credit fields and their captions sit in one widget, so the switch shows or hides them
    // with a single call.
    _creditFields = new QWidget;
    auto* creditRow = new QHBoxLayout(_creditFields);
    creditRow->setContentsMargins(0, 0, 0, 0);
    creditRow->setSpacing(12);
    creditRow->addWidget(captionedField("Credit limit (GHS)", _creditLimit), 1);
    creditRow->addWidget(captionedField("Payment terms (days)", _creditTerms), 1);
    column->addWidget(_creditFields);

    _notes = new QPlainTextEdit;
    _notes->setObjectName("customer-editor-notes");
    _notes->setAccessibleName("Sale note");
    _notes->setAccessibleDescription("Visible to staff; not printed on the receipt.");
    // Tab moves on to the buttons instead of putting a tab character into the note.
    _notes->setTabChangesFocus(true);
    // Three lines inside the style's 8 px padding, 2 px focus border and the document's own margin.
    _notes->setFixedHeight(3 * _notes->fontMetrics().lineSpacing() + 20 +
                           2 * int(_notes->document()->documentMargin()));
    filterMultiLineTextEntry(_notes, int(CustomerCsvService::kMaxNotes));
    auto* notesHint = new ElidedLabel("Visible to staff; not printed on the receipt.", TextRole::bodySmall);
    notesHint->setMaxLines(2);
    notesHint->setColorToken(&AppSemanticColors::inkSoft);
    column->addWidget(captionedField("Sale note", _notes, notesHint));
    column->addStretch(1);
    // Asks for the dialog's full width where the window allows it, so phone and e-mail can share a row; shrinks freely.
    column->addSpacerItem(new QSpacerItem(kMaxWidth - 60, 0, QSizePolicy::Preferred, QSizePolicy::Fixed));
    parts.scroll->setWidget(_form);

    // Runs before the signals are connected, so loading a stored customer triggers none of the
    // handlers below. That is why fill() sets the visibility of the credit fields itself.
    fill();
    // Read back from the widgets after filling, not from the customer, so whatever the fields hold
    // once loaded counts as unchanged.
    _baselineFingerprint = draftFingerprint();
    // setTabOrder() links one pair at a time, so the list must be walked from front to back. The
    // form has to be in the scroll area by now, because both widgets of a pair must belong to the
    // same window. The switch stands for its tile, as it is what takes the focus.
    const QList<QWidget*> order{_name,        _phone,       _email, _address, _creditTile->toggle(),
                                _creditLimit, _creditTerms, _notes, _cancel,  _submit};
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

    // The Tab reason makes the line edit select its text, so Enter on the name behaves like
    // pressing Tab.
    connect(_name, &QLineEdit::returnPressed, this, [this] { _phone->setFocus(Qt::TabFocusReason); });
    // Reacts only while the error is up, so typing in an untouched form never raises it. After a
    // blank submit, more spaces keep the error and the first visible character removes it.
    connect(_name, &QLineEdit::textChanged, this, [this] {
        if (isNameErrorShown()) showNameError(_name->text().trimmed().isEmpty());
    });
    for (QLineEdit* field : {_name, _phone, _email, _address, _creditLimit, _creditTerms}) {
        connect(field, &QLineEdit::textChanged, this, [this] { clearStaleError(); });
    }
    connect(_notes, &QPlainTextEdit::textChanged, this, [this] { clearStaleError(); });
    // Hiding leaves the typed figures in the fields, so switching credit off and on again brings
    // them back; save() ignores them while the switch is off.
    connect(_creditTile->toggle(), &QAbstractButton::toggled, this, [this](bool on) {
        _creditFields->setVisible(on);
        clearStaleError();
    });
    connect(_cancel, &QPushButton::clicked, this, &CustomerEditorDialog::requestCancel);
    connect(_submit, &QPushButton::clicked, this, &CustomerEditorDialog::submit);
}

void CustomerEditorDialog::fill() {
    const auto text = [](const std::optional<std::string>& value) {
        return QString::fromStdString(value.value_or(""));
    };
    if (_customer) {
        // The name takes the focus and a phone number is short: typing goes on at their ends.
        _name->setText(QString::fromStdString(_customer->name));
        _phone->setText(text(_customer->phone));
        // setText() would leave the cursor at the end and a long address scrolled there;
        // setStoredText() shows it from the start.
        setStoredText(_email, text(_customer->email));
        setStoredText(_address, text(_customer->address));
        _notes->setPlainText(text(_customer->notes));
        // The limit is loaded only with credit on, so a customer without credit starts with an
        // empty limit that must be filled in. Terms are loaded whenever they are present.
        if (_customer->creditEnabled) _creditLimit->setText(moneyText(_customer->creditLimitAmount));
        if (_customer->creditTermsDays) _creditTerms->setText(QString::number(*_customer->creditTermsDays));
    }
    const bool creditOn = _customer && _customer->creditEnabled;
    // Setting the state from code works on a disabled switch too, so an operator without the right
    // still sees the stored value.
    _creditTile->toggle()->setChecked(creditOn);
    _creditFields->setVisible(creditOn);
}

QCoro::Task<std::optional<Customer>> CustomerEditorDialog::ask(QWidget* parent, std::optional<Customer> customer,
                                                               bool mayEditCredit, SaveAction save) {
    return awaitDialogAnswer(new CustomerEditorDialog(parent, std::move(customer), mayEditCredit, std::move(save)));
}

AppSwitch* CustomerEditorDialog::creditSwitch() const { return _creditTile->toggle(); }

// Trimming means a trailing space is no change. The separator keeps text that moved between fields
// distinct: without it, phone "1" with email "2" would look the same as phone "12" with no email.
QString CustomerEditorDialog::draftFingerprint() const {
    return QStringList{_name->text().trimmed(), _phone->text().trimmed(), _email->text().trimmed(),
                       _address->text().trimmed(), _notes->toPlainText().trimmed()}
        .join(QChar(0));
}

// The QPointer turns null once the question is deleted; the visibility test also rules out one
// that has closed but still exists.
AppConfirmationDialog* CustomerEditorDialog::discardQuestion() const {
    return _discardQuestion && _discardQuestion->isVisible() ? _discardQuestion.data() : nullptr;
}

bool CustomerEditorDialog::isNameErrorShown() const { return _nameError->isShown(); }

void CustomerEditorDialog::showEvent(QShowEvent* event) {
    AppAdaptiveDialog::showEvent(event);
    // Waits for the event loop, so the focus is set after the show event has been handled. With
    // the dialog as context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this] { _name->setFocus(Qt::OtherFocusReason); });
}

// Phone and e-mail share a row when the form is wide enough, else stand one above the other.
bool CustomerEditorDialog::eventFilter(QObject* watched, QEvent* event) {
    // Measures the form, not the row itself: at a width of 520 phone and email share a row, at 519
    // they are stacked.
    if (event->type() == QEvent::Resize && watched == _contactRow->parentWidget()) {
        const auto direction = _form->width() >= kSideBySideFrom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (_contactRow->direction() != direction) _contactRow->setDirection(direction);
    }
    // Nothing is consumed here; the base class decides whether the event goes on.
    return AppAdaptiveDialog::eventFilter(watched, event);
}

// An empty string clears the message. _error is what errorText() and clearStaleError() read, and
// the banner follows it.
void CustomerEditorDialog::setError(const QString& error) {
    _error = error;
    // A cleared message keeps its words and room while hidden, so the fields below stay where they are.
    if (!error.isEmpty()) _errorBanner->setContent("Customer was not saved", error, StatusTone::danger, AppIcon::error);
    setVisibleKeepingRoom(_errorBanner, !error.isEmpty());
    // The banner is at the top of the form, so someone submitting from the notes might not see it
    // without this scroll.
    if (!error.isEmpty()) _scroll->ensureWidgetVisible(_errorBanner);
}

void CustomerEditorDialog::clearStaleError() {
    // Without this test the first keystroke in a fresh form would go through
    // setVisibleKeepingRoom() and could open a gap for a banner that was never shown.
    if (!_error.isEmpty()) setError({});
}

void CustomerEditorDialog::showNameError(bool shown) {
    _nameError->setError(shown ? QStringLiteral("Customer name is required.") : QString());
}

void CustomerEditorDialog::requestCancel() {
    if (discardQuestion()) return;
    // Compares contents, not keystrokes: a character typed and deleted again closes the dialog
    // without a question.
    if (draftFingerprint() == _baselineFingerprint) {
        reject();
        return;
    }
    // The answer arrives after this method has returned, so the callback holds a guarded pointer
    // and does nothing if the editor is gone by then.
    const QPointer<CustomerEditorDialog> self(this);
    _discardQuestion = openAppConfirmationDialog(
        this,
        discardDraftRequest("Discard unsaved customer changes?",
                            "This customer draft has not been saved. Keep editing to preserve it, or discard the "
                            "changes and close."),
        [self](bool discard) {
            if (!self) return;
            if (discard) {
                self->reject();
            } else {
                // The focus goes to the name whichever field had it before, and this reason leaves
                // its text unselected, so the next key does not overwrite it.
                self->_name->setFocus(Qt::OtherFocusReason);
            }
        });
    _discardQuestion->setObjectName("customer-editor-discard");
}

void CustomerEditorDialog::submit() {
    // Keeps a draft from being saved while the user is being asked whether to throw it away.
    if (discardQuestion()) return;
    const bool nameBlank = _name->text().trimmed().isEmpty();
    // Called for a good name too, so that a mark left by an earlier attempt is taken away.
    showNameError(nameBlank);
    if (nameBlank) {
        _name->setFocus(Qt::OtherFocusReason);
        return;
    }
    save();
}

// Checks contact details, then credit, then asks the save action, stopping at the first refusal.
// The dialog closes only when a customer comes back, so each earlier exit leaves the input in
// place.
void CustomerEditorDialog::save() {
    CustomerDraft draft{.name = _name->text().trimmed().toStdString(),
                        .phone = blankToNull(_phone->text()),
                        .email = blankToNull(_email->text()),
                        .address = blankToNull(_address->text()),
                        .notes = blankToNull(_notes->toPlainText()),
                        .creditEnabled = _creditTile->toggle()->isChecked()};
    const std::vector<std::string> messages = CustomerCsvService::validateDraft({.name = draft.name,
                                                                                 .phone = draft.phone,
                                                                                 .email = draft.email,
                                                                                 .address = draft.address,
                                                                                 .notes = draft.notes});
    // The banner holds one message; a second problem shows up on the next submit.
    if (!messages.empty()) return setError(QString::fromStdString(messages.front()));

    // With credit off the figures are not read and the draft keeps its default limit and terms,
    // whatever the hidden fields contain.
    if (draft.creditEnabled) {
        bool limitRead = false;
        bool termsRead = false;
        // The C locale makes the point the decimal mark under any system language: " 250.50 " is
        // read as 250.5. An empty text fails to parse and leaves the flag false.
        const double limit = QLocale::c().toDouble(_creditLimit->text().trimmed(), &limitRead);
        const int terms = _creditTerms->text().trimmed().toInt(&termsRead);
        // isfinite() is needed because "inf" and "nan" parse as numbers, and neither is caught by
        // limit <= 0. A limit of 0 is refused while terms of 0 are allowed; 3650 days pass and
        // 3651 do not.
        if (!limitRead || !std::isfinite(limit) || limit <= 0 || !termsRead || terms < 0 ||
            terms > CustomerBook::kMaxCreditTermsDays) {
            // The range is spelled out in the text, so it has to be kept in step with
            // kMaxCreditTermsDays.
            return setError("Customer credit requires a positive limit and terms from 0 to 3650 days.");
        }
        draft.creditLimitAmount = limit;
        draft.creditTermsDays = terms;
    }

    // Runs synchronously and must not be an empty function, since calling one throws.
    const CustomerSaveOutcome outcome = _saveAction(draft);
    if (outcome.customer) {
        // Set before accept(), whose signals may lead a listener to read answer() at once.
        _saved = outcome.customer;
        accept();
        return;
    }
    QString failure = QString::fromStdString(outcome.failure);
    // Searches the whole text, so the words are cut even when something precedes them: "Bad state:
    // Not found" becomes "Not found".
    if (const auto at = failure.indexOf(kBadStatePrefix); at >= 0) failure.remove(at, kBadStatePrefix.size());
    setError(failure);
}

}  // namespace pos
