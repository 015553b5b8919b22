#include <QTimer>

#include "core_domain/errors.h"
#include "data_local/store/sqlite_local_store.h"
#include "sync_engine/port/remote_sync_errors.h"
#include "sync_engine/sync_coordinator.h"
#include "sync_engine/sync_coordinator/settle_event.h"

namespace pos {

struct SyncCoordinator::Race {
    SettleEvent settled;
    // Which outcome came first, set the moment it happens.
    bool operationFirst = false;
    bool cancellationFirst = false;
    std::exception_ptr operationError;

    void settle(bool byOperation) {
        if (settled.hasFired()) return;
        (byOperation ? operationFirst : cancellationFirst) = true;
        settled.fire();
    }
};

namespace {

// Runs the operation to its end whatever happens to the race, keeping its outcome.
template <class Race>
QCoro::Task<void> runOperation(std::function<QCoro::Task<void>()> operation, std::shared_ptr<Race> race) {
    try {
        co_await operation();
    } catch (...) {
        race->operationError = std::current_exception();
    }
    race->settle(true);
}

}  // namespace

QCoro::Task<void> SyncCoordinator::_runWithSyncTaskLeaseHeartbeat(Cancellation cancellation, SyncTask task,
                                                                  std::function<void(const SyncTask&)> onRenewed,
                                                                  std::function<QCoro::Task<void>()> operation) {
    auto race = std::make_shared<Race>();
    std::exception_ptr heartbeatFailure;
    std::exception_ptr deadlineFailure;

    // Renewals are synchronous store calls made from the timer, so each finishes before the next tick starts and
    // none can run once the timer is stopped.
    QTimer heartbeat;
    heartbeat.setInterval(_syncAttemptLeaseRenewInterval);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        if (heartbeatFailure || cancellation->isCancelled()) return;
        try {
            const std::optional<SyncTask> renewed = _store.renewSyncTaskLease(task, _clock.nowUtc());
            if (!renewed) throw StateError("Sync task lease ownership was lost during remote processing");
            task = *renewed;
            onRenewed(task);
        } catch (...) {
            heartbeatFailure = std::current_exception();
            cancellation->cancel(heartbeatFailure);
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setInterval(_remoteOperationDeadline);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        deadlineFailure = std::make_exception_ptr(RemoteDeadlineExceededException(
            "Sync remote operation exceeded the configured deadline", _remoteOperationDeadline));
        cancellation->cancel(deadlineFailure);
    });
    const auto listener =
        cancellation->addListener([weak = std::weak_ptr<Race>(race)](const std::exception_ptr&) {
            if (auto alive = weak.lock()) alive->settle(false);
        });
    heartbeat.start();
    deadline.start();

    QCoro::Task<void> running = runOperation(std::move(operation), race);
    co_await race->settled.wait();
    heartbeat.stop();
    deadline.stop();
    cancellation->removeListener(listener);
    // A cancelled request aborts at once; its coroutine still refers to this run's state, so it ends first.
    co_await running;

    if (heartbeatFailure) std::rethrow_exception(heartbeatFailure);
    if (race->cancellationFirst) {
        if (deadlineFailure) std::rethrow_exception(deadlineFailure);
        throw RemoteOperationCancelledException(cancellation->reason());
    }
    if (race->operationError) std::rethrow_exception(race->operationError);
}

}  // namespace pos
