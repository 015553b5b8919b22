/*
 * Builds the input pages of every onboarding flow up front and keeps them in step with one shared
 * OnboardingDraft. Edits go from the widgets straight into the draft; load() carries the draft
 * back into the widgets, with _loading set so that this does not count as user input. showPage()
 * picks the page for a flow and step and reloads it, while refresh() takes over what the
 * controller knows: busy state, chosen backup, recoverable branches and existing local data. File
 * picking and submitting are only announced by signals, so the owner of this widget has to carry
 * them out.
 */
#include "features/setup/onboarding/onboarding_fields.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "design_system/components/sync_banner.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/text_entry_filter.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "features/setup/settings_widgets.h"
#include "providers/back_office/back_office.h"
#include "providers/demo_pos_controller.h"
#include "design_system/foundation/display_format.h"
#include "providers/onboarding/cloud_recovery.h"
#include "providers/onboarding/setup_restore.h"
#include "providers/onboarding/shop_joining.h"

namespace pos {

namespace {

QString modeHint(DesktopProductEdition edition) {
    switch (edition) {
        case DesktopProductEdition::pos:
            return QStringLiteral("POS only: checkout, stock, customers, shifts and reporting.");
        case DesktopProductEdition::hotel:
            return QStringLiteral(
                "Hotel only: rooms, reservations, guests, folios, housekeeping, rates and night audit.");
        case DesktopProductEdition::posHotel:
            return QStringLiteral("POS + Hotel: retail and hospitality workspaces are requested together.");
    }
    // Reached only by a value outside the listed editions; the hint is then blank.
    return {};
}

// The parent may be left out when the label goes into a layout soon afterwards, since the layout
// then gives it one.
ElidedLabel* muted(const QString& text, QWidget* parent = nullptr) {
    auto* label = new ElidedLabel(text, TextRole::bodySmall, parent);
    label->setColorToken(&AppSemanticColors::inkMuted);
    label->setMaxLines(2);
    return label;
}

// Pages start hidden, and showPage() later shows one at a time. The vertical layout set here is
// what add() counts on.
QWidget* newPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    page->hide();
    return page;
}

// The cast is valid only for pages made by newPage(), which have a QVBoxLayout. Adding the child
// also moves it from its first parent to the page.
void add(QWidget* page, QWidget* child) { static_cast<QVBoxLayout*>(page->layout())->addWidget(child); }

}  // namespace

// Keeps references to the controller and the draft, so both must outlive this widget. The outer
// layout has to exist before the build calls, because addPage() puts pages into it, and load() has
// to follow all of them, because it touches widgets from several flows.
OnboardingFields::OnboardingFields(DemoPosController& controller, OnboardingDraft& draft, QWidget* parent)
    : QWidget(parent), _controller(controller), _draft(draft) {
    setObjectName(QStringLiteral("onboardingFields"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildCreatePages();
    buildJoinPage();
    buildRecoverPages();
    buildImportPage();
    buildRestorePages();
    load();
}

// Registers a page under its flow and step. The order of registration matters: showPage() falls
// back to the first page registered for a flow, so step 0 is added first.
QWidget* OnboardingFields::addPage(OnboardingFlow flow, int step) {
    QWidget* page = newPage(this);
    layout()->addWidget(page);
    _pages.push_back({{flow, step}, page});
    return page;
}

// Ties a line edit to one text member of the draft in both directions: typing writes to the
// member, and load() writes back through the _lines entry. Several fields may share a member, as
// the three bound to deviceName do; the others catch up at the next load().
QLineEdit* OnboardingFields::boundLine(const QString& name, int maxLength, QString OnboardingDraft::*value) {
    QLineEdit* line = limitedField(name, maxLength, this);
    _lines.push_back({line, value});
    // Setting text from load() also fires textChanged; the flag keeps that from being written back
    // to the draft.
    connect(line, &QLineEdit::textChanged, this, [this, value](const QString& text) {
        if (!_loading) _draft.*value = text;
    });
    // Enter in any bound field asks for the step to be submitted; nothing is checked here.
    connect(line, &QLineEdit::returnPressed, this, &OnboardingFields::submitRequested);
    return line;
}

// The pattern accepts zero to four digits so that an empty or half-typed PIN can exist while
// typing. A short PIN such as "12" therefore reaches the draft, and whoever handles the submit has
// to judge its length and whether it matches the confirmation.
QLineEdit* OnboardingFields::boundPin(const QString& name, QString OnboardingDraft::*value) {
    QLineEdit* pin = boundLine(name, 4, value);
    // setValidator does not take ownership, so the validator is made a child of the field and goes
    // with it.
    pin->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), pin));
    pin->setEchoMode(QLineEdit::Password);
    pin->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    pin->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    return pin;
}

