/*
 * Shows the destinations open to the current operator in a navigation widget and reports choices
 * and Lock through two callbacks. The widget counts in rows while the shell counts in destination
 * numbers, and `_entries` translates between them in both directions. refresh() reads the gates,
 * the store name and the operator again, and fills the widget only if something shown has changed.
 * rebuildNav() replaces the widget when selecting becomes possible or impossible.
 */
#include "shell/shell_sidebar.h"

#include <QVBoxLayout>

#include "design_system/components/app_sidebar_nav.h"
#include "design_system/foundation/retire_widget.h"
#include "providers/demo_pos_controller.h"

namespace pos {

ShellSidebar::ShellSidebar(DemoPosController& controller, QWidget* parent) : QWidget(parent), _controller(controller) {
    setObjectName(QStringLiteral("shellSidebar"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuildNav();
}

void ShellSidebar::setSelectedIndex(int destination) {
    _selected = destination;
    _nav->setSelectedIndex(selectedPosition());
}

void ShellSidebar::setOnSelect(std::function<void(int)> onSelect) {
    _onSelect = std::move(onSelect);
    // The Lock button of the nav works once anyone listens, so a change of interactivity needs a fresh nav.
    if (_navInteractive != isInteractive()) rebuildNav();
}

void ShellSidebar::setOnLogout(std::function<void()> onLogout) { _onLogout = std::move(onLogout); }

void ShellSidebar::setCollapsed(bool collapsed, std::optional<int> collapsedWidth) {
    if (collapsed == _collapsed && collapsedWidth == _collapsedWidth) return;
    _collapsed = collapsed;
    _collapsedWidth = collapsedWidth;
    _nav->setCollapsed(collapsed, collapsedWidth);
    // The nav decides its own width for either state, so it is read after setCollapsed and not
    // before.
    setFixedWidth(_nav->width());
}

// Turns a destination number into a row. With rows for 11, 0 and 3, a selected 3 gives row 2. A
// destination without a row gives 0, so the first row is marked.
int ShellSidebar::selectedPosition() const {
    for (std::size_t i = 0; i < _entries.size(); ++i) {
        if (_entries[i].index == _selected) return static_cast<int>(i);
    }
    return 0;
}

void ShellSidebar::refresh() {
    _entries = shellNavigationEntries(ShellAccess::of(_controller));
    QList<SidebarNavDestination> destinations;
    const QString store = QString::fromStdString(_controller.storeProfile().name);
    const QString who = QString::fromStdString(_controller.activeOperatorContextLabel());
    // The zero characters separate the parts, so that "ab" with "c" and "a" with "bc" give
    // different keys.
    QString key = store + QChar(0) + who;
    for (const ShellNavigationEntry& entry : _entries) {
        destinations.append(entry.destination);
        key += QChar(0) + entry.destination.label + QChar(entry.destination.enabled ? '1' : '0') +
               entry.destination.disabledReason;
    }
    // Every setter of the nav rebuilds it; notifications arrive with every scan, so rebuild only on a change.
    if (key != _shownKey) {
        _shownKey = key;
        _nav->setStoreName(store);
        _nav->setOperatorLabel(who);
        _nav->setDestinations(destinations);
    }
    // Outside the check, because the selection is not part of the key.
    _nav->setSelectedIndex(selectedPosition());
}

void ShellSidebar::rebuildNav() {
    // Lock or a choice in the old nav may be the event being handled now.
    retireWidget(_nav);
    _nav = new AppSidebarNav(this);
    layout()->addWidget(_nav);
    _nav->setEmblemAsset(QString::fromLatin1(kEmblemAsset));
    _nav->setCollapsed(_collapsed, _collapsedWidth);
    _navInteractive = isInteractive();
    // A built key holds at least one separator and so is never empty; clearing it makes the
    // refresh below fill the new nav.
    _shownKey.clear();
    if (_navInteractive) {
        connect(_nav, &AppSidebarNav::destinationSelected, this, [this](int position) {
            if (position < 0 || position >= static_cast<int>(_entries.size()) || !_onSelect) return;
            _onSelect(_entries[static_cast<std::size_t>(position)].index);
        });
        connect(_nav, &AppSidebarNav::lockRequested, this, [this] {
            // Lock needs both callbacks, so it stays without effect while selecting is switched
            // off.
            if (_onSelect && _onLogout) _onLogout();
        });
    }
    refresh();
    setFixedWidth(_nav->width());
}

}  // namespace pos
