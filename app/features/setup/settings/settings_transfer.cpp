/*
 * Moves a register's settings out and in as JSON text: out through the clipboard, in through a
 * dialog that takes a pasted export. The section opens the dialog and awaits it; the dialog runs
 * the import itself and is accepted only when the back office took the paste, so the section has
 * just the success notice left to show. The fingerprint read when the dialog opens goes along with
 * the paste and ties the import to the settings of that moment. A refused import is reported
 * inside the dialog, a failed copy on the card.
 */
#include "features/setup/settings/settings_transfer.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "design_system/components/await_dialog.h"
#include "design_system/components/captioned_field.h"
#include "design_system/components/clipboard_feedback.h"
#include "design_system/components/snack_bar.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/text_entry_filter.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "features/setup/settings_widgets.h"
#include "features/setup/settings/setup_rules.h"
#include "providers/back_office/back_office.h"
#include "providers/demo_pos_controller.h"

namespace pos {

// The base dialog takes its content and buttons as constructor arguments, so they have to exist
// before it does. The public constructor makes them here and delegates to the private one, which
// hands them to the base and then keeps the pointers.
ImportSetupDialog::Parts ImportSetupDialog::makeParts() {
    Parts parts{};
    // Without a width of its own the paste field's small hint made the whole dialog narrow.
    parts.content = new DialogContent(580);
    auto* column = new QVBoxLayout(parts.content);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(10);
    parts.error = new SyncBanner(QStringLiteral("Setup was not imported"), {}, StatusTone::danger, AppIcon::error);
    parts.error->setAccessibleName(QStringLiteral("Setup was not imported"));
    parts.error->hide();
    column->addWidget(parts.error);
    parts.paste = new QPlainTextEdit;
    parts.paste->setObjectName(QStringLiteral("import-setup-paste"));
    parts.paste->setAccessibleName(QStringLiteral("Paste setup"));
    // Tab moves the focus on to the buttons; by default a plain text edit would insert a tab
    // character into the paste.
    parts.paste->setTabChangesFocus(true);
    // The height follows the font: with a line spacing of 16 the field is between 116 and 180
    // pixels high.
    const int line = parts.paste->fontMetrics().lineSpacing();
    parts.paste->setMinimumHeight(6 * line + 20);
    parts.paste->setMaximumHeight(10 * line + 20);
    filterMultiLineTextEntry(parts.paste, ImportSetupDialog::kMaxPaste);
    column->addWidget(captionedField(QStringLiteral("Paste setup"), parts.paste));
    parts.cancel = new QPushButton(QStringLiteral("Cancel"));
    setButtonVariant(parts.cancel, ButtonVariant::text);
    parts.import = new QPushButton(QStringLiteral("Import"));
    parts.import->setObjectName(QStringLiteral("import-setup-submit"));
    setButtonVariant(parts.import, ButtonVariant::filled);
    setThemedIcon(parts.import, AppIcon::cloudUpload, 18, onPrimary);
    return parts;
}

ImportSetupDialog::ImportSetupDialog(DemoPosController& controller, QWidget* parent)
    : ImportSetupDialog(controller, parent, makeParts()) {}

ImportSetupDialog::ImportSetupDialog(DemoPosController& controller, QWidget* parent, Parts parts)
    : AppAdaptiveDialog(parent, {.title = QStringLiteral("Import setup"),
                                 .content = parts.content,
                                 .actions = {parts.cancel, parts.import},
                                 .semanticLabel = QStringLiteral("Import setup"),
                                 .icon = AppIcon::cloudUpload,
                                 .maxWidth = 620,
                                 .onCancel = [this] {
                                     // Cancelling is ignored while an import runs, here as in the
                                     // Cancel button's own handler below.
                                     if (!_importing) reject();
                                 },
                                 .onSubmit = [this] { submit(); },
                                 .autofocus = false}),
      _controller(controller),
      _paste(parts.paste),
      _cancel(parts.cancel),
      _import(parts.import),
      _error(parts.error),
      _expectedFingerprint(controller.backOffice().systemSettingsEditFingerprint()) {
    setObjectName(QStringLiteral("import-setup-dialog"));
    setClosable(true);
    connect(_cancel, &QPushButton::clicked, this, [this] {
        if (!_importing) reject();
    });
    connect(_import, &QPushButton::clicked, this, &ImportSetupDialog::submit);
    _paste->setFocus();
}

// An empty text hides the banner, so one call serves both to clear an old error and to show a new
// one.
void ImportSetupDialog::setError(const QString& text) {
    _errorText = text;
    _error->setContent(QStringLiteral("Setup was not imported"), text, StatusTone::danger, AppIcon::error);
    _error->setAccessibleDescription(text);
    _error->setVisible(!text.isEmpty());
}

void ImportSetupDialog::submit() {
    // The button, the dialog's submit action and outside callers all lead here, so disabling the
    // button alone would not keep out a second import.
    if (_importing) return;
    const QString text = _paste->toPlainText().trimmed();
    // Blank input is turned away before anything is locked, so this return has nothing to restore.
    if (text.isEmpty()) {
        setError(QStringLiteral("Paste a setup export before importing."));
        return;
    }
    _importing = true;
    setClosable(false);
    setError({});
    for (QWidget* widget : std::initializer_list<QWidget*>{_paste, _cancel, _import}) widget->setEnabled(false);
    // The dialog could be deleted during the import call, so the guard is tested before any member
    // is touched again.
    const QPointer<ImportSetupDialog> self(this);
    const bool saved = _controller.backOffice().importSystemSettingsJson(text.toStdString(), _expectedFingerprint);
    if (!self) return;
    // The controls are unlocked before the outcome is looked at, so a refused paste can be
    // corrected and sent again.
    _importing = false;
    setClosable(true);
    for (QWidget* widget : std::initializer_list<QWidget*>{_paste, _cancel, _import}) widget->setEnabled(true);
    if (saved) {
        accept();
        return;
    }
    const QString message = setup::controllerFailureMessage(_controller.statusMessage());
    // The refusal is recognised by its wording alone, so this sentence must stay identical to the
    // one in the status message. After other failures the old fingerprint is kept.
    if (message.contains(QStringLiteral("Settings changed while the import dialog was open."))) {
        _expectedFingerprint = _controller.backOffice().systemSettingsEditFingerprint();
    }
    setError(message);
}

SetupFileSection::SetupFileSection(SystemSettingsCard& card) : SettingsSectionBody(card), _card(card) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(sectionHeading(QStringLiteral("Setup file"), this));
    _badges = new BadgeRow(this);
    _badges->setBadges({{QStringLiteral("Preferences only"), StatusTone::info, AppIcon::tune},
                        {QStringLiteral("No PINs"), StatusTone::success, AppIcon::lock}});
    column->addWidget(_badges);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    _copy = new QPushButton(QStringLiteral("Copy"), this);
    _copy->setAccessibleName(QStringLiteral("Copy setup"));
    setThemedIcon(_copy, AppIcon::fileOpen, 16, &AppSemanticColors::primary);
    _import = new QPushButton(QStringLiteral("Import"), this);
    setThemedIcon(_import, AppIcon::cloudUpload, 16, &AppSemanticColors::primary);
    row->addWidget(_copy);
    row->addWidget(_import);
    row->addStretch(1);
    column->addLayout(row);
    connect(_copy, &QPushButton::clicked, this, &SetupFileSection::copySetup);
    // The returned task is dropped; a QCoro coroutine runs on without it.
    connect(_import, &QPushButton::clicked, this, [this] { (void)importSetup(); });
}

