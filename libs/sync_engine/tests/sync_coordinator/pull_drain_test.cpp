/*
 * Runs SyncCoordinator's materialized pull against a scripted port and a temporary store. A drain
 * asks the port for a page, applies its items and hands its progress to a checkpoint sink, and the
 * saved checkpoint is where a later drain starts. The tests fix what survives when a drain ends
 * early through a bad cursor, a rejected item, the page limit, a failed request or the deadline.
 * Most of them read the port's request list, the stored checkpoint and the category count
 * together. A last test covers the business settings lookup, which sends no pull when the port is
 * not the cloud's.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "test_support/pull_change_items.h"
#include "core_domain/errors.h"
#include "data_local/repository/pos_repository.h"
#include "sync_engine/port/remote_sync_errors.h"
#include "sync_engine/sync_coordinator.h"
#include "sync_engine/sync_coordinator/settle_event.h"
#include "test_support/manual_deadline_alarms.h"
#include "test_support/recording_sync_port.h"
#include "test_support/run_task.h"
#include "test_support/sync_task_builders.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

using test::kShopSyncContext;

// A port that serves pull pages from the test's script and records each request; like a LAN client port, it
// answers no business-settings lookup.
class ScriptedPagesPort final : public RemotePullLookupPort {
public:
    // Called after the request is recorded, so for a request that is not held requests.size() is
    // its number counted from one. The scripts below rely on that.
    std::function<RemotePullResponse(const RemotePullRequest&)> serve;
    std::vector<RemotePullRequest> requests;
    // Requests from this one on wait for `release` before they are served, and cannot be aborted meanwhile.
    std::size_t holdFrom = SIZE_MAX;
    // Runs inside the held request just before it starts waiting, which lets a test act while that
    // page is outstanding.
    std::function<void()> whileHeld;
    SettleEvent release;

    // The token each request was sent with: a drain that stops cancels the one of a page it asked for ahead.
    std::vector<std::shared_ptr<RemoteOperationCancellation>> tokens;

    QCoro::Task<RemotePullResponse> pullCancellable(
        RemotePullRequest request, std::shared_ptr<RemoteOperationCancellation> cancellation) override {
        // The token is copied here before the next line moves it away, so a test can look at it
        // after the drain has ended.
        tokens.push_back(cancellation);
        return RemotePullLookupPort::pullCancellable(std::move(request), std::move(cancellation));
    }
    QCoro::Task<RemotePullResponse> pull(RemotePullRequest request) override {
        requests.push_back(request);
        // The request is already in the list, so holdFrom counts from zero: with holdFrom 2 the
        // third request makes the size 3 and is the first to wait.
        if (requests.size() > holdFrom) {
            if (whileHeld) whileHeld();
            co_await release.wait();
        }
        co_return serve(request);
    }
    QCoro::Task<SyncPushResult> pushTaskCancellable(SyncTask, std::shared_ptr<RemoteOperationCancellation>) override {
        throw StateError("push is not scripted");
        // Never reached, but it makes the function a coroutine, so the error arrives through the
        // awaited task instead of being thrown out of the call itself.
        co_return SyncPushResult{};
    }
    QCoro::Task<RemoteReceiptListResponse> listReceiptsCancellable(
        RemotePullRequest, std::shared_ptr<RemoteOperationCancellation>) override {
        throw StateError("receipt list is not scripted");
        co_return RemoteReceiptListResponse{};
    }
};

// hasMore and nextCursor are set independently, so a test can build a page that promises more but
// gives a blank or repeated cursor.
RemotePullResponse page(std::vector<JsonMap> items, std::string nextRevision, bool hasMore,
                        std::optional<std::string> nextCursor = std::nullopt) {
    return RemotePullResponse{.items = std::move(items),
                              .nextRevision = std::move(nextRevision),
                              .hasMore = hasMore,
                              .nextCursor = std::move(nextCursor),
                              .posSync = JsonMap{{"materializedPull", true}}};
}

// The drain helpers share one store, port and checkpoint, so a second drain in the same test
// continues from what the first one left behind.
class PullDrainTest : public ::testing::Test {
protected:
    PullDrainTest() { test::qtApplication(); }

    // The pages in order, one per request.
    void script(std::vector<RemotePullResponse> pages) {
        // The request count picks the page: the first request reads index 0, and one request too
        // many throws from at(). A test that scripts twice must clear the request list first, or
        // the index starts too far along.
        port->serve = [pages = std::move(pages), this](const RemotePullRequest&) {
            return pages.at(port->requests.size() - 1);
        };
    }
    PosMaterializedPullDrainReport drain(const std::string& since = "0") {
        return test::runTask(coordinator.pullAndApplyAllMaterializedChanges(since, store));
    }
    // What the controller does with each safe checkpoint.
    PosMaterializedPullCheckpointSink store = [this](const PosMaterializedPullDrainReport& progress) {
        fixture.repository().saveSyncPullCheckpoint("b1", "d1", progress.nextRevision, "s1", "t1",
                                                    "cloud_materialized");
    };
    // Reads with the same branch, device, store, tenant and "cloud_materialized" key that the sink
    // writes, so both must change together.
    std::string checkpoint() {
        return fixture.repository().getSyncPullCheckpoint("b1", "d1", "s1", "t1", "cloud_materialized");
    }
    std::size_t categoryCount() { return fixture.repository().listCategories("s1", "t1").size(); }
    // Gives the progress carried by the expected exception. An error of another type is not caught
    // and fails the test, and a drain that completes records a failure and yields a default
    // report.
    template <class Error>
    PosMaterializedPullDrainReport stopOf(const std::string& since = "0") {
        try {
            drain(since);
        } catch (const Error& error) {
            return error.progress();
        }
        ADD_FAILURE() << "the drain did not stop with the expected error";
        return {};
    }

    // The coordinator's initializer uses the store, port and alarms, so these have to be declared
    // before it. Members are destroyed in reverse order, which also lets them outlive it.
    test::TempStore fixture;
    std::shared_ptr<ScriptedPagesPort> port = std::make_shared<ScriptedPagesPort>();
    // Deadlines ring when a test says so, so no test has to wait for real time to pass.
    test::ManualDeadlineAlarms alarms;
    SyncCoordinator coordinator{fixture.store(),
                                port,
                                kShopSyncContext,
                                fixture.clock(),
                                SyncCoordinator::kDefaultSyncAttemptLeaseRenewInterval,
                                SyncCoordinator::kRemoteOperationDeadline,
                                SyncCoordinator::kPullDrainDeadline,
                                alarms.factory()};
};

TEST_F(PullDrainTest, AnEmptyLastPageCompletesWithItsRevision) {
    script({page({}, "41", false)});
    // A page without items still moves the revision, here from 40 to 41, and counts as a complete
    // drain.
    EXPECT_EQ(drain("40"), (PosMaterializedPullDrainReport{.appliedCount = 0,
                                                           .rejectedCount = 0,
                                                           .nextRevision = "41",
                                                           .completed = true,
                                                           .pageLimitReached = false}));
    const RemotePullRequest& first = port->requests.at(0);
    // The first request carries no cursor, only the start revision.
    EXPECT_EQ(first, (RemotePullRequest{.tenantId = "t1",
                                        .storeId = "s1",
                                        .branchId = "b1",
                                        .deviceId = "d1",
                                        .sinceRevision = "40",
                                        .cursor = std::nullopt,
                                        .limit = 200,
                                        .idempotencyKey = std::nullopt}));
}

TEST_F(PullDrainTest, FollowsTheCursorsToTheLastPage) {
    script({page({test::categoryItem("cat-1")}, "1", true, "c1"), page({test::categoryItem("cat-2")}, "2", true, "c2"),
            page({test::categoryItem("cat-3")}, "3", false)});
    const PosMaterializedPullDrainReport report = drain("0");
    EXPECT_EQ(report.appliedCount, 3);
    EXPECT_EQ(report.nextRevision, "3");
    EXPECT_TRUE(report.completed);
    ASSERT_EQ(port->requests.size(), 3u);
    // The start revision stays "0" for the whole drain and only the cursor moves on. The page
    // revisions "1" and "2" go into the checkpoint, not into the next request.
    EXPECT_EQ(port->requests[1].sinceRevision, "0");
    EXPECT_EQ(port->requests[1].cursor, "c1");
    EXPECT_EQ(port->requests[2].sinceRevision, "0");
    EXPECT_EQ(port->requests[2].cursor, "c2");
    EXPECT_EQ(checkpoint(), "3");
}

TEST_F(PullDrainTest, ARepeatedOrBlankCursorStopsTheDrainWithEarlierPagesKept) {
    script(
        {page({test::categoryItem("cat-1")}, "1", true, "c1"), page({test::categoryItem("cat-2")}, "2", true, "c1")});
    // The second page hands back c1, which was already followed, so going on would loop. That page
    // is applied before the drain stops, hence two applied items and checkpoint 2.
    const PosMaterializedPullDrainReport progress = stopOf<PosMaterializedPullIncompleteDrainException>();
    EXPECT_EQ(progress.appliedCount, 2);
    EXPECT_EQ(progress.nextRevision, "2");
    EXPECT_FALSE(progress.completed);
    EXPECT_EQ(categoryCount(), 2u);
    EXPECT_EQ(checkpoint(), "2");

    port->requests.clear();
    // A cursor of spaces counts as none, although the page says there is more. This page too is
    // written before the stop.
    script({page({test::categoryItem("cat-3")}, "3", true, "   ")});
    EXPECT_EQ(stopOf<PosMaterializedPullIncompleteDrainException>("2").nextRevision, "3");
    EXPECT_EQ(categoryCount(), 3u);
}

TEST_F(PullDrainTest, APageWithARejectedItemStopsTheDrainAndWritesNoneOfIt) {
    JsonMap nameless = test::categoryItem("cat-bad");
    // An item without a name in its payload is one the store rejects.
    nameless["payload"].erase("name");
    script({page({test::categoryItem("cat-1")}, "1", true, "c1"),
            page({test::categoryItem("cat-2"), nameless}, "3", true, "c2")});
    // The second page pairs the valid cat-2 with the rejected item. Neither is written and the
    // checkpoint stays at 1, so a later drain would ask for both again.
    const PosMaterializedPullDrainReport progress = stopOf<PosMaterializedPullCheckpointException>();
    EXPECT_EQ(progress.appliedCount, 1);
    EXPECT_EQ(progress.nextRevision, "1");
    EXPECT_EQ(categoryCount(), 1u);
    EXPECT_EQ(checkpoint(), "1");
}

TEST_F(PullDrainTest, StopsAfterTheFiftiethPageWithoutAskingForAnother) {
    // Each page offers a fresh cursor and more to come, so only the page limit can end this drain.
    port->serve = [this](const RemotePullRequest&) {
        const std::string n = std::to_string(port->requests.size());
        return page({test::categoryItem("cat-" + n)}, n, true, "c" + n);
    };
    const PosMaterializedPullDrainReport progress = stopOf<PosMaterializedPullIncompleteDrainException>();
    // Asking ahead respects the limit as well: no fifty-first request goes out while the fiftieth
    // page is written.
    EXPECT_EQ(port->requests.size(), 50u);
    EXPECT_TRUE(progress.pageLimitReached);
    EXPECT_EQ(progress.appliedCount, 50);
    EXPECT_EQ(progress.nextRevision, "50");
    EXPECT_EQ(checkpoint(), "50");
}

// A log of changes served as the cloud does: after a revision, or after a cursor, pages of `pageSize`, each page's
// next revision that of its last change.
class ChangeLog {
public:
    ChangeLog(int changes, int pageSize) : _changes(changes), _pageSize(pageSize) {}
    RemotePullResponse operator()(const RemotePullRequest& request) const {
        // Cursors and revisions are both plain change numbers here, so either one says which
        // change was served last.
        const int after = std::stoi(request.cursor.value_or(request.sinceRevision));
        // The page ends at the smallest of the log's end, the page size and the requested limit.
        // With 250 changes in pages of 2, a request after 248 gives 249 and 250 and reports no
        // more, and one after 250 gives an empty last page.
        const int last = std::min(_changes, after + std::min<int>(_pageSize, static_cast<int>(request.limit)));
        std::vector<JsonMap> items;
        for (int revision = after + 1; revision <= last; ++revision) {
            items.push_back(test::categoryItem("cat-" + std::to_string(revision)));
        }
        const bool more = last < _changes;
        return page(std::move(items), std::to_string(last), more,
                    more ? std::optional(std::to_string(last)) : std::nullopt);
    }

private:
    int _changes;
    int _pageSize;
};

TEST_F(PullDrainTest, ABacklogLongerThanOneDrainCompletesOverSeveralRuns) {
    // 125 pages, as a backlog of 25,000 changes in pages of 200 (two changes a page keep the test small).
    port->serve = ChangeLog(250, 2);
    int runs = 0;
    // The break skips the increment, so runs counts only the drains that stopped at the limit.
    // Fifty pages of two changes take the checkpoint to 100 and then 200, and the third drain
    // needs 25 pages to reach 250. The bound of 5 keeps a drain that makes no headway from looping
    // forever.
    for (; runs < 5; ++runs) {
        try {
            if (drain(checkpoint()).completed) break;
        } catch (const PosMaterializedPullIncompleteDrainException& stop) {
            EXPECT_TRUE(stop.progress().pageLimitReached);
        }
    }
    EXPECT_EQ(runs, 2) << "the third run completes";
    EXPECT_EQ(checkpoint(), "250");
    EXPECT_EQ(categoryCount(), 250u);
    // 50, 50 and 25 requests: no page is fetched twice across the runs.
    EXPECT_EQ(port->requests.size(), 125u);
}

TEST_F(PullDrainTest, AsksForTheNextPageBeforeWritingOne) {
    port->serve = ChangeLog(6, 2);
    std::vector<std::size_t> askedWhenWritten;
    // The fixture's sink is wrapped rather than replaced, so the checkpoint is still stored and
    // can be checked below.
    const PosMaterializedPullCheckpointSink storeCheckpoint = store;
    const PosMaterializedPullDrainReport report =
        test::runTask(coordinator.pullAndApplyAllMaterializedChanges("0", [&](const auto& progress) {
            askedWhenWritten.push_back(port->requests.size());
            storeCheckpoint(progress);
        }));
    EXPECT_TRUE(report.completed);
    // The sink runs once per page, and the request count at that moment shows what was already
    // asked for: request 2 is out by the first checkpoint and request 3 by the second.
    EXPECT_EQ(askedWhenWritten, (std::vector<std::size_t>{2, 3, 3})) << "the last page asks for nothing more";
    EXPECT_EQ(checkpoint(), "6");
}

// A drain that stops while the next page is asked for: that page's request is told to stop, and its answer,
// arriving later from a port that cannot abort, is never written.
TEST_F(PullDrainTest, AStopAbandonsThePageAskedForAhead) {
    JsonMap nameless = test::categoryItem("cat-bad");
    nameless["payload"].erase("name");
    const struct {
        const char* name;
        JsonMap secondOfPageTwo;
        bool refuseSecondCheckpoint;
        const char* error;
        // Categories left in the store. A rejected item undoes its whole page and leaves the 2 of
        // page one, while a failing sink is called after page two was written and leaves 4.
        std::size_t written;
    } cases[] = {
        {"a page with a rejected item", nameless, false, PosMaterializedPullCheckpointException::kMessage, 2},
        {"a checkpoint the caller cannot store", test::categoryItem("cat-4"), true, "the disk is full", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round gets its own store and port, so the counts start from zero and a late answer
        // can't reach the next round.
        test::TempStore shop;
        auto held = std::make_shared<ScriptedPagesPort>();
        SyncCoordinator drainer(shop.store(), held, kShopSyncContext, shop.clock());
        const std::vector<RemotePullResponse> pages = {
            page({test::categoryItem("cat-1"), test::categoryItem("cat-2")}, "2", true, "2"),
            page({test::categoryItem("cat-3"), c.secondOfPageTwo}, "4", true, "4"),
            page({test::categoryItem("cat-5"), test::categoryItem("cat-6")}, "6", false)};
        // Shared with the serve lambda, which may run after the drain has ended. That lambda holds
        // only a plain pointer to the port, because the port owns the lambda and a shared pointer
        // would keep both alive forever.
        auto lateServed = std::make_shared<bool>(false);
        // By value: the late pull may outlive this round.
        held->serve = [pages, lateServed, asked = held.get()](const RemotePullRequest&) {
            *lateServed = asked->requests.size() == 3;
            return pages.at(asked->requests.size() - 1);
        };
        // Pages one and two are answered at once, and the third request waits until release fires.
        held->holdFrom = 2;
        int checkpoints = 0;
        try {
            test::runTask(drainer.pullAndApplyAllMaterializedChanges("0", [&](const auto&) {
                // The sink's own error has to reach the caller with its text unchanged.
                if (++checkpoints == 2 && c.refuseSecondCheckpoint) throw std::runtime_error("the disk is full");
            }));
            ADD_FAILURE() << "the drain did not stop";
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
        ASSERT_EQ(held->requests.size(), 3u) << "the third page was asked for while the second was written";
        // The last token belongs to the third page, the one still outstanding when the drain
        // stopped.
        EXPECT_TRUE(held->tokens.back()->isCancelled());
        EXPECT_EQ(shop.repository().listCategories("s1", "t1").size(), c.written);

        held->release.fire();
        // The flag turns true when the third request is served. The limit of 100 rounds turns an
        // answer that never comes into a failed assertion instead of a hang.
        for (int round = 0; round < 100 && !*lateServed; ++round) QCoreApplication::processEvents();
        ASSERT_TRUE(*lateServed);
        // One more pass over the event queue gives a wrongly kept answer the chance to be written
        // before the count is checked again.
        QCoreApplication::processEvents();
        EXPECT_EQ(shop.repository().listCategories("s1", "t1").size(), c.written) << "the late page stays unwritten";
    }
}

TEST_F(PullDrainTest, ADroppedAnswerLosesOnlyThePageItCarried) {
    const ChangeLog log(6, 2);
    port->serve = [&](const RemotePullRequest& request) {
        // Only the third request fails. The next drain's first request is the fourth, so it is
        // served normally.
        if (port->requests.size() == 3) throw StateError("Connection closed before the answer arrived");
        return log(request);
    };
    EXPECT_THROW(drain(checkpoint()), StateError);
    // The failed request was sent ahead of writing page two, yet that page is kept, so the
    // checkpoint is 4 and not 2.
    EXPECT_EQ(checkpoint(), "4");
    EXPECT_TRUE(drain(checkpoint()).completed);
    // The new drain resumes at the checkpoint and fetches just the changes 5 and 6.
    EXPECT_EQ(port->requests.back().sinceRevision, "4");
    EXPECT_EQ(categoryCount(), 6u);
}

TEST_F(PullDrainTest, APullThatNeverAnswersEndsTheDrainAtItsDeadline) {
    port->serve = ChangeLog(6, 2);
    EXPECT_TRUE(drain().completed);
    EXPECT_EQ(alarms.lastInterval(), SyncCoordinator::kPullDrainDeadline);
    EXPECT_EQ(alarms.armed(), 0u) << "a finished drain leaves no alarm behind";

    // A port that cannot abort its request: the drain still ends, keeping the pages it applied.
    port->requests.clear();
    port->serve = ChangeLog(14, 2);
    // The request list was just cleared, so this counts from the new drain: the requests after 6
    // and 8 are answered, and the one after 10 is held.
    port->holdFrom = 2;
    // The deadline rings while the third request is being made, so the drain has to end although
    // that request never returns.
    port->whileHeld = [this] { alarms.ringAll(); };
    try {
        drain(checkpoint());
        ADD_FAILURE() << "the drain outlived its deadline";
    } catch (const RemoteDeadlineExceededException& error) {
        EXPECT_STREQ(error.what(), "Sync pull exceeded the configured deadline");
    }
    // The first drain left 6, and the two answered pages add changes 7 to 10.
    EXPECT_EQ(checkpoint(), "10");
    EXPECT_EQ(categoryCount(), 10u);

    // The late answer is dropped; the next drain goes on from the checkpoint.
    port->release.fire();
    QCoreApplication::processEvents();
    EXPECT_EQ(categoryCount(), 10u);
    // The list still holds three requests, so with the old value the next drain's first request
    // would be held as well.
    port->holdFrom = SIZE_MAX;
    EXPECT_TRUE(drain(checkpoint()).completed);
    EXPECT_EQ(categoryCount(), 14u);
}

// A port that offers no settings lookup gives an empty result rather than an error.
TEST(BusinessSettingsSnapshotTest, OnlyTheCloudIsAsked) {
    test::qtApplication();
    test::TempStore fixture;
    auto lan = std::make_shared<ScriptedPagesPort>();
    SyncCoordinator overLan(fixture.store(), lan, kShopSyncContext, fixture.clock());
    EXPECT_FALSE(test::runTask(overLan.refreshBusinessSettingsSnapshot()).has_value());
    // No pull goes out as a substitute. The port has no serve function here, so an attempted pull
    // would fail too.
    EXPECT_TRUE(lan->requests.empty());

    auto cloud = std::make_shared<test::RecordingSyncPort>();
    cloud->businessSettingsAnswers.push_back(
        test::RecordingSyncPort::answer<std::optional<JsonMap>>(JsonMap{{"schemaVersion", 1}, {"currency", "GHS"}}));
    SyncCoordinator overCloud(fixture.store(), cloud, kShopSyncContext, fixture.clock());
    EXPECT_EQ(test::runTask(overCloud.refreshBusinessSettingsSnapshot()),
              (JsonMap{{"schemaVersion", 1}, {"currency", "GHS"}}));
    ASSERT_EQ(cloud->businessSettingsRequests.size(), 1u);
    // The lookup starts from revision 0 with a limit of 1, whatever checkpoint the materialized
    // pull has reached.
    EXPECT_EQ(cloud->businessSettingsRequests[0].sinceRevision, "0");
    EXPECT_EQ(cloud->businessSettingsRequests[0].limit, 1);
    EXPECT_EQ(cloud->businessSettingsRequests[0].tenantId, "t1");
}

}  // namespace
}  // namespace pos
