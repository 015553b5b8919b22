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

void bindOptionalDateTime(SQLite::Statement& statement, int index, const std::optional<DateTime>& value) {
    bindOptionalText(statement, index, value ? std::optional<std::string>(value->toIso8601()) : std::nullopt);
}

DateTime utcDateTime(const SQLite::Column& column) { return DateTime::parse(column.getString()).toUtc(); }

std::optional<DateTime> optionalUtcDateTime(const SQLite::Column& column) {
    return column.isNull() ? std::nullopt : std::optional<DateTime>(utcDateTime(column));
}

}  // namespace pos::sql