// Stacks caption, input, optional extra and optional hint in one box. The caption's buddy is the
// input itself, so a caller that passes a composite row has to point the buddy at the real field
// afterwards.
QWidget* OnboardingFields::field(const QString& caption, QWidget* input, const QString& hint, QWidget* extra) {
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* label = new QLabel(caption, box);
    label->setBuddy(input);
    column->addWidget(label);
    column->addWidget(input);
    if (extra) column->addWidget(extra);
    if (!hint.isEmpty()) column->addWidget(muted(hint, box));
    return box;
}

// Adds a count of typed digits under the PIN: "12" gives "2/4".
QWidget* OnboardingFields::pinWithCounter(const QString& caption, QLineEdit* pin, const QString& hint) {
    auto* counter = muted(QStringLiteral("0/4"));
    counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    counter->setObjectName(pin->accessibleName() + QStringLiteral(" counter"));
    // Unlike the draft binding, this does not look at _loading, so the count is also right after
    // load() fills the field. The counter is the connection's context, which ends the connection
    // when the counter is deleted.
    connect(pin, &QLineEdit::textChanged, counter,
            [counter](const QString& text) { counter->setText(QStringLiteral("%1/4").arg(text.size())); });
    return field(caption, pin, hint, counter);
}

// Both halves get the same stretch, and top alignment keeps their captions level when only one
// side carries a hint.
QWidget* OnboardingFields::sideBySide(QWidget* left, QWidget* right) {
    auto* pair = new QWidget(this);
    auto* row = new QHBoxLayout(pair);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(left, 1, Qt::AlignTop);
    row->addWidget(right, 1, Qt::AlignTop);
    return pair;
}

// Builds three steps: shop details with the product mode, the owner, and the staff PIN with its
// confirmation.
void OnboardingFields::buildCreatePages() {
    QWidget* store = addPage(OnboardingFlow::createNewShop, 0);
    // No length cut on the name: an over-long one is refused with the limit when the step is submitted.
    _storeName = boundLine(QStringLiteral("Store name"), kUncutLength, &OnboardingDraft::storeName);
    _phone = boundLine(QStringLiteral("Phone number"), 40, &OnboardingDraft::phone);
    _phone->setPlaceholderText(QStringLiteral("+233 000 000 000"));
    _phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _taxProfile = choiceBox(QStringLiteral("Tax profile"),
                            {{QStringLiteral("General / flexible tax"), QStringLiteral("universal_flexible")},
                             {QStringLiteral("Ghana tax"), QStringLiteral("ghana_vat_2026")}},
                            this);
    // Fires for programmatic changes too, hence the guard. Unlike text edits, a choice is also
    // announced with choiceChanged.
    connect(_taxProfile, &QComboBox::currentIndexChanged, this, [this] {
        if (_loading) return;
        const QString code = _taxProfile->currentData().toString();
        // An entry without a code must not leave the draft blank, so the default profile is stored
        // instead.
        _draft.taxProfileCode = code.isEmpty() ? QString::fromLatin1(OnboardingDraft::kDefaultTaxProfile) : code;
        emit choiceChanged();
    });
    _address = boundLine(QStringLiteral("Address (optional)"), 240, &OnboardingDraft::address);
    add(store, field(QStringLiteral("Store name"), _storeName));
    add(store,
        sideBySide(field(QStringLiteral("Phone number"), _phone), field(QStringLiteral("Tax profile"), _taxProfile)));
    add(store, field(QStringLiteral("Address (optional)"), _address));
    add(store, sectionHeading(QStringLiteral("Product mode"), this));
    auto* segments = new QWidget(this);
    auto* row = new QHBoxLayout(segments);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _modeGroup = new QButtonGroup(this);
    _modeGroup->setExclusive(true);
    _editions = BackOffice::availableDesktopProductEditions();
    // The position in _editions serves as button id and as index into _modes, so the three must
    // stay in the same order. With two editions the ids are 0 and 1.
    for (std::size_t i = 0; i < _editions.size(); ++i) {
        const QString text = QString::fromUtf8(label(_editions[i]));
        QPushButton* segment = switchChip(text, segments);
        segment->setToolTip(modeHint(_editions[i]));
        _modeGroup->addButton(segment, static_cast<int>(i));
        row->addWidget(segment, 1);
        _modes.push_back(segment);
    }
    // idClicked comes from a click and not from setChecked(), and the id is checked against the
    // list before it is used as an index.
    connect(_modeGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (_loading || id < 0 || id >= static_cast<int>(_editions.size())) return;
        _draft.productEdition = _editions[static_cast<std::size_t>(id)];
        showModeHint();
        emit choiceChanged();
    });
    add(store, segments);
    // Starts empty; showModeHint() fills it at the end of load() and after each change of mode.
    _modeHint = muted({});
    _modeHint->setObjectName(QStringLiteral("productModeHint"));
    add(store, _modeHint);

    QWidget* owner = addPage(OnboardingFlow::createNewShop, 1);
    _ownerName = boundLine(QStringLiteral("Owner name"), 120, &OnboardingDraft::ownerName);
    _ownerEmail = boundLine(QStringLiteral("Owner email"), 254, &OnboardingDraft::ownerEmail);
    _ownerEmail->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    add(owner, field(QStringLiteral("Owner name"), _ownerName));
    add(owner, field(QStringLiteral("Owner email"), _ownerEmail,
                     QStringLiteral("Used for account recovery and online access.")));

    QWidget* pin = addPage(OnboardingFlow::createNewShop, 2);
    _staffPin = boundPin(QStringLiteral("Staff PIN"), &OnboardingDraft::staffPin);
    _staffPinConfirm = boundPin(QStringLiteral("Confirm PIN"), &OnboardingDraft::staffPinConfirm);
    add(pin, pinWithCounter(QStringLiteral("Staff PIN"), _staffPin));
    add(pin, pinWithCounter(QStringLiteral("Confirm PIN"), _staffPinConfirm));
}

