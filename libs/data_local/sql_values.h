#pragma once

#include <optional>
#include <string>

#include "core_domain/value_objects/date_time.h"

namespace SQLite {
class Column;
class Statement;
}  // namespace SQLite

// Nullable values between records and rows.
namespace pos::sql {

void bindOptionalText(SQLite::Statement& statement, int index, const std::optional<std::string>& value);
std::optional<std::string> optionalText(const SQLite::Column& column);
// ISO-8601 text of the instant as held (callers check UTC first), or NULL.
void bindOptionalDateTime(SQLite::Statement& statement, int index, const std::optional<DateTime>& value);
// Stored ISO-8601 text read as a UTC value; NULL gives nullopt; unreadable text throws FormatException.
DateTime utcDateTime(const SQLite::Column& column);
std::optional<DateTime> optionalUtcDateTime(const SQLite::Column& column);

}  // namespace pos::sql
