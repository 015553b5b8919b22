/*
 * Runs the sync commands a user starts by hand against a scripted cloud: sync now, finishing
 * online setup, and adopting restored work. A test first puts tasks in the local queue or items in
 * the cloud's pull list, then runs one command to its end and reads the status message. Request
 * counts, audit events and the provisioning status back up what the message claims. LinkedShop
 * gives a starting point with an empty queue, so the numbers in the messages come from the test's
 * own work.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include "data_local/store/sqlite_local_store.h"
#include "providers/connectivity/connectivity.h"
#include "providers/onboarding/sync_commands.h"
#include "providers/onboarding/tests/onboarding_shop.h"
#include "providers/onboarding/tests/restored_tasks.h"

namespace pos {
namespace {

using test::CloudRegister;
using test::runToEnd;

// A linked shop whose first pass has run: the queue is empty and the owner is signed in.
struct LinkedShop : CloudRegister {
    // Uses EXPECT because the ASSERT macros return from the function, which a constructor does not
    // allow. A failed link is reported, but the test body still runs.
    LinkedShop() {
        test::completeOnboarding(controller());
        EXPECT_EQ(controller().terminalProfile().cloudProvisioningStatus, CloudProvisioningStatus::linked);
    }
    void sync() { runToEnd(controller().syncCommands().retrySync()); }
    // Puts categories cat_pulled_1 to cat_pulled_<count> in the cloud's pull list, stamped with
    // this register's own tenant, store and branch. Numbering restarts at 1 on each call, so a
    // second call on the same shop repeats the ids.
    void addPullItems(int count) {
        const SyncContext& scope = controller().syncContext();
        for (int i = 1; i <= count; ++i) {
            const std::string id = "cat_pulled_" + std::to_string(i);
            JsonMap item = JsonMap::object();
            item["entityType"] = "category";
            item["entityId"] = id;
            item["operation"] = "upsert";
            item["tenantId"] = scope.tenantId;
            item["storeId"] = scope.storeId;
            item["branchId"] = scope.branchId;
            item["payload"] = JsonMap{{"id", id}, {"name", "Pulled " + std::to_string(i)}};
            cloud().appendPullItem(item);
        }
    }
};

TEST(ManualSync, ReportsWhatItUploadedAndReceived) {
    LinkedShop shop;
    // One restored and one ordinary task make the 2 uploads. The restored one is adopted within
    // the same sync because the owner is signed in, hence "adopting 1" in the message.
    test::enqueueRestoredTask(shop.context(), "cat_restored", false);
    test::enqueueCategoryChange(shop.context(), "cat_new");
    shop.addPullItems(5);
    shop.sync();
    EXPECT_EQ(shop.controller().statusMessage(), "Sync completed: 2 uploaded, 5 received after adopting 1 restored task(s)");
    EXPECT_FALSE(shop.controller().isBusy());

    // The queue repair finds the received categories without a task of this register and queues them once.
    shop.sync();
    EXPECT_EQ(shop.controller().statusMessage(), "Sync completed: 5 uploaded");
    // A third run finds nothing to do, which shows that the repair did not queue the same
    // categories again.
    shop.sync();
    EXPECT_EQ(shop.controller().statusMessage(), "No sync work completed");
}

TEST(ManualSync, RestoredWorkWaitsForAManager) {
    LinkedShop shop;
    test::enqueueRestoredTask(shop.context(), "cat_restored_1", false);
    test::enqueueRestoredTask(shop.context(), "cat_restored_2", false);
    shop.fixture().addStaff("cashier_yaw", UserRole::cashier, "8642");
    // The owner has to leave before the cashier signs in, since sync adopts restored work by
    // itself for an owner.
    shop.controller().signIn().logout();
    shop.fixture().signInWith("8642");
    // Onboarding may already have pushed, so the count is taken just before the sync and compared
    // afterwards instead of being expected to be zero.
    const std::size_t pushes = shop.cloud().requestsTo("/api/sync/push").size();
    shop.sync();
    EXPECT_EQ(shop.controller().statusMessage(),
              "2 restored sync task(s) still require manager adoption by a manager/admin.");
    EXPECT_EQ(shop.cloud().requestsTo("/api/sync/push").size(), pushes);
}

TEST(ManualSync, ADroppedPullFailsTheRunAndKeepsTheCheckpoint) {
    LinkedShop shop;
    shop.addPullItems(1);
    // The fault applies to the next pull only. The second sync gets through and still receives the
    // item, so the failed pull did not move the checkpoint past it.
    shop.cloud().faultNext("/api/sync/pull", {test::Fault::drop});
    shop.sync();
    EXPECT_EQ(shop.controller().statusMessage(),
              "Sync failed \u2014 will retry. Sales remain saved locally; retry when the LAN/Wi-Fi main register or "
              "online service is available.");
    EXPECT_FALSE(shop.controller().isBusy());
    shop.sync();
    EXPECT_EQ(shop.controller().statusMessage(), "Sync completed: 1 received");
}

TEST(ManualSync, OnlineSetupOnALocalOnlyBackend) {
    // The loopback address makes this a local-only backend, so the command answers with the local
    // protection text instead of a connection error.
    test::ControllerFixture local(test::Variables{{"TOLSA_POS_BACKEND", "http://127.0.0.1:9/api"}});
    runToEnd(local.controller().syncCommands().completeCloudSetupNow());
    EXPECT_EQ(local.controller().statusMessage(),
              "Local protection is active. Backups stay on this device and online sync can be configured later.");
}

TEST(ManualSync, FinishOnlineSetupLinksAFailedShop) {
    CloudRegister shop;
    // Must be scripted before onboarding, which makes the provisioning request. The 503 is used up
    // there, so the later command gets a normal answer and can link the shop.
    shop.cloud().scriptNext(CloudRegister::kProvisionPath, test::FakeAnswer::json(503, JsonMap::object()));
    test::completeOnboarding(shop.controller());
    SyncCommands& commands = shop.controller().syncCommands();
    runToEnd(commands.completeCloudSetupNow());
    EXPECT_EQ(shop.controller().terminalProfile().cloudProvisioningStatus, CloudProvisioningStatus::linked);
    // Finishing the setup also runs protection, so a time is recorded without a separate sync.
    EXPECT_TRUE(shop.controller().connectivity().lastProtectionAt().has_value());
    runToEnd(commands.completeCloudSetupNow());
    EXPECT_EQ(shop.controller().statusMessage(), "Online setup is already complete. Sync now will upload queued work.");
}

TEST(RestoredWork, AdoptionAndItsFailureText) {
    LinkedShop shop;
    SyncCommands& commands = shop.controller().syncCommands();
    runToEnd(commands.repairAndAdoptRestoredSyncTasks());
    EXPECT_EQ(shop.controller().statusMessage(), "No restored sync work needs adoption.");

    test::enqueueRestoredTask(shop.context(), "cat_restored", false);
    runToEnd(commands.repairAndAdoptRestoredSyncTasks());
    EXPECT_EQ(shop.controller().statusMessage(), "Adopted and retried 1 restored sync task(s); uploaded 1 task(s).");
    // One event for two runs of the command: the first run, which had nothing to adopt, recorded
    // none.
    EXPECT_EQ(shop.fixture().auditEventsOf("sync_queue.restored_scope_repaired").size(), 1u);

    // A store failure reads as every other command's: one line, no SQL or file detail.
    test::enqueueRestoredTask(shop.context(), "cat_restored_2", false);
    {
        // A second connection, closed at the end of this block before the command runs. The
        // trigger stays in the database file, so the controller's own connection meets it. It
        // fires on updates of sync_tasks, which adoption needs, and its message holds a path that
        // must not reach the status line.
        SQLite::Database db(shop.controller().databasePath(), SQLite::OPEN_READWRITE);
        db.exec("CREATE TRIGGER test_refuse_adoption BEFORE UPDATE ON sync_tasks "
                "BEGIN SELECT RAISE(ABORT, 'disk I/O error writing /data/nelbar_pos.db'); END");
    }
    runToEnd(commands.repairAndAdoptRestoredSyncTasks());
    EXPECT_EQ(shop.controller().statusMessage(), "Restored sync repair failed: The change could not be saved.");
}

}  // namespace
}  // namespace pos
