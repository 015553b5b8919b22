/*
 * Reduces a list of tasks to two counts and derives the posture and both labels from them on each
 * call, so a label cannot lag behind the counts. fromLiveTasks() fills the counts, posture() ranks
 * them, and the label methods switch on that rank.
 */
#include "sync_engine/sync_overview.h"

namespace pos {

std::string_view name(SyncPosture value) {
    switch (value) {
        case SyncPosture::healthy:
            return "healthy";
        case SyncPosture::queued:
            return "queued";
        case SyncPosture::needsRecovery:
            return "needsRecovery";
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer.
    return "healthy";
}

SyncOverview SyncOverview::fromLiveTasks(const std::vector<SyncTask>& tasks, std::string lastSyncLabel) {
    SyncOverview overview{.lastSyncLabel = std::move(lastSyncLabel)};
    for (const SyncTask& task : tasks) {
        if (task.state == SyncState::pending || task.state == SyncState::syncing) ++overview.pendingSyncCount;
        if (task.state == SyncState::failed) ++overview.failedSyncCount;
    }
    return overview;
}

SyncPosture SyncOverview::posture() const {
    // Failures are tested first: with three pending and one failed, the posture is needsRecovery
    // and statusLabel() reads "1 sync issue(s)", leaving the three unmentioned.
    if (failedSyncCount >= 1) return SyncPosture::needsRecovery;
    if (pendingSyncCount >= 1) return SyncPosture::queued;
    return SyncPosture::healthy;
}

std::string SyncOverview::statusLabel() const {
    switch (posture()) {
        case SyncPosture::healthy:
            return "Sync healthy";
        case SyncPosture::queued:
            return std::to_string(pendingSyncCount) + " change(s) queued";
        case SyncPosture::needsRecovery:
            return std::to_string(failedSyncCount) + " sync issue(s)";
    }
    return "Sync healthy";
}

std::string SyncOverview::networkLabel() const {
    switch (posture()) {
        case SyncPosture::healthy:
            return "Ready for sync";
        case SyncPosture::queued:
            return "Offline-safe queue";
        case SyncPosture::needsRecovery:
            return "Offline-safe recovery";
    }
    return "Ready for sync";
}

}  // namespace pos
