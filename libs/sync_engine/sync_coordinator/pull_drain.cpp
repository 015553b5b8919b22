#include <utility>

#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "sync_engine/port/remote_sync_errors.h"
#include "sync_engine/pull/pos_materialized_pull_hydrator.h"
#include "sync_engine/sync_coordinator.h"
#include "sync_engine/sync_coordinator/settle_event.h"

namespace pos {

namespace {

// One page asked for. The pull runs on its own and owns everything it touches, so the drain can leave (its
// deadline, a page it cannot apply) while the request is still out, even when a port cannot abort it.
struct PullRace {
    SettleEvent settled;
    std::optional<RemotePullResponse> page;
    std::exception_ptr error;
};

QCoro::Task<void> runPull(std::shared_ptr<RemotePullLookupPort> remote, RemotePullRequest request,
                          std::shared_ptr<RemoteOperationCancellation> cancellation, std::shared_ptr<PullRace> race) {
    try {
        RemotePullResponse page = co_await remote->pullCancellable(std::move(request), std::move(cancellation));
        race->page = std::move(page);
    } catch (...) {
        race->error = std::current_exception();
    }
    race->settled.fire();
}

// Sends the request at once; the race settles with the page, the pull's failure, or the drain's cancellation.
std::shared_ptr<PullRace> startPull(const std::shared_ptr<RemotePullLookupPort>& remote, RemotePullRequest request,
                                    const std::shared_ptr<RemoteOperationCancellation>& cancellation) {
    auto race = std::make_shared<PullRace>();
    // Left registered when the drain abandons the page: it holds the race weakly, and the token ends with the drain.
    cancellation->addListener([weak = std::weak_ptr<PullRace>(race)](const std::exception_ptr&) {
        if (auto alive = weak.lock()) alive->settled.fire();
    });
    // The task is let go: the pull finishes on its own, whether or not the drain still waits for it.
    const QCoro::Task<void> running = runPull(remote, std::move(request), cancellation, race);
    return race;
}

// The page, or the failure of its pull; the deadline's error once the drain's cancellation has fired.
QCoro::Task<RemotePullResponse> arrivalOf(std::shared_ptr<PullRace> race,
                                          std::shared_ptr<RemoteOperationCancellation> cancellation) {
    co_await race->settled.wait();
    if (cancellation->isCancelled()) std::rethrow_exception(cancellation->reason());
    if (race->error) std::rethrow_exception(race->error);
    co_return std::move(*race->page);
}

// However the drain ends, a page still asked for is abandoned: its request is aborted (a port that cannot abort
// lets it run out) and nothing of it is applied.
struct AbandonPullsOnExit {
    std::shared_ptr<RemoteOperationCancellation> cancellation;
    ~AbandonPullsOnExit() { cancellation->cancel(); }
};

}  // namespace

QCoro::Task<PosMaterializedPullDrainReport> SyncCoordinator::pullAndApplyAllMaterializedChanges(
    std::string sinceRevision, PosMaterializedPullCheckpointSink onPageApplied) {
    // The port is held for the whole drain: a transport rebuild may replace the coordinator's meanwhile.
    const std::shared_ptr<RemotePullLookupPort> remote = _remote;
    PosRepository repository(_store);
    PosMaterializedPullHydrator hydrator(repository, _syncContext, _clock);
    PosMaterializedPullDrainReport progress{.nextRevision = sinceRevision};
    // One deadline for the whole drain: a pull that never answers ends the drain with the pages applied so far
    // kept, instead of holding the sync run for good.
    const auto cancellation = std::make_shared<RemoteOperationCancellation>();
    const std::unique_ptr<DeadlineAlarm> deadline = _deadlineAlarms();
    deadline->start(_pullDrainDeadline, [cancellation, duration = _pullDrainDeadline] {
        cancellation->cancel(std::make_exception_ptr(
            RemoteDeadlineExceededException("Sync pull exceeded the configured deadline", duration)));
    });
    const AbandonPullsOnExit abandon{cancellation};
    const auto requestAfter = [&](const std::optional<std::string>& pageCursor) {
        return RemotePullRequest{.tenantId = _syncContext.tenantId,
                                 .storeId = _syncContext.storeId,
                                 .branchId = _syncContext.branchId,
                                 .deviceId = _syncContext.deviceId,
                                 .sinceRevision = pageCursor ? std::string("0") : sinceRevision,
                                 .cursor = pageCursor,
                                 .limit = kPullPageSize,
                                 .idempotencyKey = std::nullopt};
    };
    std::optional<std::string> cursor;
    int pages = 0;
    std::shared_ptr<PullRace> asked = startPull(remote, requestAfter(cursor), cancellation);
    while (true) {
        const RemotePullResponse page = co_await arrivalOf(std::exchange(asked, nullptr), cancellation);
        const bool usable =
            page.hasMore && page.nextCursor && !text::isBlank(*page.nextCursor) && page.nextCursor != cursor;
        // The next page is asked for before this one is written, so its wait (the other side, the wire, reading
        // the answer) overlaps the write; never beyond the page cap.
        if (usable && pages + 1 < kPullPageCap) asked = startPull(remote, requestAfter(page.nextCursor), cancellation);
        const PosMaterializedPullReport applied = hydrator.applyItems(page.items, page.materializedPull());
        if (applied.blocked || applied.rejectedCount > 0) throw PosMaterializedPullCheckpointException(progress);
        progress.appliedCount += applied.appliedCount;
        progress.rejectedCount += applied.rejectedCount;
        // A page applied whole is a safe place to resume from, as long as the other side named one.
        if (!text::isBlank(page.nextRevision)) {
            progress.nextRevision = page.nextRevision;
            if (onPageApplied) onPageApplied(progress);
        }
        if (!page.hasMore) {
            progress.nextRevision = page.nextRevision;
            progress.completed = true;
            co_return progress;
        }
        if (!usable) throw PosMaterializedPullIncompleteDrainException(progress);
        cursor = page.nextCursor;
        if (++pages >= kPullPageCap) {
            progress.pageLimitReached = true;
            throw PosMaterializedPullIncompleteDrainException(progress);
        }
    }
}

QCoro::Task<std::optional<JsonMap>> SyncCoordinator::refreshBusinessSettingsSnapshot() {
    const std::shared_ptr<RemotePullLookupPort> remote = _remote;
    auto* settings = dynamic_cast<RemoteBusinessSettingsLookupPort*>(remote.get());
    if (!settings) co_return std::nullopt;
    // A named request: a temporary inside the awaited call is not safe in a coroutine with this compiler.
    const RemotePullRequest request{.tenantId = _syncContext.tenantId,
                                    .storeId = _syncContext.storeId,
                                    .branchId = _syncContext.branchId,
                                    .deviceId = _syncContext.deviceId,
                                    .sinceRevision = "0",
                                    .cursor = std::nullopt,
                                    .limit = 1,
                                    .idempotencyKey = std::nullopt};
    co_return co_await settings->pullBusinessSettings(request);
}

}  // namespace pos
