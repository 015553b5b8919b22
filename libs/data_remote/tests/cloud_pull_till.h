#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "data_local/repository/pos_repository.h"
#include "data_remote/backend_sync_port.h"
#include "data_remote/http_remote_backend.h"
#include "sync_engine/sync_coordinator.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "test_support/manual_deadline_alarms.h"
#include "test_support/run_task.h"
#include "test_support/sync_task_builders.h"
#include "test_support/temp_store.h"

namespace pos::test {

// A till of the shop scope whose coordinator pulls from the fake cloud through the real cloud client, and stores
// each safe checkpoint the drain hands back, as the controller does.
class CloudPullTill {
public:
    // The drain's deadline rings only when the alarms are rung.
    explicit CloudPullTill(FakeCloud& cloud, std::chrono::milliseconds clientTimeout = std::chrono::seconds(10))
        : CloudPullTill(cloud.baseUrl(), clientTimeout) {}
    // A cloud at that address (a fake serving from a thread of its own).
    explicit CloudPullTill(const QUrl& cloudUrl, std::chrono::milliseconds clientTimeout = std::chrono::seconds(10))
        : backend(std::make_shared<HttpRemoteBackend>(
              cloudUrl,
              HttpRemoteBackend::Headers{{"accept", "application/json"}, {"authorization", "Bearer tok"}},
              HttpRemoteBackend::HeaderProvider{}, clientTimeout)),
          coordinator(fixture.store(), std::make_shared<BackendSyncPort>(backend), kShopSyncContext, fixture.clock(),
                      SyncCoordinator::kDefaultSyncAttemptLeaseRenewInterval,
                      SyncCoordinator::kRemoteOperationDeadline, SyncCoordinator::kPullDrainDeadline,
                      deadlines.factory()) {}

    // One drain from the stored checkpoint.
    PosMaterializedPullDrainReport drain() {
        return runTask(coordinator.pullAndApplyAllMaterializedChanges(checkpoint(), storeCheckpoint));
    }
    std::string checkpoint() {
        return fixture.repository().getSyncPullCheckpoint("b1", "d1", "s1", "t1", "cloud_materialized");
    }

    TempStore fixture;
    ManualDeadlineAlarms deadlines;
    std::shared_ptr<HttpRemoteBackend> backend;
    SyncCoordinator coordinator;
    PosMaterializedPullCheckpointSink storeCheckpoint = [this](const PosMaterializedPullDrainReport& progress) {
        fixture.repository().saveSyncPullCheckpoint("b1", "d1", progress.nextRevision, "s1", "t1",
                                                    "cloud_materialized");
    };
};

}  // namespace pos::test
