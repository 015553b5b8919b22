/*
 * Checks the copy of the database that is made before a schema upgrade, and the pruning of older
 * copies. A fixed clock makes the new copy's name predictable, so tests can compare whole
 * directory listings and even force a name collision. The first group prepares snapshots through
 * an open connection; the last two tests exercise the ordering of candidates and the parsing of
 * names on their own. Together they pin down that only exactly matching names are ever pruned, and
 * only once the new copy exists.
 */
#include "data_local/store/sqlite_local_store.h"

#include <fstream>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "core_domain/errors.h"
#include "test_support/fixed_clock.h"
#include "test_support/temp_dir.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

// The content is plain text, not a database, which suffices because pruning and ordering go by
// name and modification time. An existing file would be overwritten.
void touch(const fs::path& path, const std::string& content = "old snapshot") { std::ofstream(path) << content; }

// Directory iteration has no guaranteed order, so the names are sorted; expected lists must be
// written in the same byte order.
std::vector<std::string> fileNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Member order matters: the directory comes first because the paths and the connection are built
// from it, and the connection is closed before the directory object is destroyed.
class MigrationSnapshotTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // This instant appears in the new copy's name as 2026-03-01T09-15-42.120Z, so changing it
    // means changing the expected names below.
    test::FixedClock clock{DateTime::utc(2026, 3, 1, 9, 15, 42, 120)};
    fs::path path = dir / "nelbar_pos.db";
    fs::path backups = dir / "migration_backups";
    SQLite::Database db{path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};

    // Any version below 52 calls for an upgrade; the table makes the file a used one rather than a
    // new, empty one.
    void makeVersion30() { db.exec("CREATE TABLE stores (id TEXT PRIMARY KEY); PRAGMA user_version = 30;"); }
    MigrationSafetySnapshot snapshot() { return SqliteLocalStore::_prepareMigrationSafetySnapshot(db, path, clock); }
};

TEST_F(MigrationSnapshotTest, NotRequiredForANewOrCurrentFile) {
    // Here the file has just been created, with no tables and user_version 0, so there is nothing
    // worth copying.
    EXPECT_EQ(snapshot().backupStatus, "not_required");
    db.exec("CREATE TABLE stores (id TEXT PRIMARY KEY); PRAGMA user_version = 52;");
    const auto current = snapshot();
    EXPECT_EQ(current.backupStatus, "not_required");
    EXPECT_EQ(current.fromVersion, 52);
    EXPECT_FALSE(current.backupPath);
    // The backup folder must not even be created when no copy is needed.
    EXPECT_FALSE(fs::exists(backups));
}

TEST_F(MigrationSnapshotTest, KeepsTheNewCopyAndTheTwoNewestOlderOnes) {
    makeVersion30();
    fs::create_directory(backups);
    // Of the three valid older names this is the oldest, so it is the one pruned: the new copy
    // plus the June and September files make three. The other two also show that a time without a
    // fraction, or with one digit of it, still counts.
    touch(backups / "pre_migration_v10_to_v52_2025-01-01T00-00-00.000Z.db");
    touch(backups / "pre_migration_v20_to_v52_2025-06-01T00-00-00Z.db");
    touch(backups / "pre_migration_v25_to_v52_2025-09-01T00-00-00.5Z.db");
    touch(backups / "pre_migration_v10_to_v52_2024-01-01T00-00-00.000z.db");  // not ours: lower-case z
    touch(backups / "notes.txt");

    const auto result = snapshot();
    EXPECT_EQ(result.backupStatus, "created");
    EXPECT_EQ(result.fromVersion, 30);
    EXPECT_EQ(result.backupPath, (backups / "pre_migration_v30_to_v52_2026-03-01T09-15-42.120Z.db").string());
    EXPECT_EQ(fileNames(backups), (std::vector<std::string>{
                                      "notes.txt",
                                      "pre_migration_v10_to_v52_2024-01-01T00-00-00.000z.db",
                                      "pre_migration_v20_to_v52_2025-06-01T00-00-00Z.db",
                                      "pre_migration_v25_to_v52_2025-09-01T00-00-00.5Z.db",
                                      "pre_migration_v30_to_v52_2026-03-01T09-15-42.120Z.db",
                                  }));
    // Opening the copy proves that it is a readable database, and version 30 that it was taken
    // before any upgrade.
    SQLite::Database copy(*result.backupPath, SQLite::OPEN_READONLY);
    EXPECT_EQ(SqliteLocalStore::_readUserVersion(copy), 30);
}

TEST_F(MigrationSnapshotTest, AFailedCopyCostsNoOlderSnapshot) {
    makeVersion30();
    fs::create_directory(backups);
    // Listed in sorted order, since the vector is compared directly with fileNames.
    const std::vector<std::string> older = {
        "pre_migration_v10_to_v52_2025-01-01T00-00-00.000Z.db",
        "pre_migration_v20_to_v52_2025-06-01T00-00-00.000Z.db",
        // The same name the copy would take: VACUUM INTO refuses an existing file.
        "pre_migration_v30_to_v52_2026-03-01T09-15-42.120Z.db",
    };
    for (const auto& name : older) touch(backups / name);
    // The fixed clock makes the copy's name collide with the last file above. If pruning ran
    // before copying, the failure could already have cost an older snapshot; all three must
    // remain.
    EXPECT_THROW(snapshot(), std::exception);
    EXPECT_EQ(fileNames(backups), older);
}

