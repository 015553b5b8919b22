/*
 * Fills the fake cloud's change log, scripts how the coming pulls are answered, runs the till's
 * drain and then compares four things: the report, the stored categories, the saved checkpoint and
 * the requests the cloud received. The checkpoint ties the runs together: a drain that stops early
 * leaves the next one to resume from it. Scripted faults are used up in order, one per pull, so
 * the number of faultNext calls decides which page is hit. The last tests move the fake to its own
 * thread and compare the cloud port with a LAN-like one.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QUrlQuery>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cloud_pull_till.h"
#include "test_support/fake_cloud/fake_cloud_thread.h"
#include "sync_engine/port/remote_sync_errors.h"
#include "test_support/pull_change_items.h"

// The pull drain through the real cloud client against the fake cloud's change log on loopback.
namespace pos {
namespace {

using test::FakeCloud;

// The query of the n-th pull the cloud received.
QUrlQuery pullQuery(const FakeCloud& cloud, std::size_t n) {
    // The index starts at 0 and runs on across all drains of a test, so the first pull of a second
    // drain follows the last of the first. at() throws if fewer pulls arrived.
    return QUrlQuery(QUrl(cloud.requestsTo("/api/sync/pull").at(n).target).query());
}

class CloudPullDrainTest : public ::testing::Test {
protected:
    std::size_t categoryCount() { return till.fixture.repository().listCategories("s1", "t1").size(); }
    // In an empty log with a page size of 1, entry i is also revision i, which is why the tests
    // can expect checkpoints such as "3" after three categories.
    void logCategories(int count) {
        for (int i = 1; i <= count; ++i) cloud.appendPullItem(test::categoryItem("cat-" + std::to_string(i)));
    }
    // Returns the progress carried by the expected error. Another exception type passes through
    // and fails the test; a drain that does not throw records a failure and yields an empty
    // report.
    template <class Error>
    PosMaterializedPullDrainReport stopOfDrain() {
        try {
            till.drain();
        } catch (const Error& error) {
            return error.progress();
        }
        ADD_FAILURE() << "the drain did not stop with the expected error";
        return {};
    }

    // The order of these members matters: the Qt application comes first, then the cloud, then the
    // till that is built on it. Destruction runs the other way, so the till goes before its cloud.
    QCoreApplication& app = test::qtApplication();
    FakeCloud cloud;
    // The client never gives up on a request by itself here: one ends only when the drain ends it.
    test::CloudPullTill till{cloud, std::chrono::hours(1)};
};

TEST_F(CloudPullDrainTest, FollowsTheCloudsCursorsToItsLastPage) {
    // One change per page makes three changes three pages.
    cloud.setPullPageSize(1);
    logCategories(3);
    const PosMaterializedPullDrainReport report = till.drain();
    EXPECT_EQ(
        report,
        (PosMaterializedPullDrainReport{
            .appliedCount = 3, .rejectedCount = 0, .nextRevision = "3", .completed = true, .pageLimitReached = false}));
    // Exactly three: the last page itself tells the drain to stop, without a further pull that
    // comes back empty.
    ASSERT_EQ(cloud.requestsTo("/api/sync/pull").size(), 3u);
    EXPECT_EQ(pullQuery(cloud, 0).queryItemValue("sinceRevision"), "0");
    EXPECT_FALSE(pullQuery(cloud, 0).hasQueryItem("cursor"));
    // The later pages are asked for by cursor alone: the client sends no revision beside it.
    for (const auto& [n, cursor] : {std::pair<std::size_t, const char*>{1, "c1"}, {2, "c2"}}) {
        const QUrlQuery query = pullQuery(cloud, n);
        EXPECT_EQ(query.queryItemValue("cursor"), cursor) << n;
        EXPECT_FALSE(query.hasQueryItem("sinceRevision")) << n;
        EXPECT_EQ(query.queryItemValue("limit"), "200") << n;
        EXPECT_EQ(query.queryItemValue("deviceId"), "d1") << n;
    }
    EXPECT_EQ(categoryCount(), 3u);
    EXPECT_EQ(till.checkpoint(), "3");

    // Nothing new: one page, empty, at the same revision.
    EXPECT_EQ(till.drain().nextRevision, "3");
    // Pull 3 is the first of the second drain. It starts from the stored checkpoint again, not
    // from a cursor left by the drain before.
    EXPECT_EQ(pullQuery(cloud, 3).queryItemValue("sinceRevision"), "3");
}

TEST_F(CloudPullDrainTest, ARepeatedPageStopsTheDrainAndTheNextOneGoesOnFromItsCheckpoint) {
    cloud.setPullPageSize(1);
    logCategories(3);
    // The first pull is answered normally; only the second gets the page before it again.
    cloud.faultNext("/api/sync/pull", {test::Fault::none});
    cloud.faultNext("/api/sync/pull", {test::Fault::repeat});
    const PosMaterializedPullDrainReport progress = stopOfDrain<PosMaterializedPullIncompleteDrainException>();
    // The count covers applied items, not new rows: cat-1 is applied twice and counted twice, yet
    // it is stored once.
    EXPECT_EQ(progress.appliedCount, 2) << "the first page, then its repeat";
    EXPECT_EQ(progress.nextRevision, "1");
    EXPECT_FALSE(progress.completed);
    EXPECT_FALSE(progress.pageLimitReached);
    EXPECT_EQ(categoryCount(), 1u);
    EXPECT_EQ(till.checkpoint(), "1");

    EXPECT_TRUE(till.drain().completed);
    // Pulls 0 and 1 belong to the stopped drain, so pull 2 is where the new one resumes.
    EXPECT_EQ(pullQuery(cloud, 2).queryItemValue("sinceRevision"), "1");
    EXPECT_EQ(categoryCount(), 3u);
    EXPECT_EQ(till.checkpoint(), "3");
}

TEST_F(CloudPullDrainTest, APageWithOneRejectedItemWritesNoneOfIt) {
    cloud.setPullPageSize(2);
    // With two items per page the log reads cat-1 and cat-2, then cat-3 and cat-bad, then cat-5.
    // The nameless item is on the second page, so the drain stops with revision 2 stored.
    logCategories(3);
    JsonMap nameless = test::categoryItem("cat-bad");
    nameless["payload"].erase("name");
    cloud.appendPullItem(nameless);
    cloud.appendPullItem(test::categoryItem("cat-5"));
    const PosMaterializedPullDrainReport progress = stopOfDrain<PosMaterializedPullCheckpointException>();
    EXPECT_EQ(progress.appliedCount, 2);
    EXPECT_EQ(progress.nextRevision, "2");
    EXPECT_EQ(categoryCount(), 2u) << "cat-3 shares the refused page";
    EXPECT_EQ(till.checkpoint(), "2");

    // The same page is met again until the cloud's data changes.
    stopOfDrain<PosMaterializedPullCheckpointException>();
    EXPECT_EQ(categoryCount(), 2u);
    // Index 3 is cat-bad, the fourth entry. Once it has a name, the refused page and the one after
    // it go through, which makes five categories.
    cloud.pullItems()[3]["payload"]["name"] = "Category cat-bad";
    EXPECT_TRUE(till.drain().completed);
    EXPECT_EQ(categoryCount(), 5u);
    EXPECT_EQ(till.checkpoint(), "5");
}

TEST_F(CloudPullDrainTest, ACloudThatNeverAnswersEndsTheDrainAtItsDeadline) {
    cloud.setPullPageSize(1);
    logCategories(3);
    cloud.faultNext("/api/sync/pull", {test::Fault::none});
    cloud.faultNext("/api/sync/pull", {test::Fault::delay, std::chrono::hours(1)});
    int pulls = 0;
    // The second pull triggers the deadline. The ring is queued on the application's event loop,
    // so it happens after this handler has returned and the cloud has taken in the request. The
    // counter equals 2 only once, so the later drain in this test does not ring again.
    cloud.onRequest([&](const test::FakeRequest& request) {
        if (request.path == "/api/sync/pull" && ++pulls == 2) {
            QMetaObject::invokeMethod(&app, [&] { till.deadlines.ringAll(); }, Qt::QueuedConnection);
        }
    });
    try {
        till.drain();
        ADD_FAILURE() << "the drain outlived its deadline";
    } catch (const RemoteDeadlineExceededException& error) {
        EXPECT_STREQ(error.what(), "Sync pull exceeded the configured deadline");
    }
    // The answer is held for an hour, so it must still be pending here; otherwise the drain could
    // have ended for another reason than its deadline.
    EXPECT_EQ(cloud.pendingAnswers(), 1u) << "the cloud had still not answered";
    // The second page was asked for while the first was written; the drain aborted that request.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cloud.awaitedAnswers() == 0; }, 10'000)) << "the request is still open";
    EXPECT_EQ(categoryCount(), 1u);
    EXPECT_EQ(till.checkpoint(), "1");

    // Both scripted faults are used up, so this drain is answered normally and resumes after
    // revision 1.
    EXPECT_TRUE(till.drain().completed);
    EXPECT_EQ(categoryCount(), 3u);
}

TEST_F(CloudPullDrainTest, ACheckpointItCannotStoreAbortsTheRequestForTheNextPage) {
    cloud.setPullPageSize(1);
    logCategories(3);
    cloud.faultNext("/api/sync/pull", {test::Fault::none});
    cloud.faultNext("/api/sync/pull", {test::Fault::delay, std::chrono::hours(1)});
    bool secondAsked = false;
    // Keeps the working sink so that it can be put back for the final drain.
    const PosMaterializedPullCheckpointSink storeCheckpoint = till.storeCheckpoint;
    // The sink blocks until the cloud holds the second pull and only then throws. Without that
    // wait the failure could come before there is an open request to abort.
    till.storeCheckpoint = [&](const PosMaterializedPullDrainReport&) {
        // The first page is written and the second already asked for: the cloud holds its answer back.
        secondAsked = QTest::qWaitFor([&] { return cloud.pendingAnswers() == 1; }, 10'000);
        throw std::runtime_error("the disk is full");
    };
    try {
        till.drain();
        ADD_FAILURE() << "the drain did not stop";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "the disk is full");
    }
    ASSERT_TRUE(secondAsked);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cloud.awaitedAnswers() == 0; }, 10'000)) << "the request is still open";
    // Lets the held answer go and runs the event loop once, so that a late second page would have
    // its chance to be written before the count is checked.
    cloud.releaseDelayed();
    QCoreApplication::processEvents();
    EXPECT_EQ(categoryCount(), 1u) << "only the first page was written";
    // cat-1 is stored but its checkpoint is not. The next drain therefore pulls the first page
    // again, and the final count of 3 shows that applying it twice adds no second row.
    EXPECT_EQ(till.checkpoint(), "0");

    till.storeCheckpoint = storeCheckpoint;
    EXPECT_TRUE(till.drain().completed);
    EXPECT_EQ(categoryCount(), 3u);
}

TEST_F(CloudPullDrainTest, NeverAsksBeyondThePageCap) {
    cloud.setPullPageSize(1);
    // Five pages more than the cap, so that the cap ends the drain and not the end of the log.
    logCategories(SyncCoordinator::kPullPageCap + 5);
    const PosMaterializedPullDrainReport progress = stopOfDrain<PosMaterializedPullIncompleteDrainException>();
    EXPECT_TRUE(progress.pageLimitReached);
    EXPECT_EQ(progress.appliedCount, SyncCoordinator::kPullPageCap);
    // Gives a request sent ahead for a page beyond the cap the chance to reach the cloud before
    // the pulls are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(cloud.requestsTo("/api/sync/pull").size(), static_cast<std::size_t>(SyncCoordinator::kPullPageCap));
    EXPECT_EQ(till.checkpoint(), std::to_string(SyncCoordinator::kPullPageCap));
}

// A cloud is another machine: the fake serving from a thread of its own answers the next page while the till
// writes the one before, with its faults as on the till's thread.
TEST(CloudPullDrainThreadedTest, AFakeOnItsOwnThreadDrainsTheSameWithItsFaults) {
    test::qtApplication();
    test::FakeCloudThread cloud;
    cloud.with([](FakeCloud& fake) {
        // Thirty items in pages of four. Two pages arrive and the third answer is dropped, which
        // leaves the checkpoint at 2 x 4 = 8. The second drain has 22 items left: five full pages
        // and one of two, so six pulls.
        fake.setPullPageSize(4);
        for (int i = 1; i <= 30; ++i) fake.appendPullItem(test::categoryItem("cat-" + std::to_string(i)));
        fake.faultNext("/api/sync/pull", {test::Fault::none});
        fake.faultNext("/api/sync/pull", {test::Fault::none});
        fake.faultNext("/api/sync/pull", {test::Fault::drop});
    });
    test::CloudPullTill till(cloud.baseUrl());
    EXPECT_THROW(till.drain(), RemoteTransportException);
    EXPECT_EQ(till.checkpoint(), "8");
    const PosMaterializedPullDrainReport report = till.drain();
    EXPECT_EQ(report.appliedCount, 22);
    EXPECT_EQ(report.nextRevision, "30");
    EXPECT_EQ(till.fixture.repository().listCategories("s1", "t1").size(), 30u);
    // Copies the targets out through with(), as the fake lives on another thread, and the checks
    // below then work on the test's own copy.
    const std::vector<QString> targets = cloud.with([](const FakeCloud& fake) {
        std::vector<QString> sent;
        for (const test::FakeRequest& request : fake.requestsTo("/api/sync/pull")) sent.push_back(request.target);
        return sent;
    });
    ASSERT_EQ(targets.size(), 3u + 6u);
    EXPECT_TRUE(targets[3].contains("sinceRevision=8")) << targets[3].toStdString();
    // The cursor names the revision reached: the page after 8 holds 9 to 12, so the next pull asks
    // with c12.
    EXPECT_TRUE(targets[4].contains("cursor=c12")) << targets[4].toStdString();
}

// A port over the same client that, like a LAN client port, answers no business-settings lookup.
class LanLikePort final : public RemotePullLookupPort {
public:
    explicit LanLikePort(std::shared_ptr<HttpRemoteBackend> backend) : _backend(std::move(backend)) {}
    QCoro::Task<RemotePullResponse> pull(RemotePullRequest request) override {
        co_return co_await _backend->pull(std::move(request));
    }
    QCoro::Task<SyncPushResult> pushTaskCancellable(SyncTask, std::shared_ptr<RemoteOperationCancellation>) override {
        throw StateError("not used");
        // Not reached, but a function needs a co_return to be a coroutine. With it, the error
        // above is thrown inside the task and reaches whoever awaits it, not the caller directly.
        co_return SyncPushResult{};
    }
    QCoro::Task<RemoteReceiptListResponse> listReceiptsCancellable(
        RemotePullRequest request, std::shared_ptr<RemoteOperationCancellation> cancellation) override {
        co_return co_await _backend->listReceipts(std::move(request), std::move(cancellation));
    }

private:
    std::shared_ptr<HttpRemoteBackend> _backend;
};

TEST_F(CloudPullDrainTest, OnlyTheCloudPortIsAskedForBusinessSettings) {
    // Same store, backend and context as the till's own coordinator; only the port differs.
    SyncCoordinator overLan(till.fixture.store(), std::make_shared<LanLikePort>(till.backend), test::kShopSyncContext,
                            till.fixture.clock());
    // Both coordinators return nullopt here, so the result cannot tell them apart. The requests
    // received by the cloud do: none through this port, one through the cloud port.
    EXPECT_EQ(test::runTask(overLan.refreshBusinessSettingsSnapshot()), std::nullopt);
    EXPECT_TRUE(cloud.requests().empty());

    EXPECT_EQ(test::runTask(till.coordinator.refreshBusinessSettingsSnapshot()), std::nullopt)
        << "the fake's page carries no settings";
    ASSERT_EQ(cloud.requests().size(), 1u);
    // The lookup reads from the start of the log with a limit of one item, whatever the till's
    // checkpoint is.
    EXPECT_EQ(pullQuery(cloud, 0).queryItemValue("sinceRevision"), "0");
    EXPECT_EQ(pullQuery(cloud, 0).queryItemValue("limit"), "1");
}

}  // namespace
}  // namespace pos
