#include <algorithm>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "test_support/statement_log.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

// Writes compiled with every trigger they fire: an insert, an update of every column and a delete of one row.
std::vector<std::string> everyWriteOf(SQLite::Database& db, const std::string& table) {
    std::string assignments, key;
    SQLite::Statement columns(db, "SELECT name, pk FROM pragma_table_info(?)");
    columns.bind(1, table);
    while (columns.executeStep()) {
        const std::string column = columns.getColumn(0).getString();
        assignments += (assignments.empty() ? "" : ", ") + column + " = " + column;
        if (columns.getColumn(1).getInt() == 1) key = column;
    }
    return {"INSERT INTO " + table + " DEFAULT VALUES",
            "UPDATE " + table + " SET " + assignments + " WHERE " + key + " = ?",
            "DELETE FROM " + table + " WHERE " + key + " = ?"};
}

// A constant IN list in a trigger, or an INSERT ... SELECT reading its own table, builds and drops a temporary
// B-tree on every firing; on the till's tables that was most of a sale's time.
TEST(GuardTriggerPrograms, TillWritesBuildNoTemporaryTables) {
    test::TempStore fixture;
    SQLite::Database& db = fixture.store().connection();
    for (const std::string table :
         {"sync_tasks", "synced_sync_tasks", "resolved_sync_tasks", "sync_lease_attempt_reservations",
          "lan_sync_journal", "stock_movements", "products", "sales", "sale_lines", "payments"}) {
        for (const std::string& write : everyWriteOf(db, table)) {
            const auto opcodes = test::programOpcodes(db, write);
            EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), "OpenEphemeral"), 0) << write;
        }
    }
}

}  // namespace
}  // namespace pos
