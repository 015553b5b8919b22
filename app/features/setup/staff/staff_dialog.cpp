/*
 * Builds the add or edit form for one staff member, turns its widgets into a draft and sends that
 * draft to the controller from a coroutine. The widgets hold the names, PIN, role and switch,
 * while _selected holds the access areas and the chips mirror it. The constructor fills the form,
 * takes a fingerprint of the result and then connects the role, switch and field handlers, so
 * requestCancel can tell whether there is something to lose. Submitting validates, locks the form,
 * awaits the controller, then either accepts or unlocks with the reason shown. _saving and _asking
 * keep a save and a discard question from overlapping.
 */
#include "features/setup/staff/staff_dialog.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/app_switch.h"
#include "design_system/components/captioned_field.h"
#include "design_system/components/expandable_section.h"
#include "design_system/components/field_error_line.h"
#include "design_system/components/status_badge.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/adaptive_row_layout.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/icon_tile.h"
#include "design_system/foundation/plain_scroll_area.h"
#include "design_system/foundation/surface_box.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "design_system/theme/theme_scope.h"
#include "providers/demo_pos_controller.h"
#include "providers/staff/staff_management.h"

namespace pos {

namespace {

// A bare column for a section's fields.
QVBoxLayout* sectionColumn(QWidget* body, int spacing) {
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// An icon, a bold heading, a divider and the section's body.
QWidget* dialogSection(AppIcon icon, const QString& heading, QWidget* body) {
    // Made without a parent: the section, its tile and its title are adopted when they are placed
    // in a layout, so the caller has to add the returned widget to one.
    auto* section = new QWidget;
    auto* column = sectionColumn(section, 8);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // The colours are looked up through the tile itself, so they follow the theme that applies
    // where the tile sits.
    auto* tile = new IconTile(icon, 24, 6, 16, [](const QWidget* self) {
        const AppSemanticColors& c = appColors(self);
        return IconTile::Look{color(c.primaryTint), QColor(Qt::transparent), color(c.primaryStrong)};
    });
    auto* title = new ElidedLabel(heading, TextRole::titleSmall);
    title->setRole(TextRole::titleSmall, 700);
    row->addWidget(tile, 0);
    row->addWidget(title, 1);
    column->addLayout(row);
    column->addWidget(new Divider);
    column->addWidget(body);
    return section;
}

// Height to fit the dialog into: the parent's top-level window, else the primary screen without
// its reserved areas, else 768 when there is no screen.
int availableHeight(QWidget* parent) {
    if (parent && parent->window()) return parent->window()->height();
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().height() : 768;
}

// The same fallback order as availableHeight, so both limits are measured against the same window
// or screen.
int availableWidth(QWidget* parent) {
    if (parent && parent->window()) return parent->window()->width();
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().width() : 1366;
}

// 520 wide from 680 up; below that the window less 96, held between 280 and 520. A 600 wide window
// gives 504, while 360 would give 264 and is raised to 280. The constructor uses this both for the
// dialog's maximum and for the content's minimum width, so the two must come from the same
// function.
int dialogWidth(QWidget* parent) {
    const int available = availableWidth(parent);
    return available >= 680 ? 520 : std::clamp(available - 96, 280, 520);
}

}  // namespace

// Static because it runs before the base class exists: the base constructor needs the title,
// content and buttons in its options, and the dialog keeps the two buttons as members as well. The
// content widget is left empty here and gets its layout in the constructor body.
StaffDialog::Parts StaffDialog::makeParts(bool isNew) {
    Parts parts{};
    parts.content = new QWidget;
    parts.title = new QWidget;
    auto* titles = new QVBoxLayout(parts.title);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(2);
    const QString title = isNew ? QStringLiteral("Add staff member") : QStringLiteral("Edit staff member");
    auto* heading = new ElidedLabel(title, TextRole::titleLarge);
    heading->setObjectName(QStringLiteral("staff-dialog-title"));
    auto* subtitle = new ElidedLabel(
        isNew ? QStringLiteral("Set name, PIN, and access.") : QStringLiteral("Change access or set a new PIN."),
        TextRole::bodyMedium);
    subtitle->setColorToken(&AppSemanticColors::inkSoft);
    subtitle->setMaxLines(2);
    titles->addWidget(heading);
    titles->addWidget(subtitle);
    parts.cancel = new QPushButton(QStringLiteral("Cancel"));
    parts.cancel->setObjectName(QStringLiteral("staff-dialog-cancel"));
    setButtonVariant(parts.cancel, ButtonVariant::text);
    parts.save = new QPushButton(QStringLiteral("Save staff"));
    parts.save->setObjectName(QStringLiteral("staff-dialog-save"));
    setButtonVariant(parts.save, ButtonVariant::filled);
    setThemedIcon(parts.save, AppIcon::save, 18, onPrimary);
    return parts;
}

// Reading setup.account beside std::move(setup) works in either order of evaluation, because the
// private constructor takes an rvalue reference and the move is just a cast here. With a by-value
// parameter there, the account could already be moved out when makeParts is called.
StaffDialog::StaffDialog(DemoPosController& controller, StaffDialogSetup setup, QWidget* parent)
    : StaffDialog(controller, std::move(setup), parent, makeParts(!setup.account)) {}

// The base class is initialised before the members, so its options still read setup.account ahead
// of the move into _setup; the body must use _setup instead. The two callbacks capture this while
// the members do not exist yet, so they may run only after construction. The height limit is the
// available height less 250, held between 280 and 620: 768 gives 518, and 900 gives 620.
StaffDialog::StaffDialog(DemoPosController& controller, StaffDialogSetup&& setup, QWidget* parent, Parts parts)
    : AppAdaptiveDialog(parent, {.titleWidget = parts.title,
                                 .content = parts.content,
                                 .actions = {parts.cancel, parts.save},
                                 .semanticLabel = setup.account ? QStringLiteral("Edit staff member")
                                                                : QStringLiteral("Add staff member"),
                                 .icon = setup.account ? AppIcon::manageAccounts : AppIcon::personAdd,
                                 .maxWidth = dialogWidth(parent),
                                 .maxHeight = std::clamp(availableHeight(parent) - 250, 280, 620),
                                 .onCancel = [this] { (void)requestCancel(); },
                                 .onSubmit = [this] { (void)submit(); },
                                 .autofocus = false}),
      _controller(controller),
      _setup(std::move(setup)),
      _cancel(parts.cancel),
      _save(parts.save) {
    setObjectName(QStringLiteral("staff-dialog"));
    const bool isNew = !_setup.account;
    // Kept from the opening account, since validateField needs it to judge the PIN field on every
    // check. A new member has no PIN yet.
    _hasPin = !isNew && staff::hasPin(*_setup.account);

    auto* scroll = contentSizedScrollArea();
    scroll->setObjectName(QStringLiteral("staff-dialog-scroll"));
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(14);
    // The dialog takes its whole width whatever the form would ask for: a short form must not narrow it.
    const QMargins insets = Options{}.contentInsets;
    // The dialog's width less its left and right insets, so that content and insets together fill
    // it exactly.
    parts.content->setMinimumWidth(dialogWidth(parent) - insets.left() - insets.right());
    auto* outer = new QVBoxLayout(parts.content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    scroll->setWidget(form);

    // Created hidden at the top of the form; setSaveError fills and shows it after a refused save.
    _error = new SyncBanner(QStringLiteral("Staff was not saved"), {}, StatusTone::danger, AppIcon::error, false, form);
    _error->setAccessibleName(QStringLiteral("Staff was not saved"));
    _error->hide();
    column->addWidget(_error);

    // Profile.
    auto* profile = new QWidget;
    auto* profileColumn = sectionColumn(profile, 10);
    _displayName = new QLineEdit;
    _displayName->setObjectName(QStringLiteral("staff-display-name"));
    _displayName->setAccessibleName(QStringLiteral("Display name"));
    _displayName->setMaxLength(120);
    // The error line is made with the section as parent and then handed to captionedField, which
    // places it with its field.
    _displayNameError = new FieldErrorLine(QStringLiteral("staff-display-name-error"), profile);
    _username = new QLineEdit;
    _username->setObjectName(QStringLiteral("staff-username"));
    _username->setAccessibleName(QStringLiteral("Sign-in name"));
    _username->setMaxLength(80);
    _usernameError = new FieldErrorLine(QStringLiteral("staff-username-error"), profile);
    profileColumn->addWidget(captionedField(QStringLiteral("Display name"), _displayName, _displayNameError));
    profileColumn->addWidget(captionedField(QStringLiteral("Sign-in name"), _username, _usernameError));
    column->addWidget(dialogSection(AppIcon::person, QStringLiteral("Staff profile"), profile));

    if (_setup.shiftOpen) {
        // Made only for a member with an open shift, so shiftBanner() returns null in the other
        // cases.
        _shiftBanner = new SyncBanner(QStringLiteral("Open shift in progress"),
                                      QStringLiteral("Close this staff member\u2019s shift before pausing sign-in. Name, "
                                                     "role, PIN, and access changes can still be saved."),
                                      StatusTone::info, AppIcon::info, false, form);
        _shiftBanner->setAccessibleName(QStringLiteral("Open shift in progress"));
        column->addWidget(_shiftBanner);
    }

    // Role and sign-in.
    auto* signIn = new QWidget;
    auto* signInColumn = sectionColumn(signIn, 10);
    _role = new QComboBox;
    _role->setObjectName(QStringLiteral("staff-role"));
    _role->setAccessibleName(QStringLiteral("Access role"));
    // The role travels as an int in the item data; draft() and the activated handler cast it back,
    // so the visible label can change freely.
    for (UserRole role : _setup.roles) _role->addItem(staff::roleAccessLabel(role), static_cast<int>(role));
    _pin = new QLineEdit;
    _pin->setObjectName(QStringLiteral("staff-pin"));
    const QString pinLabel = isNew ? QStringLiteral("PIN (4 digits)") : QStringLiteral("New PIN (leave blank to keep)");
    _pin->setAccessibleName(pinLabel);
    _pin->setEchoMode(QLineEdit::Password);
    _pin->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    _pin->setMaxLength(4);
    // Limits typing to digits, and accepts an empty or short entry so the user can get through 1,
    // 12 and 123 to 1234. Whether the PIN is complete or may stay blank is decided by
    // staff::pinError. The field owns the validator.
    _pin->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), _pin));
    _pinError = new FieldErrorLine(QStringLiteral("staff-pin-error"), signIn);
    auto* switchTile = new AppSwitchTile(QStringLiteral("Can sign in"), QString());
    _canSignIn = switchTile->toggle();
    _canSignIn->setObjectName(QStringLiteral("staff-can-sign-in"));
    _canSignIn->setAccessibleName(QStringLiteral("Can sign in"));
    signInColumn->addWidget(captionedField(QStringLiteral("Access role"), _role));
    signInColumn->addWidget(captionedField(pinLabel, _pin, _pinError));
    signInColumn->addWidget(switchTile);
    column->addWidget(dialogSection(AppIcon::lock, QStringLiteral("Role and sign-in"), signIn));

