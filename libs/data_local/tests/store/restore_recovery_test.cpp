/*
 * Checks how a database is recovered when a restore was interrupted and left copies beside it. The
 * tests lay out a directory from real SQLite files and junk files, run the recovery directly or
 * through the store constructor, then look at which files remain. A healthy live file wins, an
 * unhealthy one beside leftover copies is refused untouched, and a missing one is replaced by a
 * healthy copy. The single marker row in a database tells which copy became the live file.
 */
#include "data_local/store/sqlite_local_store.h"

#include <fstream>
#include <string>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "core_domain/errors.h"
#include "test_support/temp_dir.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

class RestoreRecoveryTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path live = dir / "nelbar_pos.db";

    // The kind and stamp must form the exact name that recovery parses, in the live file's own
    // directory: "rollback" and "20250101000000000" give
    // ".nelbar_pos.db.rollback_20250101000000000.tmp".
    fs::path artifact(const std::string& kind, const std::string& stamp) const {
        return dir / (".nelbar_pos.db." + kind + "_" + stamp + ".tmp");
    }
    // The path must not hold a marker table yet, and the marker goes into the SQL unescaped, so it
    // cannot contain a single quote. The connection closes on return, leaving a complete file.
    static void makeDatabase(const fs::path& path, const std::string& marker, bool wal = false) {
        SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        if (wal) db.exec("PRAGMA journal_mode = WAL;");
        db.exec("CREATE TABLE marker (value TEXT); INSERT INTO marker VALUES ('" + marker + "');");
    }
    static void makeGarbage(const fs::path& path) { std::ofstream(path) << std::string(4096, 'x'); }
    static std::string markerOf(const fs::path& path) {
        SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
        return db.execAndGet("SELECT value FROM marker").getString();
    }
    // An empty result means that no StateError was thrown; any other exception escapes and fails
    // the test.
    std::string refusal() {
        try {
            SqliteLocalStore::_recoverInterruptedRestoreIfNeeded(live);
        } catch (const StateError& e) {
            return e.message();
        }
        return "";
    }
};

TEST_F(RestoreRecoveryTest, AHealthyLiveDatabaseWinsAndTheArtifactsGo) {
    makeDatabase(live, "live");
    const fs::path staged = artifact("restore", "20250101120000000");
    makeDatabase(staged, "staged");
    // An empty sidecar is enough to show that cleanup removes a copy's "-wal" file along with the
    // copy.
    std::ofstream(staged.string() + "-wal") << "";

    SqliteLocalStore store(live);
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_FALSE(fs::exists(staged.string() + "-wal"));
    EXPECT_EQ(markerOf(live), "live");
}

TEST_F(RestoreRecoveryTest, AnUnhealthyLiveDatabaseBesideArtifactsIsRefusedAndKept) {
    makeGarbage(live);
    const fs::path rollback = artifact("rollback", "20250101120000000");
    makeDatabase(rollback, "before restore");
    const std::string expected =
        "The active database is not healthy and interrupted restore artifacts are present. Preserve the database "
        "directory and contact support.";
    EXPECT_EQ(refusal(), expected);
    try {
        // Opening the store must refuse with the same text as the direct call, which also shows
        // that the first refusal left the situation as it was.
        SqliteLocalStore store(live);
        FAIL();
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), expected);
    }
    EXPECT_TRUE(fs::exists(rollback));
    EXPECT_EQ(fs::file_size(live), 4096u);
}

TEST_F(RestoreRecoveryTest, AMissingDatabaseComesBackFromTheNewestHealthyRollbackCopy) {
    makeDatabase(artifact("rollback", "20250101000000000"), "january 1");
    // This copy should win: the January 3 file is newer but a restore copy, and the January 4
    // rollback is newer but junk. Its stamp has 20 digits instead of 17, and it is in WAL mode, so
    // both variants must be accepted.
    makeDatabase(artifact("rollback", "20250102000000000123"), "january 2", true);
    makeDatabase(artifact("restore", "20250103000000000"), "restore copy");
    makeGarbage(artifact("rollback", "20250104000000000"));

    SqliteLocalStore::_recoverInterruptedRestoreIfNeeded(live);
    EXPECT_EQ(markerOf(live), "january 2");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
    // After a successful recovery the losing copies go too, even the junk one, and no sidecar
    // files stay behind.
    EXPECT_EQ(left, std::vector<std::string>{"nelbar_pos.db"});
}

TEST_F(RestoreRecoveryTest, AMissingDatabaseWithOnlyAnUnhealthyCopyIsRefusedAndEverythingStays) {
    const fs::path rollback = artifact("rollback", "20250101000000000");
    makeGarbage(rollback);
    EXPECT_EQ(refusal(),
              "The active database is missing and no valid interrupted-restore recovery database could be found. "
              "Preserve the database directory and contact support.");
    EXPECT_TRUE(fs::exists(rollback));
    EXPECT_FALSE(fs::exists(live));
}

TEST_F(RestoreRecoveryTest, NamesWithoutAValidStampAreNoArtifacts) {
    makeGarbage(live);
    const fs::path month13 = artifact("rollback", "20251301000000000");
    makeDatabase(month13, "odd");
    // The live file is junk, yet nothing is refused, because month 13 makes the neighbour's stamp
    // invalid and so no artifact is present.
    EXPECT_EQ(refusal(), "");
    EXPECT_TRUE(fs::exists(month13));

    struct Case {
        std::string name;
        bool artifact;
    };
    const std::string prefix = ".nelbar_pos.db.rollback_";
    // The stamp must be a real date and time of 17 or 20 digits: February 29 exists in 2024 but
    // not in 2025, 16 digits are too few, second 60 is out of range, and nothing may follow
    // ".tmp".
    for (const auto& [name, expected] : std::vector<Case>{
             {prefix + "20250229000000000.tmp", false},
             {prefix + "20240229235959999.tmp", true},
             {prefix + "20240229235959999123.tmp", true},
             {prefix + "2024022923595999.tmp", false},
             {prefix + "20240229235959999.tmp-wal", false},
             {prefix + "20240229235960000.tmp", false},
         }) {
        EXPECT_EQ(SqliteLocalStore::_interruptedRestoreArtifactTimestampFromName(name, prefix).has_value(), expected)
            << name;
    }
}

}  // namespace
}  // namespace pos
