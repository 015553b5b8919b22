/*
 * Checks the upgrade of a version-16 database to version 52 in one step, in success and in
 * failure. Every test starts from a file built by plain SQL, and opening the store on it runs the
 * snapshot, the relationship checks and the upgrade. The success case follows legacy rows into the
 * scoped tables; the failure case breaks sale relationships and shows that the file stays at
 * version 16. In both, the snapshot and a row in schema_migration_events remain as evidence.
 */
#include "data_local/store/sqlite_local_store.h"

#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auth/pin_hash.h"
#include "core_domain/errors.h"
#include "test_support/fixed_clock.h"
#include "test_support/temp_dir.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

// A version-16 file in the shapes of its time: no permissions, no branch on scoped staff, no credit columns.
constexpr const char* kVersion16Schema = R"(
CREATE TABLE stores (id TEXT PRIMARY KEY, name TEXT NOT NULL, currency_code TEXT NOT NULL,
  country_code TEXT NOT NULL, time_zone TEXT NOT NULL, phone TEXT, address TEXT, mobile_money_number TEXT);
CREATE TABLE users (id TEXT PRIMARY KEY, username TEXT NOT NULL, display_name TEXT NOT NULL, role TEXT NOT NULL,
  tenant_id TEXT, store_id TEXT, branch_id TEXT, device_id TEXT, pin TEXT, pin_hash TEXT,
  is_active INTEGER NOT NULL DEFAULT 1);
CREATE TABLE scoped_users (scoped_key TEXT PRIMARY KEY, user_id TEXT NOT NULL, username TEXT NOT NULL,
  display_name TEXT NOT NULL, role TEXT NOT NULL, tenant_id TEXT, store_id TEXT, device_id TEXT, pin_hash TEXT,
  is_active INTEGER NOT NULL DEFAULT 1);
CREATE TABLE categories (id TEXT PRIMARY KEY, name TEXT NOT NULL, tenant_id TEXT, store_id TEXT);
CREATE TABLE customers (id TEXT PRIMARY KEY, tenant_id TEXT, store_id TEXT NOT NULL, branch_id TEXT,
  device_id TEXT, name TEXT NOT NULL, phone TEXT, email TEXT, address TEXT, notes TEXT, created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL);
CREATE TABLE sales (id TEXT PRIMARY KEY, store_id TEXT NOT NULL, operator_id TEXT NOT NULL,
  total_amount REAL NOT NULL, status TEXT NOT NULL, session_id TEXT, customer_id TEXT, customer_name TEXT,
  notes TEXT, created_at TEXT NOT NULL, synced_at TEXT);
CREATE TABLE sale_lines (id TEXT PRIMARY KEY, sale_id TEXT NOT NULL, product_id TEXT NOT NULL,
  product_name TEXT NOT NULL, quantity INTEGER NOT NULL, unit_price REAL NOT NULL);
CREATE TABLE sessions (id TEXT PRIMARY KEY, operator_id TEXT NOT NULL, opened_at TEXT NOT NULL, closed_at TEXT,
  opening_float REAL NOT NULL DEFAULT 0, closing_cash REAL NOT NULL DEFAULT 0,
  expected_cash REAL NOT NULL DEFAULT 0, notes TEXT);
CREATE TABLE schema_migration_events (id TEXT PRIMARY KEY, from_version INTEGER NOT NULL,
  to_version INTEGER NOT NULL, started_at TEXT NOT NULL, completed_at TEXT, backup_path TEXT,
  backup_status TEXT NOT NULL, error_message TEXT);
INSERT INTO stores (id, name, currency_code, country_code, time_zone) VALUES ('s1', 'Kiosk', 'GHS', 'GH', 'UTC');
INSERT INTO users (id, username, display_name, role, tenant_id, store_id, pin)
  VALUES ('u1', 'ama', 'Ama', 'cashier', 't1', 's1', ' 1234 ');
INSERT INTO users (id, username, display_name, role, tenant_id, store_id, pin_hash, is_active)
  VALUES ('u2', 'kofi', 'Kofi', 'manager', 't1', 's1', 'stored-hash', 0);
INSERT INTO scoped_users (scoped_key, user_id, username, display_name, role, tenant_id, store_id)
  VALUES ('t1::s1::::::u2', 'u2', 'old-name', 'Old', 'cashier', 't1', 's1');
