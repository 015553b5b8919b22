#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace SQLite {
class Database;
}

// Building blocks of the database guards: refusing triggers, their drop-and-create cycle, and the upgrade
// pre-checks that name at most ten offending rows. Every helper returns SQL built only from the code's own
// names; no stored value is ever spliced in.
namespace pos::schema::guard_sql {

using Columns = std::vector<std::string_view>;

// The groups' columns one after another.
Columns joinColumns(std::initializer_list<Columns> groups);

// A row-level trigger that aborts its statement with the message when `when` holds (always when empty).
// `event` is e.g. "BEFORE INSERT ON sync_tasks" or "BEFORE UPDATE OF id, state ON sync_tasks".
std::string refusingTrigger(std::string_view name, std::string_view event, std::string_view when,
                            std::string_view message);
// The same, created only when no trigger of that name exists.
std::string refusingTriggerIfAbsent(std::string_view name, std::string_view event, std::string_view when,
                                    std::string_view message);

void dropTrigger(SQLite::Database& db, std::string_view name);
// Drops the trigger when present and runs its creation statement, so a newer definition replaces an older one.
void replaceTrigger(SQLite::Database& db, std::string_view name, const std::string& creation);

// Runs `query`, which selects one text column per offending row, limited to ten rows; when it yields any,
// throws StateError(prefix + rows joined by ", " + suffix).
void requireNoOffendingRows(SQLite::Database& db, std::string_view query, std::string_view prefix,
                            std::string_view suffix);

// "<value>=<count>" for each non-null value of `column` that more than one row of `table` holds, by value.
std::string duplicateValuesQuery(std::string_view table, std::string_view column);
// CREATE UNIQUE INDEX IF NOT EXISTS idx_<table>_<column>_unique over the rows where the column is set.
void createPartialUniqueIndex(SQLite::Database& db, std::string_view table, std::string_view column);

// 'text' with inner quotes doubled, for the code's own fixed texts.
std::string textLiteral(std::string_view text);
// "(c1) IS NOT FALSE OR (c2) IS NOT FALSE ...": any clause holds, a clause that cannot be decided (NULL) counting as
// holding. Each clause must be a truth value (a comparison or a logical combination of them).
std::string anyClauseOrUndecidable(const std::vector<std::string>& clauses);

// The value as text, "null" when missing, for pre-check row renderings.
std::string shown(std::string_view expr);

// True (1) when the text matches "????-??-??T??:??:??*Z" and julianday reads it; 0 otherwise, never NULL.
std::string utcShape(std::string_view expr);
// True (1) when the text is "lease_" and 32 lower-case hex digits; 0 otherwise, never NULL.
std::string wellFormedLeaseAttemptId(std::string_view expr);
// True (1) when the text is set and not blank after TRIM; 0 otherwise.
std::string nonBlank(std::string_view expr);

// "(<expr> = v1 OR <expr> = v2 ...)" and "(<expr> <> v1 AND ...)" over SQL literals: IN and NOT IN over a constant
// list, NULL alike, without the temporary table SQLite builds for such a list on every firing of a trigger.
std::string isOneOf(std::string_view expr, std::initializer_list<std::string_view> literals);
std::string isNoneOf(std::string_view expr, std::initializer_list<std::string_view> literals);

// "<left>.<c> <op> <right>.<c>" for each column, joined by " AND ".
std::string columnsCompare(std::string_view left, std::string_view right, const Columns& columns, std::string_view op);
// "NEW.<c> IS NOT OLD.<c>" for each column, joined by " OR ".
std::string anyColumnChanged(const Columns& columns);
// "<row>.<c> IS NULL" for each column, joined by " AND ".
std::string allNull(std::string_view row, const Columns& columns);

}  // namespace pos::schema::guard_sql
