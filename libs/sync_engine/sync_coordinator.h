#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core_domain/entities/prepared_mutable_sync_mutation.h"
#include "core_domain/entities/sync_context.h"
#include "core_domain/entities/sync_task.h"
#include "core_domain/enums/sync_operation.h"
#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"
#include "data_local/store/store_change_stamp.h"
#include "sync_engine/port/deadline_alarm.h"
#include "sync_engine/port/remote_pull_lookup_port.h"
#include "sync_engine/pull/pull_drain_report.h"

namespace pos {

class RemoteSyncRejectedException;
struct RemoteSyncRequest;
class SqliteLocalStore;

// The outbound and inbound sync driver of one scope. It owns no table: it works on the store's outbox, where
// every local change was queued as a SyncTask in the same transaction as the change, and it reaches the other
// side through one sync port. The controller builds a new one whenever the transport or the scope changes.
//
// Preparing a task stores nothing: the caller commits the task, and the tasks it supersedes with their records,
// together with its business rows (commitScopedMutationBatch or commitSaleMutationBatch), so a command that fails
// before its commit leaves the outbox as it was. Store calls are synchronous; only remote work is asynchronous.
class SyncCoordinator {
public:
    static constexpr std::chrono::seconds kSyncAttemptLeaseDuration{300};
    static constexpr std::chrono::milliseconds kDefaultSyncAttemptLeaseRenewInterval{std::chrono::seconds(100)};
    static constexpr std::chrono::seconds kRemoteOperationDeadline{120};
    static constexpr std::chrono::seconds kPullDrainDeadline{300};

    // The store and the clock must outlive the coordinator; the port is shared because a run still going on a
    // replaced coordinator keeps using it. A null port, or a renew interval that is not positive or is longer
    // than half the lease, is refused (ArgumentError). The remote operation deadline bounds one task's remote
    // work, the pull drain deadline a whole drain; drain deadlines ring on alarms of the factory (the event loop's
    // timer when none is given).
    SyncCoordinator(SqliteLocalStore& store, std::shared_ptr<RemotePullLookupPort> remote, SyncContext syncContext,
                    const Clock& clock = SystemClock::instance(),
                    std::chrono::milliseconds syncAttemptLeaseRenewInterval = kDefaultSyncAttemptLeaseRenewInterval,
                    std::chrono::milliseconds remoteOperationDeadline = kRemoteOperationDeadline,
                    std::chrono::milliseconds pullDrainDeadline = kPullDrainDeadline,
                    DeadlineAlarmFactory deadlineAlarms = {});

    const SyncContext& syncContext() const { return _syncContext; }
    const std::shared_ptr<RemotePullLookupPort>& remote() const { return _remote; }
    std::chrono::milliseconds syncAttemptLeaseRenewInterval() const { return _syncAttemptLeaseRenewInterval; }
    bool isFlushing() const { return _isFlushing; }

    // --- Delivery ------------------------------------------------------------------------------------------------
    // Delivers every due task of the scope, one at a time in sequence order: lease, receipt lookup, push only when
    // the other side holds no receipt, proof of the receipt, then the synced history. A failure backs the task
    // off, sends it to manager review or resolves it as rejected; per-task errors never leave the run. Returns
    // the number of tasks finalised as synced; 0 at once while a run is going on. The coordinator must outlive a
    // run it started: whoever replaces it keeps the old one until its run has ended.
    QCoro::Task<int> flush();
    // The wait after a failed attempt, by the retry count the task had before it: 15, 30, 60, 120, then 300 s.
    static std::chrono::seconds backoffFor(std::int64_t retryCountBeforeFailure);

    // --- Task preparation ---------------------------------------------------------------------------------------
    // A pending task for one local change of an append-only record (or a record created new). Its id, which is
    // also its idempotency key, is "sync_" + the SHA-256 of the scope, [entity type, entity id] and the time, so
    // the same inputs give the same id. The payload is checked and completed by the boundary guard; a boundary
    // violation is audited ("enqueue") and raised. Without a sequence number the store's next one is taken:
    // callers queueing several tasks in one batch take nextPendingSequenceNumber() once and count up from it.
    SyncTask preparePendingTask(const std::string& entityId, const std::string& entityType, SyncOperation operation,
                                const JsonMap& payload, std::optional<std::int64_t> sequenceNumber = std::nullopt);