// A single-step flow. Its device name, operator, PINs and setup text use the same draft members as
// the import page, so what was typed in one flow appears in the other after a load().
void OnboardingFields::buildJoinPage() {
    QWidget* page = addPage(OnboardingFlow::joinExistingShop, 0);
    _setupCode = boundLine(QStringLiteral("Setup code"), kSetupTextLimit, &OnboardingDraft::setupText);
    _joinDevice = boundLine(QStringLiteral("Device name"), 120, &OnboardingDraft::deviceName);
    _joinOperator = boundLine(QStringLiteral("Local operator name"), 120, &OnboardingDraft::localOperatorName);
    _joinPin = boundPin(QStringLiteral("Local PIN"), &OnboardingDraft::localPin);
    _joinPinConfirm = boundPin(QStringLiteral("Confirm PIN"), &OnboardingDraft::localPinConfirm);
    add(page, field(QStringLiteral("Setup code"), _setupCode, QStringLiteral("Get this from the main device.")));
    add(page,
        field(QStringLiteral("Device name"), _joinDevice, QStringLiteral("Example: Cashier 2 or Stock room tablet")));
    add(page, field(QStringLiteral("Local operator name"), _joinOperator,
                    QStringLiteral("Creates the first local login for this register.")));
    add(page, sideBySide(field(QStringLiteral("Local PIN"), _joinPin),
                         field(QStringLiteral("Confirm PIN"), _joinPinConfirm)));
}

