#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "sync_engine/port/remote_pull_lookup_port.h"

namespace pos::test {

// A sync port that records what reaches it and answers from scripts, in order. It keeps the port's cancellation
// contract: a cancelled token stops a call before it is recorded, and a token cancelled in flight wins over the
// answer. A call without a scripted answer fails with a StateError naming the operation.
class RecordingSyncPort final : public RemotePullLookupPort, public RemoteBusinessSettingsLookupPort {
public:
    // Gives the answer, or throws the failure.
    template <class T>
    using Script = std::function<T()>;

    QCoro::Task<RemotePullResponse> pull(RemotePullRequest request) override;
    QCoro::Task<SyncPushResult> pushTaskCancellable(SyncTask task,
                                                    std::shared_ptr<RemoteOperationCancellation> cancellation) override;
    QCoro::Task<RemoteReceiptListResponse> listReceiptsCancellable(
        RemotePullRequest request, std::shared_ptr<RemoteOperationCancellation> cancellation) override;
    QCoro::Task<std::optional<JsonMap>> pullBusinessSettings(RemotePullRequest request) override;

    // What was sent, in order.
    std::vector<RemotePullRequest> pullRequests;
    std::vector<SyncTask> pushedTasks;
    std::vector<RemotePullRequest> receiptListRequests;
    std::vector<RemotePullRequest> businessSettingsRequests;

    std::deque<Script<RemotePullResponse>> pullAnswers;
    std::deque<Script<SyncPushResult>> pushAnswers;
    std::deque<Script<RemoteReceiptListResponse>> receiptListAnswers;
    std::deque<Script<std::optional<JsonMap>>> businessSettingsAnswers;

    // Runs while a cancellable call is in flight, after it was recorded and before its answer is given: the
    // place to cancel a token mid-call.
    std::function<void()> whileInFlight;

    template <class T>
    static Script<T> answer(T value) {
        return [value = std::move(value)] { return value; };
    }
    template <class T, class Error>
    static Script<T> fail(Error error) {
        return [error = std::move(error)]() -> T { throw error; };
    }
};

}  // namespace pos::test