    // A pending task for a change of an editable record, with the record's pending and failed tasks it replaces
    // (oldest first) and the record archiving each; a create that is replaced keeps the new task a create unless
    // it is a delete. Refuses while a task of the record is being delivered (StateError). Commit the result with
    // ScopedMutationBatch::addPreparedMutation. The sequence number is taken as preparePendingTask takes it.
    PreparedMutableSyncMutation prepareMutableMutation(
        const std::string& entityId, const std::string& entityType, SyncOperation operation, const JsonMap& payload,
        const std::optional<std::string>& resolvedByRole = std::nullopt,
        const std::optional<std::string>& resolvedByUserId = std::nullopt,
        std::optional<std::int64_t> sequenceNumber = std::nullopt);

    // Prepares the "tenant_onboarding" create task with the next sequence number and adds it to the outbox; fails
    // with what the store's enqueue refuses.
    QCoro::Task<void> enqueueMutation(std::string entityId, JsonMap payload);

    // --- Inbound: pull drain and business settings ------------------------------------------------------------
    // Pulls the remote changes after the revision in pages of kPullPageSize through the port and applies each page
    // whole through a pull hydrator, at most kPullPageCap pages. Returns the report of a complete drain; a page
    // that cannot be applied raises PosMaterializedPullCheckpointException, a page without a usable new cursor or
    // the page cap PosMaterializedPullIncompleteDrainException, each with the progress made; pull and write
    // failures pass unchanged. The sink hears each applied page's safe checkpoint. The next page is asked for while
    // a page is written (never beyond the cap); a drain that stops aborts it and applies nothing of it. A drain
    // still going at its deadline aborts the pull in flight and raises RemoteDeadlineExceededException (pages
    // applied stay).
    static constexpr int kPullPageSize = 200;
    static constexpr int kPullPageCap = 50;
    QCoro::Task<PosMaterializedPullDrainReport> pullAndApplyAllMaterializedChanges(
        std::string sinceRevision, PosMaterializedPullCheckpointSink onPageApplied = {});
    // The cloud's businessSettings object (none on a LAN client port, which is asked nothing).
    QCoro::Task<std::optional<JsonMap>> refreshBusinessSettingsSnapshot();

    // --- Scope-rejected task repair -----------------------------------------------------------------------------
    // Every live task of the context (tasks without branch or device match too), in sequence order.
    std::vector<SyncTask> allTasks();
    // Turns every task under review for a scope rejection back into a fresh pending attempt adopted by the actor,
    // in one store transaction that re-checks each transition; returns how many. Raises the store's StateErrors.
    int repairScopeRejectedTasksForRetry(const std::optional<std::string>& actorRole,
                                         const std::optional<std::string>& actorUserId);

    // One more than the largest sequence number over the live, synced and resolved tasks.
    std::int64_t nextPendingSequenceNumber();

private:
    // The scope a new task is filed under: the identity mapping's local ids (the context's where the mapping has
    // none) and its cloud ids.
    struct LocalScope {
        std::string tenantId{}, storeId{}, branchId{}, deviceId{};
        std::optional<std::string> cloudTenantId{}, cloudStoreId{}, cloudBranchId{}, cloudDeviceId{};
    };
    struct StampedLocalScope {
        StoreChangeStamp stamp;
        LocalScope scope;
    };
    struct FlagReset;
    struct Race;
    // A receipt the other side already holds for the task, with the status of the page that carried it.
    struct RemoteReceiptMatch {
        JsonMap receipt;
        std::int64_t statusCode = 0;
        std::string status;
    };
    // A push acknowledgement that passed the coordinator's own evidence checks.
    struct ValidatedPushTaskReceipt {
        JsonMap receipt;
        std::string receiptId;
        DateTime timestamp;
        std::int64_t statusCode = 0;
        std::string status;
    };
    using Cancellation = std::shared_ptr<RemoteOperationCancellation>;

