#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/entities/sync_task.h"

namespace pos {

// How the outbox stands, in rising order of concern: failed work outranks queued work.
enum class SyncPosture { healthy, queued, needsRecovery };

inline constexpr std::array<SyncPosture, 3> kSyncPostures = {SyncPosture::healthy, SyncPosture::queued,
                                                             SyncPosture::needsRecovery};

std::string_view name(SyncPosture value);

// The value behind every short sync status on screen; the controller builds a fresh one on every read.
struct SyncOverview {
    // Tasks waiting to be sent (pending or syncing).
    std::int64_t pendingSyncCount = 0;
    // Tasks that failed.
    std::int64_t failedSyncCount = 0;
    // One line on the last successful sync, composed by the controller ("Last sent").
    std::string lastSyncLabel{};

    // Counts the live outbox: pending and syncing tasks are queued, failed ones are issues; conflicts are neither.
    static SyncOverview fromLiveTasks(const std::vector<SyncTask>& tasks, std::string lastSyncLabel);

    SyncPosture posture() const;
    // "Sync healthy", "<n> change(s) queued" or "<n> sync issue(s)".
    std::string statusLabel() const;
    // "Ready for sync", "Offline-safe queue" or "Offline-safe recovery".
    std::string networkLabel() const;

    bool operator==(const SyncOverview&) const = default;
};

}  // namespace pos
