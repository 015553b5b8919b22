/*
 * Checks that triggers and views added to a backup from outside the program's schema neither run
 * nor survive when the backup is used. One altered backup is taken through both routes: merged
 * into an open store, and restored over the closed database file of another. The trigger and view
 * names of the unaltered source are the yardstick for both.
 */
#include <set>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "data_local/store/sqlite_local_store.h"
#include "test_support/backup_sets.h"
#include "test_support/bulk_sales.h"
#include "test_support/ledger_records.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

std::set<std::string> triggersAndViews(SQLite::Database& db) {
    std::set<std::string> names;
    SQLite::Statement query(db, "SELECT type || ':' || name FROM sqlite_master WHERE type IN ('trigger', 'view')");
    while (query.executeStep()) names.insert(query.getColumn(0).getString());
    return names;
}

// Triggers and views a backup brings along that this program's schema does not make: one that would hold the
// restore's own sanitising, one that would empty the sales at the next product saved, and a view.
void addForeignObjects(SQLite::Database& db) {
    db.exec("CREATE TRIGGER hold_store_updates BEFORE UPDATE ON stores BEGIN SELECT RAISE(ABORT, 'held'); END");
    db.exec("CREATE TRIGGER empty_sales AFTER INSERT ON products BEGIN DELETE FROM sales; END");
    db.exec("CREATE VIEW every_sale AS SELECT * FROM sales");
}

TEST(ForeignSchemaObjects, AFullRestoreAndAMergeRunNoTriggerOrViewTheSchemaDoesNotName) {
    test::TempStore source;
    test::saveBackupShopProfile(source.store(), "s1");
    source.store().upsertProduct(test::shopProduct("p1", 3));
    const std::set<std::string> own = triggersAndViews(source.store().connection());
    // Without this, an empty set on both sides would let the comparisons below pass.
    ASSERT_TRUE(own.contains("trigger:trg_sync_tasks_lan_journal_insert"));
    const fs::path backup = source.store().exportBackup(source.dir() / "exports");
    // The manifest has to match the altered file, because a restore refuses a wrong checksum
    // before any trigger could matter.
    test::changeBackup(backup, addForeignObjects);

    test::TempStore merged;
    test::saveBackupShopProfile(merged.store(), "s1");
    (void)merged.store().mergeBackupMissingRecords(backup);
    EXPECT_TRUE(merged.store().getProductById("p1"));
    EXPECT_EQ(triggersAndViews(merged.store().connection()), own);

    test::TempStore live;
    // The store is closed first, since the restore replaces the file under it.
    live.store().dispose();
    SqliteLocalStore::restoreBackup(backup, "", live.databasePath());
    SqliteLocalStore restored(live.databasePath());
    EXPECT_EQ(triggersAndViews(restored.connection()), own);
    // Inserting a product is the event that the foreign empty_sales trigger waits for.
    restored.upsertProduct(test::shopProduct("p2", 1));
    EXPECT_TRUE(restored.getProductById("p1"));
    EXPECT_TRUE(restored.getProductById("p2"));
}

}  // namespace
}  // namespace pos
