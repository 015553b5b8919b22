#include "providers/protection/protection_queue.h"

#include <algorithm>

#include "core_domain/json_text.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"

namespace pos {

namespace {

ScopeFilter activeScope(const SyncContext& scope) {
    return {.branchId = scope.branchId, .deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId};
}

}  // namespace

std::vector<SyncTask> ProtectionQueue::syncTasks() const {
    return _context.store->getAllSyncTasks(activeScope(_context.syncContext));
}

std::vector<SyncTask> ProtectionQueue::failedSyncTasks() const {
    std::vector<SyncTask> failed;
    for (SyncTask& task : syncTasks()) {
        if (task.state == SyncState::failed) failed.push_back(std::move(task));
    }
    return failed;
}

std::vector<ResolvedSyncTaskRecord> ProtectionQueue::resolvedSyncTasks() const {
    return _context.store->getResolvedSyncTasks(activeScope(_context.syncContext));
}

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
    std::optional<std::int64_t> low;
    std::optional<std::int64_t> high;
    for (const SyncTask& task : tasks) {
        if (!task.sequenceNumber) continue;
        low = std::min(low.value_or(*task.sequenceNumber), *task.sequenceNumber);
        high = std::max(high.value_or(*task.sequenceNumber), *task.sequenceNumber);
    }
    const std::vector<std::int64_t> held =
        low ? _context.store->heldSyncSequenceNumbersBetween(*low, *high) : std::vector<std::int64_t>{};
    return QueueReconciliationService::build(_context.syncContext, tasks, held);
}

QueueRecoveryGuidance ProtectionQueue::queueRecoveryGuidance() const { return documents(_latestInspection).guidance; }

QueueRecoveryChecklist ProtectionQueue::queueRecoveryChecklist() const {
    return documents(_latestInspection).checklist;
}

QueueSupportHandoffPacket ProtectionQueue::queueSupportHandoffPacket() const {
    return documents(_latestInspection).handoff;
}

QueueSupportIntakePacket ProtectionQueue::queueSupportIntakePacket() const {
    if (!_latestInspection && _latestIntake) {
        return QueueSupportIntakePacket::fromMap(json::parse(_latestIntake->intakePacketJson));
    }
    return QueueSupportIntakeService::build(_latestInspection, documents(_latestInspection).handoff);
}

QueueSupportIntakePacket ProtectionQueue::buildSupportIntakePacket(const SupportBundleInspection& inspection) const {
    return QueueSupportIntakeService::build(inspection, documents(inspection).handoff);
}

}  // namespace pos
