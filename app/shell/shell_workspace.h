#pragma once

#include <QDate>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "shell/shell_navigation.h"
#include "shell/shell_pages.h"

class QLineEdit;

namespace pos {

class AppUpdaterService;
class CheckoutShellHeader;
class DemoPosController;
class SellSidebarAutoHide;
class ShellHeader;
class ShellPageFrame;
class ShellSidebar;
class ShellStatusBar;
class NelbarSupportSessionBanner;
class UpdateBanner;

// The signed-in workspace: the support session and update banners, the page frame with its header and status
// tools, and the navigation, beside the page or, on the Sell page of a wide window, hidden at the left edge.
class ShellWorkspace : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAutoHideFromWidth = 1000;
    static constexpr int kExpandedSidebarFromWidth = 1120;
    static constexpr int kExpandedSellSidebarFromWidth = 1700;
    static constexpr int kSellCompactSidebarWidth = 56;

    struct Deps {
        DemoPosController& controller;
        AppUpdaterService& updater;
        const ShellPages& pages;
        std::function<void(const std::string& code)> handleBarcode;
        std::function<void()> logout;
        std::function<QDate()> today;
    };

    ShellWorkspace(Deps deps, int initialDestination, QWidget* parent = nullptr);
    ~ShellWorkspace() override;

    // Follows the controller: gates, page, header, tools, busy cover and layout mode.
    void refresh();
    // The next refresh builds the page anew (a new sign-in).
    void requestFreshPage() { _freshPage = true; }

    // The sidebar's choice: checks the gate again, explains a refusal, else shows the page.
    void selectShellDestination(int index);
    // Sets the requested destination directly (page actions); the gates still decide what shows.
    void setSelectedIndex(int index);
    int selectedIndex() const { return _selectedIndex; }
    int visibleSelectedIndex() const;
    int defaultWorkspaceIndex() const;
    bool isAutoHideMode() const;

    // The Sell page's inputs, when the Sell page is shown.
    QLineEdit* scanField() const;
    QWidget* searchField() const;
    // The 2-second scan focus keeper.
    void keepScanFocus();
    void focusScanField();
    // Lock from the sidebar: closes the hidden navigation without refocusing, then signs out.
    void logoutFromShell();

    ShellPageFrame* frame() const { return _frame; }
    ShellSidebar* sidebar() const { return _sidebar; }
    SellSidebarAutoHide* sellSidebar() const { return _sellSidebar; }
    ShellStatusBar* statusBar() const { return _statusBar; }
    UpdateBanner* updateBanner() const { return _banner; }
    NelbarSupportSessionBanner* supportBanner() const { return _supportBanner; }
    QWidget* page() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPage(int visible);
    QWidget* buildPage(int visible, const ShellPageContext& context);
    void applyLayoutMode();
    bool navigationBlocked() const;
    std::function<void(int)> selectAction();

    Deps _deps;
    int _selectedIndex;
    bool _freshPage = false;
    int _shownIndex = -1;
    int _shownSettingsTab = 0;
    int _settingsTab = 0;
    UpdateBanner* _banner = nullptr;
    NelbarSupportSessionBanner* _supportBanner = nullptr;
    ShellPageFrame* _frame = nullptr;
    ShellStatusBar* _statusBar = nullptr;
    ShellSidebar* _sidebar = nullptr;
    ShellSidebar* _overlaySidebar = nullptr;
    SellSidebarAutoHide* _sellSidebar = nullptr;
    QPointer<QWidget> _header;
};

}  // namespace pos
