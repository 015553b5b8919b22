/*
 * Carries a shop's setup from one register to another by file. Export asks for a path, writes the
 * file and reports the result. Import asks for a file, then for consent if local data would be
 * replaced, then for the name and PIN of the new local login, and only then calls the import. Both
 * are coroutines that wait on dialogs, so they check after each wait whether the panel still
 * exists. The login dialog closes with an answer only when its input passes the checks.
 */
#include "features/setup/settings/link_register_panel.h"

#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/await_dialog.h"
#include "design_system/components/captioned_field.h"
#include "design_system/components/snack_bar.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/display_format.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "features/setup/settings_widgets.h"
#include "features/setup/settings/setup_rules.h"
#include "providers/demo_pos_controller.h"
#include "providers/onboarding/shop_joining.h"
#include "providers/sign_in/sign_in.h"

namespace pos {

namespace {

const QString kJsonFiles = QStringLiteral("Setup files (*.json)");

// Makes a masked field for up to four digits. The pattern also accepts less, such as "12" or
// nothing, because a validator has to let a PIN grow digit by digit. Whether the PIN is complete
// is decided in submit().
QLineEdit* makePinField(const QString& name) {
    QLineEdit* field = limitedField(name, 4);
    field->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), field));
    field->setEchoMode(QLineEdit::Password);
    field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    return field;
}

}  // namespace

// --- LinkedRegisterLoginDialog ---------------------------------------------------------------------------------

LinkedRegisterLoginDialog::Parts LinkedRegisterLoginDialog::makeParts(const QString& signedInName) {
    // The widgets are made before the dialog because the base class takes its content and buttons
    // as constructor arguments. They are created without a parent here and handed over through
    // Parts.
    Parts parts{};
    parts.content = new DialogContent(440);
    auto* column = new QVBoxLayout(parts.content);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(10);
    auto* note = new ElidedLabel(QStringLiteral("This PIN is stored only on the linked register."), TextRole::bodySmall);
    note->setColorToken(&AppSemanticColors::inkMuted);
    note->setMaxLines(2);
    column->addWidget(note);
    parts.error = new SyncBanner(QStringLiteral("Local login is not ready"), {}, StatusTone::danger, AppIcon::error);
    parts.error->setAccessibleName(QStringLiteral("Local login is not ready"));
    // Stays hidden until submit() finds something to report.
    parts.error->hide();
    column->addWidget(parts.error);
    parts.name = limitedField(QStringLiteral("Operator name"), LinkedRegisterLoginDialog::kMaxName);
    parts.name->setObjectName(QStringLiteral("linked-login-name"));
    parts.name->setText(signedInName);
    // The icon has to be added before the loop below, which finds the icon's button among the
    // field's children.
    parts.name->addAction(appIcon(AppIcon::person, QColor(0x55, 0x5B, 0x67), 18), QLineEdit::LeadingPosition);
    // The icon is drawn by a small button of the field's own; it only decorates.
    for (QToolButton* decoration : parts.name->findChildren<QToolButton*>()) {
        decoration->setAccessibleName(QStringLiteral("Operator"));
        decoration->setFocusPolicy(Qt::NoFocus);
    }
    column->addWidget(captionedField(QStringLiteral("Operator name"), parts.name));
    parts.pin = makePinField(QStringLiteral("New local PIN"));
    parts.pin->setObjectName(QStringLiteral("linked-login-pin"));
    column->addWidget(captionedField(QStringLiteral("New local PIN"), parts.pin));
    parts.confirm = makePinField(QStringLiteral("Confirm PIN"));
    parts.confirm->setObjectName(QStringLiteral("linked-login-confirm"));
    column->addWidget(captionedField(QStringLiteral("Confirm PIN"), parts.confirm));
    parts.cancel = new QPushButton(QStringLiteral("Cancel"));
    setButtonVariant(parts.cancel, ButtonVariant::text);
    parts.proceed = new QPushButton(QStringLiteral("Continue"));
    parts.proceed->setObjectName(QStringLiteral("linked-login-continue"));
    setButtonVariant(parts.proceed, ButtonVariant::filled);
    setThemedIcon(parts.proceed, AppIcon::chevronRight, 18, onPrimary);
    return parts;
}

// Calls makeParts() once and passes the result on, so that the base class and the members below
// refer to the same widgets.
LinkedRegisterLoginDialog::LinkedRegisterLoginDialog(const QString& signedInName, QWidget* parent)
    : LinkedRegisterLoginDialog(parent, makeParts(signedInName)) {}

