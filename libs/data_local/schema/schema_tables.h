#pragma once

#include <string>
#include <string_view>
#include <vector>

// The database's tables as data: one source for the creation statements and for the column upgrades,
// which add a missing column with the declaration it has in its table.
namespace pos::schema {

struct ColumnDef {
    std::string_view name;
    std::string_view declaration;  // e.g. "TEXT NOT NULL DEFAULT ''" or "INTEGER CHECK (x IN (0, 1))"
};

struct TableDef {
    std::string_view name;
    std::vector<ColumnDef> columns;            // in creation order
    std::vector<std::string_view> constraints;  // table constraints after the columns (PRIMARY KEY, UNIQUE, CHECK)
};

// One entry of the ordered creation list: a table with the statements that come with it (indexes, a trigger),
// or a lone statement.
struct CreationStep {
    std::string_view name;
    std::vector<std::string> statements;  // executed in order; every one conditional (IF NOT EXISTS)
};

// The 41 creation steps in their fixed order.
const std::vector<CreationStep>& creationSteps();
// The creation step of that name (a table, or the LAN journal trigger); throws std::out_of_range if unknown.
const CreationStep& creationStep(std::string_view name);
// Every table of the schema.
const std::vector<TableDef>& tables();
const TableDef& table(std::string_view name);
// "CREATE TABLE IF NOT EXISTS <name> (...)" built from the table's definition.
std::string createTableStatement(const TableDef& table);
// The declaration of a column as its table defines it; throws std::out_of_range if unknown.
std::string_view columnDeclaration(std::string_view table, std::string_view column);
// "CREATE INDEX IF NOT EXISTS <name> ON ..." of a named index that the schema step or a creation step creates;
// throws std::out_of_range if unknown. The unique guard indexes belong to their installers.
std::string_view indexStatement(std::string_view indexName);

}  // namespace pos::schema
