#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core_domain/entities/resolved_sync_task_record.h"
#include "core_domain/entities/support_bundle_intake_record.h"
#include "core_domain/entities/sync_task.h"
#include "data_local/support_bundle/support_bundle_manifest.h"
#include "sync_engine/queue_diagnostics/queue_reconciliation.h"
#include "sync_engine/queue_diagnostics/queue_recovery_checklist.h"
#include "sync_engine/queue_diagnostics/queue_recovery_guidance.h"
#include "sync_engine/queue_diagnostics/queue_support_handoff.h"
#include "sync_engine/queue_diagnostics/queue_support_intake.h"

namespace pos {

class ControllerContext;

// The live outbox of the active scope and the queue documents built from it, read afresh on every call (the
// Backup & Sync page and each support bundle). The latest bundle inspection and intake record feed the checklist,
// the hand-off and the intake packet; the support bundle family keeps them here.
class ProtectionQueue {
public:
    explicit ProtectionQueue(ControllerContext& context) : _context(context) {}

    std::vector<SyncTask> syncTasks() const;
    std::vector<SyncTask> failedSyncTasks() const;
    std::vector<ResolvedSyncTaskRecord> resolvedSyncTasks() const;

    QueueReconciliationReport queueReconciliationReport() const;
    // The report of these live tasks of the active scope. A number between two of them that another task holds
    // (delivered, superseded or resolved, or live in another scope) is not missing: only true holes count.
    QueueReconciliationReport reportOf(const std::vector<SyncTask>& tasks) const;
    QueueRecoveryGuidance queueRecoveryGuidance() const;
    QueueRecoveryChecklist queueRecoveryChecklist() const;
    QueueSupportHandoffPacket queueSupportHandoffPacket() const;
    // Without an inspection but with a stored intake record, the packet stored with that record.
    QueueSupportIntakePacket queueSupportIntakePacket() const;
    // The intake packet for an inspection, from the current outbox.
    QueueSupportIntakePacket buildSupportIntakePacket(const SupportBundleInspection& inspection) const;

    const std::optional<SupportBundleInspection>& latestSupportBundleInspection() const { return _latestInspection; }
    const std::optional<SupportBundleIntakeRecord>& latestSupportBundleIntake() const { return _latestIntake; }
    void setLatestSupportBundleInspection(std::optional<SupportBundleInspection> inspection) {
        _latestInspection = std::move(inspection);
    }
    void setLatestSupportBundleIntake(std::optional<SupportBundleIntakeRecord> record) {
        _latestIntake = std::move(record);
    }

private:
    struct Documents {
        QueueReconciliationReport report;
        QueueRecoveryGuidance guidance;
        QueueRecoveryChecklist checklist;
        QueueSupportHandoffPacket handoff;
    };
    Documents documents(const std::optional<SupportBundleInspection>& inspection) const;

    ControllerContext& _context;
    std::optional<SupportBundleInspection> _latestInspection{};
    std::optional<SupportBundleIntakeRecord> _latestIntake{};
};

}  // namespace pos
