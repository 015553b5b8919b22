/*
 * Checks how the counts of pending and failed sync work become a posture and two labels, and how
 * those counts are taken from a list of live tasks.
 */
#include "sync_engine/sync_overview.h"

#include <gtest/gtest.h>

#include "test_support/sync_task_builders.h"

namespace pos {
namespace {

TEST(SyncOverviewTest, FailedWorkOutranksQueuedWork) {
    struct Case {
        std::int64_t pending;
        std::int64_t failed;
        SyncPosture posture;
        const char* status;
        const char* network;
    };
    // In the third case 3 tasks are pending and 1 has failed: the failure decides the posture, and
    // the label counts only that 1.
    const Case cases[] = {
        {0, 0, SyncPosture::healthy, "Sync healthy", "Ready for sync"},
        {3, 0, SyncPosture::queued, "3 change(s) queued", "Offline-safe queue"},
        {3, 1, SyncPosture::needsRecovery, "1 sync issue(s)", "Offline-safe recovery"},
        {0, 12, SyncPosture::needsRecovery, "12 sync issue(s)", "Offline-safe recovery"},
    };
    for (const Case& c : cases) {
        const SyncOverview overview{.pendingSyncCount = c.pending, .failedSyncCount = c.failed};
        EXPECT_EQ(overview.posture(), c.posture) << c.status;
        EXPECT_EQ(overview.statusLabel(), c.status);
        EXPECT_EQ(overview.networkLabel(), c.network) << c.status;
    }
}

TEST(SyncOverviewTest, CountsTheLiveOutbox) {
    std::vector<SyncTask> tasks;
    for (SyncState state :
         {SyncState::pending, SyncState::syncing, SyncState::failed, SyncState::conflict, SyncState::pending}) {
        // The list's size before each insertion makes the ids distinct.
        tasks.push_back(test::pendingSyncTask("task_" + std::to_string(tasks.size()), 1).copyWith({.state = state}));
    }
    // Two pending tasks and the syncing one make 3, the failed one makes 1, and the task in
    // conflict is in neither count.
    EXPECT_EQ(SyncOverview::fromLiveTasks(tasks, "Last sent 10:42"),
              (SyncOverview{.pendingSyncCount = 3, .failedSyncCount = 1, .lastSyncLabel = "Last sent 10:42"}));
}

}  // namespace
}  // namespace pos
