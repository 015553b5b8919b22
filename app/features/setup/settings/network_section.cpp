/*
 * Lets a register be set up for LAN sync as the Main register, as a client or not at all, and
 * pairs registers with a code. NetworkSection keeps the role picked in the list apart from the
 * stored role: the pick decides which body is visible, while badges and pairing follow what is
 * stored. The Main register's dialog issues a code for one client device ID, and the client's
 * dialog installs it after showing a fingerprint to compare. Actions go through the LAN service
 * and end in a refresh from the stored settings. finish() adds the client body later, so refresh()
 * has to work without it.
 */
#include "features/setup/settings/network_section.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>

#include "core_domain/value_objects/lan_pairing_grant.h"
#include "design_system/components/await_dialog.h"
#include "design_system/components/captioned_field.h"
#include "design_system/components/clipboard_feedback.h"
#include "design_system/components/snack_bar.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/status_palette.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/foundation/text_entry_filter.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "features/setup/settings_widgets.h"
#include "features/setup/settings/setup_rules.h"
#include "providers/back_office/back_office.h"
#include "providers/connectivity/connectivity.h"
#include "providers/connectivity/lan_address.h"
#include "providers/connectivity/lan_sync.h"
#include "providers/demo_pos_controller.h"

namespace pos {

namespace {

// Gives the text key kept as item data in the role list. roleOfKey() turns it back, so its two
// literals have to match what name() returns for those roles.
QString roleKey(LanSyncRole role) { return QString::fromLatin1(name(role).data(), static_cast<int>(name(role).size())); }

// An unknown or empty key falls back to disabled, so a faulty entry cannot turn sync on.
LanSyncRole roleOfKey(const QString& key) {
    if (key == QLatin1String("authority")) return LanSyncRole::authority;
    if (key == QLatin1String("client")) return LanSyncRole::client;
    return LanSyncRole::disabled;
}

// Folds the on/off flag and the role into one value. With sync off and the role still set to
// authority, the result is disabled, so a leftover role does not show the register as a Main
// register.
LanSyncRole storedRole(const SystemSettings& settings) {
    return settings.lanSyncEnabled ? settings.lanSyncRole : LanSyncRole::disabled;
}

// An unset value becomes an empty field, for the address here and for the port below.
QString draftText(const std::optional<std::string>& value) { return qs(value.value_or("")); }
QString draftText(const std::optional<int>& value) { return value ? QString::number(*value) : QString(); }

QVBoxLayout* bodyColumn(QWidget* body) {
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    return column;
}

SyncBanner* infoPill(const QString& title, QWidget* parent) {
    auto* pill = new SyncBanner(title, {}, StatusTone::info, AppIcon::info, true, parent);
    pill->setAccessibleName(title);
    return pill;
}

// The icon follows the variant: a filled button needs the colour meant for a primary background,
// while the others draw a smaller icon in the primary colour itself.
QPushButton* button(const QString& text, AppIcon icon, ButtonVariant variant, QWidget* parent) {
    auto* made = new QPushButton(text, parent);
    made->setAccessibleName(text);
    setButtonVariant(made, variant);
    if (variant == ButtonVariant::filled) {
        setThemedIcon(made, icon, 18, onPrimary);
    } else {
        setThemedIcon(made, icon, 16, &AppSemanticColors::primary);
    }
    return made;
}

// Starts hidden and without a parent. The dialog's layout takes it in, and setError() shows it
// when there is text.
ElidedLabel* errorLine() {
    auto* error = new ElidedLabel(TextRole::bodyMedium);
    error->setColorToken(&AppSemanticColors::danger);
    error->setMaxLines(4);
    error->hide();
    return error;
}

}  // namespace

// --- LanDeviceRow ----------------------------------------------------------------------------------------------

LanDeviceRow::LanDeviceRow(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(10);
    // The look is given as a function of the widget, so the colours come from the theme in force
    // when it is called and not from the one at construction.
    _icon = new IconTile(AppIcon::desktop, 32, 8, 18, [](const QWidget* self) {
        const StatusPalette palette = StatusPalette::fromTheme(self, StatusTone::neutral);
        return IconTile::Look{color(palette.background), Qt::transparent, color(palette.foreground)};
    });
    row->addWidget(_icon, 0, Qt::AlignVCenter);
    auto* words = new QVBoxLayout;
    words->setSpacing(0);
    _title = new ElidedLabel(TextRole::bodyMedium);
    _title->setRole(TextRole::bodyMedium, 700);
    _subtitle = new ElidedLabel(TextRole::bodySmall);
    _subtitle->setColorToken(&AppSemanticColors::inkMuted);
    words->addWidget(_title);
    words->addWidget(_subtitle);
    row->addLayout(words, 1);
    _trailing = new QPushButton(this);
    setButtonVariant(_trailing, ButtonVariant::text);
    // Hidden by default, because a row such as the client's own credential has no action. The
    // owner of the row sets the text and shows the button.
    _trailing->hide();
    row->addWidget(_trailing, 0, Qt::AlignVCenter);
}

// Sets the icon and both texts and repeats the texts for screen readers. The trailing button is
// left alone, so a caller that reuses the row for another device has to update that button too.
void LanDeviceRow::setContent(AppIcon icon, const QString& title, const QString& subtitle) {
    _icon->setIcon(icon);
    _title->setText(title);
    _subtitle->setText(subtitle);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
}

// --- LanImportPairingDialog ------------------------------------------------------------------------------------

LanImportPairingDialog::Parts LanImportPairingDialog::makeParts(DemoPosController& controller) {
    // Builds the widgets ahead of the dialog, since the base class wants its content and buttons
    // as constructor arguments.
    Parts parts{};
    parts.content = new DialogContent(620);
    auto* column = new QVBoxLayout(parts.content);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(10);
    auto* id = new ElidedLabel(QStringLiteral("This client device ID: ") + qs(controller.currentDeviceId()),
                               TextRole::bodyMedium);
    id->setMaxLines(3);
    column->addWidget(id);
    parts.code = new QPlainTextEdit;
    parts.code->setObjectName(QStringLiteral("lan-import-code"));
    parts.code->setAccessibleName(QStringLiteral("Pairing code from Main register"));
    parts.code->setTabChangesFocus(true);
    // The height follows the font: at least four lines and at most eight, plus 20 pixels. With a
    // line spacing of 16 that is 84 to 148 pixels.
    const int line = parts.code->fontMetrics().lineSpacing();
    parts.code->setMinimumHeight(4 * line + 20);
    parts.code->setMaximumHeight(8 * line + 20);
    filterMultiLineTextEntry(parts.code, LanImportPairingDialog::kMaxCode);
    column->addWidget(captionedField(QStringLiteral("Pairing code from Main register"), parts.code));
    parts.fingerprint = new ElidedLabel(TextRole::bodyMedium);
    parts.fingerprint->setObjectName(QStringLiteral("lan-import-fingerprint"));
    parts.fingerprint->setMaxLines(3);
    // Shown by showFingerprint() once the pasted text can be read as a code.
    parts.fingerprint->hide();
    column->addWidget(parts.fingerprint);
    parts.error = errorLine();
    column->addWidget(parts.error);
    parts.cancel = button(QStringLiteral("Cancel"), AppIcon::none, ButtonVariant::text, nullptr);
    parts.pair = button(QStringLiteral("Pair this register"), AppIcon::sync, ButtonVariant::filled, nullptr);
    parts.pair->setObjectName(QStringLiteral("lan-import-submit"));
    return parts;
}

LanImportPairingDialog::LanImportPairingDialog(DemoPosController& controller, QWidget* parent)
    : LanImportPairingDialog(controller, parent, makeParts(controller)) {}

// The base class is built from parts, and the members then keep the same pointers. They cannot be
// used in the base arguments, because they are set after it.
LanImportPairingDialog::LanImportPairingDialog(DemoPosController& controller, QWidget* parent, Parts parts)
    : AppAdaptiveDialog(parent, {.title = QStringLiteral("Import Main-register pairing"),
                                 .content = parts.content,
                                 .actions = {parts.cancel, parts.pair},
                                 .semanticLabel = QStringLiteral("Import Main-register pairing"),
                                 .icon = AppIcon::sync,
                                 .maxWidth = 640,
                                 .autofocus = false}),
      _controller(controller),
      _code(parts.code),
      _fingerprint(parts.fingerprint),
      _error(parts.error),
      _cancel(parts.cancel),
      _pair(parts.pair) {
    setObjectName(QStringLiteral("lan-import-dialog"));
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Each change of the text updates the fingerprint, so it belongs to the code now in the field
    // and not to one pasted earlier.
    connect(_code, &QPlainTextEdit::textChanged, this, &LanImportPairingDialog::showFingerprint);
    connect(_pair, &QPushButton::clicked, this, [this] { (void)submit(); });
    _code->setFocus();
}

// Keeps the text for errorText readers, the label and its accessible name in step. An empty text
// hides the label.
void LanImportPairingDialog::setError(const QString& text) {
    _errorText = text;
    _error->setText(text);
    _error->setAccessibleName(text);
    _error->setVisible(!text.isEmpty());
}

void LanImportPairingDialog::showFingerprint() {
    // The code's own proof cannot tell a made-up code from a real one: the person compares this with the Main
    // register's screen before pairing.
    QString shown;
    // fromCode() throws on text that is not a whole code, which is normal while someone types or
    // edits. The text to show then stays empty and the label is hidden. The input is trimmed just
    // as in submit(), so the fingerprint is that of the code to be installed.
    try {
        const LanPairingGrant grant = LanPairingGrant::fromCode(_code->toPlainText().trimmed().toStdString());
        shown = QStringLiteral("Main register fingerprint: ") + qs(grant.mainRegisterFingerprint()) +
                QStringLiteral(". Pair only if the Main register's screen shows the same.");
    } catch (const std::exception&) {
        // Not a whole code yet: nothing to compare.
    }
    _fingerprint->setText(shown);
    _fingerprint->setAccessibleName(shown);
    _fingerprint->setVisible(!shown.isEmpty());
}

QCoro::Task<void> LanImportPairingDialog::submit() {
    // A second call while the first still waits for the install ends here, so one dialog does not
    // install two codes at once.
    if (_pairing) co_return;
    const QString text = _code->toPlainText().trimmed();
    if (text.isEmpty()) {
        setError(QStringLiteral("Paste the pairing code first."));
        co_return;
    }
    // The flag and the disabled button hold from here until the answer arrives. An empty field
    // returns before this point and so leaves both unchanged.
    _pairing = true;
    _pair->setEnabled(false);
    const QPointer<LanImportPairingDialog> self(this);
    std::string code = text.toStdString();
    const bool paired = co_await _controller.connectivity().lan().installLanPairingCode(std::move(code));
    // During the wait the dialog may have been destroyed or closed. In the first case its members
    // are gone, and in the second nobody is left to read the result.
    if (!self || !isVisible()) co_return;
    _pairing = false;
    _pair->setEnabled(true);
    if (paired) {
        accept();
        co_return;
    }
    // The dialog stays open with the pasted text and an enabled button, so the user can correct
    // the code and try again.
    setError(setup::controllerFailureMessage(_controller.statusMessage()));
}

// --- LanCreatePairingDialog ------------------------------------------------------------------------------------

LanCreatePairingDialog::Parts LanCreatePairingDialog::makeParts(DemoPosController& controller) {
    Parts parts{};
    parts.content = new DialogContent(560);
    auto* column = new QVBoxLayout(parts.content);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(10);
    auto* note = new ElidedLabel(QStringLiteral("On the client register, copy its device ID and enter it here. When "
                                                "the code is pasted there, the client shows the Main register "
                                                "fingerprint: it must match the one below."),
                                 TextRole::bodyMedium);
    note->setMaxLines(4);
    column->addWidget(note);
    // Read once, when the dialog is built. A register without a fingerprint shows the hint to save
    // the Main register first in its place.
    const QString fingerprint =
        QStringLiteral("Main register fingerprint: ") +
        qs(controller.connectivity().lan().mainRegisterFingerprint().value_or("not set: save the Main register first"));
    parts.fingerprint = new ElidedLabel(fingerprint, TextRole::bodyMedium);
    parts.fingerprint->setRole(TextRole::bodyMedium, 700);
    parts.fingerprint->setObjectName(QStringLiteral("lan-pair-fingerprint"));
    parts.fingerprint->setAccessibleName(fingerprint);
    column->addWidget(parts.fingerprint);
    parts.device = limitedField(QStringLiteral("Client device ID"), LanCreatePairingDialog::kMaxDeviceId);
    parts.device->setObjectName(QStringLiteral("lan-pair-device"));
    column->addWidget(captionedField(QStringLiteral("Client device ID"), parts.device));
    parts.error = errorLine();
    column->addWidget(parts.error);
    parts.codeView = new QPlainTextEdit;
    parts.codeView->setObjectName(QStringLiteral("lan-pair-code"));
    parts.codeView->setAccessibleName(QStringLiteral("Pairing code"));
    parts.codeView->setReadOnly(true);
    parts.codeView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    parts.codeView->setTabChangesFocus(true);
    parts.codeView->setMaximumHeight(180);
    parts.codeBox = captionedField(QStringLiteral("Pairing code"), parts.codeView);
    // The code's box and the copy button stay hidden until generate() has a code to show.
    parts.codeBox->hide();
    column->addWidget(parts.codeBox);
    parts.close = button(QStringLiteral("Close"), AppIcon::none, ButtonVariant::text, nullptr);
    parts.generate = button(QStringLiteral("Generate code"), AppIcon::add, ButtonVariant::filled, nullptr);
    parts.generate->setObjectName(QStringLiteral("lan-pair-generate"));
    parts.copy = button(QStringLiteral("Copy code"), AppIcon::fileOpen, ButtonVariant::filled, nullptr);
    parts.copy->setObjectName(QStringLiteral("lan-pair-copy"));
    parts.copy->hide();
    return parts;
}

// The callback is moved on to the private constructor, which keeps it for generate().
LanCreatePairingDialog::LanCreatePairingDialog(DemoPosController& controller, QWidget* parent,
                                               std::function<void()> issued)
    : LanCreatePairingDialog(controller, parent, std::move(issued), makeParts(controller)) {}

// All three buttons are handed over as actions although one is still hidden, so generate() can
// swap the generate button for the copy button without building the dialog anew.
LanCreatePairingDialog::LanCreatePairingDialog(DemoPosController& controller, QWidget* parent,
                                               std::function<void()> issued, Parts parts)
    : AppAdaptiveDialog(parent, {.title = QStringLiteral("Pair client register"),
                                 .content = parts.content,
                                 .actions = {parts.close, parts.generate, parts.copy},
                                 .semanticLabel = QStringLiteral("Pair client register"),
                                 .icon = AppIcon::add,
                                 .maxWidth = 640,
                                 .autofocus = false}),
      _controller(controller),
      _issued(std::move(issued)),
      _device(parts.device),
      _fingerprint(parts.fingerprint),
      _error(parts.error),
      _codeBox(parts.codeBox),
      _codeView(parts.codeView),
      _close(parts.close),
      _generate(parts.generate),
      _copy(parts.copy) {
    setObjectName(QStringLiteral("lan-pair-dialog"));
    connect(_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(_generate, &QPushButton::clicked, this, &LanCreatePairingDialog::generate);
    connect(_copy, &QPushButton::clicked, this, &LanCreatePairingDialog::copyCode);
    _device->setFocus();
}

void LanCreatePairingDialog::setError(const QString& text) {
    _errorText = text;
    _error->setText(text);
    _error->setAccessibleName(text);
    _error->setVisible(!text.isEmpty());
}

// Issues at most one code for each dialog. Once _codeText is set, a further call returns at once,
// so the code on screen remains the one that was issued.
void LanCreatePairingDialog::generate() {
    if (_codeText) return;
    const QString id = _device->text().trimmed();
    if (id.isEmpty()) {
        setError(QStringLiteral("Enter the client device ID."));
        return;
    }
    // The call below runs controller code before it returns. Should that lead to the dialog being
    // destroyed, the pointer is null and no member is touched.
    const QPointer<LanCreatePairingDialog> self(this);
    std::optional<std::string> code = _controller.connectivity().lan().createLanPairingCode(id.toStdString());
    if (!self) return;
    if (code) {
        _codeText = std::move(code);
        setError({});
        _codeView->setPlainText(qs(*_codeText));
        _codeBox->show();
        // The code was made for this device ID, so the field is locked to keep the ID on screen
        // matching the code.
        _device->setEnabled(false);
        _generate->hide();
        _copy->show();
        _copy->setFocus();
    } else {
        setError(setup::controllerFailureMessage(_controller.statusMessage()));
    }
    // Runs after a refusal as well as after a success, so the page behind the dialog is brought up
    // to date in both cases. An empty ID returns earlier and does not get here.
    if (_issued) _issued();
}

void LanCreatePairingDialog::copyCode() {
    if (!_codeText) return;
    // A failed copy leaves the code visible and selectable, so it can still be taken over by hand
    // or copied again.
    if (!trySetDesktopClipboardText(*_codeText)) {
        setError(QStringLiteral("Pairing code could not be copied. Check clipboard access and retry."));
        return;
    }
    if (isVisible()) SnackBar::show(window(), QStringLiteral("Pairing code copied."), 4000);
}

// --- NetworkSection --------------------------------------------------------------------------------------------

NetworkSection::NetworkSection(SystemSettingsCard& card)
    : SettingsSectionBody(card), _card(card), _draftRole(storedRole(card.settings())), _storedRole(_draftRole) {
    // The draft role and the stored role start out equal. The constructor builds the Off and Main
    // register bodies, and finish() adds the client body.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    _badges = new BadgeRow(this);
    column->addWidget(_badges);
    auto* roleBox = new CaptionedField(QStringLiteral("This register"), this);
    // The visible text and the stored key are kept apart: the handler below reads the key from the
    // item data, so the wording can change without touching the roles.
    _role = choiceBox(QStringLiteral("This register"),
                      {{QStringLiteral("Off"), roleKey(LanSyncRole::disabled)},
                       {QStringLiteral("Main register"), roleKey(LanSyncRole::authority)},
                       {QStringLiteral("Client register"), roleKey(LanSyncRole::client)}},
                      roleBox);
    _role->setObjectName(QStringLiteral("lan-role"));
    // A three-choice list needs no more than this; at full width it read as a text field.
    _role->setMaximumWidth(360);
    roleBox->setField(_role);
    column->addWidget(roleBox);

    // Off.
    _offBody = new QWidget(this);
    auto* off = bodyColumn(_offBody);
    _turnOff = button(QStringLiteral("Turn off LAN/Wi-Fi sync"), AppIcon::sync, ButtonVariant::outlined, _offBody);
    auto* offRow = new QHBoxLayout;
    offRow->addWidget(_turnOff);
    offRow->addStretch(1);
    off->addLayout(offRow);
    off->addWidget(infoPill(QStringLiteral("Network sync off"), _offBody), 0, Qt::AlignLeft);
    column->addWidget(_offBody);

    // Main register.
    _mainBody = new QWidget(this);
    auto* main = bodyColumn(_mainBody);
    auto* fields = new QHBoxLayout;
    fields->setSpacing(8);
    auto* hostBox = new CaptionedField(QStringLiteral("Main register address"), _mainBody);
    _host = limitedField(QStringLiteral("Main register address"), 253, hostBox);
    _host->setObjectName(QStringLiteral("lan-host"));
    // The suggested address is a placeholder here and not a value. The field still counts as
    // empty, so the save button stays disabled until an address is typed or filled in by
    // offerThisRegister().
    _host->setPlaceholderText(qs(suggestedLanAddress().value_or("192.168.1.10")));
    hostBox->setField(_host);
    auto* portBox = new CaptionedField(QStringLiteral("Port"), _mainBody);
    _port = limitedField(QStringLiteral("Port"), 5, portBox);
    _port->setObjectName(QStringLiteral("lan-port"));
    // Keeps out anything but digits while typing. It still lets through five-digit numbers such as
    // 99999, so updateSaveMain() tests the port number itself.
    _port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), _port));
    portBox->setField(_port);
    _saveMain = button(QStringLiteral("Save Main register"), AppIcon::desktop, ButtonVariant::filled, _mainBody);
    _saveMain->setObjectName(QStringLiteral("lan-save-main"));
    fields->addWidget(hostBox, 3);
    fields->addWidget(portBox, 1);
    fields->addWidget(_saveMain, 0, Qt::AlignBottom);
    main->addLayout(fields);
    _mainIdPill = infoPill(QStringLiteral("Main register device ID"), _mainBody);
    main->addWidget(_mainIdPill, 0, Qt::AlignLeft);
    _mainFingerprint = new ElidedLabel(TextRole::bodyMedium, _mainBody);
    _mainFingerprint->setObjectName(QStringLiteral("lan-main-fingerprint"));
    _mainFingerprint->setMaxLines(2);
    main->addWidget(_mainFingerprint);
    auto* pairRow = new QHBoxLayout;
    pairRow->setSpacing(10);
    _pair = button(QStringLiteral("Pair client register"), AppIcon::add, ButtonVariant::outlined, _mainBody);
    _pair->setObjectName(QStringLiteral("lan-pair"));
    _activeClients = new ElidedLabel(TextRole::bodyMedium, _mainBody);
    _activeClients->setColorToken(&AppSemanticColors::inkMuted);
    pairRow->addWidget(_pair);
    pairRow->addWidget(_activeClients, 1);
    main->addLayout(pairRow);
    // The trusted devices' rows go above this pill, made when there are devices to show.
    _authorityPill = infoPill(QStringLiteral("Main register authority"), _mainBody);
    main->addWidget(_authorityPill, 0, Qt::AlignLeft);
    // Kept so that trustedRow() can insert rows into this column later.
    _mainColumn = main;
    column->addWidget(_mainBody);

    // The first function turns the stored address into the field's text, and the second tells
    // whether the stored address differs between two states of the settings. The port below is set
    // up in the same way.
    card.seedDraft(
        _host, [](const SystemSettings& s) { return draftText(s.lanHost); },
        [](const SystemSettings& now, const SystemSettings& before) { return now.lanHost != before.lanHost; });
    card.seedDraft(
        _port, [](const SystemSettings& s) { return draftText(s.lanPort); },
        [](const SystemSettings& now, const SystemSettings& before) { return now.lanPort != before.lanPort; });

    // A pick changes the draft role and the visible body, but saves nothing. The stored role
    // changes through the save and turn-off buttons or through pairing.
    connect(_role, &QComboBox::activated, this, [this](int index) {
        _draftRole = roleOfKey(_role->itemData(index).toString());
        // The address is offered when the register is about to become the Main register. One that
        // is stored as such already keeps its fields untouched, even if they are empty.
        if (_draftRole == LanSyncRole::authority && _storedRole != LanSyncRole::authority) offerThisRegister();
        redraw();
    });
    connect(_turnOff, &QPushButton::clicked, this, [this] { saveLan(false, LanSyncRole::disabled); });
    connect(_saveMain, &QPushButton::clicked, this, [this] { saveLan(true, LanSyncRole::authority); });
    // textChanged also fires when code sets the text, so an offered address or a restored port
    // updates the save button as typing does.
    connect(_host, &QLineEdit::textChanged, this, &NetworkSection::updateSaveMain);
    connect(_port, &QLineEdit::textChanged, this, &NetworkSection::updateSaveMain);
    connect(_pair, &QPushButton::clicked, this, [this] { (void)createPairing(); });
}

