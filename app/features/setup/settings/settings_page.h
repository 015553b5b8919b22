#pragma once

#include <qcoro/qcorotask.h>

#include <QToolButton>
#include <QWidget>
#include <array>
#include <vector>

#include "design_system/components/batched_tab_bar.h"
#include "features/setup/settings/system_settings_card.h"

class QAction;
class QBoxLayout;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTabBar;


namespace pos {

class AppSwitch;
class AppUpdaterService;
class CompactSettingsPanel;
class CompactTabBody;
class DemoPosController;
class LinkRegisterPanel;
class OneShotTimer;
class StatusBadge;
class StorePreferencesPanel;
class SyncBanner;
class UpdatesPanel;

// A drop-down button whose face is a status badge.
class BadgeMenuButton : public QToolButton {
    Q_OBJECT
public:
    BadgeMenuButton(const QString& name, QWidget* parent = nullptr);
    StatusBadge* face() const { return _face; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    StatusBadge* _face;
};

// The Settings destination: the setup dashboard, eight tabs over the store preferences, payments, discounts and
// tax, devices and printers, display, network, setup files and updates. It keeps only the tab shown; everything
// else is read from the controller and redrawn in place after each of its notifications. A tab is built when it is
// first shown or asked for (the accessors build theirs), so opening the page builds only the tab it opens on.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTabCount = 8;
    static constexpr int kBadgeFrom = 1180;
    static constexpr int kColumnsFrom = 1240;
    enum Tab { general, payments, discountsTax, devicesPrinters, display, network, setupFiles, updates };

    SettingsPage(DemoPosController& controller, AppUpdaterService& updater, int initialTab = 0,
                 QWidget* parent = nullptr);
    ~SettingsPage() override;

    // The operator holds the Settings permission and no command runs.
    bool editingAllowed() const;
    // The focused business-profile editor (or, on a cloud-linked shop, why there is none).
    QCoro::Task<void> editStoreProfile();
    QCoro::Task<void> chooseWorkspace(int index);
    QCoro::Task<void> selectPrinter();
    void updateStockAlerts(bool enabled, int days);

    QTabBar* tabBar() const { return _bar; }
    int currentTab() const;
    void setCurrentTab(int index);
    StatusBadge* permissionBadge() const { return _permission; }
    SyncBanner* defaultSetupBanner() const { return _defaultSetup; }
    // Each builds its tab if it was not built yet.
    StorePreferencesPanel* storePreferences();
    CompactSettingsPanel* workspacePanel();
    BadgeMenuButton* workspaceButton();
    CompactSettingsPanel* stockAlertsPanel();
    BadgeMenuButton* expiryButton();
    AppSwitch* stockAlertSwitch();
    CompactSettingsPanel* deviceStatusPanel();
    CompactSettingsPanel* deviceChecksPanel();
    CompactSettingsPanel* printerPanel();
    QPushButton* selectPrinterButton();
    SystemSettingsCard* card(SystemSettingsSection section);
    UpdatesPanel* updatesPanel();
    LinkRegisterPanel* linkRegisterPanel();
    CompactTabBody* tabBody(int index);
    // The tab holds all its parts (a tab shown is built a part a turn).
    bool isTabBuilt(int index) const {
        return _partsBuilt.at(static_cast<std::size_t>(index)) == kTabParts.at(static_cast<std::size_t>(index));
    }
    bool generalPanelsSideBySide();
    bool devicePanelsSideBySide();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // How many parts each tab is built in: what a till's screen shows first, then the rest.
    static constexpr std::array<int, kTabCount> kTabParts{3, 1, 2, 2, 1, 2, 2, 1};
    // The tab's body, in its place; its parts are built by buildNextPart.
    CompactTabBody* started(int tab);
    // The tab's body with all its parts.
    CompactTabBody* built(int tab);
    void buildNextPart(int tab);
    // The shown tab's next part on the next turn, until it is built.
    void continueShownTab();
    // `widget`, which the tab's build sets, once the tab is built.
    template <typename T>
    T* builtWith(int tab, T* const& widget) {
        built(tab);
        return widget;
    }
    void buildStorePreferences(CompactTabBody* body);
    void buildGeneralPanels(CompactTabBody* body);
    void buildDevicePanels(CompactTabBody* body);
    void addCard(CompactTabBody* body, SystemSettingsSection section);
    // The section's card if made, as it stands.
    SystemSettingsCard* madeCard(SystemSettingsSection section) const;
    void showTab(int tab);
    void refresh();
    void refreshPart(int tab, int part);
    void refreshGeneral(bool canEdit);
    void refreshDevices(bool canEdit);
    void relayout();
    void showStatus();
    bool isStillShown() const;

    DemoPosController& _controller;
    AppUpdaterService& _updater;
    BatchedTabBar* _bar;
    QStackedWidget* _stack;
    StatusBadge* _permission;
    SyncBanner* _defaultSetup;
    std::array<CompactTabBody*, kTabCount> _bodies{};  // null until started
    std::array<int, kTabCount> _partsBuilt{};
    OneShotTimer* _nextPart;
    std::vector<SystemSettingsCard*> _cards;
    StorePreferencesPanel* _preferences = nullptr;
    QBoxLayout* _generalColumns = nullptr;
    CompactSettingsPanel* _workspace = nullptr;
    BadgeMenuButton* _workspaceButton = nullptr;
    std::vector<QAction*> _workspaceActions;
    CompactSettingsPanel* _stockAlerts = nullptr;
    BadgeMenuButton* _expiryButton = nullptr;
    std::vector<QAction*> _expiryActions;
    AppSwitch* _alertSwitch = nullptr;
    QBoxLayout* _deviceColumns = nullptr;
    CompactSettingsPanel* _deviceStatus = nullptr;
    CompactSettingsPanel* _deviceChecks = nullptr;
    CompactSettingsPanel* _printer = nullptr;
    QPushButton* _selectPrinter = nullptr;
    UpdatesPanel* _updates = nullptr;
    LinkRegisterPanel* _linkRegister = nullptr;
    // A notification came while the page was hidden.
    bool _refreshWhenShown = false;
};

}  // namespace pos
