/*
 * Covers replacing a whole database with a backup: what a successful restore changes, what a
 * refused one must leave alone, and how the next opening repairs one that stopped halfway. The
 * fixture holds a source store, which makes the backup, and a live store, which is disposed before
 * its file is replaced. Afterwards the tests reopen the live path and look for marker products,
 * and they scan the folder for working files left behind.
 */
#include <fstream>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "data_local/backup/backup_files.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/backup_sets.h"
#include "test_support/bulk_sales.h"
#include "test_support/ledger_records.h"
#include "test_support/state_error.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

Product withImage(const std::string& id, const std::string& imageUrl) {
    Product product = test::shopProduct(id, 3);
    product.imageUrl = imageUrl;
    return product;
}

// Looks only at the folder itself, for the name parts used by staged copies, rollback copies and
// recovery files. An empty result means the restore or the recovery cleaned up after itself.
std::vector<std::string> restoreLeftovers(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".restore_") != std::string::npos || name.find(".rollback_") != std::string::npos ||
            name.find(".recovery_publish") != std::string::npos) {
            found.push_back(name);
        }
    }
    return found;
}

class FullRestore : public ::testing::Test {
protected:
    // Both stores carry shop id s1, so identity is no obstacle unless a test makes it one. The
    // product live_only tells the databases apart: it is gone after a restore and present after a
    // refusal.
    FullRestore() {
        test::saveBackupShopProfile(_source.store(), "s1");
        test::saveBackupShopProfile(_live.store(), "s1");
        _live.store().upsertProduct(test::shopProduct("live_only", 1));
        _images = _live.dir() / "product_images";
        fs::create_directories(_images);
        // The temporary stream closes at the end of the statement, so the photo is on disk before
        // any test body runs.
        std::ofstream(_images / "a.png") << "png";
    }
    fs::path databasePath() const { return _live.databasePath(); }

    test::TempStore _source;
    test::TempStore _live;
    fs::path _images;
};

TEST_F(FullRestore, TheBackupReplacesTheFamilyAndForeignPhotoPathsPointAtManagedPhotos) {
    const std::string managed = (_images / "a.png").string();
    _source.store().upsertProduct(withImage("unix", "/old/photos/a.png"));
    // On Linux a backslash is an ordinary character in a path, so a.png is found here only if the
    // restore splits on backslashes itself.
    _source.store().upsertProduct(withImage("windows", "C:\\Old\\Photos\\a.png"));
    _source.store().upsertProduct(withImage("managed", managed));
    _source.store().upsertProduct(withImage("missing", "C:\\Old\\Photos\\missing.png"));
    const fs::path backup = _source.store().exportBackup(_source.dir() / "exports");
    _live.store().dispose();

    EXPECT_EQ(SqliteLocalStore::restoreBackup(backup, _images.string(), databasePath()), databasePath());
    EXPECT_EQ(restoreLeftovers(databasePath().parent_path()), std::vector<std::string>{});
    SqliteLocalStore reopened(databasePath());
    EXPECT_FALSE(reopened.getProductById("live_only"));
    EXPECT_EQ(reopened.getProductById("unix")->imageUrl, managed);
    EXPECT_EQ(reopened.getProductById("windows")->imageUrl, managed);
    EXPECT_EQ(reopened.getProductById("managed")->imageUrl, managed);
    // No file named missing.png exists among the managed photos, so the old path stays as it was.
    EXPECT_EQ(reopened.getProductById("missing")->imageUrl, "C:\\Old\\Photos\\missing.png");
}