    // Access areas.
    auto* access = new QWidget;
    auto* accessColumn = sectionColumn(access, 8);
    _selectedBadge = new StatusBadge(QString(), StatusTone::info, AppIcon::checkCircle);
    _selectedBadge->setObjectName(QStringLiteral("staff-selected-count"));
    auto* badgeRow = new QHBoxLayout;
    badgeRow->addWidget(_selectedBadge, 0);
    // The stretch takes the spare width, so the badge keeps its own size at the start of the row.
    badgeRow->addStretch(1);
    accessColumn->addLayout(badgeRow);
    auto* chipsBox = new QWidget;
    auto* chips = new EndFlowLayout(6, chipsBox);
    chips->setStartAligned(true);
    chips->setContentsMargins(0, 4, 0, 4);
    // One chip for each permission in the setup. Permissions outside that list have no chip and
    // cannot enter _selected.
    for (StaffPermission permission : _setup.permissions) {
        auto* chip = new QPushButton(staff::permissionLabel(permission));
        chip->setCheckable(true);
        chip->setAccessibleName(staff::permissionLabel(permission));
        chip->setObjectName(QStringLiteral("staff-chip-") + QString::fromUtf8(name(permission)));
        // A click changes _selected first and then redraws from it. refreshChips blocks the chips'
        // signals, so this handler is not entered again from there.
        connect(chip, &QPushButton::toggled, this, [this, permission](bool on) {
            if (on) _selected.insert(permission);
            else _selected.erase(permission);
            refreshChips();
        });
        chips->addWidget(chip);
        _chips.emplace_back(permission, chip);
    }
    _access = new ExpandableSection(QStringLiteral("Choose access"), chipsBox);
    _access->setObjectName(QStringLiteral("staff-choose-access"));
    accessColumn->addWidget(_access);
    column->addWidget(dialogSection(AppIcon::shield, QStringLiteral("Access areas"), access));
    column->addStretch(1);

