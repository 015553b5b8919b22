#pragma once

#include <QWidget>
#include <vector>

#include "core_domain/entities/user_account.h"
#include "features/setup/compact_panels.h"

class QStackedWidget;
class QTabBar;

namespace pos {

class DemoPosController;
class OneShotTimer;
class PageHeader;
class StaffManagementCard;
class StatusBadge;

namespace staff {

// The four role rows ("<n> staff • <a> active • <d> areas") and their default access rows.
std::vector<CompactSettingRowData> roleRows(const std::vector<UserAccount>& users);
std::vector<CompactSettingRowData> defaultAccessRows();
// Active owners and admins.
int elevatedCount(const std::vector<UserAccount>& users);
// One row per permission in declaration order: how many active staff hold it.
std::vector<CompactSettingRowData> permissionRows(const std::vector<UserAccount>& users);

}  // namespace staff

// The Staff destination: the header with the staff and active counts, and the tabs Staff (the list and editor),
// Roles (what each role holds by default) and Access (which access areas active staff cover). Read-only apart from
// the editor; refreshed in place on every controller notification.
class StaffPage : public QWidget {
    Q_OBJECT
public:
    enum Tab { staffTab, rolesTab, accessTab };
    static constexpr int kCoverageRows = 5;

    explicit StaffPage(DemoPosController& controller, QWidget* parent = nullptr);

    QTabBar* tabBar() const { return _bar; }
    void setCurrentTab(int index);
    int currentTab() const;
    PageHeader* header() const { return _header; }
    StatusBadge* activeBadge() const { return _activeBadge; }
    StaffManagementCard* card() const { return _card; }
    CompactSettingsPanel* rolesPanel() const { return _roles; }
    StatusBadge* elevatedBadge() const { return _elevated; }
    CompactSettingsPanel* accessPanel() const { return _access; }
    StatusBadge* coverageBadge() const { return _coverage; }
    // Null until the tab is built.
    CompactTabBody* tabBody(int index) const { return _bodies.at(static_cast<std::size_t>(index)); }
    // Once the Roles tab, the Access tab and then its details are built, each on an event-loop turn after the
    // page's own; their panels and badges are null before.
    bool isComplete() const { return _partsBuilt > 2; }
    // What the next later part waits for; tests hold it and build the parts one at a time.
    OneShotTimer& nextPartTimer() { return *_nextPart; }

private:
    void addBody(int tab);
    // The next of the later parts; the one after waits for the next turn.
    void buildNextPart();
    void refresh();
    void refreshOverviews(const std::vector<UserAccount>& users);

    DemoPosController& _controller;
    PageHeader* _header;
    StatusBadge* _activeBadge;
    QTabBar* _bar;
    QStackedWidget* _stack;
    std::vector<CompactTabBody*> _bodies;
    StaffManagementCard* _card;
    CompactSettingsPanel* _roles = nullptr;
    StatusBadge* _elevated = nullptr;
    CompactSettingsPanel* _access = nullptr;
    StatusBadge* _coverage = nullptr;
    OneShotTimer* _nextPart;
    int _partsBuilt = 0;
};

}  // namespace pos
