#include <utility>

#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "sync_engine/pull/pos_materialized_pull_hydrator.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

QCoro::Task<PosMaterializedPullDrainReport> SyncCoordinator::pullAndApplyAllMaterializedChanges(
    std::string sinceRevision, PosMaterializedPullCheckpointSink onPageApplied) {
    // The port is held for the whole drain: a transport rebuild may replace the coordinator's meanwhile.
    const std::shared_ptr<RemotePullLookupPort> remote = _remote;
    PosRepository repository(_store);
    PosMaterializedPullHydrator hydrator(repository, _syncContext, _clock);
    PosMaterializedPullDrainReport progress{.nextRevision = sinceRevision};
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
        const RemotePullResponse page = co_await remote->pull(request);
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
