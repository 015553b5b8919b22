/*
 * Runs the restore flow end to end on real SQLite files: a backup of the fixture's shop is
 * exported, altered where a test needs it, inspected, and restored in preview, merge or full mode.
 * The outcome is judged by the status message, the safety backups on disk and the restart flag. A
 * full restore closes the live store, so what follows must work from files and controller state
 * until the shop is restarted. Two tests outside the shared fixture cover a full disk and a shop
 * with 10,000 sales.
 */
#include <fstream>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "config/app_config.h"
#include "data_local/backup/backup_files.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/removable_volumes.h"
#include "providers/controller_context.h"
#include "providers/protection/protection.h"
#include "providers/shifts/shifts.h"
#include "test_support/backup_sets.h"
#include "test_support/listed_volumes.h"
#include "test_support/bulk_sales.h"
#include "test_support/ledger_records.h"
#include "test_support/small_disk.h"
#include "tests/controller_fixture.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

class RestoreFlow : public ::testing::Test {
protected:
    RestoreFlow() {
        // Replaces the service with one that has a test-made volume list and a lookup answering
        // nullopt for any name, so the machine's own drives and settings do not steer the result.
        protection().setBackupService(StartupBackupService(std::make_shared<test::ListedVolumes>(),
                                                           [](const char*) { return std::nullopt; }, _fixture.clock()));
        // The staff member must exist before the PIN can sign anyone in.
        _fixture.addStaff("owner_1", UserRole::owner, "1001");
        _fixture.signInWith("1001");
        _fixture.controller().shifts().forgetOpenShift();  // sign-in opened one; the tests that want one open it
    }
    Protection& protection() { return _fixture.controller().protection(); }
    const std::string& status() { return _fixture.controller().statusMessage(); }
    ControllerContext& context() { return _fixture.internals(); }
    // A verified backup of this shop's live database, made in its own folder, without the queued tasks (the
    // sanitised copy of a task still queued here would conflict with it).
    fs::path shopBackup() {
        const fs::path backup = context().store->exportBackup(_fixture.dir() / "picked");
        // Edited through changeBackup and not by opening the file directly, because the preview
        // test expects "Checksum verified" afterwards: the altered copy has to agree with its
        // sidecar still.
        test::changeBackup(backup, [](SQLite::Database& db) {
            test::withTriggersOff(db, "sync_tasks", [&] { db.exec("DELETE FROM sync_tasks"); });
        });
        return backup;
    }
    // Inspects the file at the moment of the call. run() builds a new candidate each time, so a
    // backup changed between two runs is seen as it is then.
    BackupSnapshotCandidate localCandidate(const fs::path& path) {
        const BackupRestorePreview preview = SqliteLocalStore::inspectBackupForRestore(path);
        return BackupSnapshotCandidate::local(path.string(), "Local", preview, JsonMap::object(), DateTime(), 0);
    }
    void run(const fs::path& path, BackupRestoreMode mode) {
        // Blocks until the coroutine has finished while the Qt event loop keeps running, so the
        // status read afterwards belongs to this restore.
        QCoro::waitFor(protection().restoreFlow().restoreBackupCandidate(localCandidate(path), mode));
    }
    // Looks at files alone, so it still works after a full restore has closed the store. A missing
    // folder counts as no backups, and the .db filter leaves out any companion files next to them.
    std::vector<fs::path> safetyBackups() {
        std::vector<fs::path> found;
        const fs::path folder = fs::path(_fixture.config().resolvedBackupDirectory()) / "pre_restore_safety";
        std::error_code ec;
        if (!fs::exists(folder, ec)) return found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() == ".db") found.push_back(entry.path());
        }
        return found;
    }

    test::ControllerFixture _fixture;
};

TEST_F(RestoreFlow, APreviewChangesNothingAndSaysWhatTheBackupHolds) {
    const fs::path backup = shopBackup();
    run(backup, BackupRestoreMode::previewOnly);
    // The expected text holds the current schema number, so it has to change whenever the store's
    // schema version does.
    EXPECT_EQ(status(), "Backup preview: 0 sale(s), 0 product(s), 0 customer(s). Checksum verified. Schema v52. No "
                        "matching product-image or receipt recovery folder was found.");
    EXPECT_TRUE(safetyBackups().empty());
    // Even a preview must give up the busy state when it ends, or later actions would find the
    // controller occupied.
    EXPECT_FALSE(_fixture.controller().isBusy());
}

