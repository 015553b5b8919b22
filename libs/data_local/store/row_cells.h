#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include "core_domain/value_objects/date_time.h"

// The current row of a statement read by position, so that one mapper of a row serves both kinds of statement:
// StatementCells through the wrapper's column objects (the statement cache's statements), RawCells straight from
// SQLite's buffers (RawQuery), for reads of thousands of rows where a column object per value (a shared pointer
// copied and released) costs as much as the value. A text view is valid until the statement steps on.
namespace pos::sql {

class StatementCells {
public:
    explicit StatementCells(SQLite::Statement& row) : _row(row) {}
    bool isNull(int column) const { return _row.getColumn(column).isNull(); }
    std::string_view view(int column) const {
        const SQLite::Column cell = _row.getColumn(column);
        const char* text = cell.getText();
        return {text, static_cast<std::size_t>(cell.getBytes())};
    }
    std::string text(int column) const { return _row.getColumn(column).getString(); }
    double real(int column) const { return _row.getColumn(column).getDouble(); }
    std::int64_t integer(int column) const { return _row.getColumn(column).getInt64(); }

private:
    SQLite::Statement& _row;
};

class RawCells {
public:
    explicit RawCells(sqlite3_stmt* row) : _row(row) {}
    bool isNull(int column) const { return sqlite3_column_type(_row, column) == SQLITE_NULL; }
    std::string_view view(int column) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(_row, column));
        return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(_row, column)))
                    : std::string_view();
    }
    std::string text(int column) const { return std::string(view(column)); }
    double real(int column) const { return sqlite3_column_double(_row, column); }
    std::int64_t integer(int column) const { return sqlite3_column_int64(_row, column); }

private:
    sqlite3_stmt* _row;
};

// As the same readers of a SQLite::Column (sql_values.h): NULL reads as nullopt.
template <class Cells>
std::optional<std::string> optionalText(const Cells& row, int column) {
    return row.isNull(column) ? std::nullopt : std::optional<std::string>(row.text(column));
}
template <class Cells>
std::optional<std::int64_t> optionalInt64(const Cells& row, int column) {
    return row.isNull(column) ? std::nullopt : std::optional<std::int64_t>(row.integer(column));
}
template <class Cells>
std::optional<DateTime> optionalDateTime(const Cells& row, int column) {
    return row.isNull(column) ? std::nullopt : std::optional<DateTime>(DateTime::parse(row.view(column)));
}
// A NULL number reads as 0.
template <class Cells>
double realOrZero(const Cells& row, int column) {
    return row.isNull(column) ? 0.0 : row.real(column);
}

}  // namespace pos::sql