    // The draft.
    const std::set<StaffPermission> grantable(_setup.permissions.begin(), _setup.permissions.end());
    // Cashier is the preferred start for a new member. If it is not among the offered roles, the
    // first offered one is taken, and the default permissions below follow that choice.
    UserRole role = UserRole::cashier;
    std::set<StaffPermission> start;
    if (_setup.account) {
        _displayName->setText(QString::fromStdString(_setup.account->displayName));
        _username->setText(QString::fromStdString(_setup.account->username));
        role = _setup.account->role;
        _canSignIn->setChecked(_setup.account->isActive);
        start = _setup.account->effectivePermissions();
    } else {
        if (std::find(_setup.roles.begin(), _setup.roles.end(), UserRole::cashier) == _setup.roles.end() &&
            !_setup.roles.empty())
            role = _setup.roles.front();
        _canSignIn->setChecked(true);
        start = defaultPermissions(role);
    }
    // findData returns -1 for a role that is not in the list, and the max turns that into the
    // first entry, so draft() has a role to read.
    _role->setCurrentIndex(std::max(0, _role->findData(static_cast<int>(role))));
    // Keeps just the permissions that have a chip, so the selected count agrees with the chips on
    // screen.
    for (StaffPermission permission : start) {
        if (grantable.contains(permission)) _selected.insert(permission);
    }
    refreshChips();
    // Has to come after the fields, role, switch and _selected are filled, because draft() reads
    // them. Taken earlier, an untouched form would count as changed and cancelling would ask about
    // discarding.
    _openingFingerprint = staff::draftFingerprint(draft());

