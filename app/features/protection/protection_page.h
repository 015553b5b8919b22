#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "data_local/store/store_change_stamp.h"
#include "design_system/foundation/app_icons.h"
#include "features/protection/protection_status_cards.h"
#include "features/protection/protection_tab_inputs.h"
#include "providers/protection/protection_queue_facts.h"

class QStackedWidget;
class QScrollArea;
class QTabBar;
class QTimer;

namespace pos {

class DemoPosController;
class PageHeader;
class SectionCard;
class SnapshotWorker;
class StatusBadge;

// "Backup & Sync": whether the shop's data is protected (backup copies, online sync, waiting work) and the buttons
// that back up, sync, restore and hand support files over. Holds the controller and the outbox facts of its last
// read, and on a notification rebuilds the tab on screen, the others when next shown (the Backup tab on screen
// replaces only its cards that show something new); the chosen tab, each tab's scroll offset and the focused
// control survive the rebuilds. The outbox facts are kept until something is written;
// a large outbox is read beside the screen, the last figures shown meanwhile (on the first read its areas say they
// are reading).
// Every action runs one controller command and then, when the page is still on screen, shows the status line in a
// snack bar.
class ProtectionPage : public QWidget {
    Q_OBJECT
public:
    // The system's folder picker; tests give their own.
    using FolderPicker = std::function<QString(QWidget* parent, const QString& title, const QString& start)>;

    explicit ProtectionPage(DemoPosController& controller, QWidget* parent = nullptr);
    ~ProtectionPage() override;

    void setFolderPicker(FolderPicker picker) { _pickFolder = std::move(picker); }
    QTabBar* tabBar() const { return _tabs; }
    int currentTab() const;

    // While a worker reads the outbox facts (their areas say so meanwhile).
    bool isLoading() const { return _queueWorker != nullptr; }
    // Whether the Backup tab's first build has cards still to come on later turns.
    bool isBuildingBackupTab() const;

    // The status line, the recorded setup error or the setup summary speaks of a duplicate online shop.
    bool hasOnlineDuplicateIssue() const;

    // The page actions (each awaits its command, then shows the status line for its time).
    QCoro::Task<void> runBackup();
    QCoro::Task<void> uploadBackupToCloud();
    QCoro::Task<void> retrySync();
    QCoro::Task<void> adoptAndRetryRestoredSync();
    QCoro::Task<void> repairCloudSetup();
    QCoro::Task<void> completeCloudSetup();
    QCoro::Task<void> exportSupportBundle();
    QCoro::Task<void> sendSupportBundle();
    QCoro::Task<void> showRestoreBackupDialog();
    QCoro::Task<void> showResolveOnlineDuplicate();
    QCoro::Task<void> importLanPairing();

