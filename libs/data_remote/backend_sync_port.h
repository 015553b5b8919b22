#pragma once

#include <memory>

#include "data_remote/http_remote_backend.h"
#include "sync_engine/port/remote_pull_lookup_port.h"

namespace pos {

// The cloud's sync port: a thin forward to its client, with the cloud scope ids of each task. It adds no failure
// of its own beyond the cancellation checks before and after each cancellable call.
class BackendSyncPort final : public RemotePullLookupPort, public RemoteBusinessSettingsLookupPort {
public:
    explicit BackendSyncPort(std::shared_ptr<HttpRemoteBackend> backend);

    QCoro::Task<RemotePullResponse> pull(RemotePullRequest request) override;
    QCoro::Task<RemotePullResponse> pullCancellable(
        RemotePullRequest request, std::shared_ptr<RemoteOperationCancellation> cancellation) override;
    QCoro::Task<SyncPushResult> pushTaskCancellable(SyncTask task,
                                                    std::shared_ptr<RemoteOperationCancellation> cancellation) override;
    QCoro::Task<RemoteReceiptListResponse> listReceiptsCancellable(
        RemotePullRequest request, std::shared_ptr<RemoteOperationCancellation> cancellation) override;
    QCoro::Task<std::optional<JsonMap>> pullBusinessSettings(RemotePullRequest request) override;

    const std::shared_ptr<HttpRemoteBackend>& backend() const { return _backend; }

private:
    std::shared_ptr<HttpRemoteBackend> _backend;
};

}  // namespace pos
