#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core_domain/entities/resolved_sync_task_record.h"
#include "core_domain/entities/support_bundle_intake_record.h"
#include "core_domain/entities/sync_task.h"
#include "core_domain/json.h"
#include "data_local/store/store_change_stamp.h"
#include "data_local/support_bundle/support_bundle_manifest.h"
#include "providers/protection/protection_queue_facts.h"
#include "sync_engine/queue_diagnostics/queue_reconciliation.h"
#include "sync_engine/queue_diagnostics/queue_recovery_checklist.h"
#include "sync_engine/queue_diagnostics/queue_recovery_guidance.h"
#include "sync_engine/queue_diagnostics/queue_support_handoff.h"
#include "sync_engine/queue_diagnostics/queue_support_intake.h"

class QObject;

namespace pos {

class ControllerContext;
class SnapshotWorker;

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
    // The report of these live tasks of the active scope (queueReportOf).
    QueueReconciliationReport reportOf(const std::vector<SyncTask>& tasks) const;

    // The page's facts of the active scope's outbox, read here: only for an outbox of no more than kTasksReadInline.
    static constexpr std::int64_t kTasksReadInline = 500;
    bool hasManyTasks() const;
    ProtectionQueueFacts pageFacts() const;
    // The same facts on a worker (SnapshotWorker), in one read transaction: `build` gets them there, and what it
    // returns is called on `context`'s thread. None once the controller is disposed.
    using PageFactsBuild = std::function<std::function<void()>(ProtectionQueueFacts)>;
    std::unique_ptr<SnapshotWorker> startPageFacts(QObject* context, PageFactsBuild build,
                                                   std::function<void()> failed) const;
    // Where the store's writes stand, for a copy of these facts to be kept until the next write; none while the
    // store's connection holds a transaction open (a read beside it would not see its writes).
    std::optional<StoreChangeStamp> changeStamp() const;

    QueueRecoveryGuidance queueRecoveryGuidance() const;
    QueueRecoveryChecklist queueRecoveryChecklist() const;
    QueueSupportHandoffPacket queueSupportHandoffPacket() const;
    // Without an inspection but with a stored intake record, the packet stored with that record.
    QueueSupportIntakePacket queueSupportIntakePacket() const;
    // The intake packet for an inspection, from the current outbox.
    QueueSupportIntakePacket buildSupportIntakePacket(const SupportBundleInspection& inspection) const;
    // The five queue files of a support bundle ("queue_reconciliation_report.json", the guidance, the checklist, the
    // hand-off and the intake packet), each as its call above gives it, from one read of the outbox.
    std::vector<std::pair<std::string, JsonMap>> supportBundleQueueFiles() const;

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
    // The packet stored with the intake record, when there is no inspection to build one from.
    std::optional<QueueSupportIntakePacket> storedIntakePacket() const;

    ControllerContext& _context;
    std::optional<SupportBundleInspection> _latestInspection{};
    std::optional<SupportBundleIntakeRecord> _latestIntake{};
};

}  // namespace pos
