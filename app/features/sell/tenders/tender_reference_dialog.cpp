/*
 * Builds the form that records a card or mobile money payment made outside the till. One set of
 * texts, picked by payment method, supplies the wording and the object names, so both methods
 * share one layout and one submit path. Submitting checks the tick first and the reference policy
 * second; a failure at either step puts a message in the banner and leaves the dialog open. On
 * success the normalised reference is stored before the dialog is accepted, so whoever waits for
 * the close finds the answer in place.
 */
#include "features/sell/tenders/tender_reference_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QValidator>

#include "core_domain/errors.h"
#include "core_domain/services/external_tender_reference_policy.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/app_dialog_parts.h"
#include "design_system/components/await_dialog.h"
#include "design_system/components/dialog_error_banner.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/plain_enter_submits.h"
#include "design_system/theme/app_semantic_colors.h"
#include "features/sell/sell_text.h"

namespace pos {
namespace {

// What differs between the two methods. keyPrefix starts the object names: "card-terminal" gives
// "card-terminal-reference-field", so changing it breaks lookups by name. An empty hint means the
// amount badge has no text beside it.
struct ReferenceTexts {
    QString title, subtitle, hint, notice, fieldLabel, fieldHint, checkBox, notTicked, keyPrefix;
    bool infoMark;
};

// Any method other than card falls through to the mobile money texts, so callers must pass one of
// the two.
ReferenceTexts referenceTextsFor(PaymentMethod method) {
    if (method == PaymentMethod::card) {
        return {.title = "Card/POS terminal",
                .subtitle = "Record an already-approved external terminal payment.",
                .hint = {},
                .notice =
                    "Nelbar does not process card data. Verify the external terminal shows Approved, then enter "
                    "only its approval, trace, or receipt reference. Never enter a card number, CVV, PIN, or OTP.",
                .fieldLabel = "Terminal reference",
                .fieldHint = "Approval / trace / receipt reference",
                .checkBox = "I verified the external terminal shows this payment as Approved.",
                .notTicked = "Confirm the external terminal shows this payment as approved.",
                .keyPrefix = "card-terminal",
                .infoMark = false};
    }
    return {.title = "Mobile money",
            .subtitle = "Record an already-successful external provider payment.",
            .hint = "External provider reference required",
            .notice =
                "Nelbar does not initiate or confirm Mobile Money. Verify the provider app, USSD flow, SMS, or "
                "merchant device shows this payment as successful, then record its transaction reference.",
            .fieldLabel = "Provider transaction reference",
            .fieldHint = "Transaction / provider reference",
            .checkBox = "I verified the external provider shows this payment as successful.",
            .notTicked = "Confirm the provider shows this payment as successful.",
            .keyPrefix = "mobile-money",
            .infoMark = true};
}

// Drops control characters from whatever is typed or pasted (a pasted line break included) instead of refusing it.
class ControlCharacterFilter : public QValidator {
public:
    using QValidator::QValidator;
    // Edits the text in place and answers Acceptable every time, so the line edit takes the
    // cleaned text. Example: "A1\nB2" with the cursor at 5 loses index 2, which lies before the
    // cursor, so the text becomes "A1B2" and the cursor moves to 4.
    State validate(QString& input, int& position) const override {
        QString kept;
        kept.reserve(input.size());
        int removedBefore = 0;
        for (qsizetype i = 0; i < input.size(); ++i) {
            const char16_t c = input[i].unicode();
            if (c <= 0x1F || c == 0x7F) {
                // Only characters dropped to the left of the cursor shift it; those after it leave
                // its place unchanged.
                if (i < position) ++removedBefore;
                continue;
            }
            kept.append(input[i]);
        }
        // Characters are only left out, never swapped, so equal sizes prove that nothing changed
        // and the input can stay untouched.
        if (kept.size() != input.size()) {
            input = kept;
            position -= removedBefore;
        }
        return Acceptable;
    }
};

}  // namespace

TenderReferenceDialog::TenderReferenceDialog(PaymentMethod method, double amount, QWidget* parent)
    : AppDialog(parent), _method(method) {
    const ReferenceTexts texts = referenceTextsFor(method);
    const QString key = texts.keyPrefix;
    setAccessibleName(texts.title);
    setWindowTitle(texts.title);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* amountRow = new QHBoxLayout;
    auto* badge = new StatusBadge(ghs(amount), StatusTone::info, AppIcon::receipt);
    badge->setAccessibleName("Amount " + ghs(amount));
    if (method == PaymentMethod::mobileMoney) badge->setObjectName("mobile-money-reference-amount-badge");
    amountRow->addWidget(badge);
    // The card texts have no hint; a stretch then fills the rest of the row.
    if (!texts.hint.isEmpty()) {
        auto* hint = new ElidedLabel(texts.hint, TextRole::bodySmall);
        hint->setColorToken(&AppSemanticColors::inkSoft);
        amountRow->addWidget(hint, 1);
    } else {
        amountRow->addStretch(1);
    }
    column->addLayout(amountRow);

    auto* notice = new ElidedLabel(texts.notice, TextRole::bodySmall);
    notice->setMaxLines(6);
    notice->setColorToken(&AppSemanticColors::inkSoft);
    column->addWidget(notice);

    _error = new DialogErrorBanner(texts.title + " error", texts.infoMark);
    _error->setObjectName(key + "-reference-error-banner");
    column->addWidget(_error);

    auto* fieldLabel = new QLabel(texts.fieldLabel);
    _field = new QLineEdit;
    _field->setObjectName(key + "-reference-field");
    _field->setPlaceholderText(texts.fieldHint);
    _field->setAccessibleName(texts.fieldLabel);
    // The limit comes from the policy that checks the reference on submit, so the two share one
    // constant.
    _field->setMaxLength(int(ExternalTenderReferencePolicy::kMaxLength));
    // setValidator does not take ownership, so the field is made the parent and deletes the filter
    // with itself.
    _field->setValidator(new ControlCharacterFilter(_field));
    _field->setMinimumHeight(40);
    fieldLabel->setBuddy(_field);
    column->addWidget(fieldLabel);
    column->addWidget(_field);

    // A check box cannot wrap its text, so the sentence sits beside it and toggles it when clicked.
    auto* verifyRow = new QHBoxLayout;
    verifyRow->setSpacing(8);
    _verified = new QCheckBox;
    _verified->setObjectName(key + "-verification-checkbox");
    _verified->setAccessibleName(texts.checkBox);
    _verifiedText = new QLabel(texts.checkBox);
    _verifiedText->setWordWrap(true);
    // QLabel has no clicked signal, so eventFilter catches its mouse release instead.
    _verifiedText->installEventFilter(this);
    verifyRow->addWidget(_verified, 0, Qt::AlignTop);
    verifyRow->addWidget(_verifiedText, 1);
    column->addLayout(verifyRow);

    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName(key + "-reference-cancel");
    _submit = new QPushButton("Record payment");
    _submit->setObjectName(key + "-reference-submit");
    setButtonVariant(_submit, ButtonVariant::filled);
    column->addWidget(new AppDialogActionBar({cancel, _submit}));

    auto* frame =
        new AppDialogFrame(texts.title, method == PaymentMethod::card ? AppIcon::receipt : AppIcon::cart, content, 430);
    frame->setSubtitle(texts.subtitle);
    setBody(frame);

    new AppDialogKeyboardScope(
        this, [this] { reject(); }, nullptr, false);
    new PlainEnterSubmits(
        this, [this] { submit(); }, cancel);
    // Cancelling leaves _answer empty, because only submit() fills it.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_submit, &QPushButton::clicked, this, &TenderReferenceDialog::submit);
    // textEdited fires for the cashier's own edits, not for setText. An old message goes as soon
    // as the cashier corrects the reference or, below, changes the tick.
    connect(_field, &QLineEdit::textEdited, this, [this] { _error->setMessage({}); });
    connect(_verified, &QCheckBox::toggled, this, [this] { _error->setMessage({}); });
}

// toggle() emits toggled just as a click on the box does, so a click on the sentence clears the
// banner too. Returning true ends the event here; everything else goes on to the base class.
bool TenderReferenceDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _verifiedText && event->type() == QEvent::MouseButtonRelease) {
        _verified->toggle();
        _verified->setFocus(Qt::MouseFocusReason);
        return true;
    }
    return AppDialog::eventFilter(watched, event);
}

