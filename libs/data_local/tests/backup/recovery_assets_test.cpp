/*
 * Checks the recovery folder that accompanies a database backup: copies of product photos and
 * receipts, listed in a manifest with sizes and checksums. The tests write small files under two
 * source roots, let the service create the folder, then alter the folder, the roots or the backup
 * before they inspect or restore. The folder is found from the backup's path, so one backup path
 * ties the three operations together. Refusals are compared by their full text, and results by the
 * files found on disk.
 */
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core_domain/json_text.h"
#include "data_local/backup/backup_files.h"
#include "data_local/backup/recovery_assets/desktop_recovery_assets_service.h"
#include "platform/atomic_file.h"
#include "platform/file_digest.h"
#include "test_support/backup_sets.h"
#include "test_support/fixed_clock.h"
#include "test_support/temp_dir.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

// Gives the refusal's text, or "" when the action finishes. Other exception types pass through and
// fail the test.
std::string refusalOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const DesktopRecoveryAssetsException& error) {
        return error.message();
    }
    return "";
}

// An unreadable file yields "<missing>", so a comparison fails with a readable value instead of an
// empty one.
std::string contentOf(const fs::path& path) { return platform::readWholeFile(path).value_or("<missing>"); }

// The comma runs two steps in order. An ofstream creates no folders, so the size-0 write has to
// provide the parent first; the stream then truncates the file and writes the content.
void write(const fs::path& path, const std::string& content) { test::writeFileOfSize(path, 0), std::ofstream(path) << content; }

class RecoveryAssets : public ::testing::Test {
protected:
    // The two roots are only named here, not created, which the test of empty sources depends on.
    // Plain text can stand in for the database because the service is asked only about its size
    // and checksum.
    RecoveryAssets() {
        _roots = {.productImages = _dir / "data" / "product_images", .receipts = _dir / "data" / "receipts"};
        write(_backup, "database bytes");
    }

    // Three photos and two receipts of 9, 5, 5, 12 and 12 bytes. A.png and a.png differ only in
    // case, so the counts need a file system that tells them apart.
    void addShopFiles() {
        write(_roots.productImages / "p1.png", "photo one");
        write(_roots.productImages / "shelf" / "A.png", "upper");
        write(_roots.productImages / "shelf" / "a.png", "lower");
        write(_roots.receipts / "R-1001.txt", "receipt 1001");
        write(_roots.receipts / "2024" / "R-1002.txt", "receipt 1002");
    }
    fs::path recoveryFolder() const { return backup_files::recoveryFolderFor(_backup); }
    JsonMap manifest() const { return json::parse(contentOf(recoveryFolder() / "recovery_manifest.json")); }
    std::string inspectRefusal() {
        return refusalOf([&] { (void)_service.inspectForBackup(_backup); });
    }
    std::string createRefusal() {
        return refusalOf([&] { (void)_service.createForBackup(_backup, _roots); });
    }

    // Members are initialised in the order declared: _dir must come before _backup, which is a
    // path inside it, and _clock before _service, which is built from it.
    test::TempDir _dir;
    test::FixedClock _clock{DateTime::utc(2024, 3, 1, 9)};
    DesktopRecoveryAssetsService _service{_clock};
    RecoveryAssetRoots _roots;
    fs::path _backup = _dir / "backups" / "nelbar_pos_backup_2024-03-01T09-00-00.000Z.db";
};