// Adds the client body to the layout made in the constructor. The check makes a second call do
// nothing, so widgets and connections are not doubled. No values are filled in here: that takes a
// refresh() afterwards.
void NetworkSection::finish() {
    if (_clientBody) return;
    // The constructor gave this widget a QVBoxLayout, which is what the cast relies on.
    auto* column = static_cast<QVBoxLayout*>(layout());
    // Client register.
    _clientBody = new QWidget(this);
    auto* client = bodyColumn(_clientBody);
    _clientIdPill = infoPill(QStringLiteral("This client device ID"), _clientBody);
    client->addWidget(_clientIdPill, 0, Qt::AlignLeft);
    // The Main register's pairing dialog asks for this id, so it is shown and offered for copying.
    auto* idRow = new QHBoxLayout;
    idRow->setSpacing(8);
    _deviceId = new ElidedLabel(TextRole::bodyMedium, _clientBody);
    _deviceId->setRole(TextRole::bodyMedium, 700);
    _copyId = button(QStringLiteral("Copy"), AppIcon::fileOpen, ButtonVariant::text, _clientBody);
    _copyId->setObjectName(QStringLiteral("lan-copy-device-id"));
    _copyId->setAccessibleName(QStringLiteral("Copy this client device ID"));
    idRow->addWidget(_deviceId, 0);
    idRow->addWidget(_copyId);
    idRow->addStretch(1);
    client->addLayout(idRow);
    _credential = new LanDeviceRow(_clientBody);
    // Shown by refresh() once a credential is installed.
    _credential->hide();
    client->addWidget(_credential);
    auto* clientButtons = new FlowBox(_clientBody);
    _import = button(QStringLiteral("Import pairing code"), AppIcon::download, ButtonVariant::filled, clientButtons);
    _import->setObjectName(QStringLiteral("lan-import"));
    _forget = button(QStringLiteral("Forget pairing"), AppIcon::close, ButtonVariant::outlined, clientButtons);
    _forget->setObjectName(QStringLiteral("lan-forget"));
    clientButtons->add(_import);
    clientButtons->add(_forget);
    client->addWidget(clientButtons);
    client->addWidget(infoPill(QStringLiteral("Pair from the Main register"), _clientBody), 0, Qt::AlignLeft);
    column->addWidget(_clientBody);

    connect(_copyId, &QPushButton::clicked, this, &NetworkSection::copyDeviceId);
    connect(_import, &QPushButton::clicked, this, [this] { (void)importPairing(); });
    connect(_forget, &QPushButton::clicked, this, &NetworkSection::forgetPairing);
}

