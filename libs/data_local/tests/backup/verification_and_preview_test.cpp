/*
 * Checks the two ways of examining a backup file without restoring it: verifying it against its
 * manifest, and previewing the shop and row counts inside. The fixture exports one good backup,
 * and the tests copy, cut or edit it and its sidecar, then compare the refusal with an exact
 * sentence. The edits cover damage to the bytes, disagreement between manifest and database, and
 * schema versions on either side of the accepted limit.
 */
#include <fstream>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "data_local/backup/backup_files.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/backup_sets.h"
#include "test_support/state_error.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

class BackupChecks : public ::testing::Test {
protected:
    // The profile has to be saved before the export, because the previews read store, tenant and
    // branch from the exported copy.
    void SetUp() override {
        _fixture.store().upsertStoreProfile(StoreProfile{.id = "s1",
                                                         .tenantId = "t1",
                                                         .branchId = "B1",
                                                         .deviceId = "d1",
                                                         .name = "Adom Provisions",
                                                         .currencyCode = "GHS",
                                                         .countryCode = "GH",
                                                         .timeZone = "Africa/Accra"});
        _backup = _fixture.store().exportBackup(_fixture.dir() / "exports");
    }

    // An empty result means the file passed. requireName decides whether the name recorded in the
    // manifest must equal the file's own.
    std::string verifyError(const fs::path& path, bool requireName = true) {
        return test::stateErrorOf([&] { SqliteLocalStore::verifyBackupIntegrity(path, std::nullopt, requireName); });
    }
    std::string previewError() {
        return test::stateErrorOf([&] { (void)SqliteLocalStore::inspectBackupForRestore(_backup); });
    }

    test::TempStore _fixture;
    fs::path _backup;
};

TEST_F(BackupChecks, TamperedFilesAreRefusedWithTheirOwnSentence) {
    EXPECT_EQ(verifyError(_backup), "");

    const fs::path flipped = _fixture.dir() / "flipped" / _backup.filename();
    fs::create_directories(flipped.parent_path());
    fs::copy_file(_backup, flipped);
    // The manifest goes along unchanged, so it still describes the original bytes.
    fs::copy_file(backup_files::manifestPathFor(_backup), backup_files::manifestPathFor(flipped));
    {
        // Opening for both reading and writing keeps the content; output mode alone would truncate
        // the file.
        std::fstream file(flipped, std::ios::in | std::ios::out | std::ios::binary);
        // One byte is overwritten in place, so the length still matches and only the checksum can
        // reveal it.
        file.seekp(200);
        file.put('\x7f');
    }
    EXPECT_EQ(verifyError(flipped), "Backup checksum does not match its manifest.");

    // The file now has a wrong size and a wrong checksum. The size sentence is the one expected,
    // so size has to be compared first.
    fs::resize_file(flipped, fs::file_size(flipped) - 1);
    EXPECT_EQ(verifyError(flipped), "Backup file size does not match its manifest.");

    const fs::path renamed = _fixture.dir() / "renamed.db";
    fs::copy_file(_backup, renamed);
    fs::copy_file(backup_files::manifestPathFor(_backup), backup_files::manifestPathFor(renamed));
    EXPECT_EQ(verifyError(renamed), "Backup manifest file name does not match the backup file.");
    // With the name check off the same pair passes: its bytes and manifest are otherwise intact.
    EXPECT_EQ(verifyError(renamed, false), "");

    const fs::path withoutSidecar = _fixture.dir() / "alone.db";
    fs::copy_file(_backup, withoutSidecar);
    // A missing sidecar is no refusal, and without one there is no recorded name to compare with.
    EXPECT_EQ(verifyError(withoutSidecar), "");

    // This is valid JSON but an array, so parsing succeeds and the refusal has to come from the
    // check that a manifest is an object.
    std::ofstream(backup_files::manifestPathFor(renamed), std::ios::trunc) << "[1, 2]";
    EXPECT_EQ(verifyError(renamed, false),
              "Backup manifest at " + backup_files::manifestPathFor(renamed).string() + " is invalid.");

    EXPECT_EQ(verifyError(_fixture.dir() / "none.db"), "Backup file not found at " + (_fixture.dir() / "none.db").string());
}

