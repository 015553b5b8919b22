// The four tabs of the Backup & Sync page and its two action cards.
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core_domain/text.h"
#include "design_system/components/field_pair.h"
#include "design_system/components/section_card.h"
#include "design_system/components/status_badge.h"
#include "design_system/components/sync_banner.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/theme/app_semantic_colors.h"
#include "features/protection/lan_pairing_card.h"
#include "features/protection/protection_blocks.h"
#include "features/protection/protection_labels.h"
#include "features/protection/protection_page.h"
#include "features/protection/protection_page_parts.h"
#include "features/protection/protection_status_cards.h"
#include "features/protection/sync_auto_config_panel.h"
#include "features/protection/sync_queue_preview.h"
#include "providers/back_office/back_office.h"
#include "providers/connectivity/connectivity.h"
#include "providers/connectivity/lan_sync.h"
#include "providers/demo_pos_controller.h"
#include "providers/onboarding/cloud_provisioning.h"
#include "providers/onboarding/online_setup_status.h"
#include "providers/onboarding/sync_commands.h"
#include "providers/protection/protection.h"
#include "providers/protection/support_bundles.h"
#include "providers/sign_in/sign_in.h"

namespace pos {

using namespace protection_text;

namespace {

// A destination card's rows, with what its disk held at the last run.
ProtectionToolRows withDiskRow(ProtectionToolRows rows, const BackupDestinationResult* destination) {
    // Both tests are needed: the destination is null when there was no last run, and its disk
    // figures are optional even after one. In either case the rows come back as given and the card
    // has no Disk line, rather than an empty one.
    if (destination && destination->use) rows.push_back({QStringLiteral("Disk"), qs(destination->use->text())});
    return rows;
}

}  // namespace

// Everything except the outbox facts is fetched from the controller on each call; `queue` is only
// stored as a pointer. What it points at must therefore outlive the returned struct, and a null
// pointer is a valid state that each reader of these facts has to test before looking at the
// report.
ProtectionFacts ProtectionFacts::read(DemoPosController& controller, const ProtectionQueueFacts* queue) {
    ProtectionFacts facts{.queue = queue};
    // The null test comes first, so while the outbox is unread this is false and the pairing is
    // not even asked for. Afterwards two things must hold together: the failed tasks are all due
    // again, and this till is set up as a client of the Main register. On an unpaired till the
    // same failures count as ordinary ones.
    facts.failedOnlyReachingMainRegister =
        queue && queue->failedOnlyDueAgain && controller.connectivity().lan().posLanClientSyncConfigured();
    facts.overview = controller.connectivity().shownSyncOverview();
    // This flag softens how pending work is judged: queueAttention() ignores pending tasks while
    // it is set, and the waiting card in syncTab() shows them in the info tone instead of the
    // warning tone.
    facts.waitingForConnection = controller.cloudProvisioning().syncWaitsForConnection();
    facts.canOpenSettings = controller.signIn().canManageSettings();
    facts.stockConflicts = controller.connectivity().openStockConflicts();
    // With no recorded run the status stays an empty string, which matches neither constant and so
    // ends as "Not run today"; a status other than created or failed ends there too. The wording
    // matters beyond display, because backupAttention() derives its tone from this very label, so
    // changing the text can change whether the page asks for attention.
    const auto& last = controller.protection().lastOperationalBackup();
    const std::string documents = last ? last->documents.status : std::string();
    facts.localBackupLabel = documents == BackupDestinationResult::kCreated  ? "OK"
                             : documents == BackupDestinationResult::kFailed ? "Failed"
                                                                             : "Not run today";
    facts.usbLabel = controller.protection().pendriveProtectionStatusLabel();
    return facts;
}

// The first two tests use the overview counts and work without the outbox facts; only the last one
// needs them. For example, 0 failed and 3 pending gives true on a connected shop, but with
// waitingForConnection set it gives false unless the report has issues. One failed task gives true
// in both cases.
bool ProtectionFacts::queueAttention() const {
    return overview.failedSyncCount > 0 || (overview.pendingSyncCount > 0 && !waitingForConnection) ||
           (queue && queue->report.hasIssues());
}

// Both labels must map to the success tone for this to be false. A tone that is merely neutral or
// informative on one of the two copies is enough to ask for attention, so a good local backup does
// not cover for the USB copy.
bool ProtectionFacts::backupAttention() const {
    return statusToneFromLabel(localBackupLabel) != StatusTone::success ||
           statusToneFromLabel(usbLabel) != StatusTone::success;
}

// Narrower than queueAttention(): pending work alone does not count here, and the failed count is
// taken from the outbox report, not from the overview. Stock conflicts are tested apart from the
// queue, so they give true even while the outbox is unread.
bool ProtectionFacts::reviewAttention() const {
    return (queue && (queue->report.failedCount > 0 || queue->report.hasIssues())) || !stockConflicts.empty();
}

// The facts go unused because both cards ask the controller directly; the parameter is there so
// the method fits the member pointer in BackupCard::build. Busy state and permissions are read
// once and handed to the buttons as plain values, so the cards must be built again when either
// changes.
QWidget* ProtectionPage::quickActions(const ProtectionFacts&, QWidget* parent) {
    SignIn& signIn = _controller.signIn();
    const bool busy = _controller.isBusy();
    const bool canBackUp = signIn.canRunBackups();
    const bool canRestore = signIn.canManageBackupRecovery();
    const auto& lastBackup = _controller.protection().lastBackupPath();
    // A recorded path that is blank counts as no backup, so the badge then reads "Not created"
    // just as it does with no path at all.
    const bool available = lastBackup && !text::isBlank(*lastBackup);

    auto* backup = new SectionCard;
    backup->setObjectName(QStringLiteral("backupDataCard"));
    backup->setCompact(true);
    backup->setTitle(QStringLiteral("Backup data"));
    backup->setSubtitle(QStringLiteral("Create a verified copy before handoff or major changes."));
    backup->setAccessibleName(QStringLiteral("Backup data"));
    backup->setTrailing(available ? new StatusBadge(QStringLiteral("Available"), StatusTone::success, AppIcon::checkCircle)
                                  : new StatusBadge(QStringLiteral("Not created"), StatusTone::warning, AppIcon::hourglass));
    QWidget* backupButtons = wrappingRow(8);
    // The click handler only passes a member pointer to start(), which lets the action run on by
    // itself. The button does not wait for the result; the status line is shown by the action once
    // its command has ended.
    backupButtons->layout()->addWidget(protectionButton(QStringLiteral("Back up now"), QStringLiteral("backUpNow"),
                                                        ButtonVariant::filled, AppIcon::save,
                                                        [this] { start(&ProtectionPage::runBackup); }, !busy && canBackUp));
    backup->setChild(backupButtons);

    auto* restore = new SectionCard;
    restore->setObjectName(QStringLiteral("restoreDataCard"));
    restore->setCompact(true);
    restore->setTitle(QStringLiteral("Restore data"));
    restore->setSubtitle(QStringLiteral("Preview, merge, or replace from a verified recovery point."));
    restore->setAccessibleName(QStringLiteral("Restore data"));
    auto* badge = canRestore ? new StatusBadge(QStringLiteral("Manager ready"), StatusTone::info, AppIcon::manageAccounts)
                             : new StatusBadge(QStringLiteral("Manager required"), StatusTone::warning,
                                               AppIcon::manageAccounts);
    badge->setObjectName(QStringLiteral("restoreManagerBadge"));
    restore->setTrailing(badge);
    QWidget* restoreButtons = wrappingRow(8);
    restoreButtons->layout()->addWidget(protectionButton(
        QStringLiteral("Choose backup"), QStringLiteral("chooseBackup"), ButtonVariant::outlined, AppIcon::restart,
        [this] { start(&ProtectionPage::showRestoreBackupDialog); }, !busy && canRestore));
    // Uploading shares the restore permission, not the backup one. Someone who may run backups but
    // not manage recovery can press "Back up now", while both buttons on this card stay disabled.
    restoreButtons->layout()->addWidget(protectionButton(
        QStringLiteral("Upload latest"), QStringLiteral("uploadLatest"), ButtonVariant::outlined, AppIcon::cloudUpload,
        [this] { start(&ProtectionPage::uploadBackupToCloud); }, !busy && canRestore));
    restore->setChild(restoreButtons);

    // Side by side once the tab is wide enough, following every resize rather than the width at the rebuild.
    auto* pair = new FieldPair(backup, restore, kQuickActionsSideBySideFrom, 8, parent);
    pair->setObjectName(QStringLiteral("backupRestoreQuickActions"));
    return pair;
}

// The card has three states: unknown, review needed and clear. `known` and `review` are worked out
// once and then choose the badge, the banner and the tone of the pills, so those three places have
// to stay in step when a state is added or changed.
QWidget* ProtectionPage::recoveryActionCard(const ProtectionFacts& facts) {
    SignIn& signIn = _controller.signIn();
    const bool busy = _controller.isBusy();
    // This count comes from the connectivity provider and not from the outbox facts, which is why
    // the card can already ask for a review while those facts are being read.
    const std::int64_t reviewCount = _controller.connectivity().shownSyncTaskCounts().reviewRequired;
    // Unknown until the outbox facts are read, unless tasks wait for review anyway.
    const bool known = facts.queue || reviewCount > 0;
    // When `known` is false this is false as well, so the choices below must test `known` first;
    // otherwise an unread outbox would show as "Ready". Traced: no facts and 0 to review gives
    // "Checking"; no facts and 2 to review gives "Review needed"; facts read with 1 failed task
    // and 0 to review also gives "Review needed".
    const bool review =
        reviewCount > 0 || (facts.queue && (facts.queue->report.failedCount > 0 || facts.queue->report.hasIssues()));
    const bool canManage = signIn.canManageBackupRecovery();

    auto* card = new SectionCard;
    card->setObjectName(QStringLiteral("recoveryToolsCard"));
    card->setTitle(QStringLiteral("Recovery tools"));
    card->setSubtitle(QStringLiteral("Restore backups or retry failed work."));
    card->setAccessibleName(QStringLiteral("Recovery tools"));
    card->setTrailing(!known   ? new StatusBadge(QStringLiteral("Checking"), StatusTone::info, AppIcon::sync)
                      : review ? new StatusBadge(QStringLiteral("Review needed"), StatusTone::warning, AppIcon::search)
                               : new StatusBadge(QStringLiteral("Ready"), StatusTone::success, AppIcon::checkCircle));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // In the unknown state the reading notice takes the banner's place. It is given
    // _queueReadFailed because the facts are missing both while a read is running and after one
    // has failed, and the null pointer alone cannot tell the two apart.
    column->addWidget(
        !known   ? syncQueueReading(_queueReadFailed)
        : review ? new SyncBanner(QStringLiteral("Manager review needed"), {}, StatusTone::warning,
                                  AppIcon::manageAccounts, true)
                 : new SyncBanner(QStringLiteral("Recovery clear"), {}, StatusTone::success, AppIcon::shield, true));
    QWidget* buttons = wrappingRow(8, body);
    QLayout* row = buttons->layout();
    // Retry depends only on no command running. Unlike the other buttons in this row it has no
    // permission test here, so a cashier can press it.
    row->addWidget(protectionButton(
        QStringLiteral("Retry"), QStringLiteral("recoveryRetry"), ButtonVariant::filled, AppIcon::sync,
        [this] { start(&ProtectionPage::retrySync); }, !busy));
    // Three conditions must hold: nothing is running, at least one task waits for review, and the
    // person may repair restored tasks. The badge can say "Review needed" while this stays
    // disabled: with 3 failed tasks and 0 to review there is nothing to adopt, and Retry is the
    // button that applies.
    row->addWidget(protectionButton(
        QStringLiteral("Adopt & retry restored work"), QStringLiteral("adoptRestoredWork"), ButtonVariant::outlined,
        AppIcon::list, [this] { start(&ProtectionPage::adoptAndRetryRestoredSync); },
        !busy && reviewCount > 0 && _controller.syncCommands().canRepairRestoredSyncTasks()));
    row->addWidget(protectionButton(
        QStringLiteral("Create backup"), QStringLiteral("createBackup"), ButtonVariant::outlined, AppIcon::save,
        [this] { start(&ProtectionPage::runBackup); }, !busy && signIn.canRunBackups()));
    row->addWidget(protectionButton(
        QStringLiteral("Upload backup"), QStringLiteral("uploadBackup"), ButtonVariant::outlined, AppIcon::cloudUpload,
        [this] { start(&ProtectionPage::uploadBackupToCloud); }, !busy && canManage));
    row->addWidget(protectionButton(
        QStringLiteral("Restore backup"), QStringLiteral("restoreBackup"), ButtonVariant::outlined, AppIcon::restart,
        [this] { start(&ProtectionPage::showRestoreBackupDialog); }, !busy && canManage));
    column->addWidget(buttons);
    const auto& lastBackup = _controller.protection().lastBackupPath();
    // One tone is passed for both pills, and it follows the state of the queue, not the backup or
    // the permission the pills spell out.
    column->addWidget(protectionStatusPills(
        {{QStringLiteral("Latest backup"), lastBackup ? QStringLiteral("Available") : QStringLiteral("Pending")},
         {QStringLiteral("Permission"),
          canManage ? QStringLiteral("Manager active") : QStringLiteral("Manager required")}},
        !known   ? StatusTone::info
        : review ? StatusTone::warning
                 : StatusTone::success,
        body));
    card->setChild(body);
    return card;
}

// Collects in one struct what the panel draws and the actions it can start. backupPanel() keeps a
// copy of it and updateBackupPanel() compares against that copy, so a value the panel should react
// to has to travel through here; one read elsewhere would go unnoticed by the comparison.
ProtectionPanelInputs ProtectionPage::backupPanelInputs(const ProtectionFacts& facts) {
    const OnlineSetupStatus& status = _controller.onlineSetupStatus();
    // The waiting and failed counts are taken from the overview and not from facts.queue. That
    // keeps the Backup tab independent of the outbox read, as kShowsQueueFacts states for it;
    // using the queue here would break that rule. The named fields must also stay in the order in
    // which ProtectionPanelInputs declares them, or this does not compile.
    return {
        .busy = _controller.isBusy(),
        .localBackupLabel = facts.localBackupLabel,
        .usbLabel = facts.usbLabel,
        .onlineLabel = status.onlineSyncProtectionStatusLabel(),
        .waitingCount = facts.overview.pendingSyncCount,
        .failedCount = facts.overview.failedSyncCount,
        .waitingForConnection = facts.waitingForConnection,
        .canOpenSettings = facts.canOpenSettings,
        .lastSavedLabel = status.lastProtectionTimeLabel(),
        .statusMessage = businessCloudSetupLabel(_controller.statusMessage()),
        .canBackUp = _controller.signIn().canRunBackups(),
        .canRunCloudSetup = _controller.cloudProvisioning().canRunCloudSetupActions(),
        .backUpNow = [this] { start(&ProtectionPage::runBackup); },
        .syncNow = [this] { start(&ProtectionPage::retrySync); },
        .finishOnlineSetup = [this] { start(&ProtectionPage::completeCloudSetup); },
        .fixOnlineSetup = [this] { start(&ProtectionPage::repairCloudSetup); },
        .duplicateIssue = hasOnlineDuplicateIssue(),
        .resolveDuplicate = [this] { start(&ProtectionPage::showResolveOnlineDuplicate); },
    };
}

// The inputs are stored first and the panel is built from the stored copy, so _backupPanelShown
// describes exactly the panel made last. Building a panel by another route would leave
// updateBackupPanel() comparing against the wrong one.
QWidget* ProtectionPage::backupPanel(const ProtectionFacts& facts, QWidget* parent) {
    _backupPanelShown = backupPanelInputs(facts);
    return backupSyncProtectionPanel(*_backupPanelShown, parent);
}

// Tries the cheap path: fresh inputs are compared with those of the last panel, and only the
// counts are written into the existing widget. On false the panel is untouched and the caller has
// to build a new one. `panel` must be the one backupPanel() made last, since the cast to
// SectionCard is not checked at run time.
bool ProtectionPage::updateBackupPanel(QWidget& panel, const ProtectionFacts& facts) {
    ProtectionPanelInputs in = backupPanelInputs(facts);
    // Leaves before anything is changed, so after a refusal the stored inputs still describe the
    // panel on screen.
    if (!_backupPanelShown || !sameLookApartFromCounts(in, *_backupPanelShown)) return false;
    showWaitingCounts(static_cast<SectionCard&>(panel), in);
    // Stored only after the counts are shown, because the move empties `in`. Without this step the
    // next call would compare with figures that are no longer on screen.
    _backupPanelShown = std::move(in);
    return true;
}

// The badge and the advice come from different sources: the badge weighs the local and USB labels
// through backupAttention(), while the advice text depends only on the space warnings of the last
// run.
QWidget* ProtectionPage::backupCheckCard(const ProtectionFacts& facts, QWidget* parent) {
    auto* check = new SectionCard(nullptr, parent);
    check->setObjectName(QStringLiteral("backupCheckCard"));
    check->setCompact(true);
    check->setTitle(QStringLiteral("Backup copies"));
    check->setSubtitle(QStringLiteral("What a verified backup keeps, and where it is saved."));
    check->setAccessibleName(QStringLiteral("Backup copies"));
    check->setTrailing(facts.backupAttention()
                           ? new StatusBadge(QStringLiteral("Check backup"), StatusTone::warning, AppIcon::warning)
                           : new StatusBadge(QStringLiteral("Ready"), StatusTone::success, AppIcon::shield));
    const auto& last = _controller.protection().lastOperationalBackup();
    // A destination skipped for want of space says so here until a run finds room.
    const std::string spaceWarnings = last ? last->spaceWarnings() : std::string();
    // One label serves two purposes. With no run yet, or a run without space warnings, it holds
    // the general advice; otherwise the warnings replace that advice entirely.
    auto* advice = new ElidedLabel(
        spaceWarnings.empty()
            ? QStringLiteral("Create a verified recovery set containing the database, managed product images, and "
                             "receipt copies before closing a busy day or changing devices.")
            : qs(spaceWarnings),
        TextRole::bodyMedium);
    advice->setMaxLines(4);
    advice->setAccessibleName(advice->text());
    // Only a warning receives this object name and colour, so looking the name up finds a widget
    // just when the last run reported a lack of space.
    if (!spaceWarnings.empty()) {
        advice->setObjectName(QStringLiteral("backupSpaceWarning"));
        advice->setColorToken(&AppSemanticColors::warning);
    }
    check->setChild(advice);
    return check;
}

// Of the facts only the USB label is used; the directories, the last run and the settings are read
// from the controller during the build, so the cards show the values of that moment until they are
// built again.
QWidget* ProtectionPage::backupGrid(const ProtectionFacts& facts, QWidget* parent) {
    Protection& protection = _controller.protection();
    const SystemSettings& settings = _controller.backOffice().systemSettings();
    const auto& last = protection.lastOperationalBackup();
    const std::string documents = last ? last->documents.status : std::string();
    // The same run status that ProtectionFacts::read() words as "OK", "Failed" or "Not run today"
    // becomes "Ready", "Failed" or "Pending" here. With no run the empty string gives "Pending",
    // so a new status has to be handled in both places.
    const QString copyStatus = documents == BackupDestinationResult::kCreated  ? QStringLiteral("Ready")
                               : documents == BackupDestinationResult::kFailed ? QStringLiteral("Failed")
                                                                               : QStringLiteral("Pending");
    const auto assets = protection.lastRecoveryAssetsPath();
    // The pointers into the last run are used only while the rows are being made: withDiskRow()
    // turns the figures into text at once and keeps no pointer. The interval appears only when
    // automatic backup is on: 30 gives "Every 30 min", while a switched-off backup gives "Off"
    // whatever interval is stored.
    ProtectionToolGrid* grid = new ProtectionToolGrid(
        {
            protectionToolCard(AppIcon::fileOpen, QStringLiteral("Backup copy"), QStringLiteral("Main local backup"),
                               StatusTone::info,
                               withDiskRow({{QStringLiteral("Location"), qs(protection.documentsBackupDirectory())},
                                            {QStringLiteral("Status"), copyStatus}},
                                           last ? &last->documents : nullptr)),
            protectionToolCard(
                AppIcon::usb, QStringLiteral("USB copy"), QStringLiteral("Extra copy when plugged in"),
                statusToneFromLabel(facts.usbLabel),
                withDiskRow({{QStringLiteral("Pendrive"), qs(facts.usbLabel)},
                             {QStringLiteral("Warning"), QStringLiteral("Do not restore without manager review")}},
                            last ? &last->removable : nullptr)),
            protectionToolCard(
                AppIcon::receipt, QStringLiteral("Recovery files"), QStringLiteral("Images and receipt copies"),
                StatusTone::success,
                {{QStringLiteral("Receipts"), qs(_controller.receiptDirectory())},
                 {QStringLiteral("Latest recovery set"),
                  assets ? qs(*assets) : QStringLiteral("Created with each verified local backup")},
                 {QStringLiteral("Online backup"), settings.remoteBackupEnabled
                                                       ? QStringLiteral("Database records after local backup")
                                                       : QStringLiteral("Off")},
                 {QStringLiteral("Auto backup"),
                  settings.autoBackupEnabled ? QStringLiteral("Every %1 min").arg(settings.autoBackupIntervalMinutes)
                                             : QStringLiteral("Off")}}),
        },
        parent);
    grid->setObjectName(QStringLiteral("backupGrid"));
    return grid;
}

// A thin adapter: BackupCard::build holds a pointer to a member that takes facts and a parent, a
// shape the free function syncAutoConfigPanel() does not have.
QWidget* ProtectionPage::autoConfigPanel(const ProtectionFacts&, QWidget* parent) {
    return syncAutoConfigPanel(_controller, parent);
}

// Only the waiting card and the manager status card depend on the outbox report; setup, pairing,
// stock conflicts and diagnostics can be shown in full while it is being read. The order in which
// `cards` is filled is the order handed to the tab.
QWidget* ProtectionPage::syncTab(const ProtectionFacts& facts) {
    const OnlineSetupStatus& status = _controller.onlineSetupStatus();
    // Null stands for "not read", which is different from a report full of zeros. The manager
    // status card receives this pointer together with _queueReadFailed, so that it can tell a read
    // in progress from a failed one.
    const QueueReconciliationReport* report = facts.queue ? &facts.queue->report : nullptr;
    const QString waitingTitle = QStringLiteral("Waiting work");
    const QString waitingSubtitle = QStringLiteral("Saved until internet returns");
    // The tone takes the worst case first. 1 failed and 4 pending gives danger; 0 failed and 4
    // pending gives warning, or info while the shop waits for its connection; 0 and 0 gives
    // success, even if some tasks are being sent, as the sending count plays no part.
    SectionCard* waiting =
        !report ? queueReadingCard(AppIcon::cloudQueue, waitingTitle, waitingSubtitle)
                : protectionToolCard(AppIcon::cloudQueue, waitingTitle, waitingSubtitle,
                                     report->failedCount > 0 ? StatusTone::danger
                                     : report->pendingCount > 0
                                         ? (facts.waitingForConnection ? StatusTone::info : StatusTone::warning)
                                         : StatusTone::success,
                                     {{QStringLiteral("Waiting"), QString::number(report->pendingCount)},
                                      {QStringLiteral("Sending"), QString::number(report->syncingCount)},
                                      {QStringLiteral("Failed"), QString::number(report->failedCount)},
                                      {QStringLiteral("Oldest"),
                                       report->oldestQueuedTaskAt ? qs(shortProtectionDate(*report->oldestQueuedTaskAt))
                                                                  : QStringLiteral("None waiting")}});
    ProtectionToolGrid* grid = new ProtectionToolGrid({
        protectionToolCard(AppIcon::cloud, QStringLiteral("Online setup"), QStringLiteral("Connection and device"),
                           status.onlineSyncReadyOutOfBox() ? StatusTone::success
                           : facts.waitingForConnection     ? StatusTone::info
                                                            : StatusTone::warning,
                           {{QStringLiteral("Connection"), qs(status.onlineSyncReadinessLabel())},
                            {QStringLiteral("Device"), qs(businessCloudSetupLabel(status.terminalRegistrationLabel()))},
                            {QStringLiteral("Setup"), qs(status.cloudProvisioningCustomerLabel())},
                            {QStringLiteral("Online"), qs(businessCloudSetupLabel(status.cloudSetupBackendLabel()))}}),
        waiting,
    });
    std::vector<QWidget*> cards;
    // A till that syncs through the Main register pairs here: its cashier cannot open Settings.
    if (showsLanPairingCard(_controller)) {
        cards.push_back(lanPairingCard(_controller, [this] { start(&ProtectionPage::importLanPairing); }));
    }
    cards.push_back(managerSyncStatusCard(facts.overview, report, _controller.isBusy(),
                                          {.waitingForConnection = facts.waitingForConnection,
                                           .canOpenSettings = facts.canOpenSettings,
                                           .failedOnlyReachingMainRegister = facts.failedOnlyReachingMainRegister,
                                           .queueReadFailed = _queueReadFailed},
                                          [this] { start(&ProtectionPage::retrySync); }));
    // With no conflicts the card is left out altogether instead of being shown empty.
    if (!facts.stockConflicts.empty()) cards.push_back(stockConflictsCard(_controller, facts.stockConflicts));
    cards.push_back(cloudSetupDiagnosticsCard(
        _controller, {.finishOnlineSetup = [this] { start(&ProtectionPage::completeCloudSetup); },
                      .fixOnlineSetup = [this] { start(&ProtectionPage::repairCloudSetup); },
                      .syncNow = [this] { start(&ProtectionPage::retrySync); }}));
    cards.push_back(grid);
    return protectionTabScroll(cards, _stack);
}

// Titles and subtitles are set once and used by both the reading and the finished version of each
// card, so the headings stay the same when the figures arrive and the tab is rebuilt.
QWidget* ProtectionPage::recoveryTab(const ProtectionFacts& facts) {
    const QString checkTitle = QStringLiteral("Recovery check");
    const QString checkSubtitle = QStringLiteral("Missing or blocked work");
    const QString failedTitle = QStringLiteral("Failed work");
    const QString failedSubtitle =
        QStringLiteral("Work the other side refused. Local work is safe; retry or refresh setup.");
    SectionCard* check = nullptr;
    SectionCard* failed = nullptr;
    // The null test guards every use of the report and the task list below; both cards switch
    // together because both come from the same read.
    if (!facts.queue) {
        check = queueReadingCard(AppIcon::list, checkTitle, checkSubtitle);
        failed = queueReadingCard(AppIcon::warning, failedTitle, failedSubtitle);
    } else {
        const QueueReconciliationReport& report = facts.queue->report;
        const std::vector<SyncTask>& latestFailed = facts.queue->latestFailedTasks;
        check = protectionToolCard(AppIcon::list, checkTitle, checkSubtitle,
                                   report.hasIssues() ? StatusTone::warning : StatusTone::success,
                                   {{QStringLiteral("Missing work"), QString::number(report.sequenceGapCount)},
                                    {QStringLiteral("Review items"), QString::number(report.entityConflicts.size())},
                                    {QStringLiteral("Warnings"), QString::number(report.boundaryViolations.size())}});
        // The tone follows the list of failed tasks that the card previews, not the report's
        // failed count, so an empty list and the success tone go together.
        failed = protectionToolCard(AppIcon::warning, failedTitle, failedSubtitle,
                                    latestFailed.empty() ? StatusTone::success : StatusTone::danger, {},
                                    syncQueuePreview(latestFailed, QStringLiteral("No failed work"),
                                                     QStringLiteral("Recovery is clear. Backup before device changes."),
                                                     facts.waitingForConnection));
    }
    // Named after the branch so that the reading card and the finished card carry the same object
    // name.
    failed->setObjectName(QStringLiteral("failedWorkCard"));
    return protectionTabScroll({recoveryActionCard(facts), new ProtectionToolGrid({check}), failed}, _stack);
}

// Shown in the info tone and without rows, so an unread queue looks neither like a problem nor
// like an all-clear, and no zeros appear that could be taken for real figures.
SectionCard* ProtectionPage::queueReadingCard(AppIcon icon, const QString& title, const QString& subtitle) const {
    return protectionToolCard(icon, title, subtitle, StatusTone::info, {}, syncQueueReading(_queueReadFailed));
}

// Nothing here needs the outbox facts, so the card and its buttons work while those are still
// being read or after the read has failed.
QWidget* ProtectionPage::supportFilesCard() {
    SupportBundles& bundles = _controller.supportBundles();
    const bool exported = bundles.lastSupportBundlePath().has_value();
    // Includes the busy state and is used only for the buttons. The Access pill below asks for the
    // permission alone; otherwise it would switch to "Manager required" for a manager whenever a
    // command was running.
    const bool allowed = !_controller.isBusy() && bundles.canExportSupportBundles();
    const StatusTone tone = exported ? StatusTone::success : StatusTone::warning;
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(protectionStatusPills(
        {{QStringLiteral("Files"), exported ? QStringLiteral("Available") : QStringLiteral("Not exported")},
         {QStringLiteral("Access"),
          bundles.canExportSupportBundles() ? QStringLiteral("Manager active") : QStringLiteral("Manager required")}},
        tone, body));
    QWidget* buttons = wrappingRow(8, body);
    buttons->layout()->addWidget(protectionButton(
        QStringLiteral("Export support bundle"), QStringLiteral("exportSupportBundle"), ButtonVariant::outlined,
        AppIcon::inventory, [this] { start(&ProtectionPage::exportSupportBundle); }, allowed));
    buttons->layout()->addWidget(protectionButton(
        QStringLiteral("Send to support"), QStringLiteral("sendToSupport"), ButtonVariant::outlined,
        AppIcon::supportAgent, [this] { start(&ProtectionPage::sendSupportBundle); }, allowed));
    column->addWidget(buttons);
    SectionCard* card = protectionToolCard(AppIcon::supportAgent, QStringLiteral("Support files"),
                                           QStringLiteral("Only send when asked"), tone, {}, body);
    card->setObjectName(QStringLiteral("supportFilesCard"));
    return card;
}

QWidget* ProtectionPage::supportTab(const ProtectionFacts& facts) {
    const QString activityTitle = QStringLiteral("Recent activity");
    const QString activitySubtitle = QStringLiteral("Latest send results");
    const QString recentTitle = QStringLiteral("Latest work");
    const QString recentSubtitle = QStringLiteral("Copy only if support asks.");
    SectionCard* activity = nullptr;
    SectionCard* recent = nullptr;
    if (!facts.queue) {
        activity = queueReadingCard(AppIcon::chart, activityTitle, activitySubtitle);
        recent = queueReadingCard(AppIcon::receipt, recentTitle, recentSubtitle);
    } else {
        const QueueReconciliationReport& report = facts.queue->report;
        // This tone looks only at whether the report has issues, so failed tasks do not colour the
        // card by themselves; they show on the latest work card. "Last sent" comes from the
        // overview, the other figures from the outbox report.
        activity = protectionToolCard(AppIcon::chart, activityTitle, activitySubtitle,
                                      report.hasIssues() ? StatusTone::warning : StatusTone::info,
                                      {{QStringLiteral("Saved"), QString::number(report.totalTasks)},
                                       {QStringLiteral("Last sent"), qs(facts.overview.lastSyncLabel)},
                                       {QStringLiteral("Retries"), QString::number(report.highestRetryCount)},
                                       {QStringLiteral("Missing work"), QString::number(report.sequenceGapCount)}});
        // The tone is decided by the report's failed count, while the preview lists the latest
        // tasks, so the two are answered from different fields of the same read.
        recent = protectionToolCard(
            AppIcon::receipt, recentTitle, recentSubtitle,
            facts.queue->report.failedCount == 0 ? StatusTone::info : StatusTone::danger, {},
            syncQueuePreview(facts.queue->latestTasks, QStringLiteral("No work waiting"),
                             QStringLiteral("New offline work will appear here."), facts.waitingForConnection));
    }
    recent->setObjectName(QStringLiteral("recentWorkCard"));
    return protectionTabScroll({new ProtectionToolGrid({activity, supportFilesCard()}), recent}, _stack);
}

}  // namespace pos
