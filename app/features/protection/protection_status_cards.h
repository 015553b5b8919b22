#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QString>

#include "data_local/ledgers/stock_conflict_reviews.h"
#include "design_system/foundation/status_palette.h"
#include "sync_engine/queue_diagnostics/queue_reconciliation.h"
#include "sync_engine/sync_overview.h"

class QWidget;

namespace pos {

class DemoPosController;
class SectionCard;

// What the cashier's protection card shows and may do.
struct ProtectionPanelInputs {
    bool busy = false;
    std::string localBackupLabel;
    std::string usbLabel;
    std::string onlineLabel;
    std::int64_t waitingCount = 0;
    std::int64_t failedCount = 0;
    // No cloud link, no online setup to run and no Main register: waiting work is expected, not a fault.
    bool waitingForConnection = false;
    bool canOpenSettings = false;
    std::string lastSavedLabel;
    std::string statusMessage;
    bool canBackUp = false;
    bool canRunCloudSetup = false;
    std::function<void()> backUpNow;
    std::function<void()> syncNow;
    std::function<void()> finishOnlineSetup;
    std::function<void()> fixOnlineSetup;
    bool duplicateIssue = false;
    std::function<void()> resolveDuplicate;
};

// "Backup & Sync check": four chips, the last protection time, the status line in staff words, the everyday buttons.
SectionCard* backupSyncProtectionPanel(const ProtectionPanelInputs& in, QWidget* parent = nullptr);

// Whether two panels draw the same apart from the waiting chip's figures. Each sale changes only those: a panel
// takes them in place (building the card anew took a frame).
bool sameLookApartFromCounts(const ProtectionPanelInputs& a, const ProtectionPanelInputs& b);
// Shows the waiting figures on a panel built with the same look.
void showWaitingCounts(SectionCard& panel, const ProtectionPanelInputs& in);

// How to give a register that has no sync partner one: where to pair it, for a person who can open Settings or
// for one who cannot (a cashier pairs on the Sync tab's pairing card).
QString connectRegisterHint(bool canOpenSettings);

// The sync posture's words and tone. The queue of a register with no connection yet (`waitingForConnection`) reads
// "<n> change(s) waiting" in the neutral tone: it waits, nothing is wrong.
struct SyncPostureLook {
    QString label;
    StatusTone tone = StatusTone::success;
};
SyncPostureLook syncPostureLook(const SyncOverview& overview, bool hasIssues, bool waitingForConnection);

// What the Sync check's words depend on beside the counts.
struct SyncCheckWording {
    // No connection yet: waiting work reads as saved here, in the neutral tone.
    bool waitingForConnection = false;
    bool canOpenSettings = true;
    // Every failed task of a paired till failed to reach the Main register (none was refused) and is due again by
    // itself: the words say so instead of asking for a review.
    bool failedOnlyReachingMainRegister = false;
    // Without a report: its read failed (rather than still runs).
    bool queueReadFailed = false;
};

// "Sync check" for a manager: the sync posture, the queue counts and the repair checks, with "Retry sync"; without
// a report (still being read), "Retry sync" over the reading notice.
SectionCard* managerSyncStatusCard(const SyncOverview& overview, const QueueReconciliationReport* report, bool busy,
                                   const SyncCheckWording& wording, std::function<void()> retry,
                                   QWidget* parent = nullptr);
QString managerSyncBannerTitle(const SyncOverview& overview, const QueueReconciliationReport& report,
                               const SyncCheckWording& wording = {});
QString managerSyncBannerMessage(const SyncOverview& overview, const QueueReconciliationReport& report,
                                 std::int64_t waiting, const SyncCheckWording& wording = {});
// "Clear", or "<n> missing, <n> review, <n> warning" of the parts that are there.
QString reconciliationSummary(const QueueReconciliationReport& report);

struct CloudSetupActions {
    std::function<void()> finishOnlineSetup;
    std::function<void()> fixOnlineSetup;
    std::function<void()> syncNow;
};
// "Online sync setup": service, setup, device link, permission, owner e-mail, last check and issue, and repairs.
SectionCard* cloudSetupDiagnosticsCard(DemoPosController& controller, const CloudSetupActions& actions,
                                       QWidget* parent = nullptr);

// The stock conflicts card lists this many, newest first: enough to act on at a glance (its badge counts them all).
inline constexpr std::size_t kShownStockConflicts = 10;

// "Stock conflicts": each product the shop's tills sold below zero between them (while offline, say), with how
// many units too many, the tills involved and when it came to light, newest first. Read only: the manager counts
// the shelf and corrects the stock on the Stock page.
SectionCard* stockConflictsCard(DemoPosController& controller, const std::vector<StockConflictReview>& conflicts,
                                QWidget* parent = nullptr);

}  // namespace pos
