#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core_domain/value_objects/date_time.h"

namespace SQLite {
class Column;
class Statement;
}  // namespace SQLite

// Nullable values between records and rows. Times are stored as the ISO-8601 text of the instant as held.
namespace pos::sql {

void bindOptionalText(SQLite::Statement& statement, int index, const std::optional<std::string>& value);
std::optional<std::string> optionalText(const SQLite::Column& column);

void bindOptionalInt64(SQLite::Statement& statement, int index, const std::optional<std::int64_t>& value);
// Any stored number, as an integer; NULL gives nullopt.
std::optional<std::int64_t> optionalInt64(const SQLite::Column& column);

void bindOptionalDouble(SQLite::Statement& statement, int index, const std::optional<double>& value);
std::optional<double> optionalDouble(const SQLite::Column& column);

void bindOptionalDateTime(SQLite::Statement& statement, int index, const std::optional<DateTime>& value);
// NULL gives nullopt; other text is parsed (FormatException when it is no ISO-8601 time).
std::optional<DateTime> optionalDateTime(const SQLite::Column& column);

// Required values: NULL, or a value of another kind, throws FormatException naming the column.
std::string requiredText(const SQLite::Column& column);
std::int64_t requiredInt64(const SQLite::Column& column);
DateTime requiredDateTime(const SQLite::Column& column);

// ORDER BY terms that sort an ISO-8601 time column by instant, `direction` "ASC" or "DESC". Text sorts ".678Z"
// after ".678123Z"; julianday() reads milliseconds only, so the microsecond digits break its ties.
std::string instantOrder(const std::string& column, const std::string& direction);
// ORDER BY terms for an ISO-8601 text column: julianday() orders instants to the millisecond across fraction
// lengths (as text ".678Z" sorts after ".678123Z"); the text without its "Z" then orders the microseconds.
std::string chronologicalOrder(std::string_view column, bool descending);

// One bound value of a row: NULL, an integer or a text.
using Value = std::variant<std::monostate, std::int64_t, std::string>;
Value textOrNull(const std::optional<std::string>& value);
Value integerOrNull(const std::optional<std::int64_t>& value);
Value timeOrNull(const std::optional<DateTime>& value);
// Binds the values to the parameters firstIndex, firstIndex + 1, ...
void bindValues(SQLite::Statement& statement, const std::vector<Value>& values, int firstIndex = 1);

}  // namespace pos::sql