// Draws again from the card's current settings and edit state, for changes that begin in this
// section.
void NetworkSection::redraw() { refresh(_card.settings(), _card.editing()); }

// Rows up to `index`, made hidden in list order after the pair button, in Tab order too: most registers trust no
// device, and eight rows made up front were a good part of the tab's first step.
LanDeviceRow* NetworkSection::trustedRow(std::size_t index) {
    // Makes the missing rows one by one. Asking for index 2 when there are none creates rows 0, 1
    // and 2 and returns the last. Rows are kept and reused, so the list does not shrink.
    while (_trusted.size() <= index) {
        const std::size_t at = _trusted.size();
        auto* row = new LanDeviceRow(_mainBody);
        row->hide();
        row->trailing()->setText(QStringLiteral("Revoke"));
        // The button remembers its position and not a device, because refresh() can put another
        // device on the same row. The ID is looked up at the moment of the click, and the range
        // test covers a row that no longer has one.
        connect(row->trailing(), &QPushButton::clicked, this, [this, at] {
            if (at < _trustedIds.size()) revoke(_trustedIds[at]);
        });
        // The first row follows the pair button and each later one the button of the row before
        // it. This has to run before push_back(), or back() would be the new row itself.
        QWidget::setTabOrder(_trusted.empty() ? static_cast<QWidget*>(_pair) : _trusted.back()->trailing(),
                             row->trailing());
        // Inserting at the pill's current position pushes the pill down, so the rows stay in list
        // order above it.
        _mainColumn->insertWidget(_mainColumn->indexOf(_authorityPill), row);
        _trusted.push_back(row);
    }
    return _trusted[index];
}

