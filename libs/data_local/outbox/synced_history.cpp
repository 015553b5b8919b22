/*
 * Turns a confirmed delivery into history: the live outbox row is matched with the
 * acknowledgement, copied to synced_sync_tasks, and removed. Finalisation reads the live row once
 * and hands it to each later check, so archive, sale stamp and removal judge the same row inside
 * one transaction. Archiving validates the record, looks for rows that share its receipt, task or
 * lease attempt, and inserts only when none conflicts. Repeating an identical acknowledgement is
 * accepted, while one that differs throws StateError. For a sale task, the sale's own sync time
 * moves forward in the same transaction.
 */
#include "data_local/store/sqlite_local_store.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/errors.h"
#include "data_local/outbox/sync_history_records.h"
#include "data_local/outbox/sync_history_rows.h"
#include "data_local/outbox/sync_task_persistence_rules.h"
#include "data_local/outbox/sync_task_row_rules.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/statement_cache.h"

namespace pos {

namespace {

// 30 * 60 * 1,000,000 gives 1,800,000,000 microseconds, the unit in which claim and expiry are
// subtracted. The bound is inclusive, so a lease of exactly thirty minutes passes.
constexpr std::int64_t kMaxArchivedLeaseMicros = std::int64_t{30} * 60 * 1'000'000;

ScopeFilter scopeOfSyncTask(const SyncTask& task) {
    return {.branchId = task.branchId, .deviceId = task.deviceId, .storeId = task.storeId, .tenantId = task.tenantId};
}

// Unreadable text and a readable time that is not UTC both give nullopt, so callers report them as
// the same invalid timestamp.
std::optional<DateTime> storedUtcInstant(const std::string& text) {
    const auto parsed = DateTime::tryParse(text);
    if (!parsed || !parsed->isUtc()) return std::nullopt;
    return parsed;
}

}  // namespace

// --- Finalisation -----------------------------------------------------------------------------------------------

void SqliteLocalStore::finalizeSuccessfulSyncTask(const outbox::SuccessfulSyncAcknowledgement& acknowledgement) {
    _finalizeSuccessfulSyncTask(acknowledgement, false);
}

void SqliteLocalStore::finalizeSuccessfulSyncTaskInOpenTransaction(
    const outbox::SuccessfulSyncAcknowledgement& acknowledgement) {
    // The work here is kept or undone with the caller's transaction, so a call outside one is
    // refused rather than given a transaction of its own.
    if (_transactionDepth < 1) {
        throw StateError("This acknowledgement must join an open transaction of the caller.");
    }
    _finalizeSuccessfulSyncTask(acknowledgement, true);
}

void SqliteLocalStore::_finalizeSuccessfulSyncTask(const outbox::SuccessfulSyncAcknowledgement& acknowledgement,
                                                   bool joinOpenTransaction) {
    const SyncTask& task = acknowledgement.task;
    if (!acknowledgement.syncedAt.isUtc()) throw StateError("Successful sync timestamp must use UTC");
    outbox::requireCanonicalMutationId(task.id, "Successful sync task ID");
    // A copy is needed because the receipt id may be filled in below while the caller's
    // acknowledgement is const.
    outbox::SuccessfulSyncAcknowledgement ack = acknowledgement;
    // The derived id depends only on task and time, so a retry with the same values names the same
    // receipt: task "t1" at 1,000,000 microseconds gives "synced_t1_1000000".
    if (ack.syncReceiptId.empty()) {
        ack.syncReceiptId =
            "synced_" + task.id + "_" + std::to_string(acknowledgement.syncedAt.microsecondsSinceEpoch());
    }
    // Checked after the derivation because the prefix and the time lengthen the task id, so an id
    // accepted on its own line above may be refused here.
    outbox::requireCanonicalMutationId(ack.syncReceiptId, "Successful sync acknowledgement ID");

    const auto finalize = [&] {
        const std::optional<SyncTask> stored = _readLiveSyncTask(task.id);
        if (!stored) {
            // A repeated acknowledgement after the task already left the outbox.
            const SyncedSyncTaskRecord record = outbox::buildSyncedSyncTaskRecord(ack, task);
            outbox::validateSyncedSyncTaskRecord(record);
            CachedStatement query =
                _statement("SELECT * FROM synced_sync_tasks WHERE task_id = ? OR sync_receipt_id = ?");
            // Both identities are searched because they may sit on different rows. Two rows mean
            // the task and the receipt belong to separate acknowledgements, and no row means the
            // task was never archived; both cases throw.
            query.bind(1, task.id);
            query.bind(2, ack.syncReceiptId);
            const auto rows = sql::readEveryRow(query, outbox::hydrateSyncedSyncTask);
            if (rows.size() != 1 || !outbox::sameSyncedSyncTaskRecord(rows.front(), record)) {
                throw StateError("Cannot finalize a missing task with a different acknowledgement");
            }
            // Stamping the sale again does no harm, since a time that is not later than the stored
            // one is ignored.
            if (task.entityType == "sale") _markSaleSyncedInternal(task.entityId, ack.syncedAt, scopeOfSyncTask(task));
            return;
        }
        // An acknowledgement for an earlier attempt must not complete a task that has since been
        // changed or claimed again.
        if (!outbox::sameSyncTaskAttempt(task, *stored)) {
            throw StateError("Sync acknowledgement does not match the current durable task attempt");
        }
        // The row read above is the live row throughout: each later check is given it rather than reading it again.
        const SyncedSyncTaskRecord record = outbox::buildSyncedSyncTaskRecord(ack, *stored);
        // False means the identical record was already in history, which still lets the live row
        // be removed.
        const bool archivedNow = _archiveSyncedSyncTaskOf(record, stored);
        if (stored->entityType == "sale") {
            _markSaleSyncedInternal(stored->entityId, ack.syncedAt, scopeOfSyncTask(*stored));
        }
        // Removal comes last because the archive checks rely on the live row still holding its
        // lease attempt. The record is passed on only when this call inserted it.
        _removeLiveTask(*stored, archivedNow ? &record : nullptr);
    };
    if (joinOpenTransaction) {
        finalize();
    } else {
        _runInUncountedImmediateTransaction(finalize);
    }
}

// --- Acknowledgement history ------------------------------------------------------------------------------------

void SqliteLocalStore::archiveSyncedSyncTask(const SyncedSyncTaskRecord& record) {
    // The returned flag is dropped, so a record already stored in identical form counts as
    // success. Without a live row, a new record passes only if it carries no lease attempt.
    _archiveSyncedSyncTaskOf(record, _readLiveSyncTask(record.taskId));
}

// Returns true after an insert and false when the same record is already stored; every conflict
// throws. The caller passes the live row of record.taskId, or nullopt when there is none.
bool SqliteLocalStore::_archiveSyncedSyncTaskOf(const SyncedSyncTaskRecord& record,
                                               const std::optional<SyncTask>& live) {
    outbox::validateSyncedSyncTaskRecord(record);
    // This runs before the search for a stored copy, so for the tasks it covers even an identical
    // repeat needs the live lease.
    _assertBoundStockConflictAdjustmentArchiveMatchesLiveTask(record, live);
    // One read for the three identities: the receipt's row, the task's rows and any row of the lease attempt (a
    // null attempt matches none).
    CachedStatement query = _statement(
        "SELECT * FROM synced_sync_tasks WHERE sync_receipt_id = ?1 OR task_id = ?2 OR lease_attempt_id = ?3");
    query.bind(1, record.syncReceiptId);
    query.bind(2, record.taskId);
    sql::bindOptionalText(query, 3, record.leaseAttemptId);
    bool receiptStored = false;
    std::vector<SyncedSyncTaskRecord> ofTask;
    std::optional<std::string> attemptArchivedFor;  // the task of another receipt holding the lease attempt
    for (auto& row : sql::readEveryRow(query, outbox::hydrateSyncedSyncTask)) {
        receiptStored = receiptStored || row.syncReceiptId == record.syncReceiptId;
        // The test for a set attempt matters because two empty optionals compare equal, and rows
        // without a lease would otherwise look like holders of the same attempt.
        if (!attemptArchivedFor && record.leaseAttemptId && row.leaseAttemptId == record.leaseAttemptId &&
            row.syncReceiptId != record.syncReceiptId) {
            attemptArchivedFor = row.taskId;
        }
        // Moving the row must stay the last step of the loop, after its ids have been compared.
        if (row.taskId == record.taskId) ofTask.push_back(std::move(row));
    }
    if (receiptStored) {
        // The receipt must be the task's only row. If receipt R1 is stored for task A and arrives
        // for task B, ofTask is empty and the call throws.
        if (ofTask.size() == 1 && ofTask.front().syncReceiptId == record.syncReceiptId &&
            outbox::sameSyncedSyncTaskRecord(ofTask.front(), record)) {
            return false;
        }
        throw StateError("Sync receipt ID is already owned by a different acknowledgement");
    }
    // Reached only with a new receipt id, so a row found here means the task was acknowledged
    // under another receipt.
    if (!ofTask.empty()) throw StateError("Sync task is already archived under a different acknowledgement");
    _assertArchivedSyncLeaseAttemptIdentityExclusive(record, live, attemptArchivedFor);
    CachedStatement insert = _statement(outbox::insertSyncedSyncTaskSql());
    sql::bindValues(insert, outbox::syncedSyncTaskSqlValues(record));
    insert.exec();
    return true;
}

// A record without a lease attempt passes at once. Otherwise the attempt must be held by the
// matching live task in its syncing state, be absent from other receipts, and appear in the
// reservation table.
void SqliteLocalStore::_assertArchivedSyncLeaseAttemptIdentityExclusive(
    const SyncedSyncTaskRecord& record, const std::optional<SyncTask>& live,
    const std::optional<std::string>& attemptArchivedFor) {
    if (!record.leaseAttemptId) return;
    const std::string& attemptId = *record.leaseAttemptId;
    if (!live || live->state != SyncState::syncing || live->conflictStatus != SyncConflictStatus::none ||
        live->requiresManagerReview || !outbox::sameTaskAndSyncedRecord(*live, record)) {
        throw StateError(
            "Sync acknowledgement lease-attempt identity does not match the exact current active task "
            "attempt");
    }
    if (attemptArchivedFor) {
        throw StateError("Sync lease-attempt identity is already archived for task " + *attemptArchivedFor);
    }
    // No other live task can hold the attempt: the live row checked above holds it, and the unique index on
    // sync_tasks(lease_attempt_id) admits one holder.
    CachedStatement reserved = _statement(
        "SELECT 1 FROM sync_lease_attempt_reservations WHERE lease_attempt_id = ? "
        "AND task_id = ? AND lease_claimed_at IS ? LIMIT 1");
    reserved.bind(1, attemptId);
    reserved.bind(2, record.taskId);
    // The SQL uses IS for this value because = never matches null; a record without a claim time
    // therefore needs a reservation without one.
    sql::bindOptionalDateTime(reserved, 3, record.leaseClaimedAt);
    if (!reserved.executeStep()) {
        throw StateError(
            "Sync acknowledgement lease-attempt identity is not backed by the issued-attempt reservation "
            "ledger");
    }
}

void SqliteLocalStore::_assertBoundStockConflictAdjustmentArchiveMatchesLiveTask(
    const SyncedSyncTaskRecord& record, const std::optional<SyncTask>& live) {
    if (!_isVerifiedAdjustmentDeliveryTask(record.entityType, record.entityId)) return;
    const bool exactWindow = [&] {
        // A missing live row or an incomplete lease fails the check, and this test also guards the
        // dereferences below.
        if (!live || !live->leaseClaimedAt || !live->nextAttemptAt || !live->leaseAttemptId) return false;
        const DateTime& claim = *live->leaseClaimedAt;
        // The live row's next attempt time serves as the end of its lease, which the record must
        // repeat as leaseExpiresAt.
        const DateTime& expiry = *live->nextAttemptAt;
        // The window includes the claim and excludes the expiry: with a claim at 10:00 and an
        // expiry at 10:30, a sync at 10:00 passes and one at 10:30 fails. An expiry at 10:31 fails
        // whatever the sync time, as the lease is too long.
        return record.leaseAttemptId == live->leaseAttemptId && record.leaseExpiresAt &&
               record.leaseExpiresAt->isAtSameMomentAs(expiry) && claim.isUtc() && expiry.isUtc() &&
               !record.syncedAt.isBefore(claim) && record.syncedAt.isBefore(expiry) &&
               expiry.microsecondsSinceEpoch() - claim.microsecondsSinceEpoch() <= kMaxArchivedLeaseMicros &&
               outbox::sameTaskAndSyncedRecord(*live, record) && live->state == SyncState::syncing &&
               live->conflictStatus == SyncConflictStatus::none && !live->requiresManagerReview;
    }();
    if (!exactWindow) {
        throw StateError(
            "Verified stock conflict adjustment acknowledgement must originate from the exact active "
            "leased delivery window");
    }
}

std::vector<SyncedSyncTaskRecord> SqliteLocalStore::getSyncedSyncTasks(const ScopeFilter& scope) {
    sql::Filters filters;
    sql::addScope(filters, scope, {.branch = true});
    // The receipt id settles the order of rows with equal sync times, so repeated reads list them
    // alike.
    CachedStatement query = _statement("SELECT * FROM synced_sync_tasks" + filters.where() + " ORDER BY " +
                                       sql::chronologicalOrder("synced_at", true) + ", sync_receipt_id DESC");
    filters.bind(query);
    return sql::readEveryRow(query, outbox::hydrateSyncedSyncTask);
}

// --- Sale sync time ---------------------------------------------------------------------------------------------

void SqliteLocalStore::markSaleSynced(const std::string& saleId, const DateTime& syncedAt, const ScopeFilter& scope) {
    const auto body = [&] { _markSaleSyncedInternal(saleId, syncedAt, scope); };
    // Joins a transaction that is already open and starts one otherwise, so the read and the
    // update of the sale stay together.
    if (_transactionDepth >= 1) {
        body();
    } else {
        _runInUncountedImmediateTransaction(body);
    }
}

// Moves the sale's sync time forward only: with 09:00 stored, 08:00 and 09:00 change nothing and
// 09:05 is written. A sale outside the scope is reported just like a missing one.
void SqliteLocalStore::_markSaleSyncedInternal(const std::string& saleId, const DateTime& syncedAt,
                                               const ScopeFilter& scope) {
    outbox::requireCanonicalMutationId(saleId, "Synced sale ID");
    if (!syncedAt.isUtc()) throw StateError("Sale sync timestamp must use UTC");
    sql::Filters filters;
    sql::addScope(filters.exact("id", saleId), scope);
    CachedStatement query = _statement("SELECT created_at, synced_at FROM sales" + filters.where() + " LIMIT 1");
    filters.bind(query);
    if (!query.executeStep()) throw StateError("Cannot finalize sync for a missing or out-of-scope sale");
    const auto createdAt = storedUtcInstant(query.getColumn("created_at").getString());
    if (!createdAt) throw StateError("Durable sale creation timestamp is invalid");
    // A sync at the very moment of creation is allowed; only an earlier one throws.
    if (syncedAt.isBefore(*createdAt)) throw StateError("Sale sync timestamp cannot precede receipt creation");
    if (const auto storedText = sql::optionalText(query.getColumn("synced_at"))) {
        const auto stored = storedUtcInstant(*storedText);
        if (!stored) throw StateError("Durable sale sync timestamp is invalid");
        if (!syncedAt.isAfter(*stored)) return;
    }
    // Ends the read before the same table is updated. The column values needed were already copied
    // out.
    query.reset();
    // The id alone is enough here, because the read above has shown that this sale lies in the
    // scope.
    CachedStatement update = _statement("UPDATE sales SET synced_at = ? WHERE id = ?");
    update.bind(1, syncedAt.toIso8601());
    update.bind(2, saleId);
    update.exec();
}

}  // namespace pos
