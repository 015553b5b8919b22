#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core_domain/value_objects/date_time.h"

namespace SQLite {
class Column;
class Statement;
}  // namespace SQLite

// Values between records and rows. Times are stored as the ISO-8601 text of the instant as held.
namespace pos {
class RawQuery;
}

namespace pos::sql {

void bindOptionalText(SQLite::Statement& statement, int index, const std::optional<std::string>& value);
std::optional<std::string> optionalText(const SQLite::Column& column);

// Nullable integers; a NULL column reads as nullopt.
void bindOptionalInt64(SQLite::Statement& statement, int index, const std::optional<std::int64_t>& value);
std::optional<std::int64_t> optionalInt64(const SQLite::Column& column);

// Nullable reals; a NULL column reads as nullopt.
void bindOptionalDouble(SQLite::Statement& statement, int index, const std::optional<double>& value);
std::optional<double> optionalDouble(const SQLite::Column& column);

// Times as their ISO-8601 text as held; NULL reads as nullopt, other text is parsed (FormatException when not
// ISO-8601).
void bindOptionalDateTime(SQLite::Statement& statement, int index, const std::optional<DateTime>& value);
// The same for the UTC instant of a time held in any zone.
void bindOptionalUtcDateTime(SQLite::Statement& statement, int index, const std::optional<DateTime>& value);
std::optional<DateTime> optionalDateTime(const SQLite::Column& column);
DateTime requiredDateTime(const SQLite::Column& column);

// Required values: NULL, or a value of another kind, throws FormatException naming the column. Any stored
// number reads as an integer.
std::string requiredText(const SQLite::Column& column);
std::int64_t requiredInt64(const SQLite::Column& column);

// A 1/0 flag: true only when the stored value, taken as an integer, equals 1; NULL gives fallback.
bool flag(const SQLite::Column& column, bool fallback);

// "INSERT INTO <table> (<columns>) VALUES (?, ...) ON CONFLICT(<key>) DO UPDATE SET" every column but the key
// "= excluded.<column>". Table and column names come from the code's own constants.
std::string upsertStatement(std::string_view table, std::span<const std::string_view> columns,
                            std::string_view keyColumn);

// "<prefix><c1>, <prefix><c2>, ..." for a SELECT of the code's own columns in a fixed order, so that rows can be
// read by position (a file upgraded by ALTER TABLE keeps a different column order under "SELECT *").
std::string columnList(std::span<const std::string_view> columns, std::string_view prefix = "");
// The position of a column in such a fixed list, found at compile time.
template <std::size_t N>
consteval int columnIndex(const std::array<std::string_view, N>& columns, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i) {
        if (columns[i] == name) return static_cast<int>(i);
    }
    throw "not a column of the list";
}

// The WHERE clause of the scope filters: a null filter imposes nothing.
class Filters {
public:
    // "<column> = ?"
    Filters& exact(std::string_view column, const std::optional<std::string>& value);
    // "(<column> = ? OR <column> IS NULL)"
    Filters& exactOrNull(std::string_view column, const std::optional<std::string>& value);
    // A condition of the code's own SQL, always applied, with the values of its "?" in order.
    Filters& condition(std::string_view clause, std::vector<std::string> values = {});
    // " WHERE ... AND ..." or the empty text.
    std::string where() const;
    // Binds the given values from firstIndex on; returns the next free index.
    int bind(SQLite::Statement& statement, int firstIndex = 1) const;
    int bind(RawQuery& query, int firstIndex = 1) const;

private:
    std::vector<std::string> _clauses;
    std::vector<std::string> _values;
};

// "INSERT INTO <table> (<columns>) VALUES (?, ...)" from the code's own names.
std::string insertStatement(std::string_view table, const std::vector<std::string_view>& columns);

// Every remaining row of the statement, each read by `hydrate(statement)`.
template <class Statement, class Hydrate>
auto readEveryRow(Statement& statement, Hydrate hydrate) {
    std::vector<decltype(hydrate(statement))> rows;
    while (statement.executeStep()) rows.push_back(hydrate(statement));
    return rows;
}

// One bound value of a row: NULL, an integer or a text.
using Value = std::variant<std::monostate, std::int64_t, std::string>;
Value textOrNull(const std::optional<std::string>& value);
Value integerOrNull(const std::optional<std::int64_t>& value);
Value timeOrNull(const std::optional<DateTime>& value);
// Binds the values to the parameters firstIndex, firstIndex + 1, ...
void bindValues(SQLite::Statement& statement, const std::vector<Value>& values, int firstIndex = 1);
void bindValues(RawQuery& query, const std::vector<Value>& values, int firstIndex = 1);

// The primary key of the scoped tables: tenant, store, branch and device ids and the record id joined with "::",
// an absent scope part written as the empty text.
std::string scopedKey(const std::optional<std::string>& tenantId, const std::optional<std::string>& storeId,
                      const std::optional<std::string>& branchId, const std::optional<std::string>& deviceId,
                      std::string_view recordId);

// ORDER BY terms for an ISO-8601 text column: julianday() orders instants to the millisecond across fraction
// lengths (as text ".678Z" sorts after ".678123Z"); the text without its "Z" then orders the microseconds.
std::string chronologicalOrder(std::string_view column, bool descending);

}  // namespace pos::sql
