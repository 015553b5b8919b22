/*
 * Takes over the coordinator's collaborators and settings, and refuses a missing port or an
 * unusable renew interval before a run can start.
 */
#include <utility>

#include "core_domain/errors.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

SyncCoordinator::SyncCoordinator(SqliteLocalStore& store, std::shared_ptr<RemotePullLookupPort> remote,
                                 SyncContext syncContext, const Clock& clock,
                                 std::chrono::milliseconds syncAttemptLeaseRenewInterval,
                                 std::chrono::milliseconds remoteOperationDeadline,
                                 std::chrono::milliseconds pullDrainDeadline, DeadlineAlarmFactory deadlineAlarms)
    : _store(store),
      _remote(std::move(remote)),
      _syncContext(std::move(syncContext)),
      _clock(clock),
      _syncAttemptLeaseRenewInterval(syncAttemptLeaseRenewInterval),
      _remoteOperationDeadline(remoteOperationDeadline),
      _pullDrainDeadline(pullDrainDeadline),
      _deadlineAlarms(deadlineAlarms ? std::move(deadlineAlarms) : DeadlineAlarmFactory(makeTimerDeadlineAlarm)) {
    // Tests the member, not the parameter, which was emptied by the move in the initialiser list.
    if (!_remote) throw ArgumentError("remote must be a sync port");
    // At least two renewals must fit in one lease, so a single late tick cannot lose it.
    if (_syncAttemptLeaseRenewInterval <= std::chrono::milliseconds::zero() ||
        _syncAttemptLeaseRenewInterval > kSyncAttemptLeaseDuration / 2) {
        // With a lease of 300 s the limit is 150 s: exactly 150 s is accepted, 150,001 ms is not.
        throw ArgumentError(
            "syncAttemptLeaseRenewInterval must be greater than zero and no longer than half the lease duration");
    }
}

// The flush filter and the audit events take their scope ids through this, so they carry no value
// instead of an empty text.
std::optional<std::string> SyncCoordinator::_presentId(const std::string& id) {
    return id.empty() ? std::nullopt : std::optional<std::string>(id);
}

}  // namespace pos