TEST_F(MigrationSnapshotTest, APathWithASingleQuoteIsCopied) {
    // A quote in the path would end the SQL string of VACUUM INTO early if it were pasted in
    // without escaping. The second connection is needed because the fixture's own file has a plain
    // path.
    const fs::path quoted = dir / "shop's data" / "nelbar_pos.db";
    fs::create_directory(quoted.parent_path());
    SQLite::Database other(quoted.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    other.exec("CREATE TABLE stores (id TEXT); PRAGMA user_version = 3;");
    const auto result = SqliteLocalStore::_prepareMigrationSafetySnapshot(other, quoted, clock);
    EXPECT_EQ(result.backupStatus, "created");
    EXPECT_TRUE(fs::exists(*result.backupPath));
}

TEST_F(MigrationSnapshotTest, RefusesASymbolicLinkOrAFileAsTheBackupFolder) {
    makeVersion30();
    fs::create_directory(dir / "elsewhere");
    // The link points to a real directory, so a check that follows links would accept it; the link
    // itself has to be examined.
    fs::create_directory_symlink(dir / "elsewhere", backups);
    try {
        snapshot();
        FAIL();
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(),
                  "Migration backup retention requires migration_backups to be a real directory. Symbolic links and "
                  "non-directory paths are not accepted.");
    }
    // The refusal must come before anything is written through the link.
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

TEST(MigrationSnapshotCandidates, SortByNameTimeThenModifiedTimeThenName) {
    test::TempDir dir;
    // Gives a time that many days ago, so a larger number means an older file. The clock is read
    // on each call.
    const auto at = [](int day) { return fs::file_time_type::clock::now() - std::chrono::hours(24 * day); };
    // The first three names spell the same instant differently, so the name time cannot separate
    // them. Version 4 is a month later and goes first; version 2 follows as modified one day ago,
    // not five; version 3 precedes version 1 in the remaining near tie.
    touch(dir / "pre_migration_v1_to_v52_2025-01-01T00-00-00Z.db");
    touch(dir / "pre_migration_v2_to_v52_2025-01-01T00-00-00.000Z.db");
    touch(dir / "pre_migration_v3_to_v52_2025-01-01T00-00-00.0Z.db");
    touch(dir / "pre_migration_v4_to_v52_2025-02-01T00-00-00Z.db");
    fs::last_write_time(dir / "pre_migration_v1_to_v52_2025-01-01T00-00-00Z.db", at(5));
    fs::last_write_time(dir / "pre_migration_v2_to_v52_2025-01-01T00-00-00.000Z.db", at(1));
    fs::last_write_time(dir / "pre_migration_v3_to_v52_2025-01-01T00-00-00.0Z.db", at(5));
    std::vector<std::string> order;
    for (const auto& c : SqliteLocalStore::_ownedMigrationBackupCandidates(dir.path())) {
        order.push_back(c.file.filename().string());
    }
    EXPECT_EQ(order, (std::vector<std::string>{
                         "pre_migration_v4_to_v52_2025-02-01T00-00-00Z.db",
                         "pre_migration_v2_to_v52_2025-01-01T00-00-00.000Z.db",
                         "pre_migration_v3_to_v52_2025-01-01T00-00-00.0Z.db",
                         "pre_migration_v1_to_v52_2025-01-01T00-00-00Z.db",
                     }));
}

TEST(MigrationSnapshotNames, ReadTheTimeOnlyFromExactNames) {
    struct Case {
        std::string name;
        std::optional<DateTime> time;
    };
    // A fraction may have one to six digits and is read as a decimal: .5 is 500 ms, and .120345 is
    // 120 ms and 345 µs. Seven digits, a lower-case z, colons in the time, a missing version
    // number, month 13 or a trailing suffix give no time at all.
    const std::vector<Case> cases = {
        {"pre_migration_v17_to_v52_2026-03-01T09-15-42.120Z.db", DateTime::utc(2026, 3, 1, 9, 15, 42, 120)},
        {"pre_migration_v17_to_v52_2026-03-01T09-15-42.120345Z.db", DateTime::utc(2026, 3, 1, 9, 15, 42, 120, 345)},
        {"pre_migration_v17_to_v52_2026-03-01T09-15-42.5Z.db", DateTime::utc(2026, 3, 1, 9, 15, 42, 500)},
        {"pre_migration_v17_to_v52_2026-03-01T09-15-42Z.db", DateTime::utc(2026, 3, 1, 9, 15, 42)},
        {"pre_migration_v17_to_v52_2026-03-01T09-15-42.1234567Z.db", std::nullopt},
        {"pre_migration_v17_to_v52_2026-03-01T09-15-42.120z.db", std::nullopt},
        {"pre_migration_v17_to_v52_2026-03-01T09:15:42.120Z.db", std::nullopt},
        {"pre_migration_v_to_v52_2026-03-01T09-15-42.120Z.db", std::nullopt},
        {"pre_migration_v17_to_v52_2026-13-01T09-15-42.120Z.db", std::nullopt},
        {"pre_migration_v17_to_v52_2026-03-01T09-15-42.120Z.db.bak", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SqliteLocalStore::_migrationSnapshotTimestampFromName(c.name), c.time) << c.name;
}

}  // namespace
}  // namespace pos
