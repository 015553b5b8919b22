#pragma once

#include <memory>

#include "sync_engine/port/remote_pull_lookup_port.h"

namespace pos {

// The port of a till with no route to the cloud or to a Main register: every call fails with a StateError
// saying so (after the cancellation check), and nothing is sent anywhere. Its text names no boundary word, so
// the coordinator backs a task off instead of sending it to manager review.
class UnconfiguredSyncPort final : public RemotePullLookupPort {
public:
    static constexpr const char* kNotConfiguredMessage =
        "Sync is not configured: no cloud service or Main register has been set up for this till.";

    QCoro::Task<RemotePullResponse> pull(RemotePullRequest request) override;
    QCoro::Task<SyncPushResult> pushTaskCancellable(SyncTask task,
                                                    std::shared_ptr<RemoteOperationCancellation> cancellation) override;
    QCoro::Task<RemoteReceiptListResponse> listReceiptsCancellable(
        RemotePullRequest request, std::shared_ptr<RemoteOperationCancellation> cancellation) override;
};

}  // namespace pos