// The base class is built before the members, so its arguments use parts and not _error or _name.
// The two callbacks capture this at that early point and may run only once the dialog is complete.
LinkedRegisterLoginDialog::LinkedRegisterLoginDialog(QWidget* parent, Parts parts)
    : AppAdaptiveDialog(parent, {.title = QStringLiteral("Create local login"),
                                 .content = parts.content,
                                 .actions = {parts.cancel, parts.proceed},
                                 .semanticLabel = QStringLiteral("Create local login for linked register"),
                                 .icon = AppIcon::personAdd,
                                 .maxWidth = 480,
                                 .onCancel = [this] { reject(); },
                                 .onSubmit = [this] { submit(); },
                                 .autofocus = false}),
      _error(parts.error),
      _name(parts.name),
      _pin(parts.pin),
      _confirm(parts.confirm),
      _cancel(parts.cancel),
      _continue(parts.proceed) {
    setObjectName(QStringLiteral("linked-login-dialog"));
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_continue, &QPushButton::clicked, this, &LinkedRegisterLoginDialog::submit);
    // Enter walks through the form: from the name to the PIN, from the PIN to its confirmation,
    // and from there to submit().
    connect(_name, &QLineEdit::returnPressed, _pin, [this] { _pin->setFocus(); });
    connect(_pin, &QLineEdit::returnPressed, _confirm, [this] { _confirm->setFocus(); });
    connect(_confirm, &QLineEdit::returnPressed, this, &LinkedRegisterLoginDialog::submit);
    _name->setFocus();
}

// An empty error text means that the input passed. The banner is updated before the return in
// either case, so a message from an earlier try disappears once the input is right.
void LinkedRegisterLoginDialog::submit() {
    const QString name = _name->text().trimmed();
    const QString pin = _pin->text().trimmed();
    _errorText = setup::linkedOperatorError(name, pin, _confirm->text());
    _error->setContent(QStringLiteral("Local login is not ready"), _errorText, StatusTone::danger, AppIcon::error);
    _error->setAccessibleDescription(_errorText);
    _error->setVisible(!_errorText.isEmpty());
    if (!_errorText.isEmpty()) return;
    // The answer is stored before accept(), so it is there when the code waiting for the dialog
    // goes on. After a cancel it stays empty, which the panel reads as no login.
    _answer = LinkedRegisterOperatorInput{name, pin};
    accept();
}

// --- LinkRegisterPanel -----------------------------------------------------------------------------------------

LinkRegisterPanel::LinkRegisterPanel(DemoPosController& controller, QWidget* parent)
    : CompactSettingsPanel(QStringLiteral("Link register"), new FlowBox(nullptr, 6), parent), _controller(controller) {
    setObjectName(QStringLiteral("settings-link-register-panel"));
    // The cast relies on the FlowBox given to the base constructor above. If another kind of
    // widget is passed there, this line has to change with it.
    auto* buttons = static_cast<FlowBox*>(trailing());
    _save = compactTextButton(QStringLiteral("Save file"), AppIcon::save);
    _save->setObjectName(QStringLiteral("settings-save-setup-file"));
    _import = compactTextButton(QStringLiteral("Import file"), AppIcon::cloudUpload);
    _import->setObjectName(QStringLiteral("settings-import-setup-file"));
    buttons->add(_save);
    buttons->add(_import);
    setDetails(QStringLiteral("Steps"),
               {{QStringLiteral("Main register"), QStringLiteral("Save file and copy it"), StatusTone::info},
                {QStringLiteral("New register"), QStringLiteral("Import setup file"), StatusTone::info},
                {QStringLiteral("Safety"), QStringLiteral("No PINs or passwords included"), StatusTone::success}});
    // window() is looked up when a file is asked for, not now, because the panel may not be placed
    // in its final window yet. setFileChooser() replaces this function.
    _chooseFile = [this](const CsvFileRequest& request) { return chooseCsvFile(window(), request); };
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    connect(_save, &QPushButton::clicked, this, [this] { (void)exportSetupFile(); });
    connect(_import, &QPushButton::clicked, this, [this] { (void)importSetupFile(); });
}

// Sets the buttons from canEdit and the last two rows from the paths that the controller
// remembers. A missing path shows as "-", so before the first export and import both rows are
// neutral.
void LinkRegisterPanel::refresh(bool canEdit) {
    const ShopJoining& joining = _controller.shopJoining();
    _save->setText(canEdit ? QStringLiteral("Save file") : QStringLiteral("Save paused"));
    _save->setAccessibleName(_save->text());
    _save->setEnabled(canEdit);
    _import->setEnabled(canEdit);
    const bool exported = joining.lastSetupPackExportPath().has_value();
    const bool imported = joining.lastSetupPackImportPath().has_value();
    setRows({{QStringLiteral("Use"), QStringLiteral("Add another register"), StatusTone::info},
             {QStringLiteral("Setup file"),
              QStringLiteral("QR setup payload ready. Scan support can use the same setup file content."), StatusTone::info},
             {QStringLiteral("Last export"), exported ? QStringLiteral("Saved") : QStringLiteral("-"),
              exported ? StatusTone::success : StatusTone::neutral},
             {QStringLiteral("Last import"), imported ? QStringLiteral("Imported") : QStringLiteral("-"),
              imported ? StatusTone::success : StatusTone::neutral}});
}