TEST_F(RestoreFlow, TheTillsOpenWorkBlocksAFullRestore) {
    const fs::path backup = shopBackup();
    // Sets the basket state directly, without ringing up a sale, so the refusal can be tested with
    // no products or shift in place.
    ControllerInternals::setBasketHoldsALine(context(), true);
    run(backup, BackupRestoreMode::fullRestore);
    EXPECT_EQ(status(), "Clear or complete the current basket before a full database restore.");
    EXPECT_TRUE(safetyBackups().empty());
    EXPECT_FALSE(_fixture.controller().restartRequired());
    // Cleared so that the second refusal can come from the open shift alone.
    ControllerInternals::setBasketHoldsALine(context(), false);

    (void)_fixture.controller().shifts().ensureSession();
    run(backup, BackupRestoreMode::fullRestore);
    EXPECT_EQ(status(), "Close the active shift before a full database restore.");
}

TEST_F(RestoreFlow, AMergeTakesASafetyBackupAndCountsWhatCameBack) {
    const fs::path backup = shopBackup();
    // The backup was taken from this same database a moment earlier, so there is nothing to bring
    // back and the counts are zero. The safety backup and the audit event are still required.
    run(backup, BackupRestoreMode::mergeMissing);
    EXPECT_EQ(status(), "Merge restore completed. 0 missing record(s), 0 recovery file(s), and 0 product image path(s) "
                        "were recovered. A safety backup was created.");
    EXPECT_EQ(safetyBackups().size(), 1u);
    EXPECT_EQ(_fixture.auditEventsOf("backup.restore.merged").size(), 1u);
}

TEST_F(RestoreFlow, ABlockedMergeRemovesTheRestoredFilesAndShowsTheFallback) {
    const fs::path backup = shopBackup();
    // The backup carries a photo the live folder lacks, and a damaged resolved history.
    test::changeBackup(backup, [](SQLite::Database& db) {
        // The replacement table keeps the name but has a single column, so a merge that needs the
        // other columns fails part-way.
        db.exec("DROP TABLE resolved_sync_tasks; CREATE TABLE resolved_sync_tasks (resolution_id TEXT)");
    });
    const fs::path photos = fs::path(_fixture.config().resolvedDataDirectory()) / "product_images";
    // Order matters here: the photo must be in the live folder when the recovery assets are
    // created, and gone before the restore, so that the restore is what would put it back.
    test::writeFileOfSize(photos / "extra.png", 12);
    DesktopRecoveryAssetsService(_fixture.clock()).createForBackup(backup, StartupBackupService::recoveryRoots(_fixture.config()));
    fs::remove(photos / "extra.png");
    run(backup, BackupRestoreMode::mergeMissing);
    EXPECT_EQ(status(), "Backup restore was not completed. Existing records remain protected; review the selected "
                        "backup and retry.");
    // The photo must be gone again, since a failed merge may not leave behind files it restored.
    // The safety backup stays, although the merge did not complete.
    EXPECT_FALSE(fs::exists(photos / "extra.png"));
    EXPECT_EQ(safetyBackups().size(), 1u);
}

TEST_F(RestoreFlow, ANewerSchemaIsPreviewedButNotRestored) {
    const fs::path backup = shopBackup();
    // Raises the version in both the database and the manifest, from 52 to 53. Changing one alone
    // would make the two disagree, and the test would no longer be about a newer schema.
    test::changeBackup(backup, [](SQLite::Database& db) { db.exec("PRAGMA user_version = 53"); },
                       [](JsonMap& manifest) { manifest["databaseSchemaVersion"] = 53; });
    run(backup, BackupRestoreMode::previewOnly);
    // Checks just the schema part of the message, which proves that the preview went through and
    // was not refused.
    EXPECT_NE(status().find("Schema v53."), std::string::npos) << status();
    run(backup, BackupRestoreMode::mergeMissing);
    EXPECT_EQ(status(), "This backup uses a newer database schema. Update Nelbar POS before restoring it.");
}