void NetworkSection::offerThisRegister() {
    // A register becoming the Main register advertises its own address: offered, never typed over.
    if (_host->text().trimmed().isEmpty()) {
        if (const std::optional<std::string> address = suggestedLanAddress()) _host->setText(qs(*address));
    }
    // Tested apart from the address, so a port typed earlier survives while an empty address is
    // filled in, and the other way round.
    if (_port->text().trimmed().isEmpty()) _port->setText(QString::number(kDefaultLanPort));
}

// Saving needs edit mode, an address that is not blank and a valid port. It is called on each
// change of either field and from refresh(), as edit mode can change without any typing.
void NetworkSection::updateSaveMain() {
    _saveMain->setEnabled(_editing && !_host->text().trimmed().isEmpty() &&
                          setup::isPortNumber(setup::readWholeNumber(_port->text())));
}

std::vector<LanDeviceRow*> NetworkSection::shownTrustedRows() const {
    std::vector<LanDeviceRow*> shown;
    for (LanDeviceRow* row : _trusted) {
        // isHidden() asks whether the row itself was hidden. isVisible() would also be false for a
        // row in use while its body or the page is not on screen.
        if (!row->isHidden()) shown.push_back(row);
    }
    return shown;
}

// Brings every control in line with the settings, the LAN service and the edit state. It can run
// often, so it must not undo a role that the user has picked but not saved.
void NetworkSection::refresh(const SystemSettings& settings, bool editing) {
    DemoPosController& controller = _card.controller();
    const LanSync& lan = controller.connectivity().lan();
    // One moment is taken for the whole pass, so the count of active clients and the rows cannot
    // disagree about a device that expires meanwhile.
    const DateTime now = controller.clock().nowUtc();
    const LanSyncRole stored = storedRole(settings);
    // The draft follows when the stored role changes, and otherwise stays. With Off stored and
    // Main register picked, a refresh keeps the pick. If the stored role then becomes client, the
    // list moves to client.
    if (stored != _storedRole) {
        _storedRole = stored;
        _draftRole = stored;
    }
    // Kept for updateSaveMain(), which is also called by the text fields, where no edit state is
    // passed along.
    _editing = editing;
    const std::optional<LanClientCredential> credential = lan.installedLanClientCredential();
    const bool credentialActive = credential && credential->isActiveAt(now);
    const bool canManage = lan.canManageLanTrust();

    // The badges tell what is stored and running, so they do not change while another role is
    // merely picked in the list.
    std::vector<BadgeSpec> badges{
        {stored == LanSyncRole::authority ? QStringLiteral("Main register")
         : stored == LanSyncRole::client  ? QStringLiteral("Client register")
                                          : QStringLiteral("Network off"),
         stored == LanSyncRole::disabled ? StatusTone::neutral : StatusTone::success, AppIcon::sync}};
    if (stored == LanSyncRole::authority) {
        badges.push_back(lan.lanAuthorityRunning()
                             ? BadgeSpec{QStringLiteral("Main online on LAN"), StatusTone::success, AppIcon::checkCircle}
                             : BadgeSpec{QStringLiteral("Main not listening"), StatusTone::warning, AppIcon::warning});
    } else if (stored == LanSyncRole::client) {
        // Tested from best to worst: sync fully configured, then a credential that is still valid
        // although sync is not configured, then no usable credential. An expired credential
        // therefore shows "Pairing needed".
        badges.push_back(lan.lanClientSyncConfigured()
                             ? BadgeSpec{QStringLiteral("Pairing active"), StatusTone::success, AppIcon::checkCircle}
                         : credentialActive
                             ? BadgeSpec{QStringLiteral("Pairing saved"), StatusTone::warning, AppIcon::hourglass}
                             : BadgeSpec{QStringLiteral("Pairing needed"), StatusTone::warning, AppIcon::warning});
    }
    _badges->setBadges(badges);

    showChoice(_role, roleKey(_draftRole));
    _role->setEnabled(editing);
    // The bodies follow the draft role, so a role's fields can be filled in before it is saved.
    _offBody->setVisible(_draftRole == LanSyncRole::disabled);
    _mainBody->setVisible(_draftRole == LanSyncRole::authority);
    const QString deviceId = qs(controller.currentDeviceId());

    // Off: there is nothing to turn off while LAN sync is off already.
    _turnOff->setVisible(stored != LanSyncRole::disabled);
    _turnOff->setEnabled(editing);

    // Main register.
    _host->setEnabled(editing);
    _port->setEnabled(editing);
    updateSaveMain();
    _mainIdPill->setAccessibleDescription(deviceId);
    const std::optional<std::string> fingerprint = lan.mainRegisterFingerprint();
    const QString fingerprintLine =
        fingerprint ? QStringLiteral("Main register fingerprint: ") + qs(*fingerprint) +
                          QStringLiteral(". A client register shows the same when its pairing code is pasted.")
                    : QString();
    _mainFingerprint->setText(fingerprintLine);
    _mainFingerprint->setAccessibleName(fingerprintLine);
    _mainFingerprint->setVisible(stored == LanSyncRole::authority && fingerprint.has_value());
    // The stored role counts here. Picking Main register in the list is not enough: it has to be
    // saved before a client can be paired.
    _pair->setEnabled(editing && stored == LanSyncRole::authority && canManage);
    const std::vector<LanTrustedDeviceRecord> trusted = lan.lanTrustedDevices();
    // Counts over all trusted devices, including those beyond the row limit, so the number can be
    // higher than the rows on screen.
    const auto active = std::count_if(trusted.begin(), trusted.end(),
                                      [&](const LanTrustedDeviceRecord& record) { return record.isActiveAt(now); });
    _activeClients->setText(QString::number(active) + QStringLiteral(" active client(s)"));
    // Rebuilt along with the rows, so that entry i is the device shown on row i. The Revoke
    // buttons depend on this match.
    _trustedIds.clear();
    const std::size_t shown = std::min(trusted.size(), static_cast<std::size_t>(kShownTrustedDevices));
    // Runs over the devices to show and also over rows left from an earlier refresh. With three
    // devices and five rows, rows 0 to 2 are filled and rows 3 and 4 are hidden.
    for (std::size_t i = 0; i < std::max(shown, _trusted.size()); ++i) {
        if (i >= shown) {
            _trusted[i]->hide();
            continue;
        }
        LanDeviceRow* row = trustedRow(i);
        const LanTrustedDeviceRecord& record = trusted[i];
        const bool isActive = record.isActiveAt(now);
        const QString expiry = setup::localTimeText(record.expiresAt);
        // Revoked is tested first, so a revoked device is not described by its expiry time.
        const QString subtitle = record.revokedAt ? QStringLiteral("Revoked")
                                 : isActive       ? QStringLiteral("Trusted until ") + expiry
                                                  : QStringLiteral("Expired ") + expiry;
        row->setContent(isActive ? AppIcon::desktop : AppIcon::shieldCross, qs(record.clientDeviceId), subtitle);
        row->trailing()->setAccessibleName(QStringLiteral("Revoke ") + qs(record.clientDeviceId));
        // Visibility is set on each pass because rows are reused: a row that showed an active
        // device may now hold a revoked or expired one, which has nothing left to revoke.
        row->trailing()->setVisible(isActive && editing && canManage);
        _trustedIds.push_back(record.clientDeviceId);
        row->show();
    }

    // Client register.
    if (!_clientBody) return;
    _clientBody->setVisible(_draftRole == LanSyncRole::client);
    _clientIdPill->setAccessibleDescription(deviceId);
    _deviceId->setText(deviceId);
    _deviceId->setAccessibleName(QStringLiteral("This client device ID: ") + deviceId);
    // An expired credential stays visible, with a text that asks for a fresh code, and it can
    // still be forgotten. Without any credential the row and the Forget button are hidden.
    _credential->setVisible(credential.has_value());
    if (credential) {
        _credential->setContent(AppIcon::desktop,
                                qs(credential->host) + QLatin1Char(':') + QString::number(credential->port),
                                credentialActive ? QStringLiteral("Paired to ") + qs(credential->authorityDeviceId) +
                                                       QStringLiteral(" until ") +
                                                       setup::localTimeText(credential->expiresAt) +
                                                       QStringLiteral(" · fingerprint ") +
                                                       qs(LanSync::fingerprintOf(*credential))
                                                 : QStringLiteral("Pairing expired. Import a fresh code from the Main register."));
    }
    _import->setText(credential ? QStringLiteral("Replace pairing") : QStringLiteral("Import pairing code"));
    _import->setAccessibleName(_import->text());
    _import->setEnabled(editing && controller.backOffice().desktopIncludesPos());
    _forget->setVisible(credential.has_value());
    _forget->setEnabled(editing);
}

