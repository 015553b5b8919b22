#include "data_local/sql_values.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

namespace pos::sql {

void bindOptionalText(SQLite::Statement& statement, int index, const std::optional<std::string>& value) {
    if (value) {
        statement.bind(index, *value);
    } else {
        statement.bind(index);
    }
}

std::optional<std::string> optionalText(const SQLite::Column& column) {
    return column.isNull() ? std::nullopt : std::optional<std::string>(column.getString());
}

void bindOptionalInt64(SQLite::Statement& statement, int index, const std::optional<std::int64_t>& value) {
    if (value) {
        statement.bind(index, static_cast<std::int64_t>(*value));
    } else {
        statement.bind(index);
    }
}

std::optional<std::int64_t> optionalInt64(const SQLite::Column& column) {
    return column.isNull() ? std::nullopt : std::optional<std::int64_t>(column.getInt64());
}

void bindOptionalDouble(SQLite::Statement& statement, int index, const std::optional<double>& value) {
    if (value) {
        statement.bind(index, *value);
    } else {
        statement.bind(index);
    }
}

std::optional<double> optionalDouble(const SQLite::Column& column) {
    return column.isNull() ? std::nullopt : std::optional<double>(column.getDouble());
}

void bindOptionalDateTime(SQLite::Statement& statement, int index, const std::optional<DateTime>& value) {
    bindOptionalText(statement, index, value ? std::optional<std::string>(value->toIso8601()) : std::nullopt);
}

std::optional<DateTime> optionalDateTime(const SQLite::Column& column) {
    return column.isNull() ? std::nullopt : std::optional<DateTime>(DateTime::parse(column.getString()));
}

std::string chronologicalOrder(std::string_view column, bool descending) {
    const std::string c(column);
    const std::string direction = descending ? " DESC" : " ASC";
    return "julianday(" + c + ")" + direction + ", rtrim(" + c + ", 'Z')" + direction;
}

}  // namespace pos::sql