QString TenderReferenceDialog::errorText() const { return _error->message(); }

// Returns the helper's task directly, so this function is not a coroutine itself.
QCoro::Task<std::optional<QString>> TenderReferenceDialog::ask(QWidget* parent, PaymentMethod method, double amount) {
    return awaitDialogAnswer(new TenderReferenceDialog(method, amount, parent));
}

// The zero timer sets the focus on a later pass of the event loop, once the show event has been
// handled. With the dialog as context object, the call is dropped if the dialog is destroyed
// first.
void TenderReferenceDialog::showEvent(QShowEvent* event) {
    AppDialog::showEvent(event);
    QTimer::singleShot(0, this, [this] { _field->setFocus(Qt::OtherFocusReason); });
}

// The tick comes first, so with the box empty the cashier hears about that even when the reference
// is wrong as well.
void TenderReferenceDialog::submit() {
    if (!_verified->isChecked()) {
        // Only _method is kept after construction, so the texts are built again here.
        _error->setMessage(referenceTextsFor(_method).notTicked);
        return;
    }
    try {
        const auto reference = ExternalTenderReferencePolicy::normalize(_method, _field->text().toStdString(), true);
        // _answer is assigned only when normalize() did not throw. A result of none becomes an
        // empty string, so the answer still holds a value and differs from a cancel.
        _answer = qs(reference.value_or(""));
    } catch (const StateError& error) {
        // The policy's message is shown as it stands, and the focus returns to the field so the
        // cashier can correct it at once.
        _error->setMessage(qs(error.message()));
        _field->setFocus(Qt::OtherFocusReason);
        return;
    }
    accept();
}

}  // namespace pos
