/*
 * Answers each sync call with the same StateError, delivered through the returned task; the two
 * cancellable calls first pass through cancellableRemoteCall.
 */
#include "sync_engine/port/unconfigured_sync_port.h"

#include "core_domain/errors.h"

namespace pos {

namespace {

template <class T>
QCoro::Task<T> notConfigured() {
    throw StateError(UnconfiguredSyncPort::kNotConfiguredMessage);
    // Never reached, but it makes this a coroutine: the throw above is stored in the task and
    // surfaces when awaited, not at the call.
    co_return T{};
}

}  // namespace

QCoro::Task<RemotePullResponse> UnconfiguredSyncPort::pull(RemotePullRequest) {
    return notConfigured<RemotePullResponse>();
}

QCoro::Task<SyncPushResult> UnconfiguredSyncPort::pushTaskCancellable(
    SyncTask, std::shared_ptr<RemoteOperationCancellation> cancellation) {
    // Passes the function itself, not a started task, so nothing has thrown before the
    // cancellation check.
    return cancellableRemoteCall<SyncPushResult>(std::move(cancellation), notConfigured<SyncPushResult>);
}

QCoro::Task<RemoteReceiptListResponse> UnconfiguredSyncPort::listReceiptsCancellable(
    RemotePullRequest, std::shared_ptr<RemoteOperationCancellation> cancellation) {
    return cancellableRemoteCall<RemoteReceiptListResponse>(std::move(cancellation),
                                                            notConfigured<RemoteReceiptListResponse>);
}

}  // namespace pos
