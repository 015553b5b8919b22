/*
 * Builds the SQL text of triggers, row checks and conditions by joining strings, and runs the few
 * statements that drop, create or check something in a database. The condition helpers return
 * fragments that callers nest in one another or hand to the trigger builders as the `when` text;
 * both trigger builders share one template. The pre-check runs a caller's SELECT and turns its
 * rows into an exception. No state is kept between calls.
 */
#include "data_local/schema/guard_sql.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/errors.h"

namespace pos::schema::guard_sql {

namespace {

std::string guardTriggerStatement(std::string_view createClause, std::string_view name, std::string_view event,
                                  std::string_view when, std::string_view message) {
    std::string sql =
        std::string(createClause) + " " + std::string(name) + "\n" + std::string(event) + "\nFOR EACH ROW\n";
    if (!when.empty()) sql += "WHEN " + std::string(when) + "\n";
    // The message goes through textLiteral, so an apostrophe in it cannot end the SQL string
    // early; name, event and condition are joined in as raw SQL.
    return sql + "BEGIN\n  SELECT RAISE(ABORT, " + textLiteral(message) + ");\nEND";
}

std::string guardJoinRendered(const Columns& columns, std::string_view separator, const auto& render) {
    std::string out;
    for (const auto column : columns) {
        // The separator waits until `out` has text, so a single column gets none and an empty list
        // gives an empty string.
        if (!out.empty()) out += separator;
        out += render(column);
    }
    return out;
}

// The opening bracket comes with the first literal, so the list needs at least one. `x` with 'A'
// and 'B', "=" and " OR " gives (x = 'A' OR x = 'B').
std::string eachLiteral(std::string_view expr, std::initializer_list<std::string_view> literals, std::string_view op,
                        std::string_view joiner) {
    std::string sql;
    for (const auto literal : literals) {
        sql += (sql.empty() ? "(" : std::string(joiner)) + std::string(expr) + " " + std::string(op) + " " +
               std::string(literal);
    }
    return sql + ")";
}

}  // namespace

// Copies the views, not their characters: the text behind each name must outlive the result.
// Repeated names stay repeated.
Columns joinColumns(std::initializer_list<Columns> groups) {
    Columns all;
    for (const auto& group : groups) all.insert(all.end(), group.begin(), group.end());
    return all;
}

std::string refusingTrigger(std::string_view name, std::string_view event, std::string_view when,
                            std::string_view message) {
    return guardTriggerStatement("CREATE TRIGGER", name, event, when, message);
}

// A trigger already stored under this name keeps its old body, so a changed definition takes
// effect only after a drop.
std::string refusingTriggerIfAbsent(std::string_view name, std::string_view event, std::string_view when,
                                    std::string_view message) {
    return guardTriggerStatement("CREATE TRIGGER IF NOT EXISTS", name, event, when, message);
}

void dropTrigger(SQLite::Database& db, std::string_view name) {
    db.exec("DROP TRIGGER IF EXISTS " + std::string(name));
}

// Drop and creation are separate statements, so keeping the old trigger when the creation fails
// takes a surrounding transaction.
void replaceTrigger(SQLite::Database& db, std::string_view name, const std::string& creation) {
    dropTrigger(db, name);
    db.exec(creation);
}

void requireNoOffendingRows(SQLite::Database& db, std::string_view query, std::string_view prefix,
                            std::string_view suffix) {
    // The limit is appended as text, so `query` must end without a LIMIT or semicolon of its own.
    SQLite::Statement statement(db, std::string(query) + " LIMIT 10");
    std::string rows;
    // Kept apart from `rows`, since an offending row may render as an empty string and must still
    // throw.
    bool found = false;
    while (statement.executeStep()) {
        if (found) rows += ", ";
        found = true;
        const auto column = statement.getColumn(0);
        rows += column.isNull() ? std::string("null") : column.getString();
    }
    if (found) throw StateError(std::string(prefix) + rows + std::string(suffix));
}

std::string textLiteral(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

// An empty list gives an empty string, which the trigger builders take as no condition, refusing
// each row. The brackets keep an OR inside one clause from mixing with its neighbours.
std::string anyClauseOrUndecidable(const std::vector<std::string>& clauses) {
    std::string sql;
    // "IS NOT FALSE" holds for true and NULL alike, as COALESCE(clause, 1) would; unlike COALESCE, which evaluates
    // every AND and OR inside it in full, it compiles to jumps, so a trigger stops at the first decided term
    // instead of parsing a payload's JSON or a date that cannot matter.
    for (const auto& clause : clauses) sql += (sql.empty() ? "(" : " OR (") + clause + ") IS NOT FALSE";
    return sql;
}

std::string duplicateValuesQuery(std::string_view table, std::string_view column) {
    // NULLs are filtered out first because GROUP BY would gather them in one group and report them
    // as a duplicate. A value T1 held by three rows yields T1=3.
    const std::string c(column);
    return "SELECT " + shown(c) + " || '=' || COUNT(*) FROM " + std::string(table) + " WHERE " + c +
           " IS NOT NULL GROUP BY " + c + " HAVING COUNT(*) > 1 ORDER BY " + c + " ASC";
}

// Creation fails when set values already repeat, so a check with duplicateValuesQuery belongs
// before it.
void createPartialUniqueIndex(SQLite::Database& db, std::string_view table, std::string_view column) {
    const std::string t(table), c(column);
    db.exec("CREATE UNIQUE INDEX IF NOT EXISTS idx_" + t + "_" + c + "_unique ON " + t + "(" + c + ") WHERE " + c +
            " IS NOT NULL");
}

// COALESCE is needed because || with a NULL operand yields NULL, which would wipe out the whole
// rendered row.
std::string shown(std::string_view expr) { return "COALESCE(CAST(" + std::string(expr) + " AS TEXT), 'null')"; }

std::string utcShape(std::string_view expr) {
    const std::string e(expr);
    return "(" + e + " GLOB '\?\?\?\?-\?\?-\?\?T\?\?:\?\?:\?\?*Z' AND julianday(" + e + ") IS NOT NULL)";
}

std::string wellFormedLeaseAttemptId(std::string_view expr) {
    const std::string e(expr);
    // Six characters of prefix and 32 digits make 38. The NOT GLOB rejects any character outside
    // 0-9a-f, so upper-case hex fails.
    return "(" + e + " IS NOT NULL AND length(" + e + ") = 38 AND substr(" + e + ", 1, 6) = 'lease_' AND substr(" + e +
           ", 7) NOT GLOB '*[^0-9a-f]*')";
}

std::string nonBlank(std::string_view expr) {
    const std::string e(expr);
    return "(" + e + " IS NOT NULL AND TRIM(" + e + ") != '')";
}

std::string isOneOf(std::string_view expr, std::initializer_list<std::string_view> literals) {
    return eachLiteral(expr, literals, "=", " OR ");
}

// A NULL expression gives NULL, not true, so a trigger condition needs its own IS NULL test beside
// this one.
std::string isNoneOf(std::string_view expr, std::initializer_list<std::string_view> literals) {
    return eachLiteral(expr, literals, "<>", " AND ");
}

// With "=" a NULL on either side leaves that comparison undecided; with "IS" two NULLs count as
// equal.
std::string columnsCompare(std::string_view left, std::string_view right, const Columns& columns, std::string_view op) {
    return guardJoinRendered(columns, " AND ", [&](std::string_view c) {
        return std::string(left) + "." + std::string(c) + " " + std::string(op) + " " + std::string(right) + "." +
               std::string(c);
    });
}

// IS NOT also sees a change to or from NULL, where <> would give NULL.
std::string anyColumnChanged(const Columns& columns) {
    return guardJoinRendered(
        columns, " OR ", [](std::string_view c) { return "NEW." + std::string(c) + " IS NOT OLD." + std::string(c); });
}

std::string allNull(std::string_view row, const Columns& columns) {
    return guardJoinRendered(columns, " AND ",
                             [&](std::string_view c) { return std::string(row) + "." + std::string(c) + " IS NULL"; });
}

}  // namespace pos::schema::guard_sql
