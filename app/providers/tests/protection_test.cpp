/*
 * Exercises the backup run end to end: a real controller over a temporary shop, a backup service
 * whose drive lookup and clock the test supplies, then checks on the status line, the stored
 * result, the audit trail and the files on disk. A test first shapes the two destinations,
 * documents folder and removable drive, then starts a run and waits for its task, because the
 * copying happens on a worker thread. Results are read from the controller only after that wait.
 * Two tests look inside a run instead: one while it copies, one that stops it as the program
 * quits.
 */
#include <fstream>
#include <iterator>
#include <latch>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "config/app_config.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "data_local/backup/backup_files.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/removable_volumes.h"
#include "providers/connectivity/connectivity.h"
#include "providers/controller_context.h"
#include "providers/onboarding/online_setup_status.h"
#include "providers/protection/protection.h"
#include "test_support/backup_sets.h"
#include "test_support/listed_volumes.h"
#include "test_support/small_disk.h"
#include "test_support/state_error.h"
#include "tests/controller_fixture.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

// Lists everything below the folder, subfolders included, so comparing with an empty list also
// proves that no empty set folder was left behind. A folder that does not exist counts as empty,
// since a destination that was never written may not have been created.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    if (!fs::exists(folder, ec)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) found.push_back(entry.path());
    return found;
}

class ProtectionRuns : public ::testing::Test {
protected:
    // Starts each test with no configured drive, so the outcome does not depend on what is plugged
    // into the machine running it.
    explicit ProtectionRuns(const test::Variables& extra = {}) : _fixture(extra) { useRemovableRoot(std::nullopt); }

    // Replaces the whole backup service, so call it before starting a run. The lookup ignores the
    // variable name it is asked for and gives the same root each time; nullopt means none is
    // configured. The only listed volume is the system root, which the run does not take for a
    // pendrive.
    void useRemovableRoot(std::optional<std::string> root) {
        protection().setBackupService(StartupBackupService(
            std::make_shared<test::ListedVolumes>(std::vector<platform::MountedVolume>{{.rootPath = "/", .fileSystemType = "ext4"}}),
            [root](const char*) { return root; }, _fixture.clock()));
    }
    // One image and two receipts: the differing counts make a swap of the two numbers visible in
    // messages and audit details.
    void addShopFiles() {
        test::writeFileOfSize(fs::path(_fixture.config().resolvedDataDirectory()) / "product_images" / "p1.png", 10);
        test::writeFileOfSize(receipts() / "R-1.txt", 20);
        test::writeFileOfSize(receipts() / "R-2.txt", 30);
    }
    Protection& protection() { return _fixture.controller().protection(); }
    const std::string& status() { return _fixture.controller().statusMessage(); }
    fs::path documents() const { return _fixture.dir() / "documents-backups"; }
    fs::path receipts() const { return _fixture.config().resolvedReceiptDirectory(); }

    test::ControllerFixture _fixture;
};

TEST_F(ProtectionRuns, WithoutADriveTheDocumentsSetIsMadeAndTheRunIsAudited) {
    addShopFiles();
    // waitFor keeps the event loop turning until the task ends, which lets the worker's answer get
    // back to this thread.
    QCoro::waitFor(protection().runStartupBackupsNow());

    EXPECT_EQ(status(),
              "Documents backup OK and verified with 1 product image(s) and 2 receipt file(s). Pendrive backup not "
              "available.");
    const auto& result = protection().lastOperationalBackup();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->removable.status, "not_available");
    EXPECT_TRUE(result->documentsReady());
    ASSERT_TRUE(protection().lastBackupPath());
    // With no drive the documents copy is the last backup; when a drive set exists too, that one
    // is preferred.
    EXPECT_EQ(fs::path(*protection().lastBackupPath()).parent_path(), documents());
    EXPECT_NO_THROW(SqliteLocalStore::verifyBackupIntegrity(*protection().lastBackupPath()));
    // Exact equality works because the service was given the fixture's clock, which the test moves
    // by hand.
    EXPECT_EQ(protection().lastAutoBackupAt(), _fixture.clock().nowUtc());
    EXPECT_FALSE(protection().isBackupRunning());

    const std::vector<AuditEvent> events = _fixture.auditEventsOf("backup.startup.completed");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].entityType, "store");
    // Both sides are parsed, so spacing in the stored text does not matter. An event without
    // details is read as an empty object and fails the comparison instead of dereferencing
    // nothing.
    EXPECT_EQ(json::parse(events[0].detailJson.value_or("{}")),
              JsonMap::parse(R"({"documentsBackupStatus":"created","documentsProductImageCount":1,)"
                             R"("documentsReceiptFileCount":2,"pendriveBackupStatus":"not_available",)"
                             R"("pendriveProductImageCount":0,"pendriveReceiptFileCount":0})"));
}

