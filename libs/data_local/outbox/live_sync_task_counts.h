#pragma once

#include <cstdint>

namespace pos {

// The live outbox of a scope counted by state, without reading any row whole.
struct LiveSyncTaskCounts {
    // Pending or syncing.
    std::int64_t queued = 0;
    std::int64_t failed = 0;
    // Marked for manager review; and of those, not adopted yet.
    std::int64_t reviewRequired = 0;
    std::int64_t awaitingAdoption = 0;
    // Every live task, conflicts included.
    std::int64_t all = 0;
};

}  // namespace pos
