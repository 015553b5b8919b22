/*
 * Converts between SQLite columns and C++ values and builds the SQL text that goes with them. The
 * optional functions map nullopt to NULL and back, while the required ones throw on NULL. Filters
 * collects clauses and their values side by side, so where() has to supply the text of the same
 * statement that bind() then fills. Table and column names are joined into the text unescaped and
 * must come from the code itself.
 */
#include "data_local/store/sql_values.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/errors.h"
#include "data_local/store/raw_query.h"

namespace pos::sql {

namespace {

[[noreturn]] void failSqlColumn(const SQLite::Column& column, const char* what) {
    throw FormatException(std::string("Stored column ") + column.getName() + " " + what);
}

}  // namespace

void bindOptionalText(SQLite::Statement& statement, int index, const std::optional<std::string>& value) {
    if (value) {
        statement.bind(index, *value);
    } else {
        // Binding without a value sets NULL, which also replaces a value left from an earlier run
        // of a reused statement.
        statement.bind(index);
    }
}

std::optional<std::string> optionalText(const SQLite::Column& column) {
    return column.isNull() ? std::nullopt : std::optional<std::string>(column.getString());
}

void bindOptionalInt64(SQLite::Statement& statement, int index, const std::optional<std::int64_t>& value) {
    if (value) {
        statement.bind(index, static_cast<int64_t>(*value));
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

void bindOptionalUtcDateTime(SQLite::Statement& statement, int index, const std::optional<DateTime>& value) {
    // Converting first gives one instant the same zone however it was held: 10:00 at +02:00 is
    // stored as 08:00 UTC.
    bindOptionalDateTime(statement, index, value ? std::optional<DateTime>(value->toUtc()) : std::nullopt);
}

namespace {

// Parsed where SQLite holds the text: a copy of each time read costs an allocation (it is longer than a short
// string's own room).
DateTime parsedInPlace(const SQLite::Column& column) {
    // The text is fetched before its length, so that getBytes() measures the text form. SQLite
    // owns the buffer and may drop it on the next step, so parsing finishes before this returns.
    // Callers rule out NULL first.
    const char* text = column.getText();
    return DateTime::parse(std::string_view(text, static_cast<std::size_t>(column.getBytes())));
}

}  // namespace

std::optional<DateTime> optionalDateTime(const SQLite::Column& column) {
    return column.isNull() ? std::nullopt : std::optional<DateTime>(parsedInPlace(column));
}

DateTime requiredDateTime(const SQLite::Column& column) {
    if (column.isNull()) throw FormatException(std::string("Missing date-time in column ") + column.getName());
    return parsedInPlace(column);
}

std::string requiredText(const SQLite::Column& column) {
    // Checked explicitly, because SQLite would otherwise convert a stored number to text without
    // complaint.
    if (!column.isText()) failSqlColumn(column, "must be text");
    return column.getString();
}

std::int64_t requiredInt64(const SQLite::Column& column) {
    if (column.isInteger()) return column.getInt64();
    if (column.isFloat()) {
        const double value = column.getDouble();
        // The range is tested before the cast, since converting a double that doesn't fit is
        // undefined behaviour. The limits lie just inside the 64-bit range of about 9.22e18. A
        // fraction is cut toward zero, so 2.9 reads as 2 and -2.9 as -2. A value outside the
        // limits falls through to the exception.
        if (value >= -9.2e18 && value <= 9.2e18) return static_cast<std::int64_t>(value);
    }
    failSqlColumn(column, "must be a number");
}

bool flag(const SQLite::Column& column, bool fallback) {
    if (column.isNull()) return fallback;
    // A stored 2 reads as false, not true.
    return column.getInt64() == 1;
}

std::string upsertStatement(std::string_view table, std::span<const std::string_view> columns,
                            std::string_view keyColumn) {
    std::string names, marks, updates;
    for (const std::string_view column : columns) {
        if (!names.empty()) {
            names += ", ";
            marks += ", ";
        }
        names += column;
        marks += "?";
        // The key is inserted but not updated, as it already matches on a conflict. At least one
        // other column is needed, or the SET list stays empty and the SQL is invalid. SQLite also
        // requires the key column to be a primary key or to have a unique index.
        if (column == keyColumn) continue;
        if (!updates.empty()) updates += ", ";
        updates.append(column).append(" = excluded.").append(column);
    }
    return std::string("INSERT INTO ").append(table) + " (" + names + ") VALUES (" + marks + ") ON CONFLICT(" +
           std::string(keyColumn) + ") DO UPDATE SET " + updates;
}

std::string columnList(std::span<const std::string_view> columns, std::string_view prefix) {
    std::string list;
    for (const auto column : columns) {
        if (!list.empty()) list += ", ";
        list.append(prefix).append(column);
    }
    return list;
}

std::string insertStatement(std::string_view table, const std::vector<std::string_view>& columns) {
    std::string names, placeholders;
    for (const auto column : columns) {
        names += (names.empty() ? "" : ", ") + std::string(column);
        placeholders += placeholders.empty() ? "?" : ", ?";
    }
    return "INSERT INTO " + std::string(table) + " (" + names + ") VALUES (" + placeholders + ")";
}

Value textOrNull(const std::optional<std::string>& value) { return value ? Value(*value) : Value(); }

Value integerOrNull(const std::optional<std::int64_t>& value) { return value ? Value(*value) : Value(); }

Value timeOrNull(const std::optional<DateTime>& value) { return value ? Value(value->toIso8601()) : Value(); }

namespace {

// One body serves both SQLite::Statement and RawQuery, which take the same bind calls. A value
// that is neither text nor integer is the empty alternative and becomes NULL, still using up its
// index.
template <class Statement>
void bindEach(Statement& statement, const std::vector<Value>& values, int firstIndex) {
    int index = firstIndex;
    for (const auto& value : values) {
        if (const auto* text = std::get_if<std::string>(&value)) {
            statement.bind(index, *text);
        } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
            statement.bind(index, *integer);
        } else {
            statement.bind(index);
        }
        ++index;
    }
}

}  // namespace

void bindValues(SQLite::Statement& statement, const std::vector<Value>& values, int firstIndex) {
    bindEach(statement, values, firstIndex);
}

void bindValues(RawQuery& query, const std::vector<Value>& values, int firstIndex) {
    bindEach(query, values, firstIndex);
}

Filters& Filters::exact(std::string_view column, const std::optional<std::string>& value) {
    // Clause and value are added together or not at all, which keeps the number of "?" equal to
    // the number of values.
    if (value) {
        _clauses.push_back(std::string(column) + " = ?");
        _values.push_back(*value);
    }
    return *this;
}

Filters& Filters::exactOrNull(std::string_view column, const std::optional<std::string>& value) {
    if (value) {
        const std::string name(column);
        // The brackets keep the OR inside its own clause. Without them, "a = ? AND b = ? OR b IS
        // NULL" would admit each row with a NULL b, whatever its a.
        _clauses.push_back("(" + name + " = ? OR " + name + " IS NULL)");
        _values.push_back(*value);
    }
    return *this;
}

// Nothing checks that values has one entry for each "?" in the clause. A clause containing OR
// needs its own brackets, because where() joins the parts with AND.
Filters& Filters::condition(std::string_view clause, std::vector<std::string> values) {
    _clauses.emplace_back(clause);
    for (auto& value : values) _values.push_back(std::move(value));
    return *this;
}

std::string Filters::where() const {
    std::string clause;
    for (const auto& part : _clauses) clause += (clause.empty() ? " WHERE " : " AND ") + part;
    return clause;
}

int Filters::bind(SQLite::Statement& statement, int firstIndex) const {
    // Two values bound from 1 take parameters 1 and 2 and return 3, where the caller can go on
    // with parameters that follow the WHERE clause.
    for (const auto& value : _values) statement.bind(firstIndex++, value);
    return firstIndex;
}

int Filters::bind(RawQuery& query, int firstIndex) const {
    for (const auto& value : _values) query.bind(firstIndex++, value);
    return firstIndex;
}

std::string scopedKey(const std::optional<std::string>& tenantId, const std::optional<std::string>& storeId,
                      const std::optional<std::string>& branchId, const std::optional<std::string>& deviceId,
                      std::string_view recordId) {
    std::string key;
    // Tenant "t1", store "s1", no branch or device and record "r9" give "t1::s1::::::r9". Absent
    // parts keep their separators, so the later ones don't shift. An absent id and an empty one
    // give the same key.
    for (const auto* part : {&tenantId, &storeId, &branchId, &deviceId}) key += part->value_or("") + "::";
    return key.append(recordId);
}

std::string chronologicalOrder(std::string_view column, bool descending) {
    const std::string c(column);
    const std::string direction = descending ? " DESC" : " ASC";
    // The direction is repeated because SQL applies it to one term only. Otherwise, a descending
    // list would order times within the same millisecond ascending.
    return "julianday(" + c + ")" + direction + ", rtrim(" + c + ", 'Z')" + direction;
}

}  // namespace pos::sql