// Builds three steps: the owner's account login, the choice of branch, and the owner name with a
// new PIN.
void OnboardingFields::buildRecoverPages() {
    QWidget* login = addPage(OnboardingFlow::recoverExistingShop, 0);
    _recoveryEmail = boundLine(QStringLiteral("Owner email"), 254, &OnboardingDraft::recoveryEmail);
    _recoveryEmail->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    _recoveryPassword = boundLine(QStringLiteral("Account password"), 512, &OnboardingDraft::recoveryPassword);
    _recoveryPassword->setEchoMode(QLineEdit::Password);
    _recoveryPassword->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    // Labelled as a register name, but stored in the same deviceName member that the join and
    // import pages edit.
    _registerName = boundLine(QStringLiteral("Register name"), 120, &OnboardingDraft::deviceName);
    add(login, field(QStringLiteral("Owner email"), _recoveryEmail, QStringLiteral("Use the owner account email.")));
    add(login,
        field(QStringLiteral("Account password"), _recoveryPassword, QStringLiteral("Not the 4-digit register PIN.")));
    add(login, field(QStringLiteral("Register name"), _registerName, QStringLiteral("Example: Front counter")));

    QWidget* branch = addPage(OnboardingFlow::recoverExistingShop, 1);
    auto* line = new ElidedLabel(QStringLiteral("Choose the branch for this register."), TextRole::bodyMedium, this);
    line->setRole(TextRole::bodyMedium, 400);
    line->setColorToken(&AppSemanticColors::inkSoft);
    line->setMaxLines(2);
    // Created without entries; refresh() fills it from the controller's recovery options.
    _branch = choiceBox(QStringLiteral("Branch"), {}, this);
    // Sizes the box for about 12 characters instead of its longest entry, so a long shop and
    // branch name cannot widen the page. refresh() puts the full text in each entry's tooltip.
    _branch->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _branch->setMinimumContentsLength(12);
    connect(_branch, &QComboBox::currentIndexChanged, this, [this] {
        if (_loading) return;
        _draft.selectedBranch = _branch->currentData().toString();
        emit choiceChanged();
    });
    add(branch, line);
    add(branch, field(QStringLiteral("Branch"), _branch));

    QWidget* pin = addPage(OnboardingFlow::recoverExistingShop, 2);
    _recoveryOwner = boundLine(QStringLiteral("Owner name"), 120, &OnboardingDraft::recoveryOwnerName);
    _newPin = boundPin(QStringLiteral("New PIN"), &OnboardingDraft::newPin);
    _newPinConfirm = boundPin(QStringLiteral("Confirm PIN"), &OnboardingDraft::newPinConfirm);
    add(pin, field(QStringLiteral("Owner name"), _recoveryOwner, QStringLiteral("Shown for manager actions.")));
    add(pin, pinWithCounter(QStringLiteral("New PIN"), _newPin, QStringLiteral("Used on this register.")));
    add(pin, pinWithCounter(QStringLiteral("Confirm PIN"), _newPinConfirm));
}

