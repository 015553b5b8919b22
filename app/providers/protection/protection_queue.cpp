/*
 * Reads the active scope's outbox from the store and derives a chain of queue documents from it:
 * the report feeds the guidance, both feed the checklist, and checklist and guidance feed the
 * hand-off, from which an intake packet is built. Tasks and documents are not kept between calls,
 * so two calls can see different outboxes; documents that must agree have to come from one
 * documents() call. The lighter page facts are read either on the calling thread or by a job
 * handed to a worker, with the same reading function behind both.
 */
#include "providers/protection/protection_queue.h"

#include <SQLiteCpp/Transaction.h>

#include "core_domain/json_text.h"
#include "data_local/outbox/live_sync_task_reads.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"
#include "providers/snapshot_worker.h"

namespace pos {

namespace {

// The task reads and the size test all filter through this, so they agree on which tasks belong to
// the active scope.
ScopeFilter activeScope(const SyncContext& scope) {
    return {.branchId = scope.branchId, .deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId};
}

}  // namespace

std::vector<SyncTask> ProtectionQueue::syncTasks() const {
    return _context.store->getAllSyncTasks(activeScope(_context.syncContext));
}

std::vector<SyncTask> ProtectionQueue::failedSyncTasks() const {
    std::vector<SyncTask> failed;
    // The loop keeps the returned temporary alive until it ends, and nobody else sees that vector,
    // so its tasks can be moved out instead of copied.
    for (SyncTask& task : syncTasks()) {
        if (task.state == SyncState::failed) failed.push_back(std::move(task));
    }
    return failed;
}

std::vector<ResolvedSyncTaskRecord> ProtectionQueue::resolvedSyncTasks() const {
    return _context.store->getResolvedSyncTasks(activeScope(_context.syncContext));
}

// Reads the outbox once and builds all four documents from that list, in this order because each
// step takes the results before it. The inspection is a parameter so that a packet can also be
// built for one that is not kept as the latest.
ProtectionQueue::Documents ProtectionQueue::documents(const std::optional<SupportBundleInspection>& inspection) const {
    const std::vector<SyncTask> tasks = syncTasks();
    Documents out{.report = reportOf(tasks)};
    out.guidance = QueueRecoveryGuidanceService::build(out.report, tasks, _context.clock);
    out.checklist = QueueRecoveryChecklistService::build(
        out.guidance, out.report, inspection ? inspection->boundaryWarnings : std::vector<std::string>{});
    out.handoff = QueueSupportHandoffService::build(inspection, out.checklist, out.guidance);
    return out;
}

QueueReconciliationReport ProtectionQueue::queueReconciliationReport() const { return reportOf(syncTasks()); }

QueueReconciliationReport ProtectionQueue::reportOf(const std::vector<SyncTask>& tasks) const {
    return queueReportOf(_context.store->connection(), _context.syncContext, tasks);
}

bool ProtectionQueue::hasManyTasks() const {
    return liveSyncTasksExceed(_context.store->connection(), activeScope(_context.syncContext), kTasksReadInline);
}

ProtectionQueueFacts ProtectionQueue::pageFacts() const {
    return readProtectionQueueFacts(_context.store->connection(), _context.syncContext);
}

std::unique_ptr<SnapshotWorker> ProtectionQueue::startPageFacts(QObject* context, PageFactsBuild build,
                                                                std::function<void()> failed) const {
    // The caller must expect null here; neither `build` nor `failed` is called in that case.
    if (_context.isDisposed()) return nullptr;
    // The scope is copied on the calling thread, so the job reads the scope that was active at the
    // start, whatever the controller switches to later, and it does not capture `this`.
    auto job = [scope = _context.syncContext, build = std::move(build)](SnapshotConnection& connection) {
        std::optional<ProtectionQueueFacts> facts = connection.run([&](SQLite::Database& db) {
            // One read transaction: the held numbers are those of the moment the tasks were read.
            SQLite::Transaction moment(db, SQLite::TransactionBehavior::DEFERRED);
            return readProtectionQueueFacts(db, scope);
        });
        // Without facts, or once cancelled, `build` is skipped and an empty function goes back, so
        // there is no page update to call.
        if (!facts || connection.cancelled()) return std::function<void()>();
        return build(std::move(*facts));
    };
    return std::make_unique<SnapshotWorker>(_context.store->databasePath(), context, std::move(job), std::move(failed));
}

std::optional<StoreChangeStamp> ProtectionQueue::changeStamp() const {
    if (_context.store->transactionDepth() > 0) return std::nullopt;
    return changeStampOf(*_context.store);
}

// Builds all four documents to return one, so asking for several of them one by one costs an
// outbox read each time.
QueueRecoveryGuidance ProtectionQueue::queueRecoveryGuidance() const { return documents(_latestInspection).guidance; }

QueueRecoveryChecklist ProtectionQueue::queueRecoveryChecklist() const {
    return documents(_latestInspection).checklist;
}

QueueSupportHandoffPacket ProtectionQueue::queueSupportHandoffPacket() const {
    return documents(_latestInspection).handoff;
}

std::optional<QueueSupportIntakePacket> ProtectionQueue::storedIntakePacket() const {
    // An inspection takes precedence over the stored record, because a packet can then be built
    // against the current outbox.
    if (_latestInspection || !_latestIntake) return std::nullopt;
    return QueueSupportIntakePacket::fromMap(json::parse(_latestIntake->intakePacketJson));
}

QueueSupportIntakePacket ProtectionQueue::queueSupportIntakePacket() const {
    if (auto stored = storedIntakePacket()) return std::move(*stored);
    return QueueSupportIntakeService::build(_latestInspection, documents(_latestInspection).handoff);
}

std::vector<std::pair<std::string, JsonMap>> ProtectionQueue::supportBundleQueueFiles() const {
    const Documents read = documents(_latestInspection);
    // Makes the same choice as queueSupportIntakePacket(), but reuses the hand-off already built.
    // Calling that method would read the outbox again, and its packet could then differ from the
    // four files beside it.
    std::optional<QueueSupportIntakePacket> intake = storedIntakePacket();
    if (!intake) intake = QueueSupportIntakeService::build(_latestInspection, read.handoff);
    return {{"queue_reconciliation_report.json", read.report.toMap()},
            {"queue_recovery_guidance.json", read.guidance.toMap()},
            {"queue_recovery_checklist.json", read.checklist.toMap()},
            {"queue_support_handoff_packet.json", read.handoff.toMap()},
            {"queue_support_intake_packet.json", intake->toMap()}};
}

QueueSupportIntakePacket ProtectionQueue::buildSupportIntakePacket(const SupportBundleInspection& inspection) const {
    return QueueSupportIntakeService::build(inspection, documents(inspection).handoff);
}

}  // namespace pos
