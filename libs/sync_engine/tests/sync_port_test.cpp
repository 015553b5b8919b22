/*
 * Checks the cancellation contract of sync ports from the bottom up: first the token, then the
 * wrapper that guards a remote call with it, then the two ports built for use without a server.
 * The rule running through all of them is that a cancelled token stops a call before it is sent,
 * and that an answer arriving after cancellation is discarded. Coroutines are run to their end
 * with runTask, which needs the Qt application.
 */
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "sync_engine/port/unconfigured_sync_port.h"
#include "test_support/recording_sync_port.h"
#include "test_support/run_task.h"
#include "test_support/sync_task_builders.h"

namespace pos {
namespace {

// Wraps the text as a StateError, whose what() puts "Bad state: " in front; the expected messages
// include that prefix.
std::exception_ptr reason(const std::string& text) { return std::make_exception_ptr(StateError(text)); }

TEST(RemoteOperationCancellationTest, CancelsOnceAndTellsEveryListener) {
    RemoteOperationCancellation token;
    std::vector<std::string> heard;
    token.addListener([&](const std::exception_ptr&) { heard.push_back("first"); });
    // A listener that throws must not keep the ones after it from hearing of the cancellation, nor
    // let its error out of cancel().
    token.addListener([&](const std::exception_ptr&) { throw std::runtime_error("listener failed"); });
    const auto removed = token.addListener([&](const std::exception_ptr&) { heard.push_back("removed"); });
    token.addListener([&](const std::exception_ptr&) { heard.push_back("last"); });
    token.removeListener(removed);
    EXPECT_NO_THROW(token.throwIfCancelled());

    token.cancel(reason("Sync task lease ownership was lost during remote processing"));
    // The first cancellation wins: this one neither calls the listeners again nor replaces the
    // reason.
    token.cancel(reason("second reason"));
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "last"}));
    // Cancelling also lets go of the listeners, so the token does not hold on to what they
    // captured.
    EXPECT_EQ(token.listenerCount(), 0u);
    try {
        token.throwIfCancelled();
        ADD_FAILURE() << "a cancelled token did not throw";
    } catch (const RemoteOperationCancelledException& error) {
        EXPECT_STREQ(error.what(),
                     "Remote operation was cancelled: Bad state: Sync task lease ownership was lost during remote "
                     "processing");
    }

    // A listener added late runs at once with the stored reason.
    std::string late;
    token.addListener([&](const std::exception_ptr& why) {
        try {
            std::rethrow_exception(why);
        } catch (const StateError& e) {
            late = e.message();
        }
    });
    EXPECT_EQ(late, "Sync task lease ownership was lost during remote processing");
    // Without a reason the message ends after the fixed text, with no colon.
    EXPECT_STREQ(RemoteOperationCancelledException().what(), "Remote operation was cancelled");
}

// The port contract every implementation keeps through cancellableRemoteCall.
TEST(CancellableRemoteCallTest, ChecksTheTokenBeforeTheCallAndAfterItsAnswer) {
    test::qtApplication();
    auto token = std::make_shared<RemoteOperationCancellation>();
    int sent = 0;
    const auto call = [&](bool cancelInFlight) {
        // The flag is captured by value because the parameter is gone once this lambda returns,
        // while the task may still be running.
        return cancellableRemoteCall<int>(token, [&, cancelInFlight]() -> QCoro::Task<int> {
            // Counts requests really sent, so a call stopped beforehand leaves the number
            // unchanged.
            ++sent;
            if (cancelInFlight) token->cancel(reason("Sync remote operation exceeded the configured deadline"));
            // Suspends for real, so the answer of 7 arrives on a later turn of the event loop,
            // after the token was cancelled.
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            co_return 7;
        });
    };
    EXPECT_EQ(test::runTask(call(false)), 7);
    // Cancelled while the request was out: the answer that still arrives is not used.
    EXPECT_THROW(test::runTask(call(true)), RemoteOperationCancelledException);
    EXPECT_EQ(sent, 2);
    // Already cancelled: nothing is sent.
    EXPECT_THROW(test::runTask(call(false)), RemoteOperationCancelledException);
    // The count stays at 2, so the third call failed before its body ran.
    EXPECT_EQ(sent, 2);
}

// Later suites drive the coordinator with this fake; it must keep the same contract as a real port.
TEST(RecordingSyncPortTest, RecordsOnlyWhatIsSentAndLetsALateCancellationWin) {
    test::RecordingSyncPort port;
    const SyncPushResult acknowledged{.syncedAt = DateTime::utc(2024, 1, 1), .receiptId = "rcpt_1", .statusCode = 200};
    // Two answers, one for each push; the second is scripted although its result will be thrown
    // away.
    port.pushAnswers = {test::RecordingSyncPort::answer(acknowledged), test::RecordingSyncPort::answer(acknowledged)};
    auto token = std::make_shared<RemoteOperationCancellation>();
    EXPECT_EQ(test::runTask(port.pushTaskCancellable(test::pendingSyncTask("task_1", 1), token)).receiptId, "rcpt_1");

    // Cancels while the push of task_2 is out, so that request is recorded but its answer is
    // replaced by the cancellation.
    port.whileInFlight = [&] { token->cancel(); };
    EXPECT_THROW(test::runTask(port.pushTaskCancellable(test::pendingSyncTask("task_2", 2), token)),
                 RemoteOperationCancelledException);
    EXPECT_THROW(test::runTask(port.listReceiptsCancellable({}, token)), RemoteOperationCancelledException);
    ASSERT_EQ(port.pushedTasks.size(), 2u);
    EXPECT_EQ(port.pushedTasks[1].id, "task_2");
    // The token was already cancelled when the listing was asked for, so it does not count as
    // sent.
    EXPECT_TRUE(port.receiptListRequests.empty());
    EXPECT_THROW(test::runTask(port.pull({})), StateError) << "nothing scripted";
}

TEST(UnconfiguredSyncPortTest, EveryCallFailsSayingSyncIsNotConfigured) {
    UnconfiguredSyncPort port;
    const auto token = std::make_shared<RemoteOperationCancellation>();
    const std::string expected = std::string("Bad state: ") + UnconfiguredSyncPort::kNotConfiguredMessage;
    // Takes any task type, since the three calls return different results. Only a StateError is
    // turned into text; another exception would escape and fail the test.
    const auto failureOf = [](auto task) {
        try {
            test::runTask(std::move(task));
        } catch (const StateError& error) {
            return std::string(error.what());
        }
        return std::string("no failure");
    };
    EXPECT_EQ(failureOf(port.pull({})), expected);
    EXPECT_EQ(failureOf(port.pushTaskCancellable(test::pendingSyncTask("task_1", 1), token)), expected);
    EXPECT_EQ(failureOf(port.listReceiptsCancellable({}, token)), expected);
    // Delivery sends a task whose failure names a scope word to manager review; this one must only back off.
    for (const char* word : {"boundary", "tenant", "store", "scope", "device"}) {
        EXPECT_FALSE(text::containsIgnoreAsciiCase(expected, word)) << word;
    }
    // The cancellation is checked first, so a cancelled call reports that and not the missing
    // configuration.
    token->cancel();
    EXPECT_THROW(test::runTask(port.pushTaskCancellable(test::pendingSyncTask("task_1", 1), token)),
                 RemoteOperationCancelledException);
}

}  // namespace
}  // namespace pos