INSERT INTO categories (id, name, tenant_id, store_id) VALUES ('cat1', 'Drinks', 't1', 's1');
INSERT INTO sessions (id, operator_id, opened_at) VALUES ('shift1', 'u1', '2023-12-31T08:00:00.000Z');
INSERT INTO sales (id, store_id, operator_id, total_amount, status, session_id, customer_id, created_at)
  VALUES ('sale1', 's1', 'u1', 10.0, 'completed', 'shift1', '   ', '2023-12-31T09:00:00.000Z');
INSERT INTO sale_lines (id, sale_id, product_id, product_name, quantity, unit_price)
  VALUES ('line1', 'sale1', 'p1', 'Water', 1, 10.0);
PRAGMA user_version = 16;
)";

// Uses plain connections to prepare and inspect the file, so that only the store constructor in a
// test can trigger the upgrade.
class SchemaUpgradeTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::FixedClock clock{DateTime::utc(2026, 3, 1, 9, 15, 42, 120)};
    fs::path path = dir / "nelbar_pos.db";

    // The temporary connection closes at the end of this statement, so no other connection is open
    // when a test opens the store.
    void SetUp() override { raw().exec(kVersion16Schema); }

    SQLite::Database raw() { return SQLite::Database(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE); }
    // The name combines the old version, the target version and the fixed clock's time, so a new
    // schema version or another clock value changes it.
    fs::path snapshotPath() const {
        return dir / "migration_backups" / "pre_migration_v16_to_v52_2026-03-01T09-15-42.120Z.db";
    }
    // Returns numbers as text, so a count of two is "2", and turns SQL NULL into the word "null"
    // to keep it apart from an empty string.
    static std::string text(SQLite::Database& db, const std::string& sql) {
        const SQLite::Column value = db.execAndGet(sql);
        return value.isNull() ? "null" : value.getString();
    }
};