TEST_F(RecoveryAssets, CopiesEveryPhotoAndReceiptAndCountsThemExactly) {
    addShopFiles();
    const DesktopRecoveryAssetsSummary summary = _service.createForBackup(_backup, _roots);
    EXPECT_EQ(summary.directoryPath, recoveryFolder().string());
    EXPECT_EQ(summary.productImageCount, 3);  // A.png and a.png are two files.
    EXPECT_EQ(summary.receiptFileCount, 2);

    const JsonMap written = manifest();
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items()) keys.push_back(key);
    // The keys are compared as a sequence, so their order in the manifest is fixed as well as
    // their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"manifestVersion", "generatedAt", "databaseFileName", "databaseSizeBytes",
                                              "databaseSha256", "productImageCount", "receiptFileCount", "totalBytes",
                                              "entries"}));
    // 43 bytes: the photos and receipts count, while the 14 bytes of the database do not.
    EXPECT_EQ(written["totalBytes"], 9 + 5 + 5 + 12 + 12);
    EXPECT_EQ(written["databaseSha256"], platform::sha256FileHex(_backup));
    // Compared as a whole object, so an additional or missing key in the entry fails too.
    EXPECT_EQ(written["entries"][0],
              JsonMap::parse(R"({"category":"product_images","relativePath":"p1.png","sizeBytes":9,"sha256":")" +
                             platform::sha256FileHex(_roots.productImages / "p1.png") + "\"}"));
    // Receipts are stored under receipt_archive, not under the name of their source folder, and
    // keep their subfolder.
    EXPECT_EQ(contentOf(recoveryFolder() / "receipt_archive" / "2024" / "R-1002.txt"), "receipt 1002");

    const auto inspected = _service.inspectForBackup(_backup);
    ASSERT_TRUE(inspected);
    EXPECT_EQ(inspected->productImageCount, 3);
    EXPECT_EQ(inspected->receiptFileCount, 2);
    // The two are the database file and its recovery folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(_backup.parent_path()), fs::directory_iterator()), 2)
        << "no staging or moved-aside folder stays";
}

// Neither source folder exists here. That counts as nothing to copy, and still gives a manifest
// that passes inspection.
TEST_F(RecoveryAssets, EmptySourcesGiveAnEmptyListThatInspects) {
    const DesktopRecoveryAssetsSummary summary = _service.createForBackup(_backup, _roots);
    EXPECT_EQ(summary.productImageCount + summary.receiptFileCount, 0);
    EXPECT_EQ(manifest()["entries"], JsonMap::array());
    EXPECT_EQ(manifest()["totalBytes"], 0);
    EXPECT_TRUE(_service.inspectForBackup(_backup));
    // A backup with no recovery folder gives an empty result, not a refusal.
    EXPECT_FALSE(_service.inspectForBackup(_dir / "other.db"));
}

TEST_F(RecoveryAssets, AFileOfTheLimitIsTakenAndOneByteMoreIsRefused) {
    const fs::path big = _roots.productImages / "big.png";
    fs::create_directories(big.parent_path());
    std::ofstream(big).close();
    // Sets the length without writing the content, so a file exactly at the limit is quick to
    // make.
    fs::resize_file(big, DesktopRecoveryAssetsService::kMaxFileBytes);
    EXPECT_EQ(createRefusal(), "");
    fs::resize_file(big, DesktopRecoveryAssetsService::kMaxFileBytes + 1);
    // The accepted run left a folder. It has to go, or the last check could not tell whether the
    // refused run left one.
    fs::remove_all(recoveryFolder());
    EXPECT_EQ(createRefusal(), "A recovery backup file is larger than the supported limit.");
    EXPECT_FALSE(fs::exists(recoveryFolder()));
}

TEST_F(RecoveryAssets, ReservedAndTrailingNamesStopTheCreation) {
    // Windows reserves con, aux and lpt1 as device names, with or without an extension, and drops
    // a trailing dot or blank, so such names could not be restored faithfully there.
    for (const std::string name : {"con.txt", "aux", "lpt1.log", "x.", "x "}) {
        SCOPED_TRACE(name);
        // Clears the previous name, so each pass has one bad file and the refusal can only be due
        // to that one.
        fs::remove_all(_roots.receipts);
        write(_roots.receipts / name, "receipt");
        EXPECT_EQ(createRefusal(), "A recovery asset path is unsafe.");
        // Only the database file remains: the refused creation left no folder beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(_backup.parent_path()), fs::directory_iterator()), 1);
    }
}

TEST_F(RecoveryAssets, RelativePathRules) {
    struct Case {
        std::string path;
        std::string accepted;  // "" when refused
    };
    // Outer blanks are cut and backslashes become slashes. Device names are refused in either
    // case, while com0 and console are ordinary names. NUL.tar.gz shows that the part before the
    // first dot counts; removing just the last extension would leave NUL.tar.
    const std::vector<Case> cases = {
        {" shelf\\a.png ", "shelf/a.png"}, {"COM9.txt", ""}, {"com0.txt", "com0.txt"}, {"console.txt", "console.txt"},
        {"/etc/passwd", ""},              {"C:/x.png", ""},  {"a//b.png", ""},        {"a/../b.png", ""},
        {"a/./b.png", ""},                {"a:b.png", ""},   {"tab\there.png", ""},   {"NUL.tar.gz", ""},
    };
    for (const Case& c : cases) {
        // Stays empty when the call throws, which is how the table marks a refusal.
        std::string accepted;
        try {
            accepted = DesktopRecoveryAssetsService::_validateRelativePath(c.path);
        } catch (const DesktopRecoveryAssetsException& error) {
            EXPECT_EQ(error.message(), "A recovery asset path is unsafe.");
        }
        EXPECT_EQ(accepted, c.accepted) << c.path;
    }
}

