#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "core_domain/entities/sync_task.h"
#include "core_domain/json.h"
#include "sync_engine/port/remote_operation_cancellation.h"
#include "sync_engine/port/remote_sync_request.h"
#include "sync_engine/port/sync_port_records.h"

namespace pos {

// The sync port the coordinator holds: the cloud or the Main register on the LAN, it never knows which.
// Implementations add no failure of their own beyond the cancellation: refusals, malformed answers, time-outs and
// connection errors come from their client as it raises them. Ports are immutable; a transport change builds a
// new one. Arguments are taken by value because the calls outlive the caller's expression.
class RemotePullLookupPort {
public:
    virtual ~RemotePullLookupPort() = default;

    // Not cancellable.
    virtual QCoro::Task<RemotePullResponse> pull(RemotePullRequest request) = 0;
    // The pull with the check, call, check of cancellableRemoteCall; a port whose client can abort a request in
    // flight does so when the token is cancelled.
    virtual QCoro::Task<RemotePullResponse> pullCancellable(RemotePullRequest request,
                                                            std::shared_ptr<RemoteOperationCancellation> cancellation);
    // Raise RemoteOperationCancelledException when the token is cancelled before the request is sent, or by the
    // time the answer has arrived (see cancellableRemoteCall).
    virtual QCoro::Task<SyncPushResult> pushTaskCancellable(
        SyncTask task, std::shared_ptr<RemoteOperationCancellation> cancellation) = 0;
    virtual QCoro::Task<RemoteReceiptListResponse> listReceiptsCancellable(
        RemotePullRequest request, std::shared_ptr<RemoteOperationCancellation> cancellation) = 0;
    // The request this port sends for the task: its scope ids are the ones the other side's receipts echo, and
    // its fingerprint the one they bind. The cloud knows a task by its cloud ids where it has them.
    virtual RemoteSyncRequest pushRequestFor(const SyncTask& task) const { return RemoteSyncRequest::fromTask(task); }
};

// Only the cloud answers the business-settings lookup; callers test for it on the port they hold.
class RemoteBusinessSettingsLookupPort {
public:
    virtual ~RemoteBusinessSettingsLookupPort() = default;

    // The pulled page's businessSettings object, or none.
    virtual QCoro::Task<std::optional<JsonMap>> pullBusinessSettings(RemotePullRequest request) = 0;
};

// Check, call, check: a token cancelled beforehand stops the call before it starts, and a token cancelled while
// the call was in flight wins over whatever answer arrived. A null token never cancels.
template <class T>
QCoro::Task<T> cancellableRemoteCall(std::shared_ptr<RemoteOperationCancellation> cancellation,
                                     std::function<QCoro::Task<T>()> call) {
    if (cancellation) cancellation->throwIfCancelled();
    T answer = co_await call();
    if (cancellation) cancellation->throwIfCancelled();
    co_return answer;
}

}  // namespace pos