// Checks the input, saves it and then shows what was stored. Both buttons come through here:
// turning off passes false with the disabled role, and saving the Main register passes true with
// authority.
void NetworkSection::saveLan(bool enabled, LanSyncRole role) {
    const QString host = _host->text().trimmed();
    const std::optional<int> port = setup::readWholeNumber(_port->text());
    const QString error = setup::lanSaveError(enabled, role, host, port);
    if (!error.isEmpty()) {
        _card.setActionError(error);
        return;
    }
    // When turning off, address and port are passed as empty, whatever the fields hold. When
    // turning on, the port is dereferenced, so lanSaveError() has to refuse a missing port before
    // this line.
    const bool saved = _card.controller().connectivity().lan().updateLanSettings(
        enabled, enabled ? std::optional<std::string>(host.toStdString()) : std::nullopt,
        enabled ? std::optional<std::int64_t>(*port) : std::nullopt, enabled ? role : LanSyncRole::disabled);
    if (saved) {
        _card.setActionError({});
        // The draft is read back from the settings, so the list shows the stored role even where
        // the draft had been something else.
        _draftRole = storedRole(_card.settings());
        redraw();
        return;
    }
    // On a failure the draft and the fields are left as they are, so the user can correct them and
    // save again. The reason goes to the card and, if the section is on screen, into a message as
    // well.
    _card.setActionError(_card.controllerFailureMessage());
    if (isVisible() && window()) {
        SnackBar::clearAll(window());
        SnackBar::show(window(), _card.actionError());
    }
}