TEST_F(ProtectionRuns, AConfiguredDriveRootTakesTheLatestSet) {
    const fs::path drive = _fixture.dir() / "stick";
    // The folder is not among the listed volumes and does not exist yet: a configured root is
    // enough, and the run creates what it needs below it.
    useRemovableRoot(drive.string());
    QCoro::waitFor(protection().runStartupBackupsNow());

    const auto& result = protection().lastOperationalBackup();
    // The result is tested before it is dereferenced, and ASSERT ends the test here, so the lines
    // below can use both paths.
    ASSERT_TRUE(result && result->removableReady() && result->documentsReady());
    const fs::path removableFolder = drive / "Corvanstel" / "local_development" / "backups";
    EXPECT_EQ(fs::path(*result->removable.backupPath).parent_path(), removableFolder);
    EXPECT_EQ(protection().lastBackupPath(), result->removable.backupPath);
    EXPECT_EQ(result->latestRecoveryAssetsPath(), result->removable.recoveryAssetsPath);
    EXPECT_EQ(status(),
              "Documents backup OK and verified with 0 product image(s) and 0 receipt file(s). Pendrive backup OK and "
              "verified with 0 product image(s) and 0 receipt file(s).");
}

TEST_F(ProtectionRuns, AnUnwritableDocumentsFolderAsksForAManualBackup) {
    // A file in the folder's place blocks the run even for a user whom file permissions would not
    // stop.
    test::writeFileOfSize(documents(), 3);  // a file where the folder should be
    QCoro::waitFor(protection().runStartupBackupsNow());
    EXPECT_EQ(status(), "Startup backup did not complete. Create a verified manual backup before trading.");
    EXPECT_EQ(protection().lastOperationalBackup()->documents.status, "failed");
    // A run that made no set leaves both the path and the time empty, so nothing can present it as
    // a backup.
    EXPECT_FALSE(protection().lastBackupPath());
    EXPECT_FALSE(protection().lastAutoBackupAt());
}

TEST_F(ProtectionRuns, AReservedReceiptNameFailsTheDestinationAndLeavesNothingOfIt) {
    const fs::path drive = _fixture.dir() / "stick";
    useRemovableRoot(drive.string());
    // CON is a device name on Windows even with an extension, so a set holding this file could not
    // be restored there. Receipts belong to both sets, hence both destinations fail.
    test::writeFileOfSize(receipts() / "con.txt", 5);
    QCoro::waitFor(protection().runStartupBackupsNow());

    const auto& result = protection().lastOperationalBackup();
    EXPECT_EQ(result->documents.status, "failed");
    EXPECT_EQ(result->removable.status, "failed");
    EXPECT_EQ(filesIn(documents()), std::vector<fs::path>{});
    EXPECT_EQ(filesIn(drive / "Corvanstel" / "local_development" / "backups"), std::vector<fs::path>{});
    EXPECT_EQ(Protection::_backupProtectionMessage(result), "Documents backup failed. Pendrive backup failed.");
}

TEST_F(ProtectionRuns, BackUpNowNeedsTheBackupPermissionAndWritesNothingWithout) {
    // The explicit set grants selling alone, so the refusal comes from the missing backup
    // permission.
    _fixture.addStaff("cash_1", UserRole::cashier, "4321", std::set<StaffPermission>{StaffPermission::sell});
    _fixture.signInWith("4321");
    QCoro::waitFor(protection().runOperationalProtectionBackupNow());
    EXPECT_EQ(status(), "Backup protection requires Backup permission");
    EXPECT_EQ(filesIn(documents()), std::vector<fs::path>{});
    // A refusal is not a failed run: it stores no result, leaves the controller free and is
    // audited as a denied access.
    EXPECT_FALSE(protection().lastOperationalBackup());
    EXPECT_FALSE(_fixture.controller().isBusy());
    EXPECT_EQ(_fixture.auditEventsOf("access.denied").size(), 1u);

    // The same controller then serves the owner, which shows that the refusal left nothing behind
    // that blocks a later run.
    _fixture.addStaff("owner_1", UserRole::owner, "1001");
    _fixture.signInWith("1001");
    QCoro::waitFor(protection().runOperationalProtectionBackupNow());
    EXPECT_EQ(status(),
              "Documents backup OK and verified with 0 product image(s) and 0 receipt file(s). Pendrive backup not "
              "available.");
    EXPECT_EQ(_fixture.auditEventsOf("backup.operational.completed").size(), 1u);
}