TEST_F(SchemaUpgradeTest, UpgradesAVersion16FileInOneStepAfterAVerifiedSnapshot) {
    // The constructor does all the work. The seeded sale has a customer_id of three blanks, and
    // since the upgrade succeeds, a blank id does not count as a missing customer.
    SqliteLocalStore store(path, clock);
    EXPECT_EQ(store.schemaVersion(), 52);

    // The snapshot still has version 16 and both legacy users, although the live file has moved
    // on, so it was taken before any change.
    SQLite::Database snapshot(snapshotPath().string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(SqliteLocalStore::_readUserVersion(snapshot), 16);
    EXPECT_EQ(text(snapshot, "SELECT COUNT(*) FROM users"), "2");

    const auto events = store.getSchemaMigrationEvents();
    ASSERT_EQ(events.size(), 1u);
    // The id is built from both versions and the clock's time in microseconds, which the fixed
    // clock makes repeatable.
    EXPECT_EQ(events[0]["id"], "migration_16_52_" + std::to_string(clock.nowUtc().microsecondsSinceEpoch()));
    EXPECT_EQ(events[0]["fromVersion"], 16);
    EXPECT_EQ(events[0]["backupStatus"], "created");
    EXPECT_EQ(events[0]["backupPath"], snapshotPath().string());
    EXPECT_EQ(events[0]["completedAt"], "2026-03-01T09:15:42.120Z");

    SQLite::Database& db = store.connection();
    // Neither column exists in the version-16 tables, so the upgrade must have added them to
    // tables that already held the old layout.
    EXPECT_TRUE(SqliteLocalStore::_columnExistsOnDatabase(db, "scoped_users", "permissions_json"));
    EXPECT_TRUE(SqliteLocalStore::_columnExistsOnDatabase(db, "sales", "receivable_amount"));
    // Legacy users are moved, not copied: the two seeded rows leave this table and are looked up
    // in scoped_users below.
    EXPECT_EQ(text(db, "SELECT COUNT(*) FROM users"), "0");
    // The seeded PIN is ' 1234 ' in clear text, with no hash. A match for "1234" shows that it was
    // trimmed and hashed on the way. The key has two empty parts between the store and the user
    // id, hence the run of six colons.
    EXPECT_TRUE(
        pinMatchesHashText("1234", text(db, "SELECT pin_hash FROM scoped_users WHERE scoped_key = 't1::s1::::::u1'")));
    EXPECT_EQ(text(db, "SELECT is_active FROM scoped_users WHERE scoped_key = 't1::s1::::::u1'"), "1");
    // A legacy row whose key already exists overwrites that row.
    EXPECT_EQ(text(db,
                   "SELECT username || '/' || pin_hash || '/' || is_active FROM scoped_users "
                   "WHERE scoped_key = 't1::s1::::::u2'"),
              "kofi/stored-hash/0");
    EXPECT_EQ(
        text(db, "SELECT category_id || '/' || name FROM scoped_categories WHERE scoped_key = 't1::s1::::::cat1'"),
        "cat1/Drinks");
    // As with users, the legacy table is left empty once its row has its scoped counterpart.
    EXPECT_EQ(text(db, "SELECT COUNT(*) FROM categories"), "0");
}

TEST_F(SchemaUpgradeTest, BrokenSaleRelationshipsRollBackTheWholeStepAndNameTheRows) {
    {
        // The block closes this connection before the store opens the file.
        SQLite::Database db = raw();
        // The customers table has no rows, so this id points nowhere, unlike the blank one it
        // replaces.
        db.exec("UPDATE sales SET customer_id = 'cust_gone' WHERE id = 'sale1'");
        // Twelve rows exceed the limit of ten named per check, so the message must count 12 but
        // list only ten. The zero padding keeps text order equal to number order: orphan02 sorts
        // before orphan10, whereas orphan2 would not.
        for (int i = 1; i <= 12; ++i) {
            db.exec(
                "INSERT INTO sale_lines (id, sale_id, product_id, product_name, quantity, unit_price) VALUES "
                "('orphan" +
                std::string(i < 10 ? "0" : "") + std::to_string(i) + "', 'sale_gone', 'p1', 'W', 1, 1)");
        }
    }
    // Declared outside the try block because the text is needed twice: for the comparison here and
    // for the stored event at the end.
    std::string message;
    try {
        SqliteLocalStore store(path, clock);
        FAIL() << "opened over broken relationships";
    } catch (const StateError& e) {
        message = e.message();
    }
    // Both failed checks are reported together, each with its count, its advice and its offending
    // rows, so one failed opening shows the whole repair job.
    EXPECT_EQ(message,
              "Unsafe sales relationship migration preflight failed: sale_lines_without_sales=12, "
              "sales_with_missing_customer=1. sale_lines_without_sales: Quarantine orphan sale_lines, then rebuild "
              "them from synced sale payloads or restore the pre-migration backup before enabling sale_lines.sale_id "
              "foreign keys. sales_with_missing_customer: Leave customer_id nullable for legacy rows until missing "
              "customers are restored, remapped, or intentionally cleared with an audit note. Create a verified "
              "backup, quarantine/repair the legacy rows, rerun this check, and only then enable SQLite foreign-key "
              "constraints for sales relationships. Offending rows (at most 10 per check): sale_lines_without_sales: "
              "orphan01 (sale_id sale_gone), orphan02 (sale_id sale_gone), orphan03 (sale_id sale_gone), orphan04 "
              "(sale_id sale_gone), orphan05 (sale_id sale_gone), orphan06 (sale_id sale_gone), orphan07 (sale_id "
              "sale_gone), orphan08 (sale_id sale_gone), orphan09 (sale_id sale_gone), orphan10 (sale_id sale_gone); "
              "sales_with_missing_customer: sale1 (customer_id cust_gone).");

    // The failed store is gone by now, and a plain connection reads the file without starting
    // another upgrade.
    SQLite::Database db = raw();
    EXPECT_EQ(SqliteLocalStore::_readUserVersion(db), 16);
    // Both legacy users are back in place, and the checks below find neither a new table nor a new
    // column, so no part of the step was kept.
    EXPECT_EQ(text(db, "SELECT COUNT(*) FROM users"), "2");
    EXPECT_FALSE(SqliteLocalStore::_tableExists(db, "products"));
    EXPECT_FALSE(SqliteLocalStore::_columnExistsOnDatabase(db, "users", "permissions_json"));
    // The snapshot is a separate file and is not undone with the transaction.
    EXPECT_TRUE(fs::exists(snapshotPath()));
    // The event row survives the rollback with its error and no completion time. IFNULL is needed
    // because joining a NULL with || would make the whole result NULL. The stored text has the
    // prefix "Bad state: ", which message() leaves out.
    EXPECT_EQ(text(db,
                   "SELECT from_version || '/' || backup_status || '/' || IFNULL(completed_at, 'null') || '/' || "
                   "error_message FROM schema_migration_events"),
              "16/created/null/Bad state: " + message);
}

}  // namespace
}  // namespace pos
