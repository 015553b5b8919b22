#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/services/scoped_id_factory.h"
#include "data_local/store/sqlite_local_store.h"
#include "sync_engine/queue_resolution_service.h"
#include "sync_engine/sync_boundary_guard.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

const std::string& orFallback(const std::string& value, const std::string& fallback) {
    return value.empty() ? fallback : value;
}

bool isSet(const std::optional<std::string>& id) { return id && !id->empty(); }

}  // namespace

SyncCoordinator::LocalScope SyncCoordinator::_localScope() {
    // Linking the shop to the cloud changes the mapping under a running coordinator: a command preparing many
    // tasks before its commit reads it once, and again after any write. The stamp is read without a statement
    // (one per task would cost more than the mapping read it saves): this connection's row count, and the file's
    // data version, which takes in another connection's commit once this one has read since. A rollback undoes a
    // write without moving either, so inside a transaction the mapping is read afresh and not kept.
    if (_store.transactionDepth() > 0) return _readLocalScope();
    sqlite3* db = _store.connection().getHandle();
    unsigned int dataVersion = 0;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &dataVersion);
    const StoreChangeStamp stamp{.ownChanges = sqlite3_total_changes64(db), .dataVersion = dataVersion};
    if (_localScopeCache && _localScopeCache->stamp == stamp) return _localScopeCache->scope;
    _localScopeCache = StampedLocalScope{.stamp = stamp, .scope = _readLocalScope()};
    return _localScopeCache->scope;
}

SyncCoordinator::LocalScope SyncCoordinator::_readLocalScope() {
    const std::optional<LocalCloudIdentityMapping> mapping = _store.getLocalCloudIdentityMapping();
    if (!mapping) {
        return {.tenantId = _syncContext.tenantId,
                .storeId = _syncContext.storeId,
                .branchId = _syncContext.branchId,
                .deviceId = _syncContext.deviceId};
    }
    LocalScope scope{.tenantId = orFallback(mapping->localTenantId, _syncContext.tenantId),
                     .storeId = orFallback(mapping->localStoreId, _syncContext.storeId),
                     .branchId = orFallback(mapping->localBranchId, _syncContext.branchId),
                     .deviceId = orFallback(mapping->localDeviceId, _syncContext.deviceId)};
    // The outbox takes the cloud scope whole or not at all; a shop halfway through linking queues local-only
    // tasks, which the backfill completes once the mapping is.
    if (isSet(mapping->cloudTenantId) && isSet(mapping->cloudStoreId) && isSet(mapping->cloudBranchId) &&
        isSet(mapping->cloudDeviceId)) {
        scope.cloudTenantId = mapping->cloudTenantId;
        scope.cloudStoreId = mapping->cloudStoreId;
        scope.cloudBranchId = mapping->cloudBranchId;
        scope.cloudDeviceId = mapping->cloudDeviceId;
    }
    return scope;
}

SyncTask SyncCoordinator::preparePendingTask(const std::string& entityId, const std::string& entityType,
                                             SyncOperation operation, const JsonMap& payload,
                                             std::optional<std::int64_t> sequenceNumber) {
    const DateTime now = _clock.nowUtc();
    const std::string id =
        ScopedIdFactory::createEvidenceBound("sync", _syncContext.tenantId, _syncContext.storeId, _syncContext.branchId,
                                             _syncContext.deviceId, {entityType, entityId}, now);
    JsonMap normalized;
    try {
        normalized = SyncBoundaryGuard::normalizePayload(entityId, entityType, payload, _syncContext);
    } catch (const std::exception& error) {
        if (_isBoundaryViolation(error.what())) {
            JsonMap details = JsonMap::object();
            details["operation"] = std::string(name(operation));
            details["payload"] = payload;
            try {
                _recordBoundaryAudit(details, error, "enqueue", entityId, entityType);
            } catch (...) {
                // The refusal is what the command must show; a trail that cannot be written must not replace it.
            }
        }
        throw;
    }
    const LocalScope scope = _localScope();
    SyncTask task;
    task.id = id;
    task.entityType = entityType;
    task.entityId = entityId;
    task.operation = operation;
    task.payloadJson = json::compact(normalized);
    task.tenantId = task.localTenantId = scope.tenantId;
    task.storeId = task.localStoreId = scope.storeId;
    task.branchId = task.localBranchId = scope.branchId;
    task.deviceId = task.localDeviceId = scope.deviceId;
    task.localRecordId = entityId;
    task.cloudTenantId = scope.cloudTenantId;
    task.cloudStoreId = scope.cloudStoreId;
    task.cloudBranchId = scope.cloudBranchId;
    task.cloudDeviceId = scope.cloudDeviceId;
    task.createdByDeviceId = scope.deviceId;
    task.createdAtLocal = now;
    task.createdAt = now;
    task.idempotencyKey = id;
    task.sequenceNumber = sequenceNumber ? *sequenceNumber : _store.nextSyncSequenceNumber();
    return task;
}

PreparedMutableSyncMutation SyncCoordinator::prepareMutableMutation(
    const std::string& entityId, const std::string& entityType, SyncOperation operation, const JsonMap& payload,
    const std::optional<std::string>& resolvedByRole, const std::optional<std::string>& resolvedByUserId,
    std::optional<std::int64_t> sequenceNumber) {
    std::vector<SyncTask> superseded =
        _store.getLiveSyncTasksForEntity({.entityType = entityType,
                                          .entityId = entityId,
                                          .tenantId = _syncContext.tenantId,
                                          .storeId = _syncContext.storeId,
                                          .branchId = _presentId(_syncContext.branchId),
                                          .deviceId = _presentId(_syncContext.deviceId)});
    std::erase_if(superseded, [](const SyncTask& task) { return !_isSupersedableMutableTask(task); });

    // The other side has never seen the record when its create is still queued, so the change stays a create.
    const bool replacesCreate = std::any_of(superseded.begin(), superseded.end(), [](const SyncTask& task) {
        return task.operation == SyncOperation::create;
    });
    const SyncOperation effective =
        operation != SyncOperation::delete_ && replacesCreate ? SyncOperation::create : operation;

    PreparedMutableSyncMutation prepared{
        .task = preparePendingTask(entityId, entityType, effective, payload, sequenceNumber)};
    if (!superseded.empty()) {
        const DateTime resolvedAt = _clock.nowUtc();
        for (const SyncTask& task : superseded) {
            prepared.resolutionRecords.push_back(QueueResolutionService::buildSupersededRecord(
                resolvedAt, resolvedByRole, resolvedByUserId, _syncContext, task));
        }
    }
    prepared.supersededTasks = std::move(superseded);
    return prepared;
}

QCoro::Task<void> SyncCoordinator::enqueueMutation(std::string entityId, JsonMap payload) {
    _store.enqueue(
        preparePendingTask(entityId, "tenant_onboarding", SyncOperation::create, payload, nextPendingSequenceNumber()));
    co_return;
}

std::int64_t SyncCoordinator::nextPendingSequenceNumber() { return _store.nextSyncSequenceNumber(); }

bool SyncCoordinator::_isSupersedableMutableTask(const SyncTask& task) {
    switch (task.state) {
        case SyncState::pending:
        case SyncState::failed:
            return true;
        case SyncState::syncing:
            throw StateError(
                "Cannot replace a sync task while remote replay is already in progress for the same entity.");
        case SyncState::synced:
        case SyncState::conflict:
            return false;
    }
    return false;
}

}  // namespace pos
