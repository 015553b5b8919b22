/*
 * Runs one delivery pass over the queue and settles the outcome of each task. flush reads pages
 * and gives each task to _deliverTask, which normalises, claims, looks up or pushes, and finalises
 * it. Whatever that throws returns to flush, and _recordTaskFailure turns it into a back-off, a
 * manager review or a resolved rejection. The steps share one attempt object, replaced by the
 * claimed row and then by each renewed one, so that later store calls name the row as last seen.
 */
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "core_domain/entities/audit_event.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/text.h"
#include "data_local/store/sqlite_local_store.h"
#include "sync_engine/port/remote_sync_errors.h"
#include "sync_engine/queue_resolution_service.h"
#include "sync_engine/sync_boundary_guard.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

namespace {

// Limits one read, not the run: flush goes on until there is no next page.
constexpr int kFlushPage = 200;

// The structured code, else the rejection's own, else "http_<status>", as a lower-case slug of at most 120.
std::string canonicalRemoteRejectionCode(const RemoteSyncRejectedException& rejection) {
    const std::string fallback = "http_" + std::to_string(rejection.statusCode());
    std::string raw = fallback;
    if (rejection.structuredError()) {
        raw = rejection.structuredError()->code;
    } else if (rejection.code()) {
        raw = *rejection.code();
    }
    const std::string code = text::asciiSlug(text::trim(raw), '_');
    // An unusable code is dropped whole, not cut: 121 characters with status 422 give "http_422".
    return code.empty() || code.size() > 120 ? fallback : code;
}

}  // namespace

// Clears the run flag however the run ends.
struct SyncCoordinator::FlagReset {
    // Refers to the coordinator's own member from inside the run's coroutine frame, so the
    // coordinator must still exist when that frame ends.
    bool& flag;
    ~FlagReset() { flag = false; }
};

// A count of 3 makes attempt 4 and waits 120 s; from a count of 4 on it stays at 300 s.
std::chrono::seconds SyncCoordinator::backoffFor(std::int64_t retryCountBeforeFailure) {
    const std::int64_t attempt = retryCountBeforeFailure + 1;
    if (attempt <= 1) return std::chrono::seconds(15);
    if (attempt == 2) return std::chrono::seconds(30);
    if (attempt == 3) return std::chrono::seconds(60);
    if (attempt == 4) return std::chrono::seconds(120);
    return std::chrono::seconds(300);
}

QCoro::Task<int> SyncCoordinator::flush() {
    // Must return before the guard below exists, or the refused call would clear the flag of the
    // run in progress. Nothing suspends between the test and the set, so another call on the same
    // thread cannot slip in.
    if (_isFlushing) co_return 0;
    _isFlushing = true;
    const FlagReset clearFlag{_isFlushing};

    const ScopeFilter scope{.branchId = _presentId(_syncContext.branchId),
                            .deviceId = _presentId(_syncContext.deviceId),
                            .storeId = _presentId(_syncContext.storeId),
                            .tenantId = _presentId(_syncContext.tenantId)};
    // The tasks queued when the run starts, read a page at a time as the run reaches them: a shop back online
    // after weeks holds a hundred thousand, and reading them all at once would hold the screens for a second.
    const std::int64_t upTo = _store.nextSyncSequenceNumber() - 1;
    int synced = 0;
    std::optional<std::int64_t> after;
    do {
        // If the next number was 41 at the start, upTo is 40, and a task queued as 41 meanwhile is
        // left for a later run.
        const SqliteLocalStore::RetryableTaskPage page = _store.getRetryableTaskPage(scope, after, upTo, kFlushPage);
        for (const SyncTask& listed : page.tasks) {
            // Shared because the renewal callback writes to it and the failure path still reads it
            // after _deliverTask has thrown.
            auto attempt = std::make_shared<SyncTask>(listed);
            std::exception_ptr failure;
            try {
                if (co_await _deliverTask(attempt)) ++synced;
            } catch (...) {
                failure = std::current_exception();
            }
            // The attempt is the claimed or last renewed row here, or still the listed one if
            // normalising threw before the claim.
            if (failure) _recordTaskFailure(failure, *attempt);
        }
        // Only an empty next ends the loop; a page without tasks does not.
        after = page.next;
    } while (after);
    co_return synced;
}