// A disposed controller counts as not shown, so no message or further dialog follows once the app
// is closing down its state.
bool LinkRegisterPanel::isStillShown() const { return isVisible() && !_controller.isDisposed(); }

void LinkRegisterPanel::showMessage(const QString& message) {
    if (!isStillShown()) return;
    // Older messages are cleared first, so that the result of the latest action does not wait
    // behind them.
    SnackBar::clearAll(window());
    SnackBar::show(window(), message);
}

QCoro::Task<void> LinkRegisterPanel::exportSetupFile() {
    // The panel can be destroyed while the coroutine waits. The pointer then turns null, and no
    // member may be touched after that.
    const QPointer<LinkRegisterPanel> self(this);
    // Named, not a temporary inside the co_await: the compiler mishandles those.
    const CsvFileRequest request{.title = QStringLiteral("Save setup file"),
                                 .suggestedName = qs(_controller.shopJoining().deviceSetupPackDefaultFileName()),
                                 .save = true,
                                 .filter = kJsonFiles};
    const QString path = co_await _chooseFile(request);
    // A blank path means that the file question was cancelled, so the export ends without a
    // message.
    if (!self || path.trimmed().isEmpty()) co_return;
    std::string target = path.toStdString();
    const std::optional<std::string> written = co_await _controller.shopJoining().exportDeviceSetupPackFile(std::move(target));
    if (!self) co_return;
    // Without a written path the controller's status message is shown in place of the success
    // text.
    showMessage(written ? QStringLiteral("Setup file saved. Copy it to the second register.")
                        : qs(_controller.statusMessage()));
}

QCoro::Task<void> LinkRegisterPanel::importSetupFile() {
    // Guards the waits below as in exportSetupFile(): each is followed by a check of this pointer
    // before a member is used.
    const QPointer<LinkRegisterPanel> self(this);
    const CsvFileRequest request{
        .title = QStringLiteral("Import setup file"), .suggestedName = {}, .save = false, .filter = kJsonFiles};
    const QString path = co_await _chooseFile(request);
    if (!self || path.trimmed().isEmpty()) co_return;
    // Read once and used twice: it decides whether to ask, and it is passed to the import as the
    // replace flag. On a register without local data it is false, so the question is skipped and
    // the login prompt comes next.
    const bool replacing = _controller.shopJoining().hasActiveLocalDataBeforeImport();
    if (replacing) {
        const ConfirmationRequest question{
            .title = QStringLiteral("Replace this register setup?"),
            .message = QStringLiteral("I understand this device has local data and I want to import this setup file."),
            .icon = AppIcon::warning,
            .confirmLabel = QStringLiteral("Import and replace"),
            .tone = StatusTone::danger,
            .cancelLabel = QStringLiteral("Cancel")};
        const bool confirmed = co_await askAppConfirmation(window(), question, QStringLiteral("replace-register-setup"));
        // Refusing here ends the import before anything has been changed.
        if (!self || !confirmed) co_return;
    }
    // The earlier dialogs may have stayed open for long. If the panel has been hidden meanwhile,
    // the login prompt must not appear over another page.
    if (!isStillShown()) co_return;
    const std::optional<LinkedRegisterOperatorInput> login = co_await promptLinkedRegisterOperator();
    // An empty login means that the prompt was cancelled. The import has not started yet, so the
    // register keeps its data.
    if (!self || !login || !isStillShown()) co_return;
    // The arguments are named variables moved into the call, for the reason given at the file
    // request in exportSetupFile(): no temporaries inside the co_await.
    std::string device = "Linked register";
    std::string source = path.toStdString();
    std::string name = login->operatorName.toStdString();
    std::string pin = login->pin.toStdString();
    co_await _controller.shopJoining().importDeviceSetupPackFile(replacing, std::move(device), std::move(source),
                                                                 std::move(name), std::move(pin), true);
    if (!self) co_return;
    // Success and failure both end here, as the controller's status message tells which one it
    // was.
    showMessage(qs(_controller.statusMessage()));
}

QCoro::Task<std::optional<LinkedRegisterOperatorInput>> LinkRegisterPanel::promptLinkedRegisterOperator() {
    // The signed-in user's name is offered as the operator name and can be changed. With nobody
    // signed in the field starts empty. The reference is used before the wait only, so a later
    // sign-out does not matter here.
    const std::optional<UserAccount>& signedIn = _controller.signIn().signedInOperator();
    auto* dialog = new LinkedRegisterLoginDialog(signedIn ? qs(signedIn->displayName) : QString(), window());
    co_return co_await awaitDialogAnswer(dialog);
}

}  // namespace pos

