/*
 * Drives the install step on a real file tree: an install root holding 0.0.23, a feed offering
 * 0.0.24 and a SQLite shop database. The rig takes the updater through check, download and
 * staging, so a test only arranges the data folder and calls applyUpdate. The outcome is read from
 * disk (status file, transaction folder, backup) and from the recorded exit code, which replaces
 * the end of the process. One test also holds Qt's thread pool to stop an apply midway and look at
 * what exists by then.
 */
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <QCoreApplication>
#include <QThreadPool>
#include <fstream>
#include <memory>

#include "core_domain/json_text.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/atomic_file.h"
#include "providers/controller_context.h"
#include "providers/updater/tests/updater_rig.h"
#include "self_update/update_state.h"
#include "test_support/qt_application.h"
#include "test_support/run_task.h"
#include "test_support/sale_builders.h"
#include "tests/real_shop.h"

namespace pos {
namespace {

namespace fs = std::filesystem;
using test::FakeReleaseFeed;
using test::UpdaterRig;

JsonMap readJson(const fs::path& path) { return json::parse(platform::readWholeFile(path).value()); }

// A register with a shop database, an updatable install root of 0.0.23 (the
// hand-off program a harmless stand-in) and 0.0.24 staged.
struct ApplyRig {
    UpdaterRig rig;
    fs::path root;
    // Stays -1 until the updater asks to end the process, so -1 means that no hand-off was
    // completed and 0 that one was.
    int exitCode = -1;
    // Declared last so that it is destroyed first: the updater keeps a reference to its
    // configuration, which must outlive it.
    std::unique_ptr<AppUpdaterService> updater;