QCoro::Task<bool> SyncCoordinator::_deliverTask(std::shared_ptr<SyncTask> attempt) {
    // Comes before the claim, so a task outside the scope throws before a lease is taken or
    // anything is sent.
    const SyncTask normalized = SyncBoundaryGuard::normalizeTask(_syncContext, *attempt);
    const std::optional<SyncTask> claimed = _store.claimSyncTaskAttempt(_clock.nowUtc(), *attempt, normalized);
    // Neither a success nor a failure: flush does not count the task and records nothing for it.
    if (!claimed) co_return false;
    *attempt = *claimed;

    const auto cancellation = std::make_shared<RemoteOperationCancellation>();
    std::optional<RemoteReceiptMatch> match;
    std::optional<SyncPushResult> pushed;
    std::function<void(const SyncTask&)> keepRenewed = [attempt](const SyncTask& renewed) { *attempt = renewed; };
    // Writes match and pushed by reference, so it must have ended before this frame goes on to
    // read them.
    std::function<QCoro::Task<void>()> operation = [&]() -> QCoro::Task<void> {
        match = co_await _findRemoteReceiptForTask(*attempt, cancellation);
        // A cancellation that arrived during the lookup must stop the push from starting.
        cancellation->throwIfCancelled();
        if (!match) pushed = co_await _pushTask(*attempt, cancellation);
    };
    co_await _runWithSyncTaskLeaseHeartbeat(cancellation, *attempt, std::move(keepRenewed), std::move(operation));

    // The other side already holds the mutation, so it is finalised without a second push. The id
    // and time are read while the argument is built; if either call throws, the store has not been
    // touched.
    if (match) {
        JsonMap body = JsonMap::object();
        body["receipt"] = match->receipt;
        _store.finalizeSuccessfulSyncTask(
            {.remoteOutcome = match->status,
             .remoteStatusCode = match->statusCode,
             .responseBody = json::compact(body),
             .syncReceiptId = _requireRemoteReceiptId(match->receipt),
             .syncedAt = _acknowledgedAt(_requireRemoteReceiptTimestamp(match->receipt), *attempt),
             .task = *attempt});
        co_return true;
    }
    if (!pushed) throw StateError("Sync remote operation completed without a result");
    // Checked before the store hears of success. If it throws, the task takes the failure path,
    // and a later attempt starts with the receipt lookup again.
    const ValidatedPushTaskReceipt validated = _requirePushResultReceiptEvidence(*attempt, *pushed);
    JsonMap body = JsonMap::object();
    body["receipt"] = validated.receipt;
    _store.finalizeSuccessfulSyncTask({.remoteOutcome = validated.status,
                                       .remoteStatusCode = validated.statusCode,
                                       .responseBody = json::compact(body),
                                       .syncReceiptId = validated.receiptId,
                                       .syncedAt = _acknowledgedAt(validated.timestamp, *attempt),
                                       .task = *attempt});
    co_return true;
}

DateTime SyncCoordinator::_acknowledgedAt(const DateTime& receiptTime, const SyncTask& attempt) const {
    // The synced history takes only a time inside this attempt's lease. A receipt written by an earlier attempt
    // whose answer was lost, or by a server whose clock runs apart from the till's, falls outside it; the task is
    // then acknowledged now, and the receipt keeps its own time in the response body.
    if (attempt.leaseClaimedAt && attempt.nextAttemptAt && !receiptTime.isBefore(*attempt.leaseClaimedAt) &&
        receiptTime.isBefore(*attempt.nextAttemptAt)) {
        // The window includes its start and excludes its end: for a lease from 10:00 to 10:05, a
        // receipt of 10:00 keeps its time and one of 10:05 does not.
        return receiptTime;
    }
    return _clock.nowUtc();
}

QCoro::Task<SyncPushResult> SyncCoordinator::_pushTask(SyncTask task, Cancellation cancellation) {
    cancellation->throwIfCancelled();
    // The local copy keeps the port alive while the push is suspended.
    const std::shared_ptr<RemotePullLookupPort> remote = _remote;
    SyncPushResult result = co_await remote->pushTaskCancellable(std::move(task), cancellation);
    // An answer that arrives after cancellation is dropped.
    cancellation->throwIfCancelled();
    co_return result;
}

