#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core_domain/value_objects/date_time.h"

namespace SQLite {
class Column;
class Statement;
}  // namespace SQLite

// Nullable values between records and rows.
namespace pos::sql {

void bindOptionalText(SQLite::Statement& statement, int index, const std::optional<std::string>& value);
std::optional<std::string> optionalText(const SQLite::Column& column);

void bindOptionalInt64(SQLite::Statement& statement, int index, const std::optional<std::int64_t>& value);
std::optional<std::int64_t> optionalInt64(const SQLite::Column& column);
void bindOptionalDouble(SQLite::Statement& statement, int index, const std::optional<double>& value);
std::optional<double> optionalDouble(const SQLite::Column& column);
// ISO-8601 text of the time as held (no zone conversion), or NULL.
void bindOptionalDateTime(SQLite::Statement& statement, int index, const std::optional<DateTime>& value);
// Parsed ISO-8601 text, or null for NULL; text that is no date-time throws FormatException.
std::optional<DateTime> optionalDateTime(const SQLite::Column& column);

// ORDER BY terms for an ISO-8601 text column: julianday() orders instants to the millisecond across fraction
// lengths (as text ".678Z" sorts after ".678123Z"); the text without its "Z" then orders the microseconds.
std::string chronologicalOrder(std::string_view column, bool descending);

}  // namespace pos::sql
