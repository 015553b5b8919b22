/*
 * Answers sync calls from one queue of scripts per operation and records each request first. Pull
 * and business settings take their script directly. Push and receipt list go through
 * cancellableRemoteCall, whose callback records the call, runs the whileInFlight hook and then
 * takes the next script.
 */
#include "test_support/recording_sync_port.h"

#include <string>

#include "core_domain/errors.h"

namespace pos::test {

namespace {

// The script leaves the queue before it runs, so one that throws is used up too and the next call
// gets the one after it.
template <class T>
T nextAnswer(std::deque<RecordingSyncPort::Script<T>>& answers, const std::string& operation) {
    if (answers.empty()) throw StateError("RecordingSyncPort has no scripted answer for " + operation);
    RecordingSyncPort::Script<T> script = std::move(answers.front());
    answers.pop_front();
    return script();
}

// The hook runs before the queue is read, so it can still add the answer for this very call. The
// queue and hook are references to the port's members, so the port must outlive the task.
template <class T>
QCoro::Task<T> answerInFlight(std::deque<RecordingSyncPort::Script<T>>& answers, const std::function<void()>& hook,
                              std::string operation) {
    if (hook) hook();
    co_return nextAnswer(answers, operation);
}

}  // namespace

QCoro::Task<RemotePullResponse> RecordingSyncPort::pull(RemotePullRequest request) {
    pullRequests.push_back(std::move(request));
    co_return nextAnswer(pullAnswers, "pull");
}

QCoro::Task<SyncPushResult> RecordingSyncPort::pushTaskCancellable(
    SyncTask task, std::shared_ptr<RemoteOperationCancellation> cancellation) {
    // Recording happens inside the callback, so a call stopped before the callback runs leaves no
    // entry in pushedTasks.
    return cancellableRemoteCall<SyncPushResult>(std::move(cancellation), [this, task = std::move(task)] {
        pushedTasks.push_back(task);
        return answerInFlight(pushAnswers, whileInFlight, "push");
    });
}

QCoro::Task<RemoteReceiptListResponse> RecordingSyncPort::listReceiptsCancellable(
    RemotePullRequest request, std::shared_ptr<RemoteOperationCancellation> cancellation) {
    return cancellableRemoteCall<RemoteReceiptListResponse>(
        std::move(cancellation), [this, request = std::move(request)] {
            receiptListRequests.push_back(request);
            return answerInFlight(receiptListAnswers, whileInFlight, "receipt list");
        });
}

QCoro::Task<std::optional<JsonMap>> RecordingSyncPort::pullBusinessSettings(RemotePullRequest request) {
    businessSettingsRequests.push_back(std::move(request));
    co_return nextAnswer(businessSettingsAnswers, "business settings");
}

}  // namespace pos::test
