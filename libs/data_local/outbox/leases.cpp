/*
 * Lends a live outbox task to one delivery attempt by writing a lease into its row: the syncing
 * state, an end time, a claim time and a fresh attempt id. Claim, renewal and failure each read
 * the live row again inside a transaction and compare it with the caller's copy, so a caller that
 * no longer holds the attempt gets an empty result or false and changes nothing. Every row change
 * here passes through one checked update, which tests the transition before the row is written.
 * The times handed in must be UTC.
 */
#include "data_local/store/sqlite_local_store.h"

#include <algorithm>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/errors.h"
#include "data_local/outbox/sync_error_sanitizer.h"
#include "data_local/outbox/sync_task_attempt_transition.h"
#include "data_local/outbox/sync_task_persistence_rules.h"
#include "data_local/outbox/sync_task_row.h"
#include "data_local/outbox/sync_task_row_rules.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/statement_cache.h"

namespace pos {

namespace {

// Five minutes from the moment of the claim or renewal, not added to the old end: claimed at 12:00
// the lease ends at 12:05, and a renewal at 12:03 moves that to 12:08.
constexpr std::int64_t kSyncLeaseSeconds = 300;
constexpr std::int64_t kMaxSyncLeaseSeconds = 30 * 60;
// Two random 128-bit values practically never collide, so using up these tries points to something
// other than bad luck.
constexpr int kLeaseAttemptIdTries = 8;

}  // namespace

// --- Claim and renewal ------------------------------------------------------------------------------------------

std::optional<SyncTask> SqliteLocalStore::claimSyncTaskAttempt(const DateTime& now, const SyncTask& heldTask,
                                                               const SyncTask& normalizedTask) {
    // Tested before a transaction is opened, because this time decides whether the task is due and
    // is then stored as the claim time.
    if (!now.isUtc()) throw StateError("Sync task claim timestamp must use UTC");
    std::optional<SyncTask> claimed;
    _runInJoinedOrImmediateTransaction(
        [&] { claimed = _claimSyncTaskAttemptInternal(now, heldTask, normalizedTask); });
    return claimed;
}

std::optional<SyncTask> SqliteLocalStore::_claimSyncTaskAttemptInternal(const DateTime& now, const SyncTask& held,
                                                                        const SyncTask& normalized) {
    outbox::validateSyncTaskForPersistence(held);
    outbox::validateSyncTaskForPersistence(normalized);
    const std::optional<SyncTask> stored = _readLiveSyncTask(held.id);
    // None of these is an error: the row is gone, has moved on to another attempt, or waits for a
    // manager. The caller simply does not get the task.
    if (!stored || !outbox::sameSyncTaskAttempt(held, *stored) || stored->requiresManagerReview) return std::nullopt;
    // A pending task is due whatever its time says. A failed one waits for its retry time and a
    // syncing one for the end of the lease another attempt holds; without a time both are due now.
    // The limit itself counts as due: a lease ending at 12:05:00 can be taken over at exactly
    // 12:05:00. Conflict and synced tasks are never claimed.
    const bool due = stored->state == SyncState::pending ||
                     ((stored->state == SyncState::syncing || stored->state == SyncState::failed) &&
                      (!stored->nextAttemptAt || !stored->nextAttemptAt->isAfter(now)));
    if (!due) return std::nullopt;
    // Held here to the stored row once: the claim below carries these very fields, so the update does not hold
    // them again.
    outbox::assertSyncTaskUpdateIdentity(*stored, normalized);
    outbox::assertSyncTaskCloudMappingProvenancePreserved(*stored, normalized);

    // Starts from the stored row, so whatever is not assigned below, such as the retry count and
    // the review adoption, keeps its stored value even if the normalized copy differs. A new field
    // that normalization may change has to be added to this list to reach the row.
    SyncTask claimed = *stored;
    claimed.payloadJson = normalized.payloadJson;
    claimed.tenantId = normalized.tenantId;
    claimed.storeId = normalized.storeId;
    claimed.branchId = normalized.branchId;
    claimed.deviceId = normalized.deviceId;
    claimed.localRecordId = normalized.localRecordId;
    claimed.cloudRecordId = normalized.cloudRecordId;
    claimed.localTenantId = normalized.localTenantId;
    claimed.cloudTenantId = normalized.cloudTenantId;
    claimed.localStoreId = normalized.localStoreId;
    claimed.cloudStoreId = normalized.cloudStoreId;
    claimed.localBranchId = normalized.localBranchId;
    claimed.cloudBranchId = normalized.cloudBranchId;
    claimed.localDeviceId = normalized.localDeviceId;
    claimed.cloudDeviceId = normalized.cloudDeviceId;
    claimed.createdByDeviceId = normalized.createdByDeviceId;
    claimed.createdAtLocal = normalized.createdAtLocal;
    claimed.conflictStatus = normalized.conflictStatus;
    claimed.idempotencyKey = normalized.idempotencyKey;
    claimed.state = SyncState::syncing;
    claimed.lastError = std::nullopt;
    // In a syncing task this field is the end of the lease, in a failed one the earliest retry.
    // That shared use lets the due test above treat both states alike.
    claimed.nextAttemptAt = now.addSeconds(kSyncLeaseSeconds);
    // Renewals copy this time unchanged, which is what lets them measure the longest lease from
    // the claim.
    claimed.leaseClaimedAt = now;
    claimed.leaseAttemptId = _newSyncLeaseAttemptId();
    claimed.requiresManagerReview = false;
    // The flag also skips the exclusivity check of the attempt id, which was drawn just above as
    // one that no live task, acknowledgement or reservation holds.
    _updateSyncTaskFrom(*stored, claimed, true);
    return claimed;
}

std::optional<SyncTask> SqliteLocalStore::renewSyncTaskLease(const SyncTask& task, const DateTime& now) {
    if (!now.isUtc()) throw StateError("Sync task lease renewal timestamp must use UTC");
    std::optional<SyncTask> renewed;
    _runInJoinedOrImmediateTransaction([&] { renewed = _renewSyncTaskLeaseInternal(task, now); });
    return renewed;
}

// A lease ends at most 30 minutes after its claim in every guard, so a renewal never extends it further; once
// that end has passed the caller has lost the lease like any other expiry.
std::optional<SyncTask> SqliteLocalStore::_renewSyncTaskLeaseInternal(const SyncTask& task, const DateTime& now) {
    outbox::validateSyncTaskForPersistence(task);
    const std::optional<SyncTask> stored = _readLiveSyncTask(task.id);
    // The exact counterpart of the due test in the claim: a lease ending at this very instant can
    // no longer be renewed but can be claimed. For a syncing row the two conditions never hold
    // together, so the holder and a successor cannot both succeed at the same time.
    if (!stored || !outbox::sameSyncTaskAttempt(task, *stored) || stored->state != SyncState::syncing ||
        stored->requiresManagerReview || !stored->nextAttemptAt || !stored->nextAttemptAt->isAfter(now)) {
        return std::nullopt;
    }
    DateTime expiry = now.addSeconds(kSyncLeaseSeconds);
    // Claimed at 12:00 and renewed at 12:27, the lease would run to 12:32 but is cut to 12:30. A
    // row without a claim time has no such limit here.
    if (stored->leaseClaimedAt) expiry = std::min(expiry, stored->leaseClaimedAt->addSeconds(kMaxSyncLeaseSeconds));
    // Nothing to gain, so nothing is written, yet the caller still holds the lease and gets the
    // stored task back. This happens once the limit is reached: at 12:28 with an end of 12:30
    // already stored, the new end is 12:30 again.
    if (!expiry.isAfter(*stored->nextAttemptAt)) return stored;
    SyncTask renewed = *stored;
    renewed.nextAttemptAt = expiry;
    _updateSyncTaskFrom(*stored, renewed);
    return renewed;
}

// --- Failure ----------------------------------------------------------------------------------------------------

bool SqliteLocalStore::failSyncTaskAttempt(const std::string& error, const SyncTask& task,
                                           const outbox::SyncAttemptFailure& failure) {
    outbox::requireCanonicalMutationId(task.id, "Failed sync task ID");
    if (failure.nextAttemptAt && !failure.nextAttemptAt->isUtc()) {
        throw StateError("Failed sync retry timestamp must use UTC");
    }
    bool recorded = false;
    _runInUncountedImmediateTransaction([&] {
        const std::optional<SyncTask> stored = _readLiveSyncTask(task.id);
        // A late report from an attempt that has been replaced ends here with false, so it cannot
        // raise the retry count or end the lease of the current one.
        if (!stored || !outbox::sameSyncTaskAttempt(task, *stored)) return;
        SyncTask failed = *stored;
        // Counted from the stored row rather than from the caller's copy.
        failed.retryCount = stored->retryCount + 1;
        failed.state = SyncState::failed;
        failed.lastError = _sanitizeSyncError(error);
        // The lease end gives way to the retry time. Without one the task is due again at once,
        // unless it is marked for manager review, which the claim refuses.
        failed.nextAttemptAt = failure.nextAttemptAt;
        failed.requiresManagerReview = failure.requiresManagerReview;
        _updateSyncTaskFrom(*stored, failed);
        recorded = true;
    });
    return recorded;
}

std::string SqliteLocalStore::_sanitizeSyncError(const std::string& text) { return outbox::sanitizeSyncError(text); }

// --- Checked update ---------------------------------------------------------------------------------------------

void SqliteLocalStore::updateTask(const SyncTask& task) {
    _runInJoinedOrImmediateTransaction([&] { _updateSyncTaskInternal(task); });
}

void SqliteLocalStore::_updateSyncTaskInternal(const SyncTask& task) {
    outbox::validateSyncTaskForPersistence(task);
    const std::optional<SyncTask> stored = _readLiveSyncTask(task.id);
    // Unlike a claim or renewal, which return nothing for a missing row, a plain update expects
    // the task to exist.
    if (!stored) throw StateError("Cannot update a missing sync task: " + task.id);
    _updateSyncTaskFrom(*stored, task);
}

void SqliteLocalStore::_updateSyncTaskFrom(const SyncTask& stored, const SyncTask& task, bool claim) {
    outbox::validateSyncTaskForPersistence(task);
    if (!claim) {
        outbox::assertSyncTaskUpdateIdentity(stored, task);
        outbox::assertSyncTaskCloudMappingProvenancePreserved(stored, task);
    }
    outbox::assertSyncTaskAttemptTransition(stored, task);
    _assertBoundStockConflictAdjustmentDeliveryTaskUpdateAllowed(stored, task);
    // One probe comes first, and the two separate checks run only when it reports a known
    // identity. They then tell a key held by another live task from an identity already in the
    // history.
    if (_syncTaskIdentityKnown(task, false)) {
        _assertIdempotencyKeyFreeAmongLiveTasks(task);
        if (_historicalSyncTaskDisposition(task) != outbox::HistoricalSyncTaskDisposition::none) {
            throw StateError("A live sync task cannot reuse an identity already present in sync history");
        }
    }
    if (!claim) _assertLiveSyncLeaseAttemptIdentityExclusive(task);
    _updateSyncTaskRow(task);
}

void SqliteLocalStore::_updateSyncTaskRow(const SyncTask& task) {
    // A claim, renewal or failure keeps the task's identity: written without it, three index entries and the
    // guards on them are left alone. Any difference from the stored identity takes the full statement and its
    // guards.
    {
        CachedStatement keeping = _statement(outbox::updateSyncTaskKeepingIdentitySql());
        sql::bindValues(keeping, outbox::updateSyncTaskKeepingIdentityValues(task));
        // No match may mean a changed identity or a missing row. The full statement below settles
        // it: if that does not change exactly one row either, the update throws.
        if (keeping.exec() == 1) return;
    }
    CachedStatement update = _statement(outbox::updateSyncTaskSql());
    std::vector<sql::Value> values = outbox::syncTaskSqlValues(task);
    // The value list starts with the id, while this statement takes it as its last parameter: (id,
    // a, b) becomes (a, b, id).
    values.erase(values.begin());
    values.emplace_back(task.id);
    sql::bindValues(update, values);
    // The statement's own count: no second statement to prepare and step after every update.
    const int changed = update.exec();
    if (changed != 1) throw StateError("Sync task update did not match exactly one durable row: " + task.id);
}

std::string SqliteLocalStore::_newSyncLeaseAttemptId() {
    // One statement draws a candidate and tells whether any live task, acknowledgement or reservation holds it;
    // MATERIALIZED draws it once rather than once per use.
    CachedStatement draw = _statement(
        "WITH drawn(candidate) AS MATERIALIZED (SELECT 'lease_' || lower(hex(randomblob(16)))) "
        "SELECT candidate, EXISTS (SELECT 1 FROM sync_tasks WHERE lease_attempt_id = candidate) "
        "OR EXISTS (SELECT 1 FROM synced_sync_tasks WHERE lease_attempt_id = candidate) "
        "OR EXISTS (SELECT 1 FROM sync_lease_attempt_reservations WHERE lease_attempt_id = candidate) FROM drawn");
    for (int attempt = 0; attempt < kLeaseAttemptIdTries; ++attempt) {
        draw.executeStep();
        std::string candidate = draw.getColumn(0).getString();
        const bool used = draw.getColumn(1).getInt() != 0;
        // The candidate was copied into a string before this, since a column's value does not
        // outlive the reset. The reset makes the next step run the query anew and draw another id.
        draw.reset();
        if (!used && outbox::isCanonicalSyncLeaseAttemptId(candidate)) return candidate;
    }
    throw StateError("Unable to allocate a unique sync lease attempt ID");
}

void SqliteLocalStore::_assertBoundStockConflictAdjustmentDeliveryTaskUpdateAllowed(const SyncTask& stored,
                                                                                     const SyncTask& next) {
    if (!_isVerifiedAdjustmentDeliveryTask(stored.entityType, stored.entityId)) return;
    const bool claimChanged = !outbox::sameNullableDateTime(stored.leaseClaimedAt, next.leaseClaimedAt);
    const bool attemptChanged = stored.leaseAttemptId != next.leaseAttemptId;
    // The second half is reached only when the stored task is syncing and has an end time. With a
    // lease until 12:05, a new claim at 12:04 is too early and one at 12:05 is accepted.
    const bool previousLeaseOver = !(stored.state == SyncState::syncing && stored.nextAttemptAt) ||
                                   (next.leaseClaimedAt && !stored.nextAttemptAt->isAfter(*next.leaseClaimedAt));
    const bool wellFormedAttempt =
        attemptChanged && next.state == SyncState::syncing && next.leaseClaimedAt && previousLeaseOver;
    // Renewals and failures change neither value and pass. A new claim time under the old attempt
    // id is refused, as is a new id outside a proper claim.
    if ((claimChanged && !attemptChanged) || (attemptChanged && !wellFormedAttempt)) {
        throw StateError("Verified stock conflict adjustment lease claim identity must advance atomically for a new "
                         "attempt");
    }
    // Retry count, last error and times are not compared, so ordinary retries and renewals go
    // through. A claim must bring a normalized payload identical to the stored one.
    const bool evidenceKept = stored.payloadJson == next.payloadJson && stored.conflictStatus == next.conflictStatus &&
                              stored.requiresManagerReview == next.requiresManagerReview &&
                              outbox::sameNullableDateTime(stored.reviewAdoptedAt, next.reviewAdoptedAt) &&
                              stored.reviewAdoptedByUserId == next.reviewAdoptedByUserId &&
                              stored.reviewAdoptedByRole == next.reviewAdoptedByRole &&
                              next.state != SyncState::conflict && next.state != SyncState::synced;
    if (!evidenceKept) throw StateError("Verified stock conflict adjustment delivery task mutation evidence is immutable");
}

}  // namespace pos
