/*
 * Runs the online and the periodic backups of one register against a fake cloud and reads the
 * outcome from the status text, the audit events and the files on disk. An upload stores a
 * database with its manifest in the cloud, a refresh gathers local and online candidates, and a
 * restore in preview mode downloads one and checks it. The device sync token decides whether the
 * cloud is asked at all, so tests of purely local behaviour remove it first. The periodic tests
 * move a fixed clock by exact seconds to find the edges of the waiting times.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <regex>

#include "config/app_config.h"
#include "core_domain/json_text.h"
#include "data_local/backup/backup_files.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/removable_volumes.h"
#include "providers/controller_context.h"
#include "providers/protection/protection.h"
#include "test_support/backup_sets.h"
#include "test_support/listed_volumes.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "tests/controller_fixture.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

const QString kUploadRoute = QStringLiteral("/api/domain/backup-snapshots/device-upload-binary");
const QString kListRoute = QStringLiteral("/api/domain/backup-snapshots/device-list");
const QString kDownloadRoute = QStringLiteral("/api/domain/backup-snapshots/device-download-binary");

// A register of the shop with the fake cloud as its backup service, signed in as the owner.
class OnlineProtection : public ::testing::Test {
protected:
    OnlineProtection() : _fixture({{"TOLSA_POS_BACKUP_SERVICE_URL", _cloud.baseUrl().toString().toStdString()}}) {
        // Replaces the backup service with one that uses listed volumes, a lookup that finds
        // nothing and the fixture's clock, so the results do not depend on the drives or settings
        // of the machine running the test.
        protection().setBackupService(StartupBackupService(std::make_shared<test::ListedVolumes>(),
                                                           [](const char*) { return std::nullopt; }, _fixture.clock()));
        _fixture.addStaff("owner_1", UserRole::owner, "1001");
        _fixture.signInWith("1001");
        link();
    }
    // Without this token uploads end with "credentials are not configured" and a refresh does not
    // ask the cloud.
    void link() { context().terminalProfile.deviceSyncToken = "device-token"; }
    Protection& protection() { return _fixture.controller().protection(); }
    ControllerContext& context() { return _fixture.internals(); }
    const std::string& status() { return _fixture.controller().statusMessage(); }
    fs::path localBackups() const { return _fixture.config().resolvedBackupDirectory(); }
    fs::path cloudRestores() const { return localBackups() / "cloud_restores"; }
    // Counts the direct entries of a folder. A missing folder counts as zero instead of throwing,
    // because the restore folder need not exist before the first download.
    std::size_t filesIn(const fs::path& folder) {
        std::error_code ec;
        if (!fs::exists(folder, ec)) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
    // waitFor runs the event loop until the task is done, which lets the requests to the fake
    // cloud be answered in the same thread.
    void upload() { QCoro::waitFor(protection().online().uploadLatestBackupToCloud()); }
    void refresh() { QCoro::waitFor(protection().restoreOptions().refreshBackupRestoreOptions()); }

    // Must stay above _fixture: members are built in the order of declaration, and the fixture's
    // configuration takes the cloud's address in the constructor.
    test::FakeCloud _cloud;
    test::ControllerFixture _fixture;
};

// The snapshot id appears both in the cloud and in the status text, and the manifest must describe
// the shop as well as the ids inside the database, which a later download is checked against.
TEST_F(OnlineProtection, AnUploadCarriesTheManifestAndTheDatabaseIds) {
    upload();
    ASSERT_EQ(_cloud.backups().size(), 1u) << status();
    // References into the cloud's own map, valid here because nothing is uploaded or removed
    // afterwards.
    const auto& [id, stored] = *_cloud.backups().begin();
    EXPECT_TRUE(std::regex_match(id, std::regex("backup_[0-9]{14}_[0-9a-f]{12}_[0-9a-f]{12}"))) << id;
    EXPECT_EQ(status(), "Online database backup uploaded. Snapshot " + id +
                            " can restore POS records on a new PC. Product images and receipt copies remain protected "
                            "in the matching local or USB recovery folder.");
    const JsonMap manifest = json::parse(stored.manifest);
    EXPECT_EQ(manifest["storeId"], context().storeProfile.id);
    EXPECT_EQ(manifest["databaseStoreId"], context().storeProfile.id);
    for (const char* key : {"backupFileName", "sha256", "databaseTenantId", "databaseStoreId", "databaseBranchId",
                            "databaseDeviceId", "localRecoveryAssetsAvailable"}) {
        EXPECT_TRUE(manifest.contains(key)) << key;
    }
    EXPECT_EQ(manifest["cloudContentScope"], "database_only");
    EXPECT_EQ(_fixture.auditEventsOf("backup.online.uploaded").size(), 1u);
}

// Both the upload and the refresh must stop before the network. The empty request list proves it,
// where the status texts alone would not.
TEST_F(OnlineProtection, WithoutADeviceTokenNothingIsAsked) {
    context().terminalProfile.deviceSyncToken.reset();
    upload();
    EXPECT_EQ(status(), "Online backup credentials are not configured.");
    refresh();
    EXPECT_EQ(status(), "No verified backups for this shop were found.");
    EXPECT_TRUE(_cloud.requests().empty());
}

// The same snapshot is restored three times: against a wrong checksum, with a manifest that
// contradicts the database, and with the manifest put right. Only the last gives a preview.
TEST_F(OnlineProtection, ADownloadIsCheckedAgainstTheListingAndItsDatabase) {
    upload();
    refresh();
    // One upload gives two candidates, the snapshot in the cloud and the local backup file. The
    // loop below picks out the online one.
    ASSERT_EQ(protection().restoreOptions().backupRestoreCandidates().size(), 2u) << status();
    BackupSnapshotCandidate online;
    for (const auto& candidate : protection().restoreOptions().backupRestoreCandidates()) {
        if (candidate.isCloud) online = candidate;
    }
    ASSERT_TRUE(online.isCloud);

    BackupSnapshotCandidate otherChecksum = online;
    // Only the candidate is changed, as if the list had promised another file. The bytes in the
    // cloud are intact, so it is the comparison with the selected entry that fails.
    otherChecksum.sha256 = std::string(64, 'a');
    QCoro::waitFor(protection().restoreFlow().restoreBackupCandidate(otherChecksum, BackupRestoreMode::previewOnly));
    EXPECT_EQ(status(), "Downloaded backup checksum does not match the selected cloud snapshot.");

    // The snapshot's manifest names another tenant inside the database than the file holds.
    JsonMap manifest = json::parse(_cloud.backups().begin()->second.manifest);
    manifest["databaseTenantId"] = "tenant_elsewhere";
    // The database bytes are untouched, so the checksum of the candidate still fits and the check
    // of the ids inside the database is the one that refuses.
    _cloud.backups().begin()->second.manifest = json::compact(manifest);
    const std::size_t before = filesIn(cloudRestores());
    _fixture.clock().advanceSeconds(1);  // each download stages under its own time
    QCoro::waitFor(protection().restoreFlow().restoreBackupCandidate(online, BackupRestoreMode::previewOnly));
    EXPECT_EQ(status(), "The downloaded backup databaseTenantId metadata does not match its database.");
    // The rejected download leaves nothing behind: the folder holds as many entries as before the
    // attempt.
    EXPECT_EQ(filesIn(cloudRestores()), before);

    manifest["databaseTenantId"] = context().storeProfile.tenantId.value_or("");
    _cloud.backups().begin()->second.manifest = json::compact(manifest);
    _fixture.clock().advanceSeconds(1);
    QCoro::waitFor(protection().restoreFlow().restoreBackupCandidate(online, BackupRestoreMode::previewOnly));
    // rfind with position 0 tests only the start of the text, so the status must begin with this
    // prefix.
    EXPECT_EQ(status().rfind("Backup preview: ", 0), 0u) << status();
    EXPECT_NE(status().find("This online snapshot contains database records only."), std::string::npos);
}

TEST_F(OnlineProtection, AFailedListingKeepsTheLocalOptions) {
    const fs::path own = context().store->exportBackup(localBackups());
    // The answer is scripted for the list route only and for the next request to it, which is the
    // one made by refresh.
    _cloud.scriptNext(kListRoute, test::FakeAnswer::json(503, JsonMap{{"message", "down"}}));
    refresh();
    ASSERT_EQ(protection().restoreOptions().backupRestoreCandidates().size(), 1u);
    // A local candidate uses the path of its file as its id, and it survives the failed listing.
    EXPECT_EQ(protection().restoreOptions().backupRestoreCandidates()[0].id, own.string());
    EXPECT_EQ(status(), "Found 1 verified backup option(s) for this shop. Online backups could not be listed. Select "
                        "one to preview, merge, or fully restore.");
}

TEST_F(OnlineProtection, TheRefreshSaysWhatItIgnored) {
    context().terminalProfile.deviceSyncToken.reset();
    const fs::path own = context().store->exportBackup(localBackups());
    // Another shop's backup, a damaged one, a partial download, a rollback copy and the live database itself.
    const fs::path foreign = context().store->exportBackup(localBackups() / "foreign");
    // The store id is changed in the database and in the manifest alike, so the backup is whole
    // and consistent but belongs to another shop. Changing only one of them would make the two
    // disagree.
    test::changeBackup(foreign, [](SQLite::Database& db) { db.exec("UPDATE stores SET id = 'store_elsewhere'"); },
                       [](JsonMap& manifest) { manifest["storeId"] = "store_elsewhere"; });
    test::writeFileOfSize(localBackups() / "damaged.db", 100);
    // This file and the rollback copy below are true copies of the shop's own backup, so they
    // could pass as candidates. They are left out because of their names and appear in neither
    // count of the status.
    fs::copy_file(own, localBackups() / "x.partial_1.db");
    fs::create_directories(localBackups() / "old.rollback_2");
    fs::copy_file(own, localBackups() / "old.rollback_2" / "copy.db");
    refresh();
    const auto& candidates = protection().restoreOptions().backupRestoreCandidates();
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].source, "Local");
    // The two counts cover only the foreign backup, found in a subfolder, and the 100-byte file.
    // The partial file, the rollback copy and the live database are passed over in silence.
    EXPECT_EQ(status(), "Found 1 verified backup option(s) for this shop. Ignored 1 backup(s) belonging to another "
                        "shop. Ignored 1 incomplete or damaged backup file(s). Select one to preview, merge, or fully "
                        "restore.");
}

// A run killed while it wrote can leave an empty or cut-off file under a backup's name: it is no backup of any
// shop, so it is counted as damaged, not as another shop's.
TEST_F(OnlineProtection, EmptyAndCutOffFilesAreDamagedNotAnotherShops) {
    context().terminalProfile.deviceSyncToken.reset();
    const fs::path own = context().store->exportBackup(localBackups());
    // The name comes from backupFileName, so the file looks like a regular backup and only its
    // zero size gives it away.
    test::writeFileOfSize(localBackups() / backup_files::backupFileName(DateTime::utc(2024, 1, 1)), 0);
    const fs::path cut = localBackups() / backup_files::backupFileName(DateTime::utc(2024, 1, 2));
    fs::copy_file(own, cut);
    // Half of a real backup still begins like a database, so reading the start of the file is not
    // enough to tell that it is damaged.
    fs::resize_file(cut, fs::file_size(own) / 2);
    refresh();
    ASSERT_EQ(protection().restoreOptions().backupRestoreCandidates().size(), 1u);
    EXPECT_EQ(status(), "Found 1 verified backup option(s) for this shop. Ignored 2 incomplete or damaged backup "
                        "file(s). Select one to preview, merge, or fully restore.");
}

// Makes 600 files with sizes of one byte, so the search has to choose by time and name without
// looking at whether the content is a backup.
TEST_F(OnlineProtection, ARootKeepsItsNewest500Files) {
    const fs::path root = _fixture.dir() / "many";
    fs::create_directories(root);
    const auto base = fs::file_time_type::clock::now();
    for (int i = 0; i < 600; ++i) {
        const fs::path file = root / ("b" + std::to_string(1000 + i) + ".db");
        test::writeFileOfSize(file, 1);
        // Files 0 and 1 share the newest time, 2 and 3 the next, and so on. Equal times are
        // ordered by name, which gives b1000 before b1001, and the 500th file is b1499. All names
        // have four digits, so their text order is also their number order.
        fs::last_write_time(file, base - std::chrono::seconds(i / 2));  // two files share each time
    }
    const auto found = protection().restoreOptions()._discoverLocalBackupFiles(root.string());
    ASSERT_EQ(found.size(), 500u);
    EXPECT_EQ(found[0].file.filename(), "b1000.db");
    EXPECT_EQ(found[1].file.filename(), "b1001.db");
    EXPECT_EQ(found[499].file.filename(), "b1499.db");
}

// The second path differs only by a trailing slash, so the folders must be compared as paths and
// not as strings. Searching both would list each backup twice.
TEST_F(OnlineProtection, AFolderBothLocalAndDocumentsIsSearchedOnceAsLocal) {
    test::ControllerFixture same({{"TOLSA_POS_BACKUPS_DIR", (_fixture.dir() / "shared").string()},
                                  {"TOLSA_POS_DOCUMENTS_BACKUPS_DIR", (_fixture.dir() / "shared").string() + "/"}});
    const auto roots = same.controller().protection().restoreOptions()._localBackupSearchRoots();
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0].label, "Local");
}

TEST(CandidateTexts, SizesAndChecksumsShortenForTheList) {
    EXPECT_EQ(BackupSnapshotCandidate::sizeText(1023), "1023 B");
    EXPECT_EQ(BackupSnapshotCandidate::sizeText(1024), "1.0 KB");
    EXPECT_EQ(BackupSnapshotCandidate::sizeText(1'048'576), "1.0 MB");
    // Only the first 16 characters are shown, followed by an ellipsis, so the result is for
    // display and cannot stand in for the checksum.
    EXPECT_EQ(BackupSnapshotCandidate::shortForm(std::string(64, 'f')), std::string(16, 'f') + "\u2026");
    // The slash, the space and the leading dots do not survive, so an id sent by the server cannot
    // lead out of the folder its file is written to.
    EXPECT_EQ(OnlineBackups::safeSnapshotName("../x y"), "_x_y");
}

// The backup tick over a fixed clock: interval 30 minutes.
class PeriodicBackup : public OnlineProtection {
protected:
    // An empty result means that the run was not due. A run that happened gives a result even if
    // one of its parts failed.
    std::optional<OperationalBackupResult> tick() { return QCoro::waitFor(protection().runPeriodicAutoBackup()); }
    // Gives an empty map when no run has been audited, so a check on a key then fails as an
    // ordinary expectation.
    JsonMap lastAutoDetails() {
        const auto events = _fixture.auditEventsOf("backup.auto.completed");
        return events.empty() ? JsonMap() : json::parse(events[0].detailJson.value_or("{}"));
    }
};

TEST_F(PeriodicBackup, RunsOncePerIntervalAndUploadsTheDocumentsCopy) {
    ASSERT_TRUE(tick());
    EXPECT_EQ(lastAutoDetails()["onlineDatabaseBackupStatus"], "uploaded");
    EXPECT_EQ(lastAutoDetails()["configuredIntervalMinutes"], 30);
    // One second short of the 30 minutes nothing runs; the next second makes it exactly 30 and the
    // backup is due, so the limit is inclusive. The very first tick had no earlier run to wait
    // for.
    _fixture.clock().advanceSeconds(29 * 60 + 59);
    EXPECT_FALSE(tick());
    _fixture.clock().advanceSeconds(1);
    EXPECT_TRUE(tick());
    // Two of the three ticks ran and each one sent a snapshot, so the refused tick uploaded
    // nothing.
    EXPECT_EQ(_cloud.backups().size(), 2u);
}

TEST_F(PeriodicBackup, AFailedUploadStillCountsTheLocalRun) {
    _cloud.scriptNext(kUploadRoute, test::FakeAnswer::json(503, JsonMap{{"message", "down"}}));
    ASSERT_TRUE(tick());
    EXPECT_EQ(status(), "Local automatic backup completed. Online backup will retry automatically after the "
                        "connection or setup is available.");
    EXPECT_EQ(_fixture.auditEventsOf("backup.online.auto_failed").size(), 1u);
    EXPECT_EQ(lastAutoDetails()["onlineDatabaseBackupStatus"], "failed");
    // The time of the run is recorded in spite of the 503 answer, so the regular interval counts
    // from this local backup.
    EXPECT_EQ(protection().lastAutoBackupAt(), _fixture.clock().nowUtc());
}

// A missing token is told apart from a failed upload in the audit details, and the local part of
// the run goes ahead as usual.
TEST_F(PeriodicBackup, WithoutATokenTheOnlineStatusIsNotConfigured) {
    context().terminalProfile.deviceSyncToken.reset();
    ASSERT_TRUE(tick());
    EXPECT_EQ(lastAutoDetails()["onlineDatabaseBackupStatus"], "not_configured");
    EXPECT_TRUE(_cloud.requests().empty());
}

// After a failed copy to the documents folder the next attempt comes after five minutes instead of
// the full 30: at 4:59 the tick is refused, at 5:00 it runs.
TEST_F(PeriodicBackup, AFailedDocumentsCopyWaitsFiveMinutes) {
    const fs::path documents = _fixture.dir() / "documents-backups";
    test::writeFileOfSize(documents, 3);  // a file where the folder should be
    EXPECT_TRUE(tick()) << "the failed run is still a run";
    EXPECT_EQ(protection().lastOperationalBackup()->documents.status, "failed");
    // Clears the way so that the next run can create the folder, and the last check then sees the
    // documents copy in place.
    fs::remove(documents);
    _fixture.clock().advanceSeconds(4 * 60 + 59);
    EXPECT_FALSE(tick());
    _fixture.clock().advanceSeconds(1);
    EXPECT_TRUE(tick());
    EXPECT_TRUE(protection().lastOperationalBackup()->documentsReady());
}

}  // namespace
}  // namespace pos