    // activated reports a choice by the user and not setCurrentIndex, so opening an account keeps
    // its own permissions. It also fires when the same role is picked again, which puts that
    // role's defaults back.
    connect(_role, &QComboBox::activated, this,
            [this](int index) { chooseRole(static_cast<UserRole>(_role->itemData(index).toInt())); });
    connect(_canSignIn, &QAbstractButton::toggled, this, [this](bool on) {
        // A member at work keeps sign-in until the shift is closed.
        if (!on && _setup.shiftOpen) {
            // Switching back on emits toggled again, and that nested call with on set does the
            // enabling and PIN check below; the outer call then has nothing left to do.
            _canSignIn->setChecked(true);
            return;
        }
        // With an open shift the switch can be turned on but not off: a paused member's switch
        // starts enabled, and once it is on this line disables it.
        _canSignIn->setEnabled(!(_setup.shiftOpen && on) && !_saving);
        // Whether a PIN is needed depends on the switch, so a shown PIN error may become stale
        // here. An untouched field is left alone, so no error appears before the user has been
        // there.
        if (_touched.contains(_pin)) validateField(_pin);
    });
    // The handler above was not yet connected when the switch was first set, so its starting state
    // is worked out here.
    _canSignIn->setEnabled(!(_setup.shiftOpen && _canSignIn->isChecked()));
    for (QLineEdit* field : {_displayName, _username, _pin}) {
        // textEdited reports typing and not setText, so filling in an existing account marks
        // nothing as touched.
        connect(field, &QLineEdit::textEdited, this, [this, field] {
            _touched.insert(field);
            validateField(field);
        });
        connect(field, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
    }
    connect(_cancel, &QPushButton::clicked, this, [this] { (void)requestCancel(); });
    connect(_save, &QPushButton::clicked, this, [this] { (void)submit(); });
    setTabOrder(_displayName, _username);
    setTabOrder(_username, _role);
    setTabOrder(_role, _pin);
    setTabOrder(_pin, _canSignIn);
    _displayName->setFocus();
}

StaffDialog::~StaffDialog() = default;

// Reads the widgets afresh on each call. Text is passed on as typed: the trimming in validateField
// serves the empty check and does not alter the draft.
staff::StaffDraft StaffDialog::draft() const {
    return {.username = _username->text(),
            .displayName = _displayName->text(),
            .pin = _pin->text(),
            .role = static_cast<UserRole>(_role->currentData().toInt()),
            .isActive = _canSignIn->isChecked(),
            .permissions = _selected};
}

// Returns null for a permission that the setup did not offer.
QPushButton* StaffDialog::chip(StaffPermission permission) const {
    for (const auto& [which, button] : _chips) {
        if (which == permission) return button;
    }
    return nullptr;
}

QString StaffDialog::displayNameError() const { return _displayNameError->text(); }
QString StaffDialog::usernameError() const { return _usernameError->text(); }
QString StaffDialog::pinError() const { return _pinError->text(); }

void StaffDialog::chooseRole(UserRole role) {
    // A new role starts from its own defaults; the earlier choice is dropped.
    _selected.clear();
    // What is selected is the overlap of the role's defaults and the offered permissions. With
    // defaults A and B and an offer of B and C, only B ends up selected.
    const std::set<StaffPermission> defaults = defaultPermissions(role);
    for (StaffPermission permission : _setup.permissions) {
        if (defaults.contains(permission)) _selected.insert(permission);
    }
    refreshChips();
}

// Brings chips and badge in line with _selected, which is the source of truth. To be called after
// every change to that set.
void StaffDialog::refreshChips() {
    for (const auto& [permission, button] : _chips) {
        // Without the blocker, setChecked would fire toggled, and its handler would change
        // _selected while this loop is still copying it to the chips.
        const QSignalBlocker quiet(button);
        button->setChecked(_selected.contains(permission));
    }
    const int count = static_cast<int>(_selected.size());
    _selectedBadge->setLabel(QStringLiteral("%1 selected").arg(count));
    _selectedBadge->setTone(count == 0 ? StatusTone::warning : StatusTone::info);
}

// Shows or clears the error of one field. A field that is neither of the two names is taken to be
// the PIN.
void StaffDialog::validateField(QLineEdit* field) {
    std::optional<QString> error;
    FieldErrorLine* label = nullptr;
    if (field == _displayName) {
        label = _displayNameError;
        if (_displayName->text().trimmed().isEmpty()) error = QStringLiteral("Display name is required.");
    } else if (field == _username) {
        label = _usernameError;
        if (_username->text().trimmed().isEmpty()) error = QStringLiteral("Sign-in name is required.");
    } else {
        label = _pinError;
        error = staff::pinError(_pin->text(), _canSignIn->isChecked(), _hasPin);
    }
    label->setError(error.value_or(QString()));
    // Serves screen readers and is also the result that validate() reads back, so it must be empty
    // exactly when the field is valid.
    field->setAccessibleDescription(error.value_or(QString()));
}

bool StaffDialog::validate() {
    // All three are checked before any focus moves, so every error shows at once. The second loop
    // then stops at the first invalid field in form order.
    for (QLineEdit* field : {_displayName, _username, _pin}) {
        _touched.insert(field);
        validateField(field);
    }
    for (QLineEdit* field : {_displayName, _username, _pin}) {
        if (!field->accessibleDescription().isEmpty()) {
            field->setFocus();
            return false;
        }
    }
    return true;
}

// Locks or unlocks the whole form, including closing it, around a save.
void StaffDialog::setSaving(bool saving) {
    _saving = saving;
    setClosable(!saving);
    for (QWidget* control : std::initializer_list<QWidget*>{_displayName, _username, _pin, _role, _cancel, _save})
        control->setEnabled(!saving);
    // Not simply the inverse of saving: after a refused save, the switch of a member with an open
    // shift has to stay locked on.
    _canSignIn->setEnabled(!saving && !(_setup.shiftOpen && _canSignIn->isChecked()));
    for (const auto& chip : _chips) chip.second->setEnabled(!saving);
    _save->setText(saving ? QStringLiteral("Saving\u2026") : QStringLiteral("Save staff"));
}

// An empty text hides the banner and clears its description; the old content may stay because it
// is out of sight.
void StaffDialog::setSaveError(const QString& text) {
    _saveError = text;
    if (!text.isEmpty()) {
        _error->setContent(QStringLiteral("Staff was not saved"), text, StatusTone::danger, AppIcon::error);
    }
    _error->setAccessibleDescription(text);
    setVisibleKeepingRoom(_error, !text.isEmpty());
}

// Callers drop the returned task; a QCoro task starts at once and runs on without it. The dialog
// may be destroyed during the await, so what is needed afterwards is guarded by self.
QCoro::Task<void> StaffDialog::submit() {
    if (_saving || _asking) co_return;
    if (!validate()) co_return;
    const QPointer<StaffDialog> self(this);
    // Set before the await, so a second click or shortcut meanwhile returns at the guard above.
    setSaving(true);
    setSaveError({});
    // A copy held by the coroutine, so what is saved is the form as it was at this moment.
    const staff::StaffDraft values = draft();
    StaffMemberInput input{.username = values.username.toStdString(),
                           .displayName = values.displayName.toStdString(),
                           .role = values.role,
                           .permissions = values.permissions,
                           .isActive = values.isActive,
                           .pin = values.pin.toStdString(),
                           .accountId = _setup.account ? std::optional(_setup.account->id) : std::nullopt,
                           .loadedAccount = _setup.account};
    const bool saved = co_await _controller.staff().saveStaffMember(std::move(input));
    // Must come before any use of a member, as this may no longer exist.
    if (!self) co_return;
    if (saved) {
        // The form stays locked while it closes, so nothing can be submitted twice.
        accept();
        co_return;
    }
    setSaving(false);
    // The call reports just success or failure, so the reason is read from the controller's status
    // message straight after it.
    setSaveError(staff::saveErrorFromStatus(QString::fromStdString(_controller.statusMessage())));
}

// Closes at once when the draft equals the opening one, and asks first otherwise. It compares
// contents, so merely having touched a field does not raise the question.
QCoro::Task<void> StaffDialog::requestCancel() {
    if (_saving || _asking) co_return;
    const QPointer<StaffDialog> self(this);
    if (staff::draftFingerprint(draft()) != _openingFingerprint) {
        // Blocks both a second question and a submit while the first question is open.
        _asking = true;
        ConfirmationRequest request = discardDraftRequest(
            QStringLiteral("Discard unsaved staff changes?"),
            QStringLiteral("This staff draft has not been saved. Keep editing to preserve it, or discard "
                           "the changes and close."));
        const bool discard =
            co_await askAppConfirmation(this, std::move(request), QStringLiteral("discard-staff-draft"));
        if (!self) co_return;
        // Reset before the early return; otherwise choosing to keep editing would leave Save and
        // Cancel without effect.
        _asking = false;
        if (!discard) co_return;
    }
    reject();
}

}  // namespace pos