// A run killed while it wrote leaves an empty or cut-off file: SQLite opens either as a database, and without a
// sidecar its quick check alone would pass it (an empty file even reads as a backup of no shop).
TEST_F(BackupChecks, EmptyAndCutOffFilesAreNeverBackups) {
    const std::uintmax_t size = fs::file_size(_backup);
    // Keeps the cuts distinct: above 8192 bytes, size - 1000 is more than 7192 and so lies beyond
    // the 4096 cut.
    ASSERT_GT(size, 8192u);
    const struct {
        const char* name;
        std::uintmax_t keep;
    } cases[] = {{"empty", 0}, {"header only", 100}, {"whole pages", 4096}, {"mid-page", size - 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No sidecar is copied, so neither size nor checksum can reveal the cut; the file itself
        // has to show that it is incomplete.
        const fs::path cut = _fixture.dir() / "cut" / c.name / _backup.filename();
        fs::create_directories(cut.parent_path());
        fs::copy_file(_backup, cut);
        fs::resize_file(cut, c.keep);
        EXPECT_EQ(verifyError(cut), SqliteLocalStore::kIncompleteBackupFile);
        EXPECT_EQ(test::stateErrorOf([&] { (void)SqliteLocalStore::inspectBackupForRestore(cut); }),
                  SqliteLocalStore::kIncompleteBackupFile);
    }
    EXPECT_EQ(verifyError(_backup), "");
}

TEST_F(BackupChecks, AFractionalSizeIsReadWithoutItsFraction) {
    JsonMap manifest = test::readSidecar(_backup);
    // The fraction must be dropped, not rounded: a size of 8192 would be stored as 8192.75, and
    // rounding it to 8193 would no longer match the file.
    manifest["fileSizeBytes"] = manifest["fileSizeBytes"].get<double>() + 0.75;
    test::writeSidecar(_backup, manifest);
    EXPECT_EQ(verifyError(_backup), "");
}

TEST_F(BackupChecks, APreviewReadsTheShopAndCountsWhatTheBackupHas) {
    const BackupRestorePreview preview = SqliteLocalStore::inspectBackupForRestore(_backup);
    EXPECT_EQ(preview.storeId, "s1");
    EXPECT_EQ(preview.tenantId, "t1");
    EXPECT_EQ(preview.branchId, "B1");
    EXPECT_EQ(preview.deviceId, "d1");  // The copy has no device id; the manifest's fills it.
    EXPECT_EQ(preview.databaseSchemaVersion, SqliteLocalStore::kSchemaVersion);
    EXPECT_EQ(preview.tableCount("stores"), 1);
    // A table that exists but is empty counts 0, unlike one that is absent, which the newer-schema
    // test covers.
    EXPECT_EQ(preview.tableCount("customer_payments"), 0);
    // One count for each table in the restore list, so adding a table there needs no change here.
    EXPECT_EQ(preview.tableCounts.size(), kBackupRestoreTables.size());
}

TEST_F(BackupChecks, PreviewRefusalsAndWhatPasses) {
    struct Case {
        const char* name;
        std::function<void(SQLite::Database&)> change;
        std::function<void(JsonMap&)> manifestChange;
        std::string message;
    };
    // Each case changes the database, the manifest or neither side's counterpart: B2 in the
    // database clashes with B1 in the manifest, while blanks around the manifest's B1 are cut
    // before comparing.
    const std::vector<Case> cases = {
        {"two stores",
         [](SQLite::Database& db) {
             db.exec("INSERT INTO stores (id, tenant_id, name, currency_code, country_code, time_zone) "
                     "SELECT 's2', tenant_id, name, currency_code, country_code, time_zone FROM stores");
         },
         {},
         "Backup contains multiple store profiles and cannot be restored safely."},
        {"branch over another branch", [](SQLite::Database& db) { db.exec("UPDATE stores SET branch_id = 'B2'"); }, {},
         "Backup manifest branch does not match the database scope."},
        {"blanks around the manifest branch", [](SQLite::Database&) {},
         [](JsonMap& manifest) { manifest["branchId"] = " B1 "; }, ""},
    };
    const fs::path pristine = _fixture.dir() / "pristine.db";
    fs::copy_file(_backup, pristine);
    fs::copy_file(backup_files::manifestPathFor(_backup), backup_files::manifestPathFor(pristine));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the untouched pair, so changes do not pile up, and the backup
        // keeps the path that previewError reads.
        fs::copy_file(pristine, _backup, fs::copy_options::overwrite_existing);
        fs::copy_file(backup_files::manifestPathFor(pristine), backup_files::manifestPathFor(_backup),
                      fs::copy_options::overwrite_existing);
        test::changeBackup(_backup, c.change, c.manifestChange);
        EXPECT_EQ(previewError(), c.message);
    }
    // Reads what the last case left behind, so the one with blanks must stay last: " B1 " comes
    // out as "B1".
    EXPECT_EQ(SqliteLocalStore::inspectBackupForRestore(_backup).branchId, "B1");
}

