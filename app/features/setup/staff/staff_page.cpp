/*
 * Tallies staff accounts by role and by permission and shows the results under three tabs. The
 * functions in the staff namespace turn a list of accounts into panel rows, and the page passes
 * them the list it reads from the controller. The constructor builds the header and the first tab,
 * then buildNextPart adds the rest one timer turn at a time, with _partsBuilt as the counter. A
 * change signal can arrive between those turns, so refreshOverviews checks which panels exist
 * before it fills them.
 */
#include "features/setup/staff/staff_page.h"

#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

#include "core_domain/enums/user_role.h"
#include "design_system/components/page_header.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/one_shot_timer.h"
#include "features/setup/staff/staff_management_card.h"
#include "features/setup/staff/staff_text.h"
#include "providers/demo_pos_controller.h"
#include "providers/sign_in/sign_in.h"

namespace pos {

namespace staff {

namespace {

// The order of the rows in both roleRows and defaultAccessRows. A role left out here gets no row
// in either.
constexpr UserRole kRoles[] = {UserRole::owner, UserRole::admin, UserRole::manager, UserRole::cashier};

StatusTone roleRowTone(UserRole role) {
    switch (role) {
        case UserRole::owner:
        case UserRole::admin: return StatusTone::warning;
        case UserRole::manager: return StatusTone::info;
        // Leaves the switch for the success tone below, which a value outside the enum would get
        // too.
        case UserRole::cashier: break;
    }
    return StatusTone::success;
}

}  // namespace

// A role nobody holds still gets its row, with zero counts. The first count takes in inactive
// accounts and the second does not: three cashiers, one of them inactive, read as 3 staff and 2
// active. The areas come from the role's defaults, so permissions set on a single account don't
// change them.
std::vector<CompactSettingRowData> roleRows(const std::vector<UserAccount>& users) {
    std::vector<CompactSettingRowData> rows;
    for (UserRole role : kRoles) {
        const auto n = std::count_if(users.begin(), users.end(), [role](const UserAccount& a) { return a.role == role; });
        const auto a = std::count_if(users.begin(), users.end(),
                                     [role](const UserAccount& u) { return u.role == role && u.isActive; });
        rows.push_back({roleAccessLabel(role),
                        QStringLiteral("%1 staff \u2022 %2 active \u2022 %3 areas")
                            .arg(n)
                            .arg(a)
                            .arg(defaultPermissions(role).size()),
                        roleRowTone(role)});
    }
    return rows;
}

std::vector<CompactSettingRowData> defaultAccessRows() {
    std::vector<CompactSettingRowData> rows;
    for (UserRole role : kRoles) rows.push_back({roleAccessLabel(role), defaultAccessPreview(role), roleRowTone(role)});
    return rows;
}

// An inactive owner or admin is not counted, so the result can be 0 even when such accounts exist.
int elevatedCount(const std::vector<UserAccount>& users) {
    return static_cast<int>(std::count_if(users.begin(), users.end(), [](const UserAccount& a) {
        return a.isActive && (a.role == UserRole::owner || a.role == UserRole::admin);
    }));
}

// Goes by each account's effective permissions, not its role's defaults. The warning tone is more
// than a colour: refreshOverviews reads it back to decide whether everything is covered, so a
// change of tone here changes the coverage badge.
std::vector<CompactSettingRowData> permissionRows(const std::vector<UserAccount>& users) {
    std::vector<CompactSettingRowData> rows;
    for (StaffPermission permission : allStaffPermissions()) {
        const auto held = std::count_if(users.begin(), users.end(), [permission](const UserAccount& a) {
            return a.isActive && a.effectivePermissions().contains(permission);
        });
        rows.push_back({permissionLabel(permission),
                        QStringLiteral("%1 active \u2022 %2").arg(held).arg(held > 0 ? QStringLiteral("Covered")
                                                                                      : QStringLiteral("Needs cover")),
                        held > 0 ? StatusTone::info : StatusTone::warning});
    }
    return rows;
}

}  // namespace staff

StaffPage::StaffPage(DemoPosController& controller, QWidget* parent) : QWidget(parent), _controller(controller) {
    setObjectName(QStringLiteral("staff_page"));
    setAccessibleName(QStringLiteral("Staff"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 14);
    column->setSpacing(8);
    _header = new PageHeader(QStringLiteral("Staff (0)"), QStringLiteral("Staff sign-in, roles, and access."),
                             QStringLiteral("People"), this);
    _activeBadge = new StatusBadge(QString(), StatusTone::success, AppIcon::checkCircle);
    _activeBadge->setObjectName(QStringLiteral("staff-page-active"));
    _header->setTrailing(_activeBadge);
    column->addWidget(_header);

    _bar = new QTabBar(this);
    _bar->setObjectName(QStringLiteral("staff-tabs"));
    _bar->setAccessibleName(QStringLiteral("Staff sections"));
    _bar->setDocumentMode(true);
    _bar->setUsesScrollButtons(true);
    _bar->setExpanding(false);
    _bar->setDrawBase(false);
    _stack = new QStackedWidget(this);
    column->addWidget(_bar, 0, Qt::AlignLeft);
    column->addWidget(_stack, 1);
    // The titles must follow the order of the Tab enum, since tab indexes are used for the bar,
    // _bodies and the stack alike. The first tab added becomes current before currentChanged is
    // connected, so addBody is what shows its body.
    for (const QString& title : {QStringLiteral("Staff"), QStringLiteral("Roles"), QStringLiteral("Access")})
        _bar->addTab(title);
    // One slot for each tab; null marks a tab whose body is not built yet.
    _bodies.assign(3, nullptr);
    addBody(staffTab);

    // Made in its place, so it is styled once as it is built, not again when added.
    _card = new StaffManagementCard(controller, _bodies[staffTab]->content());
    _bodies[staffTab]->addChild(_card);

    // A tab chosen before it is built is shown once it is.
    connect(_bar, &QTabBar::currentChanged, this, [this](int tab) {
        // The bar reports -1 when it has no current tab, so the index is checked before it is
        // used.
        if (tab >= 0 && _bodies.at(static_cast<std::size_t>(tab)))
            _stack->setCurrentWidget(_bodies.at(static_cast<std::size_t>(tab)));
    });
    connect(&controller, &DemoPosController::changed, this, [this] {
        if (!_controller.isDisposed()) refresh();
    });
    // Fills the header now. The Roles and Access panels are still null, so their part of the
    // refresh does nothing.
    refresh();
    // The Roles and Access tabs, and the Access tab's details, each wait for a turn of their own, so the page is
    // placed and painted with the staff list alone: their rows, and Qt styling each one as it is placed, would make
    // one step too long. On a timer, not a queued call: the event loop runs queued calls before its due timers, in
    // the step that queued them.
    _nextPart = new OneShotTimer(this);
    _nextPart->start(0, [this] { buildNextPart(); });
}

// Call it in tab order: the stack appends a widget whose index is past its end, so building Access
// before Roles would put Access at index 1. A tab the user has already chosen is shown at once,
// because currentChanged fired before its body existed.
void StaffPage::addBody(int tab) {
    auto* body = new CompactTabBody(_stack);
    body->setAccessibleName(_bar->tabText(tab));
    _bodies[static_cast<std::size_t>(tab)] = body;
    _stack->insertWidget(tab, body);
    if (_bar->currentIndex() == tab) _stack->setCurrentWidget(body);
}

void StaffPage::buildNextPart() {
    // The switch sees the count before the increment, while isComplete below sees it after. Count
    // 0 builds Roles, 1 builds Access, and 2 builds no widget but brings the count to 3, which
    // makes isComplete true and lets refreshOverviews add the Access details.
    switch (_partsBuilt++) {
        case 0:
            addBody(rolesTab);
            _elevated = new StatusBadge(QString(), StatusTone::info, AppIcon::manageAccounts);
            _elevated->setObjectName(QStringLiteral("staff-elevated"));
            _roles = new CompactSettingsPanel(QStringLiteral("Role presets"), _elevated, _bodies[rolesTab]->content());
            _roles->setObjectName(QStringLiteral("staff-roles-panel"));
            // These rows depend on the roles alone, so they are set once here and not on refresh.
            _roles->setDetails(QStringLiteral("Default access"), staff::defaultAccessRows());
            _bodies[rolesTab]->addChild(_roles);
            break;
        case 1:
            addBody(accessTab);
            _coverage = new StatusBadge(QString(), StatusTone::success, AppIcon::checkCircle);
            _coverage->setObjectName(QStringLiteral("staff-coverage"));
            _access =
                new CompactSettingsPanel(QStringLiteral("Access coverage"), _coverage, _bodies[accessTab]->content());
            _access->setObjectName(QStringLiteral("staff-access-panel"));
            _bodies[accessTab]->addChild(_access);
            break;
        default:
            break;
    }
    // Fills the panel just built without waiting for a change signal. With a disposed controller
    // the remaining tabs are still built, but without the rows that come from accounts.
    if (!_controller.isDisposed()) refreshOverviews(_controller.signIn().staffUsers());
    if (!isComplete()) _nextPart->start(0, [this] { buildNextPart(); });
}

// Out-of-range indexes go to the nearest tab: -1 selects Staff and 7 selects Access.
void StaffPage::setCurrentTab(int index) { _bar->setCurrentIndex(std::clamp(index, 0, 2)); }

int StaffPage::currentTab() const { return _bar->currentIndex(); }

// Reads the accounts once and shares that list with the overviews, so the header and the panels
// count the same staff. The title counts every account in it, the badge only the active ones.
void StaffPage::refresh() {
    const std::vector<UserAccount> users = _controller.signIn().staffUsers();
    const auto active = std::count_if(users.begin(), users.end(), [](const UserAccount& a) { return a.isActive; });
    _header->setTitle(QStringLiteral("Staff (%1)").arg(users.size()));
    _activeBadge->setLabel(QStringLiteral("%1 active").arg(active));

    refreshOverviews(users);
}

void StaffPage::refreshOverviews(const std::vector<UserAccount>& users) {
    if (_roles) {
        const int elevated = staff::elevatedCount(users);
        _elevated->setLabel(QStringLiteral("%1 elevated").arg(elevated));
        // Warns when no active owner or admin is left.
        _elevated->setTone(elevated >= 1 ? StatusTone::info : StatusTone::warning);
        _roles->setRows(staff::roleRows(users));
    }
    if (!_access) return;
    const std::vector<CompactSettingRowData> rows = staff::permissionRows(users);
    // Looks at every permission, including those shown only under the details, so the badge can
    // ask for cover while the first rows all look covered.
    const bool covered = std::none_of(rows.begin(), rows.end(),
                                      [](const CompactSettingRowData& row) { return row.tone == StatusTone::warning; });
    _coverage->setLabel(covered ? QStringLiteral("Covered") : QStringLiteral("Needs cover"));
    _coverage->setTone(covered ? StatusTone::success : StatusTone::warning);
    _coverage->setIcon(covered ? AppIcon::checkCircle : AppIcon::warning);
    // Needs at least kCoverageRows permissions, or the iterator would run past the end. The first
    // five rows go in the panel and the rest in its details.
    _access->setRows({rows.begin(), rows.begin() + kCoverageRows});
    // False on the turn that builds the panel, so the details wait for the next one; after that
    // each refresh renews them.
    if (isComplete())
        _access->setDetails(QStringLiteral("More access areas"), {rows.begin() + kCoverageRows, rows.end()});
}

}  // namespace pos
