#pragma once

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace pos::test {

// `copies` copies of one product written in one statement by a connection of its own, as a sync pull writes: each
// with its own id, SKU and name, every third in `otherCategoryId` and every other one sold by the kg.
inline void copyProductFromAnotherConnection(const std::filesystem::path& database, const std::string& productId,
                                             std::int64_t copies, const std::string& otherCategoryId) {
    SQLite::Database other(database.string(), SQLite::OPEN_READWRITE);
    SQLite::Statement insert(
        other,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO products (id, sku, name, category_id, tenant_id, store_id, branch_id, unit_price, stock_on_hand, "
        "unit_type) SELECT id || '_' || i, sku || '_' || i, name || ' ' || i, "
        "CASE i % 3 WHEN 0 THEN ? ELSE category_id END, tenant_id, store_id, branch_id, unit_price, stock_on_hand, "
        "CASE i % 2 WHEN 0 THEN 'kg' ELSE unit_type END FROM products JOIN n WHERE id = ?");
    insert.bind(1, copies);
    insert.bind(2, otherCategoryId);
    insert.bind(3, productId);
    insert.exec();
}

// `copies` copies of a stored movement written by a connection of its own, as a sync pull writes.
inline void copyMovementFromAnotherConnection(const std::filesystem::path& database, const std::string& movementId,
                                              std::int64_t copies) {
    SQLite::Database other(database.string(), SQLite::OPEN_READWRITE);
    std::string columns;
    std::string values;
    SQLite::Statement info(other, "PRAGMA table_info(stock_movements)");
    while (info.executeStep()) {
        const std::string column = info.getColumn(1).getString();
        columns += (columns.empty() ? "" : ", ") + column;
        values += (values.empty() ? "" : ", ") + (column == "id" ? std::string("id || '_' || i") : column);
    }
    SQLite::Statement insert(other,
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                             "INSERT INTO stock_movements (" +
                                 columns + ") SELECT " + values + " FROM stock_movements JOIN n WHERE id = ?");
    insert.bind(1, copies);
    insert.bind(2, movementId);
    insert.exec();
}

}  // namespace pos::test