TEST_F(BackupChecks, ANewerSchemaPreviewsButIsNotRestored) {
    // The version is raised in both the header and the manifest so that they agree, and a table is
    // dropped to show a preview coping without it.
    test::changeBackup(
        _backup, [](SQLite::Database& db) { db.exec("PRAGMA user_version = 53; DROP TABLE customer_payments"); },
        [](JsonMap& manifest) { manifest["databaseSchemaVersion"] = 53; });
    const BackupRestorePreview preview = SqliteLocalStore::inspectBackupForRestore(_backup);
    EXPECT_EQ(preview.databaseSchemaVersion, 53);
    // The missing table has no count at all, rather than 0, and its key is left out of the map.
    EXPECT_FALSE(preview.tableCount("customer_payments"));
    EXPECT_FALSE(preview.toMap()["tableCounts"].contains("customer_payments"));
    EXPECT_EQ(preview.customerCount(), 0);
    const std::optional<BackupManifest> manifest = SqliteLocalStore::readBackupManifest(_backup);
    EXPECT_EQ(test::stateErrorOf([&] { SqliteLocalStore::_assertBackupSchemaCompatibleWithCurrent(_backup, manifest); }),
              "This backup uses a newer database schema. Update Corvanstel before restoring it.");

    // Only the version goes back and the dropped table stays away, so acceptance depends on the
    // version alone; the accepted number is also the return value.
    test::changeBackup(_backup, [](SQLite::Database& db) { db.exec("PRAGMA user_version = 52"); },
                       [](JsonMap& manifest) { manifest["databaseSchemaVersion"] = 52; });
    EXPECT_EQ(SqliteLocalStore::_assertBackupSchemaCompatibleWithCurrent(
                  _backup, SqliteLocalStore::readBackupManifest(_backup)),
              52);
}

TEST_F(BackupChecks, TheManifestSaleCountWinsOverTheCountedSales) {
    // The store has no sales, so 40 can only come from the manifest.
    test::changeBackup(_backup, [](SQLite::Database&) {}, [](JsonMap& manifest) { manifest["saleCount"] = 40; });
    EXPECT_EQ(SqliteLocalStore::inspectBackupForRestore(_backup).saleCount(), 40);
    fs::remove(backup_files::manifestPathFor(_backup));
    // Without the sidecar the count falls back to the rows in the database, which are none.
    EXPECT_EQ(SqliteLocalStore::inspectBackupForRestore(_backup).saleCount(), 0);
}

}  // namespace
}  // namespace pos