// A rejection is judged by its fields, other errors by their text. Among rejections a call for
// manager review wins over the retryable flag; retryable and authentication failures back off, and
// the rest are final.
void SyncCoordinator::_recordTaskFailure(const std::exception_ptr& error, const SyncTask& attempt) {
    const std::string text = errorText(error);
    const DateTime now = _clock.nowUtc();
    const outbox::SyncAttemptFailure review{.requiresManagerReview = true};
    // Uses the count before this failure: with 2 earlier retries the task is due again in 60 s.
    const outbox::SyncAttemptFailure backoff{
        .nextAttemptAt = now.addSeconds(backoffFor(attempt.retryCount).count())};
    try {
        std::rethrow_exception(error);
    } catch (const RemoteSyncRejectedException& rejection) {
        if (rejection.structuredError() && rejection.structuredError()->requiresManagerReview) {
            _store.failSyncTaskAttempt(text, attempt, review);
        } else if (!rejection.retryable() && !isAuthOrTokenFailure(rejection.statusCode(), rejection.code())) {
            // The resolution record needs the operation id, so a final rejection without one goes
            // to review instead.
            if (rejection.remoteOperationId()) {
                _resolveRemoteRejection(rejection, attempt);
            } else {
                _store.failSyncTaskAttempt(text + " (missing canonical remote operation identity)", attempt, review);
            }
        } else {
            _store.failSyncTaskAttempt(text, attempt, backoff);
        }
        // Keeps rejections away from the word test below, even when their message names a store or
        // device.
        return;
    } catch (...) {
    }
    if (!_isBoundaryViolation(error)) {
        _store.failSyncTaskAttempt(text, attempt, backoff);
        return;
    }
    // The audit event follows only when the store call returns true.
    if (_store.failSyncTaskAttempt(text, attempt, review)) {
        JsonMap details = JsonMap::object();
        details["retryCountAfterFailure"] = attempt.retryCount + 1;
        details["quarantinedForManagerReview"] = true;
        try {
            // Rethrown to obtain the std::exception the audit needs; other types cannot get here,
            // since _isBoundaryViolation answers false for them.
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            _recordBoundaryAudit(details, e, "flush", std::nullopt, std::nullopt, attempt);
        }
    }
}

// The caller must have checked that the operation id is present, as it is dereferenced here. The
// record is built from a failed copy because the resolution service refuses other states, while
// the store also receives the attempt as it was claimed.
void SyncCoordinator::_resolveRemoteRejection(const RemoteSyncRejectedException& rejection, const SyncTask& attempt) {
    const DateTime now = _clock.nowUtc();
    const SyncTask failed = attempt.copyWith({.retryCount = attempt.retryCount + 1,
                                              .state = SyncState::failed,
                                              .lastError = SqliteLocalStore::_sanitizeSyncError(rejection.what()),
                                              .nextAttemptAt = std::nullopt});
    const ResolvedSyncTaskRecord record = QueueResolutionService::buildResolutionRecord(
        canonicalRemoteRejectionCode(rejection), *rejection.remoteOperationId(), rejection.statusCode(),
        rejection.resolutionReason(), now, _syncContext, failed);
    if (_store.finalizeResolvedSyncTask(attempt, record)) {
        _recordRemoteRejectionAudit(rejection, record.resolutionReason, failed);
    }
}

void SyncCoordinator::_recordRemoteRejectionAudit(const RemoteSyncRejectedException& rejection,
                                                  const std::string& reason, const SyncTask& task) {
    const DateTime now = _clock.nowUtc();
    JsonMap detail = JsonMap::object();
    detail["phase"] = "flush";
    detail["taskId"] = task.id;
    detail["statusCode"] = rejection.statusCode();
    detail["retryable"] = rejection.retryable();
    // The code as the rejection carries it, not the slug stored in the resolution record; null
    // when there is none.
    detail["code"] = rejection.code() ? JsonMap(*rejection.code()) : JsonMap();
    detail["message"] = rejection.message();
    detail["remoteOperationId"] = rejection.remoteOperationId() ? JsonMap(*rejection.remoteOperationId()) : JsonMap();
    detail["resolutionReason"] = reason;
    _store.recordAuditEvent(
        AuditEvent{.id = ScopedIdFactory::create("audit", {.tenantId = _syncContext.tenantId,
                                                           .storeId = _syncContext.storeId,
                                                           .deviceId = _syncContext.deviceId,
                                                           .parts = {"sync_remote_rejection", "flush"},
                                                           .now = now}),
                   .eventType = "sync_queue.remote_rejection",
                   .occurredAt = now,
                   .tenantId = _presentId(_syncContext.tenantId),
                   .storeId = _presentId(_syncContext.storeId),
                   .branchId = _presentId(_syncContext.branchId),
                   .deviceId = _presentId(_syncContext.deviceId),
                   .entityType = task.entityType,
                   .entityId = task.entityId,
                   .detailJson = json::compact(detail)});
}

}  // namespace pos