// There are two ways to fail, no export and no clipboard, and each leaves its reason on the card.
// Success clears whatever error an earlier action left there.
void SetupFileSection::copySetup() {
    const std::optional<std::string> json = _card.controller().backOffice().exportSystemSettingsJson();
    if (!json) {
        _card.setActionError(_card.controllerFailureMessage());
        return;
    }
    if (!trySetDesktopClipboardText(*json)) {
        _card.setActionError(QStringLiteral("Setup could not be copied. Check clipboard access and retry."));
        return;
    }
    _card.setActionError({});
    _card.showSnack(QStringLiteral("Setup copied."));
}

QCoro::Task<void> SetupFileSection::importSetup() {
    const QPointer<SetupFileSection> self(this);
    auto* dialog = new ImportSetupDialog(_card.controller(), window());
    const int result = co_await awaitDialog(dialog);
    // The section may be gone by the time the dialog closes, so the guard comes before any use of
    // the card. A cancelled dialog leaves the card as it was.
    if (!self || result != QDialog::Accepted) co_return;
    _card.setActionError({});
    _card.showSnack(QStringLiteral("Setup imported."));
}

// Only importing depends on the editing state. Copying changes no settings, so its button is left
// alone.
void SetupFileSection::refresh(const SystemSettings&, bool editing) {
    _import->setText(editing ? QStringLiteral("Import") : QStringLiteral("Import paused"));
    _import->setAccessibleName(editing ? QStringLiteral("Import setup") : QStringLiteral("Import paused"));
    _import->setEnabled(editing);
}

}  // namespace pos
