/*
 * Edits the store profile in a dialog and keeps it open with a banner when a save is refused.
 * reload() takes two snapshots: the back office's fingerprint, which travels with the save, and
 * the form's own fingerprint, which tells requestCancel() whether the draft was edited. submit()
 * and requestCancel() are coroutines that share the _saving and _asking flags, so neither starts
 * while the other is waiting. After each wait they check that the dialog still exists before
 * touching it.
 */
#include "features/setup/settings/business_profile_dialog.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/field_error_line.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "features/setup/settings/setup_rules.h"
#include "features/setup/settings/store_profile_form.h"
#include "providers/back_office/back_office.h"
#include "providers/demo_pos_controller.h"

namespace pos {

// The base class takes the content and the buttons in its constructor, before this class's members
// exist. So they are made first, without a parent, and the delegating constructor passes the same
// pointers to the base and to the members.
BusinessProfileDialog::Parts BusinessProfileDialog::makeParts() {
    Parts parts{};
    // Scrolls on a short screen rather than squeezing the fields under their height.
    parts.scroll = contentSizedScrollArea();
    parts.content = new QWidget;
    parts.cancel = new QPushButton(QStringLiteral("Cancel"));
    parts.cancel->setObjectName(QStringLiteral("business-profile-cancel"));
    setButtonVariant(parts.cancel, ButtonVariant::text);
    parts.save = new QPushButton(QStringLiteral("Save"));
    parts.save->setObjectName(QStringLiteral("business-profile-save"));
    setButtonVariant(parts.save, ButtonVariant::filled);
    setThemedIcon(parts.save, AppIcon::save, 18, onPrimary);
    return parts;
}

BusinessProfileDialog::BusinessProfileDialog(DemoPosController& controller, QWidget* parent)
    : BusinessProfileDialog(controller, parent, makeParts()) {}

// The callbacks capture `this` while the base is still being built, so they must not run before
// this constructor ends: _fields and _error are only set in its body.
BusinessProfileDialog::BusinessProfileDialog(DemoPosController& controller, QWidget* parent, Parts parts)
    : AppAdaptiveDialog(parent, {.title = QStringLiteral("Edit business profile"),
                                 .content = parts.scroll,
                                 .actions = {parts.cancel, parts.save},
                                 .semanticLabel = QStringLiteral("Edit business profile"),
                                 .icon = AppIcon::store,
                                 .maxWidth = 600,
                                 .onCancel = [this] { (void)requestCancel(); },
                                 .onSubmit = [this] { (void)submit(); },
                                 .autofocus = false}),
      _controller(controller),
      _cancel(parts.cancel),
      _save(parts.save) {
    setObjectName(QStringLiteral("business-profile-dialog"));
    QWidget* content = parts.content;
    content->setMinimumWidth(0);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(10);
    _error = new SyncBanner(QStringLiteral("Store was not saved"), {}, StatusTone::danger, AppIcon::error, false, content);
    _error->setAccessibleName(QStringLiteral("Store was not saved"));
    _error->hide();
    column->addWidget(_error);
    using F = StoreProfileField;
    _fields = new StoreProfileFields(
        {.emailLabel = QStringLiteral("Owner email"),
         .mobileMoneyLabel = QStringLiteral("Mobile money"),
         .footerLabel = QStringLiteral("Footer"),
         .footerLimit = 180,
         .taxLabelLabel = QStringLiteral("Tax label"),
         .taxLabelLimit = 60,
         .taxNumberLabel = QStringLiteral("Tax no.")},
        {{F::name}, {F::phone, F::email}, {F::address}, {F::mobileMoney}, {F::taxLabel, F::taxNumber}, {F::footer}},
        500, column, content);
    _fields->taxLabel->setPlaceholderText(QStringLiteral("VAT, GST, NHIL, Tax"));
    _fields->taxNumber->setPlaceholderText(QStringLiteral("TIN / VAT / GST number"));
    _fields->footer->setTabChangesFocus(false);
    // Room for two lines of text plus 22 px around them; a line spacing of 17 gives 2 * 17 + 22 =
    // 56.
    _fields->footer->setFixedHeight(2 * _fields->footer->fontMetrics().lineSpacing() + 22);
    // An empty spacer that makes 540 px the preferred width without forcing it, so the content can
    // still shrink on a narrow screen.
    column->addSpacerItem(new QSpacerItem(540, 0, QSizePolicy::Preferred, QSizePolicy::Fixed));
    // The layout must be in place before the scroll area takes the content, or the content would
    // not be shown.
    parts.scroll->setWidget(content);

    const QList<QWidget*> order{_fields->name,     _fields->phone,     _fields->email,  _fields->address,
                                _fields->mobileMoney, _fields->taxLabel, _fields->taxNumber, _fields->footer,
                                _cancel,           _save};
    // Each call links one pair, so the chain only comes out right when the pairs are set from
    // first to last.
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
    // The footer is left out because it is a multi-line editor, where Return starts a new line.
    for (QLineEdit* field : {_fields->name, _fields->phone, _fields->email, _fields->address, _fields->mobileMoney,
                             _fields->taxLabel, _fields->taxNumber}) {
        connect(field, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
    }
    connect(_cancel, &QPushButton::clicked, this, [this] { (void)requestCancel(); });
    connect(_save, &QPushButton::clicked, this, [this] { (void)submit(); });
    reload();
    setError({});
    // The base was told not to choose a focus itself, so the first field gets it here.
    _fields->name->setFocus();
}

BusinessProfileDialog::~BusinessProfileDialog() = default;

// Replaces whatever is in the fields. The baseline must be taken after fill(): taken earlier it
// would describe the previous draft, and closing an untouched form would ask about discarding
// changes.
void BusinessProfileDialog::reload() {
    _baseFingerprint = _controller.backOffice().storeProfileEditFingerprint();
    _fields->fill(_controller.storeProfile());
    _baseline = _fields->draftFingerprint();
}

void BusinessProfileDialog::setError(const QString& text) {
    _errorText = text;
    if (!text.isEmpty()) {
        _error->setContent(QStringLiteral("Store was not saved"), text, StatusTone::danger, AppIcon::error);
    }
    _error->setAccessibleDescription(text);
    setVisibleKeepingRoom(_error, !text.isEmpty());
}

// Locks the fields and buttons so the draft can't be edited while its save is on the way. Each
// path that keeps the dialog open after a save has to call this again with false.
void BusinessProfileDialog::setSaving(bool saving) {
    _saving = saving;
    setClosable(!saving);
    _fields->setEnabled(!saving);
    _cancel->setEnabled(!saving);
    _save->setEnabled(!saving);
    _save->setText(saving ? QStringLiteral("Saving...") : QStringLiteral("Save"));
}

QCoro::Task<void> BusinessProfileDialog::submit() {
    if (_saving || _asking) co_return;
    if (!_fields->validate()) co_return;
    // The dialog can be destroyed while the save is awaited, yet the coroutine still resumes; this
    // pointer turns null then, and no member may be used.
    const QPointer<BusinessProfileDialog> self(this);
    setSaving(true);
    setError({});
    StoreProfileInput input = _fields->input(_baseFingerprint);
    const bool saved = co_await _controller.backOffice().saveStoreProfile(std::move(input));
    if (!self) co_return;
    if (saved) {
        // _saving stays true on this path, so a further submit or cancel is ignored while the
        // dialog closes.
        accept();
        co_return;
    }
    setSaving(false);
    const std::string status = _controller.statusMessage();
    // The save returns only true or false, so a conflict is recognised by this sentence in the
    // controller's status. If the wording there changes, conflicts fall into the other branch and
    // the old fingerprint is kept.
    if (QString::fromStdString(status).contains(QStringLiteral("Store profile changed while this editor was open."))) {
        // Also picks up the new fingerprint, so the next save is based on the latest profile; what
        // was typed is lost, which the message tells the user.
        reload();
        setError(QStringLiteral(
            "Store profile changed while this editor was open. Latest values were reloaded; review them before saving."));
    } else {
        // Any other failure leaves the draft and its fingerprint as they were, ready to correct
        // and send again.
        setError(setup::storeProfileSaveError(status));
    }
}

QCoro::Task<void> BusinessProfileDialog::requestCancel() {
    if (_saving || _asking) co_return;
    const QPointer<BusinessProfileDialog> self(this);
    if (_fields->draftFingerprint() != _baseline) {
        // Stops a second question, or a save, from starting while this one is open. It is cleared
        // before the answer is looked at, so choosing to keep editing leaves the dialog usable.
        _asking = true;
        ConfirmationRequest request = discardDraftRequest(
            QStringLiteral("Discard unsaved business profile changes?"),
            QStringLiteral("This business profile draft has not been saved. Keep editing to preserve it, or "
                           "discard the changes and close."));
        const bool discard =
            co_await askAppConfirmation(this, std::move(request), QStringLiteral("discard-business-profile"));
        if (!self) co_return;
        _asking = false;
        if (!discard) co_return;
    }
    reject();
}

}  // namespace pos
