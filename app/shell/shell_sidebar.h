#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "shell/shell_navigation.h"

namespace pos {

class AppSidebarNav;
class DemoPosController;

// The workspace's navigation column, built from the destination table with the gates of the operator signed in
// now. Without a select action (while the register is busy) neither navigation nor Lock does anything.
class ShellSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kEmblemAsset = ":/assets/branding/nelbar_emblem.png";

    explicit ShellSidebar(DemoPosController& controller, QWidget* parent = nullptr);

    void setSelectedIndex(int destination);
    void setOnSelect(std::function<void(int destination)> onSelect);
    void setOnLogout(std::function<void()> onLogout);
    void setCollapsed(bool collapsed, std::optional<int> collapsedWidth = std::nullopt);
    // Reads the entries, store name and operator again.
    void refresh();

    AppSidebarNav* nav() const { return _nav; }
    const std::vector<ShellNavigationEntry>& entries() const { return _entries; }
    bool isInteractive() const { return static_cast<bool>(_onSelect); }

private:
    void rebuildNav();
    int selectedPosition() const;

    DemoPosController& _controller;
    AppSidebarNav* _nav = nullptr;
    std::vector<ShellNavigationEntry> _entries;
    std::function<void(int)> _onSelect;
    std::function<void()> _onLogout;
    int _selected = destination::dashboard;
    bool _collapsed = false;
    std::optional<int> _collapsedWidth;
    bool _navInteractive = false;
    QString _shownKey;
};

}  // namespace pos