    static constexpr int kBackupSnackMs = 5'000;
    static constexpr int kUploadSnackMs = 7'000;
    static constexpr int kSyncSnackMs = 5'000;
    static constexpr int kAdoptSnackMs = 8'000;
    static constexpr int kCloudSetupSnackMs = 6'000;
    static constexpr int kExportSnackMs = 5'000;
    static constexpr int kSendSnackMs = 7'000;
    // The backup and restore cards of the first tab sit side by side from this width.
    static constexpr int kQuickActionsSideBySideFrom = 860;

private:
    // On a notification: the outbox facts brought up to date, then the tabs redrawn.
    void rebuild();
    // Keeps the outbox facts while nothing was written since their read; else reads them here for a small outbox
    // or starts their read beside the screen (none meanwhile).
    void refreshQueueFacts();
    // The header badge; then, when what the tabs show changed, the tab on screen rebuilt and the others marked
    // stale.
    void redraw();
    ProtectionTabInputs readInputs();
    // Holds what the tabs are to show: the tabs that show something that changed are stale.
    void takeInputs(ProtectionTabInputs inputs);
    // On a tab switch: the tab rebuilt first when stale.
    void showTab(int index);
    // Replaces the tab at `index` with one built from the inputs shown, keeping its scroll offset and focused
    // control.
    void buildTab(int index);
    // Gives the keyboard back to the control of that name in `within`, when one can take it.
    static void restoreFocus(QWidget* within, const QString& name);
    // Scrolls a rebuilt tab to where its predecessor was.
    void keepScrollOffset(QWidget* tab, int offset);
    // The Backup tab: all its cards, or on the page's first build only those of the first step, the others in the
    // next turns of the event loop (the page paints in between).
    QWidget* backupTab(const ProtectionFacts& facts, bool inSteps);
    // Adds the Backup tab's cards of the next step, from what is current.
    void buildBackupStep();
    // Replaces in the Backup tab on screen only the cards whose part of the inputs changed; false when the tab
    // is not built.
    bool updateBackupTab();
    ProtectionPanelInputs backupPanelInputs(const ProtectionFacts& facts);
    QWidget* backupPanel(const ProtectionFacts& facts, QWidget* parent);
    // Shows new waiting figures on the panel built last when nothing else it draws changed; false otherwise.
    bool updateBackupPanel(QWidget& panel, const ProtectionFacts& facts);
    QWidget* backupCheckCard(const ProtectionFacts& facts, QWidget* parent);
    QWidget* backupGrid(const ProtectionFacts& facts, QWidget* parent);
    QWidget* autoConfigPanel(const ProtectionFacts& facts, QWidget* parent);
    QWidget* syncTab(const ProtectionFacts& facts);
    QWidget* recoveryTab(const ProtectionFacts& facts);
    QWidget* supportTab(const ProtectionFacts& facts);
    QWidget* quickActions(const ProtectionFacts& facts, QWidget* parent);
    QWidget* recoveryActionCard(const ProtectionFacts& facts);
    // A queue card whose figures are still being read (or could not be): its title over the reading notice.
    SectionCard* queueReadingCard(AppIcon icon, const QString& title, const QString& subtitle) const;
    // "Support files": whether a bundle was exported, who may, and the export and send buttons.
    QWidget* supportFilesCard();
    // Starts an action from a button (it runs on by itself).
    void start(QCoro::Task<void> (ProtectionPage::*action)());
    void showStatus(int durationMs);
    QCoro::Task<void> afterCommand(QCoro::Task<void> command, int durationMs);

    DemoPosController& _controller;
    PageHeader* _header = nullptr;
    StatusBadge* _headerBadge = nullptr;
    QTabBar* _tabs = nullptr;
    QStackedWidget* _stack = nullptr;
    FolderPicker _pickFolder;
    std::optional<ProtectionQueueFacts> _queueFacts;
    // Where the store's writes stood when the facts held or awaited were read.
    std::optional<StoreChangeStamp> _queueStamp;
    std::unique_ptr<SnapshotWorker> _queueWorker;
    bool _queueReadFailed = false;
    int _generation = 0;  // of the read whose facts are awaited
    static constexpr int kTabCount = 4;
    // Tabs built before the last redraw (or never): rebuilt when next shown.
    std::array<bool, kTabCount> _stale{};
    // The Backup tab shows nothing of the outbox facts: a new read of them leaves it as built.
    static constexpr std::array<bool, kTabCount> kShowsQueueFacts{false, true, true, true};
    // One card of the Backup tab: the part of the inputs it shows, how it is built, and how it takes a change in
    // place when it can (none: it is built anew).
    struct BackupCard {
        ProtectionTabInputs (ProtectionTabInputs::*shows)() const;
        // Made in its place under `parent`: one moved in after is styled again with all its parts.
        QWidget* (ProtectionPage::*build)(const ProtectionFacts&, QWidget* parent);
        bool (ProtectionPage::*update)(QWidget&, const ProtectionFacts&) = nullptr;
    };
    static constexpr int kBackupCardCount = 5;
    // The page's first build of the Backup tab shows the panel alone with the page; the other cards follow below it
    // one a turn of the event loop (two in one took more than a frame).
    static const std::array<BackupCard, kBackupCardCount> kBackupCards;
    // The Backup tab's cards as built, each with the part it shows; none for a card still to be built.
    struct BuiltCard {
        QPointer<QWidget> widget;
        ProtectionTabInputs shown;
    };
    std::array<BuiltCard, kBackupCardCount> _backupCards;
    // What the last panel built was made from.
    std::optional<ProtectionPanelInputs> _backupPanelShown;
    // The Backup tab, whose content is the column of its cards.
    QPointer<QScrollArea> _backupTab;
    QTimer* _backupStep = nullptr;
    // Counts the outbox facts taken in (each read and each failed read).
    int _queueVersion = 0;
    // What the tabs built since the last change show.
    std::optional<ProtectionTabInputs> _shown;
};

}  // namespace pos
