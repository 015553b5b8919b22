/*
 * Tells boundary failures from others by their text and writes the audit event for them. The
 * exception overload first rules out failures by type, then passes the bare message to the
 * overload that searches for words. _recordBoundaryAudit does not classify anything itself: the
 * caller decides that the error is a violation and supplies the phase, the task and extra details.
 */
#include <nlohmann/json.hpp>

#include "core_domain/entities/audit_event.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "data_local/store/sqlite_local_store.h"
#include "sync_engine/port/remote_operation_cancellation.h"
#include "sync_engine/port/remote_sync_errors.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

// Matches parts of words too: "Restored" counts because it contains "store".
bool SyncCoordinator::_isBoundaryViolation(const std::string& errorText) {
    for (const char* word : {"boundary", "tenant", "store", "scope", "device"}) {
        if (text::containsIgnoreAsciiCase(errorText, word)) return true;
    }
    return false;
}

bool SyncCoordinator::_isBoundaryViolation(const std::exception_ptr& error) {
    // An HTTP failure's text ends with its URI, whose host may well hold such a word ("mystore"); the words are
    // read on the message alone, and never on a failure of the connection, a time-out or a cancellation.
    try {
        // Rethrowing lets the handlers choose by type, and the first that fits wins, so the
        // specific ones must stay ahead of std::exception. The pointer must not be null.
        std::rethrow_exception(error);
    } catch (const RemoteTransportException&) {
        return false;
    } catch (const RemoteDeadlineExceededException&) {
        return false;
    } catch (const RemoteOperationCancelledException&) {
        return false;
    } catch (const HttpFailure& e) {
        return _isBoundaryViolation(e.message());
    } catch (const std::exception& e) {
        return _isBoundaryViolation(plainErrorMessage(e));
    } catch (...) {
        return false;
    }
}

void SyncCoordinator::_recordBoundaryAudit(const JsonMap& details, const std::exception& error,
                                           const std::string& phase, const std::optional<std::string>& entityId,
                                           const std::optional<std::string>& entityType,
                                           const std::optional<SyncTask>& task) {
    // Read once, so the event's id and its time come from the same instant.
    const DateTime now = _clock.nowUtc();
    JsonMap detail = JsonMap::object();
    detail["phase"] = phase;
    detail["error"] = error.what();
    if (task) {
        detail["taskId"] = task->id;
        // A scope id the task lacks is written as JSON null, which keeps the key visible in the
        // audit detail.
        detail["taskTenantId"] = task->tenantId ? JsonMap(*task->tenantId) : JsonMap();
        detail["taskStoreId"] = task->storeId ? JsonMap(*task->storeId) : JsonMap();
        detail["taskDeviceId"] = task->deviceId ? JsonMap(*task->deviceId) : JsonMap();
    }
    // Copied last, so a caller's detail replaces an entry of the same name, such as "phase".
    for (const auto& [key, value] : details.items()) detail[key] = value;
    _store.recordAuditEvent(
        AuditEvent{.id = ScopedIdFactory::create("audit", {.tenantId = _syncContext.tenantId,
                                                           .storeId = _syncContext.storeId,
                                                           .deviceId = _syncContext.deviceId,
                                                           .parts = {"sync_boundary", phase},
                                                           .now = now}),
                   .eventType = "sync_queue.boundary_violation",
                   .occurredAt = now,
                   .tenantId = _presentId(_syncContext.tenantId),
                   .storeId = _presentId(_syncContext.storeId),
                   .branchId = _presentId(_syncContext.branchId),
                   .deviceId = _presentId(_syncContext.deviceId),
                   .entityType = entityType ? entityType : (task ? std::optional(task->entityType) : std::nullopt),
                   .entityId = entityId ? entityId : (task ? std::optional(task->entityId) : std::nullopt),
                   .detailJson = json::compact(detail)});
}

}  // namespace pos
