#pragma once

#include <string>
#include <vector>

#include "data_local/ledgers/stock_conflict_reviews.h"
#include "providers/protection/protection_queue_facts.h"
#include "sync_engine/sync_overview.h"

namespace pos {

class DemoPosController;

// The values the Backup & Sync page derives at each rebuild from a fresh read of the controller, with the outbox
// facts of the page's last read.
struct ProtectionFacts {
    // The page's; none while they are read beside the screen.
    const ProtectionQueueFacts* queue = nullptr;
    SyncOverview overview;
    // "OK", "Failed" or "Not run today" from the Documents copy of the last run.
    std::string localBackupLabel;
    std::string usbLabel;
    // No cloud link, online setup that cannot run and no Main register: the queue waits, nothing is wrong.
    bool waitingForConnection = false;
    // Whether the signed-in person may open Settings: the hints point elsewhere for a cashier.
    bool canOpenSettings = false;
    // A paired till whose every failed task only failed to reach the Main register and is due again by itself.
    bool failedOnlyReachingMainRegister = false;
    // Products the shop's tills sold below zero between them, oldest first: each waits for a manager's count.
    std::vector<StockConflictReview> stockConflicts;

    static ProtectionFacts read(DemoPosController& controller, const ProtectionQueueFacts* queue);

    // Unknown (false) while the outbox facts are read.
    bool queueAttention() const;
    bool backupAttention() const;
    // Known while the outbox facts are read only when stock conflicts wait.
    bool reviewAttention() const;

    // The outbox facts compare by where they are held, not by their content.
    bool operator==(const ProtectionFacts&) const = default;
};

}  // namespace pos