    // The order matters: the release has to be published before the check can find it, and the
    // check has to offer it before it can be staged. No database is made here, because one refusal
    // needs a data folder without one.
    explicit ApplyRig(const std::string& dataFolderName = "data", const std::string& deviceId = "till-1")
        : rig("production", deviceId, dataFolderName) {
        root = rig.dir() / "install";
        UpdaterRig::installRelease(root, "0.0.23", {{"pos", QByteArray("old program"), true}});
        fs::copy_file("/bin/true", root / "releases" / "0.0.23" / "pos_update_handoff");
        UpdaterRig::pointCurrentAt(root, "0.0.23");
        rig.publish("0.0.24", QByteArray("bundle of 0.0.24"));
        updater = start();
        UpdaterRig::check(*updater);
        test::runTask(updater->downloadAndStage());
    }
    // The executable is named through the current link, as an installed program would be. The exit
    // hook captures this object, so the rig has to stay where it was built for as long as the
    // updater lives.
    std::unique_ptr<AppUpdaterService> start() {
        AppUpdaterOptions options = rig.options();
        options.executablePath = (root / "current" / "pos").string();
        options.exitProcess = [this](int code) { exitCode = code; };
        return rig.start(options);
    }
    fs::path database() const { return fs::path(rig.config().resolvedDataDirectory()) / "nelbar_pos.db"; }
    // The store is closed when the function returns, so the update finds a database file that no
    // one here still has open. The sale gives the backup some content.
    void createDatabase() {
        SqliteLocalStore store(database());
        store.saveSaleWithPaymentReferenceGuard(test::cashSale("sale-1", {{"p1", 2, 1.5}}));
    }
    fs::path preUpdateFolder() const { return fs::path(rig.config().resolvedBackupDirectory()) / "pre_update_app_updates"; }
    // The existence test comes first because is_empty throws on a folder that is not there; a
    // missing folder and an empty one both count as no backup.
    bool anyBackup() const { return fs::exists(preUpdateFolder()) && !fs::is_empty(preUpdateFolder()); }
};

TEST(UpdaterApply, HandsOverWithAVerifiedBackupAndThePendingStatusThenEnds) {
    test::qtApplication();
    // A space, an apostrophe and double quotes in the folder name: the path has to survive being
    // written to the JSON parameters and read back.
    ApplyRig a("Ama's \"main\" till");
    a.createDatabase();
    ASSERT_EQ(a.updater->phase(), UpdaterPhase::readyToInstall);
    test::runTask(a.updater->applyUpdate());
    // Asserted rather than expected, since the lines below read a backup path and files that exist
    // only after a successful hand-off; the failure detail tells why it did not start.
    ASSERT_EQ(a.exitCode, 0) << a.updater->lastFailureDetail();

    const fs::path backup = a.updater->preUpdateBackupPath().value();
    // The name carries the channel and the time of the rig's clock, with the colons of 09:00:00
    // turned into dashes.
    EXPECT_TRUE(backup.filename().string().starts_with("pre_update_stable_2024-03-01T09-00-00.000Z")) << backup;
    EXPECT_EQ(backup.extension(), ".db");
    EXPECT_NO_THROW(SqliteLocalStore::verifyBackupIntegrity(backup));
    EXPECT_TRUE(fs::exists(backup.string() + ".manifest.json"));

    const JsonMap status = readJson(a.updater->statusPath());
    EXPECT_EQ(status["status"], "pending_apply");
    // Pins the number of fields, so adding or dropping one in the status file has to be a
    // deliberate change here too.
    EXPECT_EQ(status.size(), 16u);
    const std::string transactionId = status["transactionId"];
    const fs::path transaction = a.updater->transactionsDirectory() / transactionId;
    // The transaction's copy must equal the main status file field for field.
    EXPECT_EQ(readJson(transaction / "transaction_status.json"), status);
    EXPECT_EQ(status["fromVersion"], "0.0.23");
    EXPECT_EQ(status["toVersion"], "0.0.24");
    EXPECT_EQ(status["channel"], "stable");

    const JsonMap parameters = readJson(transaction / "handoff_parameters.json");
    EXPECT_EQ(parameters["dataDir"], (a.rig.dir() / "Ama's \"main\" till").string()) << "quotes unchanged";
    // The program was started through the current link, but the hand-off must be given the
    // versioned folder behind it, as that link is what an update switches.
    EXPECT_EQ(parameters["installDir"], fs::canonical(a.root / "releases" / "0.0.23").string());
    EXPECT_EQ(parameters["backupSha256"], status["backupSha256"]);
}

// The till of a shop made by onboarding: its device id, from the id factory, names the transaction only through
// its digest, so the transaction's folder and files keep their short names.
TEST(UpdaterApply, ATillOfAShopMadeByOnboardingHandsOverWithShortNames) {
    test::qtApplication();
    std::string deviceId;
    {
        // The shop lives only in this block; its device id is copied out, so nothing of it is left
        // when the rig is built.
        test::RealShop shop;
        deviceId = shop.internals().syncContext.deviceId;
    }
    // Guards the test's own premise: with a short id, the length limit below would prove nothing.
    ASSERT_GT(deviceId.size(), 30u);
    ApplyRig a("data", deviceId);
    a.createDatabase();
    test::runTask(a.updater->applyUpdate());
    ASSERT_EQ(a.exitCode, 0) << a.updater->lastFailureDetail();
    const std::string transactionId = readJson(a.updater->statusPath())["transactionId"];
    EXPECT_EQ(transactionId.find(deviceId), std::string::npos);
    EXPECT_LT(transactionId.size(), 40u);
    EXPECT_TRUE(fs::exists(a.updater->transactionsDirectory() / transactionId / "handoff_parameters.json"));
    EXPECT_NO_THROW(SqliteLocalStore::verifyBackupIntegrity(a.updater->preUpdateBackupPath().value()));
}

// Each case breaks one condition of an otherwise ready rig, built anew so that no damage carries
// over. All must end alike: no exit, the general sentence as error text, the exact cause in the
// detail, and no status file that a later start would have to settle.
TEST(UpdaterApply, RefusalsBeforeTheHandOffLeaveEverythingInPlace) {
    test::qtApplication();
    struct Case {
        const char* what;
        std::function<void(ApplyRig&)> arrange;
        std::string detail;
        bool backupMade;
    };
    const std::vector<Case> cases = {
        {"staged file changed",
         [](ApplyRig& a) {
             a.createDatabase();
             // One byte appended after staging changes both size and hash, so the file check made
             // again by applyUpdate has to notice it.
             std::ofstream(a.updater->stagedPackagePath().value(), std::ios::app) << "x";
         },
         "The staged installer changed after verification.", false},
        {"no database", [](ApplyRig&) {}, "Cannot apply update before creating a verified local database backup.",
         false},
        {"database unreadable",
         [](ApplyRig& a) {
             // The folder may not exist yet, and an ofstream would then fail without a word and
             // leave the "no database" case instead.
             fs::create_directories(a.database().parent_path());
             std::ofstream(a.database()) << "not a database, yet long enough to be read as one";
         },
         "file is not a database", false},
        {"run from elsewhere",
         [](ApplyRig& a) {
             a.createDatabase();
             // Removes only the link, not the release folder it names; the executable path through
             // current then leads nowhere.
             fs::remove(a.root / "current");
         },
         "Nelbar POS is not running from an updatable installation.", false},
    };
    for (const Case& c : cases) {
        ApplyRig a;
        c.arrange(a);
        test::runTask(a.updater->applyUpdate());
        EXPECT_EQ(a.exitCode, -1) << c.what;
        EXPECT_EQ(a.updater->phase(), UpdaterPhase::error) << c.what;
        EXPECT_EQ(a.updater->errorText(), AppUpdaterService::kApplyFailed) << c.what;
        EXPECT_EQ(a.updater->lastFailureDetail(), c.detail) << c.what;
        EXPECT_EQ(a.anyBackup(), c.backupMade) << c.what;
        EXPECT_FALSE(fs::exists(a.updater->statusPath())) << c.what;
    }
}

TEST(UpdaterApply, TheBackupIsMadeBesideTheUiThreadAndTheInstallStartsOnlyOnceItIsDone) {
    test::qtApplication();
    // The transaction folder is made just before the backup is asked for.
    const auto backupAsked = [](ApplyRig& a) {
        // Looks the folder up anew at each poll through the rig's updater, so it must not be
        // called once that updater is reset.
        return [&a] {
            const fs::path folder = a.updater->transactionsDirectory();
            return fs::exists(folder) && !fs::is_empty(folder);
        };
    };
    ApplyRig a;
    a.createDatabase();
    // The file check is queued behind a first hold, so it cannot end before the call returns and the backup be asked
    // for at once; the second hold is queued before the event loop can resume the call, so the file check runs
    // and the backup asked for after it waits behind the second hold.
    auto first = std::make_unique<test::PoolHold>();
    QCoro::Task<void> apply = a.updater->applyUpdate();
    first.reset();
    test::PoolHold hold;
    test::processEventsUntil(backupAsked(a));
    // Gives the event loop ten more turns in which a hand-off that did not wait for the backup
    // would show itself in the checks below.
    for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
    EXPECT_FALSE(a.anyBackup());
    EXPECT_EQ(a.exitCode, -1);
    EXPECT_FALSE(fs::exists(a.updater->statusPath()));
    EXPECT_EQ(a.updater->phase(), UpdaterPhase::readyToInstall);
    hold.release();
    test::processEventsUntil([&] { return apply.isReady(); });
    ASSERT_EQ(a.exitCode, 0) << a.updater->lastFailureDetail();
    EXPECT_NO_THROW(SqliteLocalStore::verifyBackupIntegrity(a.updater->preUpdateBackupPath().value()));
    EXPECT_EQ(readJson(a.updater->statusPath())["status"], "pending_apply");

    // An updater gone before its backup came back starts nothing.
    ApplyRig gone;
    gone.createDatabase();
    QCoro::Task<void> abandoned = gone.updater->applyUpdate();
    test::PoolHold goneHold;
    test::processEventsUntil(backupAsked(gone));
    // Taken now because the updater that knows the path is destroyed on the next line.
    const fs::path statusPath = gone.updater->statusPath();
    gone.updater.reset();
    goneHold.release();
    // First lets the pool finish its work; the coroutine's resumption still has to be delivered by
    // the event loop, which the next line runs. The abandoned call must come to its end without
    // touching the destroyed updater.
    QThreadPool::globalInstance()->waitForDone();
    test::processEventsUntil([&] { return abandoned.isReady(); });
    EXPECT_EQ(gone.exitCode, -1);
    EXPECT_FALSE(fs::exists(statusPath));
}

TEST(UpdaterApply, ANewTransactionPrunesTheOldestFinishedOnesButNeverAnUnfinishedOne) {
    test::qtApplication();
    ApplyRig a;
    a.createDatabase();
    const fs::path transactions = a.updater->transactionsDirectory();
    // Also used for t0 and t9, whose states do not count as finished.
    const auto finished = [&](const std::string& id, const std::string& status, int age) {
        JsonMap object = JsonMap::object();
        object["transactionId"] = id;
        object["status"] = status;
        update_state::writeJsonAtomic(transactions / id / "transaction_status.json", object);
        // Set after the status file is written, because creating a file in the folder would renew
        // the folder's time. The ages count back from the real file clock, not the rig's.
        fs::last_write_time(transactions / id, fs::file_time_type::clock::now() - std::chrono::hours(age));
    };
    finished("t1", "installed_verified", 40);
    finished("t2", "rolled_back", 30);
    finished("t3", "failed_safe", 20);
    finished("t4", "installed_verified", 10);
    // Older than t1 at 50 and 60 hours, t0 and t9 would go first if age alone decided; their
    // states keep them.
    finished("t0", "installing", 50);
    finished("t9", "rollback_failed", 60);
    JsonMap current = JsonMap::object();
    current["transactionId"] = "t4";
    current["status"] = "installed_verified";
    update_state::writeJsonAtomic(a.updater->statusPath(), current);

    test::runTask(a.updater->applyUpdate());
    ASSERT_EQ(a.exitCode, 0) << a.updater->lastFailureDetail();
    // Of the four finished transactions only the oldest, t1 at 40 hours, gives way to the new one.
    for (const char* kept : {"t0", "t2", "t3", "t4", "t9"}) EXPECT_TRUE(fs::exists(transactions / kept)) << kept;
    EXPECT_FALSE(fs::exists(transactions / "t1"));
}

}  // namespace
}  // namespace pos
