#include "data_local/schema/schema_tables.h"

#include <stdexcept>

namespace pos::schema {

const std::vector<TableDef>& tables() {
    static const std::vector<TableDef> list = {};
    return list;
}

const std::vector<CreationStep>& creationSteps() {
    static const std::vector<CreationStep> list = {};
    return list;
}

const CreationStep& creationStep(std::string_view name) {
    for (const auto& step : creationSteps()) {
        if (step.name == name) return step;
    }
    throw std::out_of_range("Unknown creation step " + std::string(name));
}

const TableDef& table(std::string_view name) {
    for (const auto& t : tables()) {
        if (t.name == name) return t;
    }
    throw std::out_of_range("Unknown table " + std::string(name));
}

std::string createTableStatement(const TableDef& table) {
    std::string sql = "CREATE TABLE IF NOT EXISTS " + std::string(table.name) + " (";
    bool first = true;
    for (const auto& column : table.columns) {
        sql += first ? "\n  " : ",\n  ";
        first = false;
        sql += std::string(column.name) + " " + std::string(column.declaration);
    }
    for (const auto& constraint : table.constraints) sql += ",\n  " + std::string(constraint);
    return sql + "\n)";
}

std::string_view columnDeclaration(std::string_view tableName, std::string_view column) {
    for (const auto& c : table(tableName).columns) {
        if (c.name == column) return c.declaration;
    }
    throw std::out_of_range("Unknown column " + std::string(tableName) + "." + std::string(column));
}

std::string_view indexStatement(std::string_view indexName) {
    throw std::out_of_range("Unknown index " + std::string(indexName));
}

}  // namespace pos::schema
