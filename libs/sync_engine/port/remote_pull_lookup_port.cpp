/*
 * Gives ports a default cancellable pull that aborts nothing in flight: a token cancelled during
 * the wait takes effect once the pull returns.
 */
#include "sync_engine/port/remote_pull_lookup_port.h"

#include <utility>

namespace pos {

QCoro::Task<RemotePullResponse> RemotePullLookupPort::pullCancellable(
    RemotePullRequest request, std::shared_ptr<RemoteOperationCancellation> cancellation) {
    if (cancellation) cancellation->throwIfCancelled();
    RemotePullResponse page = co_await pull(std::move(request));
    if (cancellation) cancellation->throwIfCancelled();
    co_return page;
}

}  // namespace pos
