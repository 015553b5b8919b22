#pragma once

#include <optional>
#include <string>

namespace SQLite {
class Column;
class Statement;
}  // namespace SQLite

// Nullable text between records and rows.
namespace pos::sql {

void bindOptionalText(SQLite::Statement& statement, int index, const std::optional<std::string>& value);
std::optional<std::string> optionalText(const SQLite::Column& column);

}  // namespace pos::sql
