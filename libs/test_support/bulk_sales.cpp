/*
 * Writes a sales history straight in SQL and reduces a database's sales to one hash. A temp table
 * of running numbers feeds the three bulk inserts, so a sale, its lines and its payment build the
 * same sale id from the same number. All of it runs in one transaction on the store's own
 * connection, and a failure undoes the batch. The digest opens the database file by path on a
 * connection of its own, so it sees committed rows only.
 */
#include "test_support/bulk_sales.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "data_local/store/sqlite_local_store.h"
#include "platform/file_digest.h"
#include "test_support/backup_sets.h"

namespace pos::test {

void saveBackupShopProfile(SqliteLocalStore& store, const std::string& storeId) {
    store.upsertStoreProfile(StoreProfile{.id = storeId,
                                          .tenantId = "t1",
                                          .branchId = "b1",
                                          .name = "Adom Provisions",
                                          .currencyCode = "GHS",
                                          .countryCode = "GH",
                                          .timeZone = "Africa/Accra"});
}

void addBulkSales(SqliteLocalStore& store, const std::string& prefix, int count) {
    SQLite::Database& db = store.connection();
    // Takes the write lock at the start. SQLite does not nest BEGIN, so the caller must not have a
    // transaction open on this connection.
    db.exec("BEGIN IMMEDIATE");
    try {
        db.exec("DROP TABLE IF EXISTS temp.bulk_n; CREATE TEMP TABLE bulk_n (i INTEGER PRIMARY KEY)");
        {
            // Yields 0 up to count - 1: a count of 3 gives 0, 1 and 2. The block around the
            // statement ends it before its table is dropped.
            SQLite::Statement fill(db,
                                   "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < ?) "
                                   "INSERT INTO temp.bulk_n SELECT i FROM k");
            fill.bind(1, count);
            fill.exec();
        }
        // A prefix "r" gives r0, r1 and so on. It is pasted into a quoted SQL literal, so it must
        // hold no single quote.
        const std::string id = "'" + prefix + "' || n.i";
        // Receipts lie one second apart: number 75 is stamped 2024-01-01T08:01:15.000Z.
        const std::string at = "strftime('%Y-%m-%dT%H:%M:%fZ', '2024-01-01T08:00:00', '+' || n.i || ' seconds')";
        withTriggersOff(db, "sales", [&] {
            db.exec("INSERT INTO sales (id, tenant_id, store_id, branch_id, device_id, operator_id, subtotal_amount, "
                    "tax_lines_json, total_amount, status, created_at) SELECT " + id +
                    ", 't1', 's1', 'b1', 'd1', 'op-1', 7.5, '[]', 7.5, 'completed', " + at + " FROM temp.bulk_n AS n");
        });
        withTriggersOff(db, "sale_lines", [&] {
            db.exec("INSERT INTO sale_lines (id, sale_id, product_id, product_name, quantity, unit_price) SELECT " + id +
                    " || '_line_' || l.l, " + id +
                    ", 'p1', 'Item', 1 + l.l, 2.5 FROM temp.bulk_n AS n, (SELECT 0 AS l UNION ALL SELECT 1) AS l");
        });
        withTriggersOff(db, "payments", [&] {
            db.exec("INSERT INTO payments (id, sale_id, method, amount, reference, received_at) SELECT " + id +
                    " || '_pay', " + id + ", 'cash', 7.5, NULL, " + at + " FROM temp.bulk_n AS n");
        });
        db.exec("DROP TABLE temp.bulk_n");
        db.exec("COMMIT");
    } catch (...) {
        db.exec("ROLLBACK");
        throw;
    }
}

std::string salesDigest(const std::filesystem::path& databasePath) {
    SQLite::Database db(databasePath.string(), SQLite::OPEN_READONLY);
    platform::Sha256Stream digest;
    for (const char* query : {"SELECT id || '|' || total_amount || '|' || status || '|' || created_at FROM sales ORDER BY id",
                              "SELECT id || '|' || sale_id || '|' || quantity || '|' || unit_price FROM sale_lines ORDER BY id",
                              "SELECT id || '|' || sale_id || '|' || method || '|' || amount FROM payments ORDER BY id"}) {
        SQLite::Statement rows(db, query);
        while (rows.executeStep()) {
            const std::string row = rows.getColumn(0).getString() + "\n";
            digest.add(row.data(), row.size());
        }
        // Marks where a table's rows end, so the hash covers the borders between tables too; three
        // empty tables hash as "###".
        digest.add("#", 1);
    }
    return digest.hexDigest();
}

}  // namespace pos::test
