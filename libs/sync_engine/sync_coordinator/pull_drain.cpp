#include <utility>

#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "sync_engine/port/remote_sync_errors.h"
#include "sync_engine/pull/pos_materialized_pull_hydrator.h"
#include "sync_engine/sync_coordinator.h"
#include "sync_engine/sync_coordinator/settle_event.h"

namespace pos {

namespace {

// One page asked for, racing the drain's deadline. The pull runs on its own and owns everything it touches, so
// the drain can leave at its deadline even when a port cannot abort its request.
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

// The page, or the failure of its pull; the deadline's error once the drain's cancellation has fired.
QCoro::Task<RemotePullResponse> pullBeforeDeadline(std::shared_ptr<RemotePullLookupPort> remote,
                                                   RemotePullRequest request,
                                                   std::shared_ptr<RemoteOperationCancellation> cancellation) {
    if (cancellation->isCancelled()) std::rethrow_exception(cancellation->reason());
    auto race = std::make_shared<PullRace>();
    const auto listener = cancellation->addListener([weak = std::weak_ptr<PullRace>(race)](const std::exception_ptr&) {
        if (auto alive = weak.lock()) alive->settled.fire();
    });
    QCoro::Task<void> running = runPull(std::move(remote), std::move(request), cancellation, race);
    co_await race->settled.wait();
    cancellation->removeListener(listener);
    if (cancellation->isCancelled()) std::rethrow_exception(cancellation->reason());
    if (race->error) std::rethrow_exception(race->error);
    co_return std::move(*race->page);
}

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
    std::optional<std::string> cursor;
    int pages = 0;
    while (true) {
        if (pages >= kPullPageCap) {
            progress.pageLimitReached = true;
            throw PosMaterializedPullIncompleteDrainException(progress);
        }
        const RemotePullRequest request{.tenantId = _syncContext.tenantId,
                                        .storeId = _syncContext.storeId,
                                        .branchId = _syncContext.branchId,
                                        .deviceId = _syncContext.deviceId,
                                        .sinceRevision = cursor ? std::string("0") : sinceRevision,
                                        .cursor = cursor,
                                        .limit = kPullPageSize,
                                        .idempotencyKey = std::nullopt};
        const RemotePullResponse page = co_await pullBeforeDeadline(remote, request, cancellation);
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
        const bool usable = page.nextCursor && !text::isBlank(*page.nextCursor) && page.nextCursor != cursor;
        if (!usable) throw PosMaterializedPullIncompleteDrainException(progress);
        cursor = page.nextCursor;
        ++pages;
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