// The ID can be a reference into _trustedIds, which refresh() empties. It must not be read after
// redraw().
void NetworkSection::revoke(const std::string& clientDeviceId) {
    _card.report(_card.controller().connectivity().lan().revokeLanTrustedDevice(clientDeviceId));
    redraw();
}

void NetworkSection::forgetPairing() {
    const bool forgotten = _card.controller().connectivity().lan().forgetLanClientPairing();
    _card.report(forgotten);
    // Only a successful removal resets the picked role to the stored one. After a failure the pick
    // remains, next to the error that report() shows.
    if (forgotten) _draftRole = storedRole(_card.settings());
    redraw();
}

void NetworkSection::copyDeviceId() {
    copyDesktopTextWithFeedback(window(), "Device ID could not be copied. Check clipboard access and retry.",
                                "Device ID copied.", _card.controller().currentDeviceId());
}

QCoro::Task<void> NetworkSection::importPairing() {
    const QPointer<NetworkSection> self(this);
    auto* dialog = new LanImportPairingDialog(_card.controller(), window());
    const int result = co_await awaitDialog(dialog);
    // Goes on only if the dialog was accepted, which happens after a code has been installed. A
    // cancel leaves the draft role and the fields as they were.
    if (!self || result != QDialog::Accepted || !isVisible()) co_return;
    const SystemSettings& settings = _card.settings();
    _draftRole = storedRole(settings);
    // Address and port are overwritten with the stored values, including anything typed but not
    // saved, so that they match the settings after pairing.
    _host->setText(draftText(settings.lanHost));
    _port->setText(draftText(settings.lanPort));
    _card.setActionError({});
    redraw();
}

QCoro::Task<void> NetworkSection::createPairing() {
    const QPointer<NetworkSection> self(this);
    // The dialog belongs to the window and may outlive the section, so its callback holds a
    // guarded pointer and checks it before refreshing the card. The refresh comes while the dialog
    // is still open, which is why the dialog's result is ignored below.
    auto* dialog = new LanCreatePairingDialog(_card.controller(), window(), [self] {
        if (self) self->_card.refresh();
    });
    (void)co_await awaitDialog(dialog);
}

}  // namespace pos
