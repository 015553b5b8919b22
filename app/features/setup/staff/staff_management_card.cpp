/*
 * Shows the staff list with a search, two counts and a button for new members, and opens the staff
 * dialog. The controller is the source of the data: refresh() rebuilds rows, counts, button state
 * and empty view from it on every change signal and every change of the search text. Opening the
 * dialog does not rely on the rows, but asks the controller again for the account, the roles and
 * the permissions. The dialog belongs to the window and not to the card, so the coroutine that
 * waits for it checks whether the card still exists.
 */
#include "features/setup/staff/staff_management_card.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "design_system/components/await_dialog.h"
#include "design_system/components/desktop_toolbar.h"
#include "design_system/components/desktop_toolbar_count.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/components/search_input.h"
#include "design_system/components/snack_bar.h"
#include "design_system/foundation/button_variant.h"
#include "design_system/foundation/themed_icon.h"
#include "design_system/theme/app_semantic_colors.h"
#include "features/setup/staff/staff_dialog.h"
#include "features/setup/staff/staff_table.h"
#include "features/setup/staff/staff_text.h"
#include "providers/demo_pos_controller.h"
#include "providers/shifts/shifts.h"
#include "providers/sign_in/sign_in.h"
#include "providers/staff/staff_management.h"

namespace pos {

namespace {

// Shared by blocked rows, the tooltip of the new staff button and the refusal message, so the
// three read alike.
const QString kNoAccess = QStringLiteral("Manager role and Staff access permission required");
const QString kBusyStep = QStringLiteral("The register is finishing the current step.");

}  // namespace

StaffManagementCard::StaffManagementCard(DemoPosController& controller, QWidget* parent)
    : QWidget(parent), _controller(controller) {
    setObjectName(QStringLiteral("staff-management-card"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    _search = new SearchInput(QStringLiteral("Name, sign-in, role, or access"), QStringLiteral("Search staff access"));
    _search->setObjectName(QStringLiteral("staff-search"));
    _shown = new DesktopToolbarCount(QString(), StatusTone::neutral, {.icon = AppIcon::person});
    _shown->setObjectName(QStringLiteral("staff-shown-count"));
    _active = new DesktopToolbarCount(QString(), StatusTone::success);
    _active->setObjectName(QStringLiteral("staff-active-count"));
    _newStaff = new QPushButton(QStringLiteral("New staff"));
    _newStaff->setObjectName(QStringLiteral("staff-new"));
    setButtonVariant(_newStaff, ButtonVariant::filled);
    setThemedIcon(_newStaff, AppIcon::add, 18, onPrimary);
    column->addWidget(new DesktopToolbarSurface(new DesktopToolbarLayout(_search, {_shown, _active, _newStaff}, 680),
                                                QStringLiteral("Staff search and actions")));

    _table = new StaffTable(this);
    column->addWidget(_table);
    // One view for both empty cases; refresh() sets its text and shows either it or the table.
    _empty =
        new OperationalStateView(AppIcon::people, QString(), QString(), StatusTone::neutral, {.compact = true}, this);
    _empty->setObjectName(QStringLiteral("staff-empty"));
    _empty->setFixedHeight(260);
    column->addWidget(_empty);

    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Trimmed once here, so blank input counts as no search, and the no-match message quotes
        // the query without stray spaces.
        _query = text.trimmed();
        refresh();
    });
    // No id means a new member; the table's signal below passes the id of an existing one.
    connect(_newStaff, &QPushButton::clicked, this, [this] { (void)openStaffDialog(std::nullopt); });
    connect(_table, &StaffTable::editRequested, this,
            [this](const QString& id) { (void)openStaffDialog(id.toStdString()); });
    connect(&controller, &DemoPosController::changed, this, [this] { refresh(); });
    // The signals report later changes only, so the first fill is done by hand.
    refresh();
}

// Rebuilds everything from the controller rather than patching, so it can be called at any time
// after construction. A disposed controller is not read, and the last contents stay.
void StaffManagementCard::refresh() {
    if (_controller.isDisposed()) return;
    const std::vector<UserAccount> users = _controller.signIn().staffUsers();
    const bool canManage = _controller.signIn().canManageUsers();
    const bool busy = _controller.isBusy();
    const std::optional<UserAccount>& current = _controller.currentOperator();

    std::vector<StaffRowData> rows;
    for (const UserAccount& account : users) {
        if (!staff::matchesSearch(account, _query)) continue;
        StaffRowData row{.account = account,
                         .signedIn = current && current->id == account.id,
                         .shiftOpen = _controller.shifts().staffHasOpenShift(account.id)};
        // The first reason that applies wins: a busy register, then a reason tied to this account,
        // then missing rights. The temporary state comes first because it blocks editing for
        // everyone. A row that meets none of them gets no reason.
        if (busy) {
            row.editBlockedReason = kBusyStep;
        } else if (const auto reason = _controller.staff().staffEditBlockedReason(account)) {
            row.editBlockedReason = QString::fromStdString(*reason);
        } else if (!canManage) {
            row.editBlockedReason = kNoAccess;
        }
        rows.push_back(std::move(row));
    }
    // Taken before the rows are moved into the table, since the visibility lines at the end still
    // need it.
    const int shown = static_cast<int>(rows.size());
    // Counts all staff and not just the matches. With 5 staff, 4 of them active, and a search that
    // finds 2, the toolbar reads "2 shown" and "4 active".
    const int active = static_cast<int>(std::count_if(users.begin(), users.end(), [](const UserAccount& a) { return a.isActive; }));
    _shown->setLabel(QStringLiteral("%1 shown").arg(shown));
    _shown->setSemanticLabel(QStringLiteral("%1 staff shown. %2 active.").arg(shown).arg(active));
    _active->setLabel(QStringLiteral("%1 active").arg(active));
    _active->setSemanticLabel(QStringLiteral("%1 active staff members.").arg(active));

    _newStaff->setEnabled(canManage && !busy);
    // Missing rights come before the busy state here, the reverse of the rows: waiting would not
    // help someone who may not add staff.
    _newStaff->setToolTip(!canManage ? kNoAccess
                          : busy     ? QStringLiteral("Staff changes are paused while the register finishes the current step.")
                                     : QStringLiteral("Add staff member"));

    // Tells a list without staff from a search without matches. When there are rows, the text is
    // left as it was because the view is hidden.
    if (users.empty()) {
        _empty->setContent(AppIcon::people, QStringLiteral("No staff members yet"),
                           QStringLiteral("Use New staff to create a secure sign-in."));
    } else if (rows.empty()) {
        _empty->setContent(AppIcon::people, QStringLiteral("No staff match \u201C%1\u201D").arg(_query),
                           QStringLiteral("Clear the search or try another name, sign-in, role, or access area."));
    }
    _table->setRows(std::move(rows));
    _empty->setVisible(shown == 0);
    _table->setVisible(shown > 0);
}

// Null when no dialog is being tracked.
StaffDialog* StaffManagementCard::openDialog() const { return _dialog; }

// Opens the editor and waits for it to close. The id is taken by value, so the coroutine keeps its
// own copy for as long as it runs.
QCoro::Task<void> StaffManagementCard::openStaffDialog(std::optional<std::string> accountId) {
    // One editor at a time; a closed one may still be finishing.
    if (_dialog && _dialog->isVisible()) co_return;
    const QPointer<StaffManagementCard> self(this);
    StaffDialogSetup setup;
    std::optional<QString> refusal;
    if (accountId) {
        // Looked up again, because the account may have changed or gone since the row was drawn.
        const std::vector<UserAccount> users = _controller.signIn().staffUsers();
        const auto found = std::find_if(users.begin(), users.end(), [&](const UserAccount& a) { return a.id == *accountId; });
        if (found == users.end()) {
            refusal = QStringLiteral("Staff member changed or is no longer available. Refresh and retry");
        } else {
            setup.account = *found;
            if (const auto reason = _controller.staff().staffEditBlockedReason(*found)) {
                refusal = QString::fromStdString(*reason);
            }
        }
    } else if (!_controller.signIn().canManageUsers()) {
        refusal = kNoAccess;
    }
    // std::set keeps declaration order.
    for (UserRole role : _controller.staff().assignableStaffRoles()) setup.roles.push_back(role);
    // An empty list is accepted here, unlike an empty list of roles: the dialog then opens without
    // access chips.
    for (StaffPermission permission : _controller.staff().grantableStaffPermissions())
        setup.permissions.push_back(permission);
    // A specific refusal goes before the general message, which is used when there is no refusal
    // but no role can be assigned.
    if (refusal || setup.roles.empty()) {
        SnackBar::show(window(), refusal.value_or(QStringLiteral("Staff access changed. Refresh the page and try again.")));
        co_return;
    }
    // Stays false for a new member, who has no id to look up. Must be set before the setup is
    // moved into the dialog.
    setup.shiftOpen = setup.account && _controller.shifts().staffHasOpenShift(setup.account->id);
    // The window is the parent, so the dialog takes its size limits from the whole window rather
    // than from the card.
    auto* dialog = new StaffDialog(_controller, std::move(setup), window());
    _dialog = dialog;
    (void)co_await awaitDialog(dialog);
    // The card may have been destroyed while the dialog was open.
    if (!self) co_return;
    // A closed dialog can still be awaited while the next one is opened, and _dialog then points
    // to the newer one, which must not be cleared. Only the addresses are compared; the old dialog
    // is not used.
    if (_dialog == dialog) _dialog = nullptr;
}

}  // namespace pos