    // Claims, delivers and finalises one listed task; false when the claim found it changed or not due. The
    // attempt always holds the newest copy of the row, for recording a failure.
    QCoro::Task<bool> _deliverTask(std::shared_ptr<SyncTask> attempt);
    QCoro::Task<SyncPushResult> _pushTask(SyncTask task, Cancellation cancellation);
    // The time the synced history records: the receipt's when it lies inside the attempt's lease, else now.
    DateTime _acknowledgedAt(const DateTime& receiptTime, const SyncTask& attempt) const;
    // Runs the operation while a timer renews the lease, bounded by the deadline; a lost lease wins over the
    // operation's own outcome.
    QCoro::Task<void> _runWithSyncTaskLeaseHeartbeat(Cancellation cancellation, SyncTask task,
                                                     std::function<void(const SyncTask&)> onRenewed,
                                                     std::function<QCoro::Task<void>()> operation);
    void _recordTaskFailure(const std::exception_ptr& error, const SyncTask& attempt);
    void _resolveRemoteRejection(const RemoteSyncRejectedException& rejection, const SyncTask& attempt);
    void _recordRemoteRejectionAudit(const RemoteSyncRejectedException& rejection, const std::string& reason,
                                     const SyncTask& task);
    // Whether a failure names a boundary: read on its message only. Transport failures, time-outs and
    // cancellations carry host names and never do.
    static bool _isBoundaryViolation(const std::exception_ptr& error);

    // --- Receipt lookup and evidence ---------------------------------------------------------------------------
    QCoro::Task<std::optional<RemoteReceiptMatch>> _findRemoteReceiptForTask(SyncTask task, Cancellation cancellation);
    ValidatedPushTaskReceipt _requirePushResultReceiptEvidence(const SyncTask& task, const SyncPushResult& result);
    // The receipt names the scope the port sent the task with.
    static bool _receiptMatchesTaskScope(const JsonMap& receipt, const RemoteSyncRequest& request);
    static std::string _requireRemoteReceiptId(const JsonMap& receipt);
    static DateTime _requireRemoteReceiptTimestamp(const JsonMap& receipt);
    static void _requireRemoteReceiptRequestFingerprint(const JsonMap& receipt, const std::string& expected);
    static void _requireRemoteReceiptMutationEvidence(const JsonMap& receipt, const std::string& mutationId,
                                                      const std::string& expectedFingerprint);
    static void _requireRemoteReceiptConflictEvidence(const JsonMap& receipt, const std::string& expectedFingerprint);
    static bool _isReceiptLookupEndpointUnsupported(const RemoteSyncRejectedException& rejection);

    // Pending and failed tasks may be replaced; synced and conflict tasks may not; a syncing one stops the edit.
    static bool _isSupersedableMutableTask(const SyncTask& task);
    // The text of an error that names a boundary, tenant, store, scope or device.
    static bool _isBoundaryViolation(const std::string& errorText);
    // The mapping's scope, read again only after a write.
    LocalScope _localScope();
    LocalScope _readLocalScope();
    // Empty scope ids of the context stand for none.
    static std::optional<std::string> _presentId(const std::string& id);

    // Writes "sync_queue.boundary_violation" with the context's scope; entity from the arguments, else the task's.
    void _recordBoundaryAudit(const JsonMap& details, const std::exception& error, const std::string& phase,
                              const std::optional<std::string>& entityId = std::nullopt,
                              const std::optional<std::string>& entityType = std::nullopt,
                              const std::optional<SyncTask>& task = std::nullopt);

    SqliteLocalStore& _store;
    std::shared_ptr<RemotePullLookupPort> _remote;
    SyncContext _syncContext;
    const Clock& _clock;
    std::chrono::milliseconds _syncAttemptLeaseRenewInterval;
    std::chrono::milliseconds _remoteOperationDeadline;
    std::chrono::milliseconds _pullDrainDeadline;
    DeadlineAlarmFactory _deadlineAlarms;
    bool _isFlushing = false;
    std::optional<StampedLocalScope> _localScopeCache{};
};

}  // namespace pos