// Without its sidecar a backup passes SQLite's own check only: the preview must not claim a verified checksum.
TEST_F(RestoreFlow, ABackupWithoutItsSidecarIsPreviewedAsUnverifiable) {
    const fs::path backup = shopBackup();
    // Removed after shopBackup() has finished its edit, so the database itself is intact and the
    // missing sidecar is the one difference from the verified preview.
    fs::remove(backup_files::manifestPathFor(backup));
    run(backup, BackupRestoreMode::previewOnly);
    EXPECT_EQ(status(), "Backup preview: 0 sale(s), 0 product(s), 0 customer(s). No checksum: this backup cannot be "
                        "verified. Schema v52. No matching product-image or receipt recovery folder was found.");
}

TEST_F(RestoreFlow, AFullRestoreClosesTheStoreAndAsksForARestart) {
    const fs::path backup = shopBackup();
    run(backup, BackupRestoreMode::fullRestore);
    EXPECT_TRUE(_fixture.controller().restartRequired());
    // A disposed store cannot serve further calls, which is why the operator is told to reopen the
    // program.
    EXPECT_TRUE(context().store->isDisposed());
    EXPECT_EQ(status(), "Full restore completed and verified with 0 recovery file(s). A safety backup was created. "
                        "Close and reopen Nelbar POS now.");
    EXPECT_EQ(safetyBackups().size(), 1u);
}

// A restore copies the live database aside first (the safety backup): without room for it nothing is copied, and
// the operator reads why instead of a system error.
TEST(RestoreFlowSpace, NoRoomForTheSafetyBackupStopsTheRestoreBeforeAnyCopy) {
    // 16 << 20 is 16,777,216 bytes, or 16 MiB, for the whole file system.
    test::SmallDisk disk{16ULL << 20};
    // Mounting needs rights that a build machine may not give, so the test is skipped there and
    // does not fail.
    if (!disk.mounted()) GTEST_SKIP() << "no right to mount a small file system here";
    // Only the backups folder is placed on the small disk. The picked backup goes to the fixture's
    // own folder, so exporting it does not run out of room.
    test::ControllerFixture fixture({{"TOLSA_POS_BACKUPS_DIR", (disk / "backups").string()}});
    Protection& protection = fixture.controller().protection();
    protection.setBackupService(StartupBackupService(std::make_shared<test::ListedVolumes>(),
                                                     [](const char*) { return std::nullopt; }, fixture.clock()));
    fixture.addStaff("owner_1", UserRole::owner, "1001");
    fixture.signInWith("1001");
    fixture.controller().shifts().forgetOpenShift();
    const fs::path backup = fixture.internals().store->exportBackup(fixture.dir() / "picked");
    test::changeBackup(backup, [](SQLite::Database& db) {
        test::withTriggersOff(db, "sync_tasks", [&] { db.exec("DELETE FROM sync_tasks"); });
    });
    const BackupRestorePreview preview = SqliteLocalStore::inspectBackupForRestore(backup);
    const auto candidate = BackupSnapshotCandidate::local(backup.string(), "Local", preview, JsonMap::object(), DateTime(), 0);
    // Both modes can share one controller and one candidate, because a refused restore leaves the
    // backup, the live store and the disk as they were.
    for (const BackupRestoreMode mode : {BackupRestoreMode::mergeMissing, BackupRestoreMode::fullRestore}) {
        QCoro::waitFor(protection.restoreFlow().restoreBackupCandidate(candidate, mode));
        const std::string& status = fixture.controller().statusMessage();
        // Compares the start of the message alone; what follows the colon is not fixed by this
        // test.
        EXPECT_TRUE(status.starts_with("Not enough free space for a backup on " +
                                       (disk / "backups" / "pre_restore_safety").string() + ": "))
            << status;
        // The folder itself must be absent, which shows that the space check comes before anything
        // is created.
        EXPECT_FALSE(fs::exists(disk / "backups" / "pre_restore_safety"));
        EXPECT_FALSE(fixture.controller().restartRequired());
    }
}

}  // namespace
}  // namespace pos

