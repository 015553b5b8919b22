#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

// The rows a piece of code added to a database, captured so that a floor can write exactly them again with bare
// prepared statements.
namespace pos::bench {

using Cell = std::variant<std::monostate, std::int64_t, double, std::string>;
struct TableRows {
    std::string table;
    int columns = 0;
    std::vector<std::vector<Cell>> rows;
};

// The row count of every table.
inline std::map<std::string, std::int64_t> tableRowCounts(SQLite::Database& db) {
    std::map<std::string, std::int64_t> counts;
    SQLite::Statement names(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    while (names.executeStep()) {
        const std::string table = names.getColumn(0).getString();
        counts[table] = db.execAndGet("SELECT COUNT(*) FROM \"" + table + "\"").getInt64();
    }
    return counts;
}

// The rows of each table whose count moved since `before`, in rowid order, from the first row after the old count:
// what inserts added to tables that grew.
inline std::vector<TableRows> rowsAddedSince(SQLite::Database& db, const std::map<std::string, std::int64_t>& before) {
    std::vector<TableRows> tables;
    for (const auto& [table, count] : before) {
        if (db.execAndGet("SELECT COUNT(*) FROM \"" + table + "\"").getInt64() == count) continue;
        TableRows rows{.table = table};
        SQLite::Statement query(db, "SELECT * FROM \"" + table + "\" LIMIT -1 OFFSET " + std::to_string(count));
        rows.columns = query.getColumnCount();
        while (query.executeStep()) {
            std::vector<Cell> row;
            for (int c = 0; c < rows.columns; ++c) {
                const SQLite::Column column = query.getColumn(c);
                if (column.isNull()) row.emplace_back(std::monostate{});
                else if (column.isInteger()) row.emplace_back(column.getInt64());
                else if (column.isFloat()) row.emplace_back(column.getDouble());
                else row.emplace_back(column.getString());
            }
            rows.rows.push_back(std::move(row));
        }
        tables.push_back(std::move(rows));
    }
    return tables;
}

// Writes the rows with one prepared INSERT OR REPLACE per table, inside the caller's transaction.
inline void writeRows(SQLite::Database& db, const std::vector<TableRows>& tables) {
    for (const TableRows& table : tables) {
        std::string placeholders;
        for (int c = 0; c < table.columns; ++c) placeholders += c == 0 ? "?" : ",?";
        SQLite::Statement insert(db, "INSERT OR REPLACE INTO \"" + table.table + "\" VALUES (" + placeholders + ")");
        for (const auto& row : table.rows) {
            for (int c = 0; c < table.columns; ++c) {
                const Cell& cell = row[static_cast<std::size_t>(c)];
                if (std::holds_alternative<std::int64_t>(cell)) insert.bind(c + 1, std::get<std::int64_t>(cell));
                else if (std::holds_alternative<double>(cell)) insert.bind(c + 1, std::get<double>(cell));
                else if (std::holds_alternative<std::string>(cell)) insert.bind(c + 1, std::get<std::string>(cell));
                else insert.bind(c + 1);
            }
            insert.exec();
            insert.reset();
        }
    }
}

inline std::int64_t rowCount(const std::vector<TableRows>& tables) {
    std::int64_t rows = 0;
    for (const TableRows& table : tables) rows += static_cast<std::int64_t>(table.rows.size());
    return rows;
}

}  // namespace pos::bench
