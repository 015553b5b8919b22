/*
 * Converts between optional C++ values and SQLite cells, and builds ORDER BY text for stored
 * times. Empty optionals are written as NULL and read back as nullopt. The optional integer and
 * time readers deal with NULL first and then hand over to the required readers, which throw on a
 * value of the wrong kind.
 */
#include "data_local/sql_values.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/errors.h"

namespace pos::sql {

namespace {

// Being noreturn, it lets requiredInt64 end on this call without a return value.
[[noreturn]] void failSqlColumn(const SQLite::Column& column, const char* what) {
    throw FormatException(std::string("Stored column ") + column.getName() + " " + what);
}

}  // namespace

void bindOptionalText(SQLite::Statement& statement, int index, const std::optional<std::string>& value) {
    if (value) {
        statement.bind(index, *value);
    } else {
        // Binds NULL explicitly, since resetting a statement keeps its old bindings and a reused
        // one would repeat the previous row's value.
        statement.bind(index);
    }
}

std::optional<std::string> optionalText(const SQLite::Column& column) {
    return column.isNull() ? std::nullopt : std::optional<std::string>(column.getString());
}

void bindOptionalInt64(SQLite::Statement& statement, int index, const std::optional<std::int64_t>& value) {
    if (value) {
        statement.bind(index, *value);
    } else {
        statement.bind(index);
    }
}

std::optional<std::int64_t> optionalInt64(const SQLite::Column& column) {
    if (column.isNull()) return std::nullopt;
    return requiredInt64(column);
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
    if (value) {
        statement.bind(index, value->toIso8601());
    } else {
        statement.bind(index);
    }
}

std::optional<DateTime> optionalDateTime(const SQLite::Column& column) {
    if (column.isNull()) return std::nullopt;
    return requiredDateTime(column);
}

std::string requiredText(const SQLite::Column& column) {
    if (!column.isText()) failSqlColumn(column, "must be text");
    return column.getString();
}

std::int64_t requiredInt64(const SQLite::Column& column) {
    if (column.isInteger()) return column.getInt64();
    if (column.isFloat()) {
        const double value = column.getDouble();
        // The limits lie just inside the 64-bit range, because casting a double beyond it is
        // undefined. NaN fails both comparisons and so throws. The cast drops the fraction: 2.9
        // gives 2.
        if (value >= -9.2e18 && value <= 9.2e18) return static_cast<std::int64_t>(value);
    }
    failSqlColumn(column, "must be a number");
}

DateTime requiredDateTime(const SQLite::Column& column) { return DateTime::parse(requiredText(column)); }

std::string instantOrder(const std::string& column, const std::string& direction) {
    // For ".678123Z" the substr takes "123"; ".678Z" does not match the pattern and counts as
    // '000', so it sorts first when ascending.
    return "julianday(" + column + ") " + direction + ", CASE WHEN " + column +
           " GLOB '*.[0-9][0-9][0-9][0-9][0-9][0-9]Z' THEN substr(" + column + ", -4, 3) ELSE '000' END " + direction;
}

std::string chronologicalOrder(std::string_view column, bool descending) {
    const std::string c(column);
    const std::string direction = descending ? " DESC" : " ASC";
    // Without its "Z", ".678" is a prefix of ".678123" and therefore sorts before it.
    return "julianday(" + c + ")" + direction + ", rtrim(" + c + ", 'Z')" + direction;
}

Value textOrNull(const std::optional<std::string>& value) { return value ? Value(*value) : Value(); }

Value integerOrNull(const std::optional<std::int64_t>& value) { return value ? Value(*value) : Value(); }

Value timeOrNull(const std::optional<DateTime>& value) { return value ? Value(value->toIso8601()) : Value(); }

void bindValues(SQLite::Statement& statement, const std::vector<Value>& values, int firstIndex) {
    int index = firstIndex;
    for (const auto& value : values) {
        if (const auto* text = std::get_if<std::string>(&value)) {
            statement.bind(index, *text);
        } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
            statement.bind(index, *integer);
        } else {
            statement.bind(index);
        }
        // Advances for NULL too, so later values keep their places: three values from firstIndex 3
        // fill 3, 4 and 5.
        ++index;
    }
}

}  // namespace pos::sql