namespace pos {
namespace {

// The shop's register lost its records; a full restore of its 10,000-sale backup brings every sale back.
TEST(FullRestoreOfAShop, A10000SaleBackupComesBackSaleForSaleAfterTheRestart) {
    test::ControllerFixture shop;
    shop.controller().protection().setBackupService(StartupBackupService(
        std::make_shared<test::ListedVolumes>(), [](const char*) { return std::nullopt; }, shop.clock()));
    shop.addStaff("owner_1", UserRole::owner, "1001");
    shop.signInWith("1001");
    shop.controller().shifts().forgetOpenShift();
    ControllerContext& source = shop.internals();
    test::addBulkSales(*source.store, "shop_", 10'000);
    // The two products name the same file, a.png, under old folders in Unix and Windows style.
    // Both separators have to be understood for the file name to be found.
    Product unix = test::shopProduct("photo_unix", 2);
    unix.imageUrl = "/old/photos/a.png";
    Product windows = test::shopProduct("photo_windows", 2);
    windows.imageUrl = "C:\\Old\\Photos\\a.png";
    source.store->upsertProduct(unix);
    source.store->upsertProduct(windows);
    const fs::path backup = source.store->exportBackup(shop.dir() / "handover");
    test::changeBackup(backup, [](SQLite::Database& db) {
        test::withTriggersOff(db, "sync_tasks", [&] { db.exec("DELETE FROM sync_tasks"); });
    });
    // Taken from the backup after its last edit and before the restore, so it is an independent
    // record of what must come back.
    const std::string backupSales = test::salesDigest(backup);
    // Payments and sale lines go before the sales they belong to, with each table's triggers off.
    // With the live sales gone, a matching digest can only come from the restored backup.
    for (const char* table : {"payments", "sale_lines", "sales"}) {
        test::withTriggersOff(source.store->connection(), table,
                              [&] { source.store->connection().exec(std::string("DELETE FROM ") + table); });
    }
    // The photo is put into this shop's managed folder before the restore, so the old paths have a
    // local file to be pointed at.
    const fs::path managed = fs::path(shop.config().resolvedDataDirectory()) / "product_images" / "a.png";
    test::writeFileOfSize(managed, 4);

    const BackupRestorePreview preview = SqliteLocalStore::inspectBackupForRestore(backup);
    QCoro::waitFor(shop.controller().protection().restoreFlow().restoreBackupCandidate(
        BackupSnapshotCandidate::local(backup.string(), "USB", preview, JsonMap::object(), DateTime(), 0),
        BackupRestoreMode::fullRestore));
    // Stops here on failure, because restarting and comparing digests would mean nothing after a
    // restore that did not finish.
    ASSERT_TRUE(shop.controller().restartRequired()) << shop.controller().statusMessage();
    const std::string& message = shop.controller().statusMessage();
    // The closing sentence is exactly 32 characters long, so this compares the end of the message
    // and leaves the file count before it open.
    EXPECT_EQ(message.substr(message.size() - 32), "Close and reopen Nelbar POS now.");

    // From here on the controller and its context are fetched again, since the store held through
    // source was closed by the restore.
    shop.restart();
    const fs::path database = shop.controller().databasePath();
    EXPECT_EQ(test::salesDigest(database), backupSales);
    // The restore's working copies sit beside the database under names containing .restore_ or
    // .rollback_, and none may be left once the shop has started again.
    for (const auto& entry : fs::directory_iterator(database.parent_path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".restore_"), std::string::npos) << name;
        EXPECT_EQ(name.find(".rollback_"), std::string::npos) << name;
    }
    ControllerContext& restarted = shop.internals();
    // Both old paths must now be the full path of the managed copy, whichever style they were
    // written in.
    EXPECT_EQ(restarted.store->getProductById("photo_unix")->imageUrl, managed.string());
    EXPECT_EQ(restarted.store->getProductById("photo_windows")->imageUrl, managed.string());
}

}  // namespace
}  // namespace pos