TEST_F(RecoveryAssets, LinksAreSkippedWhenCopyingAndRefusedInsideARecoveryFolder) {
    addShopFiles();
    fs::create_symlink(_roots.receipts / "R-1001.txt", _roots.productImages / "linked.png");
    fs::create_directory_symlink(_roots.receipts, _roots.productImages / "linked-folder");
    // Still the three real photos: neither the linked file nor the receipts behind the linked
    // folder are counted.
    EXPECT_EQ(_service.createForBackup(_backup, _roots).productImageCount, 3);

    // Links in the sources are passed over, but the recovery folder should hold plain copies, so
    // one found there is refused.
    fs::create_symlink(_roots.receipts / "R-1001.txt", recoveryFolder() / "product_images" / "sneaky.png");
    EXPECT_EQ(inspectRefusal(), "Recovery assets cannot contain symbolic links.");
}

TEST_F(RecoveryAssets, AFolderHoldsOnlyWhatItListsForItsOwnBackup) {
    addShopFiles();
    (void)_service.createForBackup(_backup, _roots);
    write(recoveryFolder() / "product_images" / "Thumbs.db", "cache");
    EXPECT_EQ(inspectRefusal(), "The recovery folder contains an unlisted file.");
    fs::remove(recoveryFolder() / "product_images" / "Thumbs.db");

    fs::remove(recoveryFolder() / "product_images" / "p1.png");
    EXPECT_EQ(inspectRefusal(), "A recovery asset is missing, linked, or incomplete.");
    // A zero replaces the letter o. The length stays 9 bytes, so the size check passes and the
    // checksum has to catch the change.
    write(recoveryFolder() / "product_images" / "p1.png", "photo 0ne");
    EXPECT_EQ(inspectRefusal(), "A recovery asset checksum does not match.");
    // With the right bytes back the folder passes again, so the refused inspections did not alter
    // it.
    write(recoveryFolder() / "product_images" / "p1.png", "photo one");
    EXPECT_EQ(inspectRefusal(), "");

    const fs::path other = _dir / "backups" / "other.db";
    const fs::path sameSize = _dir / "backups" / "same-size.db";
    write(other, "another database, longer");
    // 14 bytes, as many as "database bytes", so the size agrees and only the checksum tells them
    // apart; the 24 bytes of the other file already fail on size.
    write(sameSize, "database bytez");
    for (const auto& [backup, message] :
         std::vector<std::pair<fs::path, std::string>>{{other, "The recovery assets do not match the database backup size."},
                                                       {sameSize, "The recovery assets do not match this database backup."}}) {
        fs::copy(recoveryFolder(), backup_files::recoveryFolderFor(backup), fs::copy_options::recursive);
        // The init-capture gives the lambda an ordinary reference, since a structured binding
        // cannot be captured directly before C++20.
        EXPECT_EQ(refusalOf([&, &file = backup] { (void)_service.inspectForBackup(file); }), message);
    }
}

