/*
 * Serves the sync engine's pull, push, receipt-list and business-settings calls by handing them to
 * one shared HTTP client as coroutines. A call copies the client pointer into its own frame,
 * awaits the client and returns the answer or the part of it that the port promises. The
 * cancellable calls test the token before any request goes out and again once the answer is in, so
 * a cancelled caller gets an exception instead of a late page.
 */
#include "data_remote/backend_sync_port.h"

#include <nlohmann/json.hpp>

namespace pos {

BackendSyncPort::BackendSyncPort(std::shared_ptr<HttpRemoteBackend> backend) : _backend(std::move(backend)) {}

QCoro::Task<RemotePullResponse> BackendSyncPort::pull(RemotePullRequest request) {
    // Each call holds the client, so a port dropped by a transport rebuild cannot take it away mid-call.
    const std::shared_ptr<HttpRemoteBackend> backend = _backend;
    co_return co_await backend->pull(std::move(request));
}

QCoro::Task<RemotePullResponse> BackendSyncPort::pullCancellable(
    RemotePullRequest request, std::shared_ptr<RemoteOperationCancellation> cancellation) {
    if (cancellation) cancellation->throwIfCancelled();
    const std::shared_ptr<HttpRemoteBackend> backend = _backend;
    RemotePullResponse page = co_await backend->pull(std::move(request), cancellation);
    // A cancel that came in while the page was on its way drops that page here, before the caller
    // can apply it.
    if (cancellation) cancellation->throwIfCancelled();
    co_return page;
}

QCoro::Task<SyncPushResult> BackendSyncPort::pushTaskCancellable(
    SyncTask task, std::shared_ptr<RemoteOperationCancellation> cancellation) {
    if (cancellation) cancellation->throwIfCancelled();
    const std::shared_ptr<HttpRemoteBackend> backend = _backend;
    const RemotePushResponse response = co_await backend->push(pushRequestFor(task), cancellation);
    // The server may already have taken the task by now, so a cancellation thrown here does not
    // mean that the push had no effect.
    if (cancellation) cancellation->throwIfCancelled();
    co_return SyncPushResult{.syncedAt = response.syncedAt,
                             .responseBody = response.body,
                             .receiptId = response.receiptId,
                             .statusCode = response.statusCode};
}

QCoro::Task<RemoteReceiptListResponse> BackendSyncPort::listReceiptsCancellable(
    RemotePullRequest request, std::shared_ptr<RemoteOperationCancellation> cancellation) {
    if (cancellation) cancellation->throwIfCancelled();
    const std::shared_ptr<HttpRemoteBackend> backend = _backend;
    RemoteReceiptListResponse page = co_await backend->listReceipts(std::move(request), cancellation);
    if (cancellation) cancellation->throwIfCancelled();
    co_return page;
}

QCoro::Task<std::optional<JsonMap>> BackendSyncPort::pullBusinessSettings(RemotePullRequest request) {
    const std::shared_ptr<HttpRemoteBackend> backend = _backend;
    const RemotePullResponse page = co_await backend->pull(std::move(request));
    // The rest of the page is dropped; an empty optional means that the page held no settings.
    co_return page.businessSettings;
}

}  // namespace pos