// A shop without online sync is protected by its verified backups: "Last saved" names them, and a sync when
// there is one, the later first.
TEST_F(ProtectionRuns, LastSavedNamesTheVerifiedBackupAndTheSync) {
    // The reference is kept through the whole test; the labels are worked out at each call, so
    // they follow the clock and the later runs.
    const OnlineSetupStatus& labels = _fixture.controller().onlineSetupStatus();
    EXPECT_EQ(labels.lastProtectionTimeLabel(), "Not yet");
    test::writeFileOfSize(documents(), 3);  // a failed run protects nothing
    QCoro::waitFor(protection().runStartupBackupsNow());
    EXPECT_EQ(labels.lastProtectionTimeLabel(), "Not yet");
    // Removing the blocking file lets the next run create the folder, and only that verified run
    // gives the label a time.
    fs::remove(documents());
    QCoro::waitFor(protection().runStartupBackupsNow());
    _fixture.clock().advanceSeconds(5 * 60);
    EXPECT_EQ(labels.lastProtectionTimeLabel(), "backup 5m ago");
    // Three hours back is older than the backup's five minutes, so the backup is named first.
    // Moving the sync to now, zero seconds ago, turns the order round.
    _fixture.controller().connectivity().setLastProtectionAt(_fixture.clock().nowUtc().addSeconds(-3 * 3600));
    EXPECT_EQ(labels.lastProtectionTimeLabel(), "backup 5m ago, sync 3h ago");
    _fixture.controller().connectivity().setLastProtectionAt(_fixture.clock().nowUtc());
    EXPECT_EQ(labels.lastProtectionTimeLabel(), "sync just now, backup 5m ago");
}

TEST_F(ProtectionRuns, TheTillKeepsWorkingWhileTheStartupRunCopies) {
    // The task starts running when it is called, not when it is awaited, so the running flag is
    // already set on return. Keep the task: it is waited for below.
    QCoro::Task<void> run = protection().runStartupBackupsNow();
    // The copy is on its worker thread; this thread is free until the run reports back.
    EXPECT_TRUE(protection().isBackupRunning());
    // Stands for work done at the till meanwhile. Neither the refused second run nor the end of
    // the first may overwrite it.
    _fixture.internals().setStatus("Sale completed.");
    QCoro::waitFor(protection().runOperationalProtectionBackupNow());  // refused at once: a run is in flight
    EXPECT_EQ(status(), "Sale completed.");
    QCoro::waitFor(std::move(run));
    EXPECT_EQ(status(), "Sale completed.") << "a verified run leaves a newer message alone";
    EXPECT_TRUE(protection().lastOperationalBackup()->documentsReady());
    EXPECT_FALSE(protection().isBackupRunning());
}

// The sets are never deleted, so a destination without room for one more is skipped, never filled: it says so with
// the free and needed space, in the status message and on the run's result, and writes nothing there.
TEST(ProtectionSpace, ADestinationWithoutRoomIsSkippedAndSaysSo) {
    // 16 << 20 is 16,777,216 bytes, too little for a set. Mounting needs rights that many machines
    // do not give, so the test is skipped there rather than failed.
    test::SmallDisk disk{16ULL << 20};
    if (!disk.mounted()) GTEST_SKIP() << "no right to mount a small file system here";
    test::ControllerFixture fixture({{"TOLSA_POS_DOCUMENTS_BACKUPS_DIR", (disk / "backups").string()}});
    // The stick lies in the fixture's own folder, off the small disk, so one run meets a full
    // destination and a roomy one.
    const fs::path stick = fixture.dir() / "stick";
    fixture.controller().protection().setBackupService(StartupBackupService(
        std::make_shared<test::ListedVolumes>(), [stick](const char*) { return stick.string(); }, fixture.clock()));
    Protection& protection = fixture.controller().protection();
    QCoro::waitFor(protection.runStartupBackupsNow());

    const auto& result = protection.lastOperationalBackup();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->removableReady()) << "the drive with room still gets its set";
    EXPECT_EQ(result->documents.status, "failed");
    ASSERT_TRUE(result->documents.spaceWarning);
    const std::string& warning = *result->documents.spaceWarning;
    // The amounts depend on the disk, so only their form is checked: one decimal each. regex_match
    // needs the whole text to fit, so nothing may precede or follow the sentence.
    EXPECT_TRUE(std::regex_match(
        warning, std::regex(R"(Not enough free space for a backup on Documents: \d+\.\d MB free, \d+\.\d MB needed\.)")))
        << warning;
    // The drive's good set does not make the startup run complete: without the documents set the
    // owner is still told to make a manual backup.
    EXPECT_EQ(fixture.controller().statusMessage(),
              warning + " Startup backup did not complete. Create a verified manual backup before trading.");
    EXPECT_EQ(filesIn(disk / "backups"), std::vector<fs::path>{});
    // Each destination's disk as the run found it, for the page.
    ASSERT_TRUE(result->documents.use);
    EXPECT_EQ(result->documents.use->backupCount, 0);
    EXPECT_EQ(result->documents.use->totalBytes, 16ULL << 20);
    ASSERT_TRUE(result->removable.use);
    // The stick began empty, so the count of 1 includes the set this run has just written.
    EXPECT_EQ(result->removable.use->backupCount, 1);

    // The on-demand run tells it in its own message.
    fixture.addStaff("owner_1", UserRole::owner, "1001");
    fixture.signInWith("1001");
    QCoro::waitFor(protection.runOperationalProtectionBackupNow());
    // The warning's closing full stop is cut off and supplied again by the next sentence, so the
    // joined message has exactly one between them. starts_with leaves out the counts that follow.
    EXPECT_TRUE(fixture.controller().statusMessage().starts_with(warning.substr(0, warning.size() - 1) +
                                                                 ". Pendrive backup OK and verified"))
        << fixture.controller().statusMessage();
}