TEST_F(RecoveryAssets, RestoringPutsBackOnlyWhatIsMissingAndNeverReplacesAFile) {
    addShopFiles();
    (void)_service.createForBackup(_backup, _roots);
    fs::remove_all(_roots.productImages);
    fs::remove(_roots.receipts / "2024" / "R-1002.txt");
    write(_roots.receipts / "R-1001.txt", "edited 1001");

    const DesktopRecoveryAssetsRestore first = _service.restoreForBackup(_backup, _roots);
    EXPECT_EQ(first.restoredProductImages, 3);
    // R-1002.txt was gone and returns under its own name. R-1001.txt exists with edited content,
    // so the archived version is added beside it under a recovered name.
    EXPECT_EQ(first.restoredReceiptFiles, 2);
    const std::string sha = platform::sha256FileHex(recoveryFolder() / "receipt_archive" / "R-1001.txt");
    const fs::path recovered = _roots.receipts / ("R-1001_recovered_" + sha.substr(0, 12) + ".txt");
    EXPECT_EQ(contentOf(_roots.receipts / "R-1001.txt"), "edited 1001");
    EXPECT_EQ(contentOf(recovered), "receipt 1001");
    EXPECT_EQ(contentOf(_roots.productImages / "shelf" / "a.png"), "lower");

    const DesktopRecoveryAssetsRestore second = _service.restoreForBackup(_backup, _roots);
    // R-1001.txt still differs from the archive, but the recovered copy already holds the archived
    // content, so no further copy is made.
    EXPECT_EQ(second.restoredProductImages + second.restoredReceiptFiles, 0);

    // The recovered name taken by yet other content: the next numbered name, nothing overwritten.
    write(recovered, "someone else's file");
    const DesktopRecoveryAssetsRestore third = _service.restoreForBackup(_backup, _roots);
    EXPECT_EQ(third.restoredReceiptFiles, 1);
    EXPECT_EQ(contentOf(recovered), "someone else's file");
    EXPECT_EQ(contentOf(_roots.receipts / ("R-1001_recovered_" + sha.substr(0, 12) + "_2.txt")), "receipt 1001");
}

// A photo conflict is not solved with a second name as a receipt conflict is: it ends the restore,
// and photos already put back are removed again.
TEST_F(RecoveryAssets, AConflictingPhotoStopsTheRestoreAndTakesBackWhatItCreated) {
    addShopFiles();
    (void)_service.createForBackup(_backup, _roots);
    fs::remove_all(_roots.productImages);
    fs::remove_all(_roots.receipts);
    write(_roots.productImages / "shelf" / "a.png", "a different photo");

    EXPECT_EQ(refusalOf([&] { (void)_service.restoreForBackup(_backup, _roots); }),
              "A managed product image conflicts with the recovery backup.");
    EXPECT_FALSE(fs::exists(_roots.productImages / "p1.png"));
    EXPECT_FALSE(fs::exists(_roots.productImages / "shelf" / "A.png"));
    // The undo covers only files that the restore created; the photo that was there before keeps
    // its content.
    EXPECT_EQ(contentOf(_roots.productImages / "shelf" / "a.png"), "a different photo");
}

TEST_F(RecoveryAssets, ALinkedAncestorOfTheTargetRootIsRefused) {
    addShopFiles();
    (void)_service.createForBackup(_backup, _roots);
    fs::create_directories(_dir / "elsewhere");
    // The link is the parent of both roots, and the roots themselves do not exist yet, so checking
    // only the roots would not find it.
    fs::create_directory_symlink(_dir / "elsewhere", _dir / "linked");
    const RecoveryAssetRoots linked{.productImages = _dir / "linked" / "product_images",
                                    .receipts = _dir / "linked" / "receipts"};
    EXPECT_EQ(refusalOf([&] { (void)_service.restoreForBackup(_backup, linked); }),
              "A recovery restore destination root contains a linked ancestor.");
    // The refusal comes before anything is written through the link, not even an empty folder.
    EXPECT_TRUE(fs::is_empty(_dir / "elsewhere"));
}

TEST(RecoveredReceiptName, StemAndExtensionAroundTheChecksum) {
    // 12 characters plus 52 zeros make the 64 of a SHA-256 in hex; only the first 12 go into the
    // file name.
    const std::string sha = "3fa9c0e1b2d4" + std::string(52, '0');
    EXPECT_EQ(DesktopRecoveryAssetsService::_conflictSafeReceiptPath("/r/R-1001.txt", sha), "/r/R-1001_recovered_3fa9c0e1b2d4.txt");
    // A leading dot belongs to the stem, so .hidden has no extension and the suffix goes at the
    // end. In a.b.log only the last dot splits the name.
    EXPECT_EQ(DesktopRecoveryAssetsService::_conflictSafeReceiptPath("/r/.hidden", sha), "/r/.hidden_recovered_3fa9c0e1b2d4");
    EXPECT_EQ(DesktopRecoveryAssetsService::_conflictSafeReceiptPath("/r/a.b.log", sha), "/r/a.b_recovered_3fa9c0e1b2d4.log");
}

}  // namespace
}  // namespace pos