TEST_F(FullRestore, RefusalsLeaveTheLiveFamilyUntouched) {
    const fs::path backup = _source.store().exportBackup(_source.dir() / "exports");
    _live.store().dispose();
    const auto liveBytes = fs::file_size(databasePath());

    const fs::path renamed = _source.dir() / "renamed.db";
    fs::copy_file(backup, renamed);
    // The copied manifest still names the original file, which is the mismatch wanted here.
    fs::copy_file(backup_files::manifestPathFor(backup), backup_files::manifestPathFor(renamed));
    EXPECT_EQ(test::stateErrorOf([&] { SqliteLocalStore::restoreBackup(renamed, "", databasePath()); }),
              "Backup manifest file name does not match the backup file.");
    // Inspection accepts the renamed file that the restore refuses, so the name check belongs to
    // the restore alone.
    EXPECT_NO_THROW((void)SqliteLocalStore::inspectBackupForRestore(renamed));

    // The database is left unchanged and only the manifest's store id is edited, so it disagrees
    // with the s1 inside the file.
    test::changeBackup(backup, [](SQLite::Database&) {}, [](JsonMap& manifest) { manifest["storeId"] = "s_other"; });
    EXPECT_EQ(test::stateErrorOf([&] { SqliteLocalStore::restoreBackup(backup, "", databasePath()); }),
              "Backup store identity does not match its manifest.");

    EXPECT_EQ(fs::file_size(databasePath()), liveBytes);
    EXPECT_EQ(restoreLeftovers(databasePath().parent_path()), std::vector<std::string>{});
    SqliteLocalStore reopened(databasePath());
    EXPECT_TRUE(reopened.getProductById("live_only"));
}

// The copy that gets published is the one checked: a copy that came out different from the backup (a bad read, a
// file changed meanwhile) is refused, not the source hashed and then copied again unchecked.
TEST_F(FullRestore, TheStagedCopyIsWhatIsVerified) {
    const fs::path backup = _source.store().exportBackup(_source.dir() / "exports");
    _live.store().dispose();
    const auto liveBytes = fs::file_size(databasePath());
    // The restore calls this hook with the name of each step. At "copy" the staged file exists but
    // is not yet verified, so damage done now reaches the copy and never the backup.
    const auto damageStagedCopy = [&](std::string_view step) {
        if (step != "copy") return;
        for (const std::string& name : restoreLeftovers(databasePath().parent_path())) {
            // Opening for both reading and writing keeps the contents; writing alone would
            // truncate the file. One byte changes, ten from the end: offset 40950 in a file of
            // 40960 bytes.
            std::fstream file(databasePath().parent_path() / name, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(-10, std::ios::end);
            file.put('\x7f');
        }
    };
    EXPECT_EQ(test::stateErrorOf([&] { SqliteLocalStore::restoreBackup(backup, "", databasePath(), damageStagedCopy); }),
              "Backup checksum does not match its manifest.");
    EXPECT_EQ(fs::file_size(databasePath()), liveBytes);
    EXPECT_EQ(restoreLeftovers(databasePath().parent_path()), std::vector<std::string>{});
    SqliteLocalStore reopened(databasePath());
    EXPECT_TRUE(reopened.getProductById("live_only"));
}

TEST_F(FullRestore, ALeftoverLiveLogGoesBackToItsRollbackCopy) {
    // A restore stopped right after moving the live file aside: the log of its last commits is left behind.
    _live.store().upsertProduct(test::shopProduct("in_log", 2));
    SQLite::Database reader(databasePath().string(), SQLite::OPEN_READONLY);
    (void)reader.execAndGet("SELECT COUNT(*) FROM products").getInt();
    _live.store().dispose();  // the reader keeps the log in place
    ASSERT_TRUE(fs::exists(databasePath().string() + "-wal"));
    const fs::path rollback = databasePath().parent_path() / ".nelbar_pos.db.rollback_20250101120000000.tmp";
    // Only the main file is copied, so the commit of in_log can still be in the log alone. With
    // the live file then removed, the folder looks as it does after the move.
    fs::copy_file(databasePath(), rollback);
    fs::remove(databasePath());

    // The opening has to bring the rollback copy and the log together again. Restoring the copy
    // without its log could lose in_log, and starting a new database would lose live_only too.
    SqliteLocalStore reopened(databasePath());
    EXPECT_TRUE(reopened.getProductById("in_log"));
    EXPECT_TRUE(reopened.getProductById("live_only"));
    EXPECT_EQ(restoreLeftovers(databasePath().parent_path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace pos