// The first look at the drive waits for the test, so the run is known to be under way when the program quits.
class HeldProbe final : public platform::VolumeProbe {
public:
    // Runs on the backup's worker thread: it reports that it was reached, then blocks until the
    // test lets it go. A latch must not be counted below zero, so one probe serves a single call.
    // The empty list means no drive.
    std::vector<platform::MountedVolume> mountedVolumes() const override {
        entered.count_down();
        release.wait();
        return {};
    }
    // Mutable because the overridden method is const, yet has to count down and wait.
    mutable std::latch entered{1};
    mutable std::latch release{1};
};

// Quitting does not wait minutes for a backup of a large shop: the run stops, removes what it wrote, and the crash
// log says so.
TEST(ProtectionQuit, QuittingStopsARunningBackupAndLeavesNothing) {
    test::ControllerFixture fixture;
    // Both paths are copied out before the restart, so the checks afterwards ask nothing of the
    // controller that quit.
    const fs::path documents = fixture.dir() / "documents-backups";
    const std::string crashLog = fixture.config().crashLogPath();
    // The test keeps its own share of the probe, since it needs the latches after handing the
    // probe to the service.
    auto probe = std::make_shared<HeldProbe>();
    Protection& protection = fixture.controller().protection();
    protection.setBackupService(
        StartupBackupService(probe, [](const char*) { return std::optional<std::string>(); }, fixture.clock()));
    protection.runStartupBackups();
    // Without this wait the stop could come before the run had begun, and the test would pass
    // without interrupting anything.
    probe->entered.wait();
    // The stop has to be asked while the probe still holds the run. Released first, the run could
    // finish and leave a complete set.
    protection.stopRunningBackup();  // what the quit asks first
    probe->release.count_down();
    fixture.restart();  // the program quits; the next start finds the same files

    EXPECT_EQ(filesIn(documents), std::vector<fs::path>{});
    std::ifstream log(crashLog);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration. A log that cannot be opened gives an empty text, and the search below fails.
    const std::string written((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find(Protection::kStoppedAtExit), std::string::npos) << written;
}

TEST(ProtectionMessage, EachDestinationOutcomeHasItsWords) {
    const BackupDestinationResult created{.status = "created", .productImageCount = 2, .receiptFileCount = 5};
    struct Case {
        std::optional<OperationalBackupResult> result;
        std::string message;
    };
    // The cases cover no result at all, both sets made, a failure beside a missing drive, and a
    // status the message does not know: "odd" falls back to "not checked" instead of passing for
    // success.
    const std::vector<Case> cases = {
        {std::nullopt, "Backup protection did not complete."},
        {OperationalBackupResult{.documents = created, .removable = created},
         "Documents backup OK and verified with 2 product image(s) and 5 receipt file(s). Pendrive backup OK and "
         "verified with 2 product image(s) and 5 receipt file(s)."},
        {OperationalBackupResult{.documents = BackupDestinationResult::failed(),
                                 .removable = BackupDestinationResult::notAvailable()},
         "Documents backup failed. Pendrive backup not available."},
        {OperationalBackupResult{.documents = BackupDestinationResult::failed(), .removable = {.status = "odd"}},
         "Documents backup failed. Pendrive backup not checked."},
    };
    for (const Case& c : cases) EXPECT_EQ(Protection::_backupProtectionMessage(c.result), c.message);
    // With no result the status reads as JSON null, not as a word that could be taken for an
    // outcome.
    EXPECT_EQ(Protection::runDetails(std::nullopt)["documentsBackupStatus"], nullptr);
}

}  // namespace
}  // namespace pos