// One step that accepts either a chosen file or pasted text, followed by the device, operator and
// PIN fields.
void OnboardingFields::buildImportPage() {
    QWidget* page = addPage(OnboardingFlow::importSetupPack, 0);
    auto* line =
        new ElidedLabel(QStringLiteral("Choose the setup file from the main device, or paste the setup details."),
                        TextRole::bodyMedium, this);
    line->setRole(TextRole::bodyMedium, 400);
    line->setColorToken(&AppSemanticColors::inkSoft);
    line->setMaxLines(2);
    add(page, line);

    auto* fileRow = new QWidget(this);
    auto* row = new QHBoxLayout(fileRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    _selectedFile = new QLineEdit(fileRow);
    _selectedFile->setReadOnly(true);
    _selectedFile->setAccessibleName(QStringLiteral("Selected setup file"));
    // Entered in _lines directly and without a textChanged handler, so this field only displays:
    // the chosen file has to be put into the draft, and load() then shows it.
    _lines.push_back({_selectedFile, &OnboardingDraft::selectedSetupFile});
    _chooseFile = new QToolButton(fileRow);
    _chooseFile->setAccessibleName(QStringLiteral("Choose setup file"));
    _chooseFile->setToolTip(QStringLiteral("Choose setup file"));
    _chooseFile->setFixedSize(38, 38);
    setThemedIcon(_chooseFile, AppIcon::fileOpen, 20, &AppSemanticColors::primary);
    connect(_chooseFile, &QToolButton::clicked, this, &OnboardingFields::chooseFileRequested);
    row->addWidget(_selectedFile, 1);
    row->addWidget(_chooseFile);
    QWidget* fileField = field(QStringLiteral("Selected setup file"), fileRow, QStringLiteral("No file selected yet"));
    // field() made the whole row the buddy. The caption is the first child it creates in the box,
    // so findChild returns that label, and its buddy becomes the line edit.
    fileField->findChild<QLabel*>()->setBuddy(_selectedFile);
    add(page, fileField);

    _setupDetails = new QPlainTextEdit(this);
    _setupDetails->setAccessibleName(QStringLiteral("Setup details"));
    // Tab moves on to the next field instead of being typed into the text.
    _setupDetails->setTabChangesFocus(true);
    // Uses the same limit as the setup code field on the join page, since both edit setupText.
    filterMultiLineTextEntry(_setupDetails, kSetupTextLimit);
    const int lineHeight = _setupDetails->fontMetrics().lineSpacing();
    // Leaves room for three lines at least and six at most: with a line spacing of 16 px the
    // height runs from 68 to 116 px.
    _setupDetails->setMinimumHeight(lineHeight * 3 + 20);
    _setupDetails->setMaximumHeight(lineHeight * 6 + 20);
    connect(_setupDetails, &QPlainTextEdit::textChanged, this, [this] {
        if (!_loading) _draft.setupText = _setupDetails->toPlainText();
    });
    add(page,
        field(QStringLiteral("Setup details"), _setupDetails, QStringLiteral("Optional when a file is selected.")));

    _importDevice = boundLine(QStringLiteral("Device name"), 120, &OnboardingDraft::deviceName);
    _importOperator = boundLine(QStringLiteral("Local operator name"), 120, &OnboardingDraft::localOperatorName);
    _importPin = boundPin(QStringLiteral("Local PIN"), &OnboardingDraft::localPin);
    _importPinConfirm = boundPin(QStringLiteral("Confirm PIN"), &OnboardingDraft::localPinConfirm);
    add(page,
        field(QStringLiteral("Device name"), _importDevice, QStringLiteral("Example: Cashier 2 or Stock room tablet")));
    add(page, field(QStringLiteral("Local operator name"), _importOperator,
                    QStringLiteral("Creates the first local login for this register.")));
    add(page, sideBySide(field(QStringLiteral("Local PIN"), _importPin),
                         field(QStringLiteral("Confirm PIN"), _importPinConfirm)));
    _localData = new QCheckBox(QString::fromLatin1(kLocalDataSentence), this);
    _localData->setAccessibleName(QString::fromLatin1(kLocalDataSentence));
    // Hidden until refresh() finds that this register already holds shop data.
    _localData->hide();
    // toggled also fires when load() sets the box, so the guard is needed here as well.
    connect(_localData, &QCheckBox::toggled, this, [this](bool on) {
        if (_loading) return;
        _draft.localDataConfirmed = on;
        emit choiceChanged();
    });
    add(page, _localData);
}

// Builds two steps: choosing a backup file or folder, and a read-only summary of the chosen backup
// with a warning of what restoring does.
void OnboardingFields::buildRestorePages() {
    QWidget* choose = addPage(OnboardingFlow::restoreFromBackup, 0);
    auto* line = new ElidedLabel(
        QStringLiteral("Choose the shop's backup file, or the folder that holds its backups (on a pendrive, say)."),
        TextRole::bodyMedium, this);
    line->setRole(TextRole::bodyMedium, 400);
    line->setColorToken(&AppSemanticColors::inkSoft);
    line->setMaxLines(2);
    add(choose, line);

    auto* backupRow = new QWidget(this);
    auto* row = new QHBoxLayout(backupRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    _selectedBackup = new QLineEdit(backupRow);
    _selectedBackup->setReadOnly(true);
    _selectedBackup->setAccessibleName(QStringLiteral("Selected backup"));
    // Display only, like the selected setup file: the draft's selectedBackup reaches it through
    // load().
    _lines.push_back({_selectedBackup, &OnboardingDraft::selectedBackup});
    // Each call appends its button to the row, so the line edit has to be added before the first
    // call to stand on the left.
    const auto pickButton = [&](const QString& name, AppIcon icon) {
        auto* button = new QToolButton(backupRow);
        button->setAccessibleName(name);
        button->setToolTip(name);
        button->setFixedSize(38, 38);
        setThemedIcon(button, icon, 20, &AppSemanticColors::primary);
        row->addWidget(button);
        return button;
    };
    row->addWidget(_selectedBackup, 1);
    _chooseBackupFile = pickButton(QStringLiteral("Choose backup file"), AppIcon::fileOpen);
    _chooseBackupFolder = pickButton(QStringLiteral("Choose backup folder"), AppIcon::usb);
    connect(_chooseBackupFile, &QToolButton::clicked, this, &OnboardingFields::chooseBackupFileRequested);
    connect(_chooseBackupFolder, &QToolButton::clicked, this, &OnboardingFields::chooseBackupFolderRequested);
    QWidget* backupField = field(QStringLiteral("Selected backup"), backupRow,
                                 QStringLiteral("A folder gives its newest backup that passes the checks."));
    backupField->findChild<QLabel*>()->setBuddy(_selectedBackup);
    add(choose, backupField);
    _restoreRegister = boundLine(QStringLiteral("Register name"), 120, &OnboardingDraft::restoreRegisterName);
    add(choose, field(QStringLiteral("Register name"), _restoreRegister,
                      QStringLiteral("Leave blank to keep the name the shop's register had.")));

    QWidget* check = addPage(OnboardingFlow::restoreFromBackup, 1);
    // This label and the two below it get their texts from showChosenBackup().
    _backupShop = new ElidedLabel(QString(), TextRole::titleMedium, this);
    _backupShop->setObjectName(QStringLiteral("backupShopName"));
    _backupShop->setRole(TextRole::titleMedium, 700);
    add(check, _backupShop);
    _backupDetails = muted(QString(), this);
    _backupDetails->setObjectName(QStringLiteral("backupDetails"));
    _backupDetails->setMaxLines(3);
    add(check, _backupDetails);
    _backupCheck = new ElidedLabel(QString(), TextRole::bodyMedium, this);
    _backupCheck->setObjectName(QStringLiteral("backupCheck"));
    _backupCheck->setMaxLines(2);
    add(check, _backupCheck);
    auto* banner = new SyncBanner(
        QStringLiteral("This PC becomes the shop's register"),
        QStringLiteral("The backup replaces what this register holds (a safety copy is kept). Sign in afterwards "
                       "with a staff PIN from the backup."),
        StatusTone::warning, AppIcon::restart, false, this);
    banner->setObjectName(QStringLiteral("restoreReplacesBanner"));
    banner->setAccessibleName(QStringLiteral("This PC becomes the shop's register"));
    add(check, banner);
}

// Copies the controller's chosen backup into the summary labels, repeating each text as its
// accessible name. Without a chosen backup the labels keep what they had.
void OnboardingFields::showChosenBackup() {
    const std::optional<SetupBackupChoice>& chosen = _controller.setupRestore().chosenBackup();
    if (!chosen) return;
    const QString shop = qs(chosen->shopName);
    _backupShop->setText(shop.isEmpty() ? QStringLiteral("Shop without a name") : shop);
    _backupShop->setAccessibleName(_backupShop->text());
    // The second line is the candidate's path, or its id when it has no path. The label allows
    // three lines, which leaves one for wrapping.
    _backupDetails->setText(qs(chosen->candidate.subtitle()) + QStringLiteral("\n") +
                            qs(chosen->candidate.path.value_or(chosen->candidate.id)));
    _backupDetails->setAccessibleName(_backupDetails->text());
    // The wording and the colour below depend on the same flag: a backup whose checksum was not
    // verified is shown in the warning colour.
    _backupCheck->setText(chosen->checksumVerified
                              ? QStringLiteral("Checksum, size and database checks passed.")
                              : QStringLiteral("No checksum file beside this backup: only the database checks ran."));
    _backupCheck->setAccessibleName(_backupCheck->text());
    _backupCheck->setColorToken(chosen->checksumVerified ? &AppSemanticColors::inkSoft : &AppSemanticColors::warning);
}

// Shows the page for a flow and step, hiding the previous one. A step without a page falls back to
// the flow's first: joinExistingShop with step 1 shows its step 0 page. A flow with no pages
// leaves nothing visible.
void OnboardingFields::showPage(OnboardingFlow flow, int step) {
    QWidget* target = nullptr;
    for (const auto& [key, page] : _pages) {
        if (key.first == flow && key.second == step) target = page;
    }
    if (!target) {
        for (const auto& [key, page] : _pages) {
            // The test on target keeps the first match; without it the flow's last page would win.
            if (key.first == flow && !target) target = page;
        }
    }
    // Runs before the early return, so asking for the page already shown still brings its fields
    // up to date with the draft.
    load();
    if (target == _current) return;
    if (_current) _current->hide();
    _current = target;
    if (_current) _current->show();
}

// Writes the draft into the widgets of all pages, not just the visible one. _loading stays set
// while the widgets change, so their handlers leave the draft alone.
void OnboardingFields::load() {
    _loading = true;
    for (const LineBinding& binding : _lines) {
        const QString& value = _draft.*(binding.value);
        // Setting an equal text again would still move the cursor to the end, so unchanged fields
        // are skipped.
        if (binding.field->text() != value) binding.field->setText(value);
    }
    if (_setupDetails->toPlainText() != _draft.setupText) _setupDetails->setPlainText(_draft.setupText);
    showChoice(_taxProfile, _draft.taxProfileCode);
    // A code in the draft that matches no entry leaves the box without a selection; the default is
    // then displayed, while the draft keeps its own value.
    if (_taxProfile->currentIndex() < 0)
        showChoice(_taxProfile, QString::fromLatin1(OnboardingDraft::kDefaultTaxProfile));
    for (std::size_t i = 0; i < _editions.size(); ++i) {
        // The group is exclusive, so checking one button unchecks the rest. If the draft's edition
        // is not on offer, the buttons stay as they are.
        if (_editions[i] == _draft.productEdition) _modes[i]->setChecked(true);
    }
    if (_localData->isChecked() != _draft.localDataConfirmed) _localData->setChecked(_draft.localDataConfirmed);
    _loading = false;
    showModeHint();
    refresh();
}

void OnboardingFields::showModeHint() { _modeHint->setText(modeHint(_draft.productEdition)); }

// Brings in state from the controller rather than the draft. load() ends with it, and it can also
// be called alone when the controller changes, without rewriting the text fields.
void OnboardingFields::refresh() {
    _chooseFile->setEnabled(!_controller.isBusy());
    _chooseBackupFile->setEnabled(!_controller.isBusy());
    _chooseBackupFolder->setEnabled(!_controller.isBusy());
    showChosenBackup();
    const std::vector<CloudShopRecoveryOption>& options = _controller.cloudRecovery().cloudRecoveryOptions();
    // The branch list is rebuilt only if the number of options or an id at some position differs;
    // the loop stops at the first mismatch.
    bool same = _branch->count() == static_cast<int>(options.size());
    for (int i = 0; same && i < _branch->count(); ++i) {
        same = _branch->itemData(i).toString() == QString::fromStdString(options[static_cast<std::size_t>(i)].id);
    }
    // The old value is saved and put back instead of simply clearing the flag, so a caller that
    // has it set keeps it set.
    const bool wasLoading = _loading;
    _loading = true;
    if (!same) {
        // Clearing and refilling change the current index. Without _loading, the handler would
        // overwrite selectedBranch before line-up with the draft is restored below.
        _branch->clear();
        for (const CloudShopRecoveryOption& option : options) {
            const QString text = QString::fromStdString(option.storeName) + QStringLiteral(" / ") +
                                 QString::fromStdString(option.branchName);
            _branch->addItem(text, QString::fromStdString(option.id));
            _branch->setItemData(_branch->count() - 1, text, Qt::ToolTipRole);
        }
    }
    // findData returns -1 when the draft's branch is not in the list, which leaves the box with no
    // selection; the draft is not changed.
    _branch->setCurrentIndex(_branch->findData(_draft.selectedBranch));
    _loading = wasLoading;
    // Only a register that already holds shop data is asked to confirm; the tick itself stays in the draft.
    const bool ask = _controller.shopJoining().hasActiveLocalDataBeforeImport();
    // isHidden() reports the box's own setting, whereas isVisible() would also be false whenever
    // its page is hidden. Equality means the two disagree: hidden although it should ask, or shown
    // although it should not.
    if (_localData->isHidden() == ask) _localData->setVisible(ask);
}

// Returns the first input of the current page in child order. Read-only fields are passed over, so
// the import page gives the setup details and not the selected file. The result is null before a
// page is shown and on pages without inputs, such as the backup summary.
QWidget* OnboardingFields::firstField() const {
    if (!_current) return nullptr;
    for (QWidget* child : _current->findChildren<QWidget*>()) {
        if ((qobject_cast<QLineEdit*>(child) && !static_cast<QLineEdit*>(child)->isReadOnly()) ||
            qobject_cast<QComboBox*>(child) || qobject_cast<QPlainTextEdit*>(child)) {
            return child;
        }
    }
    return nullptr;
}

}  // namespace pos
