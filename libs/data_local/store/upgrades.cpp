/*
 * Moves older rows into newer table layouts and reports on the state of the file around a schema
 * upgrade. The relationship checks count sales rows whose reference has no parent, and the assert
 * turns counts above zero into an exception that names the rows and the remedies. The two table
 * migrations copy legacy users and categories into scoped tables keyed by tenant, store, branch,
 * device and id, then empty the source, so a second run finds nothing to do. PIN texts are
 * replaced by hashes, both during the user copy and in a separate pass over scoped_users. Upgrade
 * events are written on a best-effort basis and read back newest first as JSON.
 */
#include "data_local/store/sqlite_local_store.h"

#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "auth/pin_hash.h"
#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "data_local/store/sql_values.h"

namespace pos {

namespace {

// Used both as the LIMIT of the sample query and in the exception text, so the number the message
// states stays true when this changes.
constexpr int kMaxListedRelationshipRows = 10;

// One child-to-parent reference to test. The table and column names are spliced straight into SQL
// text, so they must be constants of the code and not input.
struct RelationshipCheck {
    std::string_view code;
    std::string_view child;
    std::string_view childColumn;
    std::string_view parent;
    bool blankMeansNone;  // a blank reference names no parent at all
    std::string_view remediation;
};

// Issues are reported in this order. The first two entries pass false, so a line or payment with a
// null or blank sale_id counts as an orphan; a sale without a customer or session is normal and is
// left out.
const RelationshipCheck kRelationshipChecks[] = {
    {"sale_lines_without_sales", "sale_lines", "sale_id", "sales", false,
     "Quarantine orphan sale_lines, then rebuild them from synced sale payloads or restore the pre-migration backup "
     "before enabling sale_lines.sale_id foreign keys."},
    {"payments_without_sales", "payments", "sale_id", "sales", false,
     "Quarantine orphan payments, then rebuild them from synced sale/payment payloads or restore the pre-migration "
     "backup before enabling payments.sale_id foreign keys."},
    {"sales_with_missing_customer", "sales", "customer_id", "customers", true,
     "Leave customer_id nullable for legacy rows until missing customers are restored, remapped, or intentionally "
     "cleared with an audit note."},
    {"sales_with_missing_session", "sales", "session_id", "sessions", true,
     "Leave session_id nullable for legacy rows until the missing session is restored from synced session payloads "
     "or the sale is linked to a verified replacement session."},
};

// Builds the WHERE text shared by the count and the sample query, so both select the same rows. A
// null reference equals no parent id, which makes NOT EXISTS true; that is why the optional
// references need the extra test in front.
std::string orphanCondition(const RelationshipCheck& check) {
    const std::string child(check.child), column(check.childColumn), parent(check.parent);
    std::string condition;
    if (check.blankMeansNone) {
        // SQLite's one-argument TRIM strips spaces alone, so the tab, line feed, vertical tab,
        // form feed and carriage return are listed by code. A customer_id holding just a space and
        // a tab thus trims to '' and is not an orphan.
        condition = child + "." + column + " IS NOT NULL AND TRIM(" + child + "." + column +
                    ", char(32, 9, 10, 11, 12, 13)) <> '' AND ";
    }
    return condition + "NOT EXISTS (SELECT 1 FROM " + parent + " WHERE " + parent + ".id = " + child + "." + column +
           ")";
}

std::string renderedOrNull(const SQLite::Column& column) { return column.isNull() ? "null" : column.getString(); }

// At most 10 offending rows, each as "<id> (<column> <value>)".
std::vector<std::string> sampleOrphanRows(SQLite::Database& db, const RelationshipCheck& check) {
    const std::string child(check.child);
    // A child table without an id column is identified by SQLite's rowid. Either way the value is
    // read back under the alias row_id.
    const std::string idColumn = SqliteLocalStore::_columnExistsOnDatabase(db, check.child, "id") ? "id" : "rowid";
    // The ORDER BY makes repeated runs over unchanged data list the same rows, so an operator can
    // compare messages before and after a repair.
    SQLite::Statement query(db, "SELECT " + child + "." + idColumn + " AS row_id, " + child + "." +
                                    std::string(check.childColumn) + " AS reference FROM " + child + " WHERE " +
                                    orphanCondition(check) + " ORDER BY " + child + "." + idColumn + " LIMIT " +
                                    std::to_string(kMaxListedRelationshipRows));
    std::vector<std::string> rows;
    while (query.executeStep()) {
        // The reference may be null here for the checks that count null references; it then shows
        // as, for example, "17 (sale_id null)".
        rows.push_back(renderedOrNull(query.getColumn("row_id")) + " (" + std::string(check.childColumn) + " " +
                       renderedOrNull(query.getColumn("reference")) + ")");
    }
    return rows;
}

// Puts the separator before each part but the first: "a" and "b" with ", " give "a, b", and an
// empty list gives an empty string.
std::string joinIssueParts(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(separator) : "") + parts[i];
    return out;
}

// Has three outcomes: a missing table, a missing column, or a real count. The two skipped ones
// carry a count of 0 with the reason in place of the remedy, so the assert lets them pass. Tables
// are tested before columns, and both before the query, because preparing SQL that names something
// absent throws.
SalesRelationshipIntegrityIssue countRelationshipIssue(SQLite::Database& db, const RelationshipCheck& check) {
    const std::string child(check.child), parent(check.parent);
    if (!SqliteLocalStore::_tableExistsOnDatabase(db, child) || !SqliteLocalStore::_tableExistsOnDatabase(db, parent)) {
        return {std::string(check.code),
                0,
                "Skipped because " + child + " or " + parent +
                    " does not exist yet; run after baseline schema creation and before any foreign-key migration.",
                {}};
    }
    std::vector<std::string> missingChild, missingParent;
    if (!SqliteLocalStore::_columnExistsOnDatabase(db, child, check.childColumn)) {
        missingChild.emplace_back(check.childColumn);
    }
    if (!SqliteLocalStore::_columnExistsOnDatabase(db, parent, "id")) missingParent.emplace_back("id");
    if (!missingChild.empty() || !missingParent.empty()) {
        // Lists what is missing per table. If just sale_lines.sale_id is absent, the text reads
        // "sale_lines(sale_id), sales()".
        return {std::string(check.code),
                0,
                "Skipped because required relationship columns are not present yet: " + child + "(" +
                    joinIssueParts(missingChild, ", ") + "), " + parent + "(" + joinIssueParts(missingParent, ", ") +
                    "). Run after baseline schema creation and before any foreign-key migration.",
                {}};
    }
    SQLite::Statement count(db, "SELECT COUNT(*) AS count FROM " + child + " WHERE " + orphanCondition(check));
    // COUNT(*) without GROUP BY yields exactly one row, even over an empty table, so the result of
    // the step needs no test.
    count.executeStep();
    const SQLite::Column value = count.getColumn("count");
    const std::int64_t found = value.isNull() ? 0 : value.getInt64();
    // The sample query runs only when the count found something, so a file without orphans costs
    // one scan query per check.
    return {std::string(check.code), found, std::string(check.remediation),
            found > 0 ? sampleOrphanRows(db, check) : std::vector<std::string>{}};
}

// Builds the key from the row the statement stands on, so a step must have succeeded first. A null
// part becomes empty but keeps its "::", so the positions stay fixed: tenant t1, store s1, no
// branch, device d1 and id 7 give "t1::s1::::d1::7". Null and empty parts give the same key.
std::string legacyRowScopedKey(SQLite::Statement& row, const char* idColumn) {
    std::string key;
    for (const char* part : {"tenant_id", "store_id", "branch_id", "device_id"}) {
        const SQLite::Column value = row.getColumn(part);
        key += (value.isNull() ? std::string() : value.getString()) + "::";
    }
    return key + row.getColumn(idColumn).getString();
}

}  // namespace

// Returns one issue per check, including those with a count of 0, so callers have to look at the
// count to tell a finding from a pass or a skip. It reads and changes nothing.
std::vector<SalesRelationshipIntegrityIssue> SqliteLocalStore::_inspectSalesRelationshipIntegrity(
    SQLite::Database& db) {
    std::vector<SalesRelationshipIntegrityIssue> issues;
    for (const auto& check : kRelationshipChecks) issues.push_back(countRelationshipIssue(db, check));
    return issues;
}

void SqliteLocalStore::_assertSalesRelationshipPreMigrationSafe() {
    std::vector<SalesRelationshipIntegrityIssue> found;
    // The returned vector lives until the loop ends, so its issues can be moved out rather than
    // copied.
    for (auto& issue : _inspectSalesRelationshipIntegrity(connection())) {
        if (issue.count > 0) found.push_back(std::move(issue));
    }
    if (found.empty()) return;
    std::vector<std::string> counts, remedies, rows;
    // Three parallel lists are filled so the message can give all counts first, then the remedies,
    // then the rows. Three orphan lines appear as "sale_lines_without_sales=3".
    for (const auto& issue : found) {
        counts.push_back(issue.code + "=" + std::to_string(issue.count));
        remedies.push_back(issue.code + ": " + issue.remediation);
        rows.push_back(issue.code + ": " + joinIssueParts(issue.sampleRows, ", "));
    }
    throw StateError("Unsafe sales relationship migration preflight failed: " + joinIssueParts(counts, ", ") + ". " +
                     joinIssueParts(remedies, " ") +
                     " Create a verified backup, quarantine/repair the legacy rows, rerun this check, and only then "
                     "enable SQLite foreign-key constraints for sales relationships. Offending rows (at most " +
                     std::to_string(kMaxListedRelationshipRows) + " per check): " + joinIssueParts(rows, "; ") + ".");
}

// Copies each legacy user to scoped_users, then empties the legacy table within the same
// transaction callback, so the source is not cleared unless the copying got through. Two rows with
// the same scoped key do not fail: the later one read overwrites the earlier.
void SqliteLocalStore::_migrateUsersToScopedTable() {
    SQLite::Statement rows(connection(),
                           "SELECT id, username, display_name, role, tenant_id, store_id, branch_id, device_id, pin, "
                           "pin_hash, is_active, permissions_json FROM users");
    // This step already stands on the first row, which is why the loop below is do/while; stepping
    // again before reading would lose that row. An empty table ends here without a transaction.
    if (!rows.executeStep()) return;
    SQLite::Statement upsert(
        connection(),
        "INSERT INTO scoped_users (scoped_key, user_id, username, display_name, role, tenant_id, store_id, branch_id, "
        "device_id, pin_hash, is_active, permissions_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(scoped_key) DO UPDATE SET user_id = excluded.user_id, username = excluded.username, "
        "display_name = excluded.display_name, role = excluded.role, tenant_id = excluded.tenant_id, "
        "store_id = excluded.store_id, branch_id = excluded.branch_id, device_id = excluded.device_id, "
        "pin_hash = excluded.pin_hash, is_active = excluded.is_active, permissions_json = excluded.permissions_json");
    _runInJoinedOrImmediateTransaction([&] {
        do {
            // A hash already present wins over the plain PIN. With neither, the stored hash value
            // is passed on as it is, null or blank.
            std::optional<std::string> pinHash = sql::optionalText(rows.getColumn("pin_hash"));
            const std::string pin = text::trim(sql::optionalText(rows.getColumn("pin")).value_or(""));
            // Sign-in compares the trimmed legacy PIN, so its hash is taken of the trimmed text.
            if (text::isBlankOrNull(pinHash) && !pin.empty()) pinHash = hashPinText(pin);
            upsert.bind(1, legacyRowScopedKey(rows, "id"));
            upsert.bind(2, rows.getColumn("id").getString());
            // Parameters 3 to 9 take these columns in the order of the INSERT list: i = 0 binds
            // username to 3, i = 3 binds tenant_id to 6. Reordering one list without the other
            // would put values in the wrong columns.
            for (int i = 0; i < 7; ++i) {
                static const char* const kCopied[] = {"username", "display_name", "role",     "tenant_id",
                                                      "store_id", "branch_id",    "device_id"};
                sql::bindOptionalText(upsert, 3 + i, sql::optionalText(rows.getColumn(kCopied[i])));
            }
            sql::bindOptionalText(upsert, 10, pinHash);
            const SQLite::Column active = rows.getColumn("is_active");
            // A legacy row with no value here is taken as active.
            upsert.bind(11, active.isNull() ? 1 : active.getInt64());
            sql::bindOptionalText(upsert, 12, sql::optionalText(rows.getColumn("permissions_json")));
            upsert.exec();
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // the reset comes before the next row binds. Clearing keeps values of this row from
            // carrying over.
            upsert.reset();
            upsert.clearBindings();
        } while (rows.executeStep());
        // Reached once the read has run past its last row. It also removes the plain PINs held in
        // the legacy rows.
        connection().exec("DELETE FROM users;");
    });
}

// Older files may keep plain PINs in a "pin" column of scoped_users: each becomes its hash (unless the row already
// has one) and the plain text is emptied, so no plain PIN stays at rest once the file is opened.
void SqliteLocalStore::_hashLegacyScopedUserPins() {
    if (!_scopedUsersHasLegacyPinColumn()) return;
    // Read first, then write: the rows are not changed under an open cursor.
    std::vector<std::pair<std::string, std::optional<std::string>>> hashes;
    // Rows whose pin is already null or empty are filtered out, so a repeated run does no work on
    // rows handled before.
    SQLite::Statement rows(connection(),
                           "SELECT scoped_key, pin, pin_hash FROM scoped_users WHERE pin IS NOT NULL AND pin <> ''");
    while (rows.executeStep()) {
        std::optional<std::string> pinHash = sql::optionalText(rows.getColumn("pin_hash"));
        const std::string pin = text::trim(rows.getColumn("pin").getString());
        if (text::isBlankOrNull(pinHash) && !pin.empty()) pinHash = hashPinText(pin);
        // The row is kept even when no hash was made: a pin of blanks trims to empty, leaves the
        // hash as it was, and still gets its plain text cleared below.
        hashes.emplace_back(rows.getColumn("scoped_key").getString(), std::move(pinHash));
    }
    if (hashes.empty()) return;
    // Hash and pin change in one UPDATE, so a row cannot lose its PIN text without the hash being
    // stored. An existing hash is written back unchanged.
    SQLite::Statement update(connection(), "UPDATE scoped_users SET pin_hash = ?, pin = NULL WHERE scoped_key = ?");
    _runInJoinedOrImmediateTransaction([&] {
        for (const auto& [scopedKey, pinHash] : hashes) {
            sql::bindOptionalText(update, 1, pinHash);
            update.bind(2, scopedKey);
            update.exec();
            update.reset();
            update.clearBindings();
        }
    });
}

// Follows the same pattern as the user migration: step once, upsert by scoped key in a do/while,
// then empty the source in the same callback.
void SqliteLocalStore::_migrateCategoriesToScopedTable() {
    SQLite::Statement rows(connection(), "SELECT id, name, tenant_id, store_id, branch_id, device_id FROM categories");
    if (!rows.executeStep()) return;
    SQLite::Statement upsert(
        connection(),
        "INSERT INTO scoped_categories (scoped_key, category_id, name, tenant_id, store_id, branch_id, device_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(scoped_key) DO UPDATE SET category_id = excluded.category_id, "
        "name = excluded.name, tenant_id = excluded.tenant_id, store_id = excluded.store_id, "
        "branch_id = excluded.branch_id, device_id = excluded.device_id");
    _runInJoinedOrImmediateTransaction([&] {
        do {
            upsert.bind(1, legacyRowScopedKey(rows, "id"));
            upsert.bind(2, rows.getColumn("id").getString());
            // Runs from 3 to 7 in step with the column names below, which must keep the order of
            // the INSERT list.
            int index = 3;
            for (const char* column : {"name", "tenant_id", "store_id", "branch_id", "device_id"}) {
                sql::bindOptionalText(upsert, index++, sql::optionalText(rows.getColumn(column)));
            }
            upsert.exec();
            upsert.reset();
            upsert.clearBindings();
        } while (rows.executeStep());
        connection().exec("DELETE FROM categories;");
    });
}

void SqliteLocalStore::_recordSchemaMigrationEvent(const MigrationSafetySnapshot& snapshot,
                                                   const std::optional<DateTime>& completedAt,
                                                   const std::optional<std::string>& errorMessage) noexcept {
    // An opening that needed no backup and started at the current version changed nothing, so it
    // leaves no event and the table does not grow with each start.
    if (snapshot.backupStatus == "not_required" && snapshot.fromVersion == kSchemaVersion) return;
    try {
        SQLite::Statement insert(connection(),
                                 "INSERT INTO schema_migration_events (id, from_version, to_version, started_at, "
                                 "completed_at, backup_path, backup_status, error_message) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        // The start time in microseconds sets apart several attempts at the same version step,
        // such as a failed one and its retry.
        insert.bind(1, "migration_" + std::to_string(snapshot.fromVersion) + "_" + std::to_string(kSchemaVersion) +
                           "_" + std::to_string(snapshot.startedAt.microsecondsSinceEpoch()));
        insert.bind(2, snapshot.fromVersion);
        insert.bind(3, kSchemaVersion);
        // Stored in UTC as ISO 8601 text, which julianday can parse when the events are sorted.
        insert.bind(4, snapshot.startedAt.toUtc().toIso8601());
        // Without a completion time the column stays null, which the reader passes on as a null
        // completedAt.
        sql::bindOptionalText(
            insert, 5, completedAt ? std::optional<std::string>(completedAt->toUtc().toIso8601()) : std::nullopt);
        sql::bindOptionalText(insert, 6, snapshot.backupPath);
        insert.bind(7, snapshot.backupStatus);
        sql::bindOptionalText(insert, 8, errorMessage);
        insert.exec();
    } catch (...) {
        // The event is a record of the opening, never a reason for it to fail.
    }
}

std::vector<JsonMap> SqliteLocalStore::getSchemaMigrationEvents() {
    // julianday orders by the moment rather than by the characters of the text; the id settles the
    // order of events with the same start.
    SQLite::Statement query(connection(),
                            "SELECT id, from_version, to_version, started_at, completed_at, backup_path, "
                            "backup_status, error_message FROM schema_migration_events "
                            "ORDER BY julianday(started_at) DESC, id DESC");
    std::vector<JsonMap> events;
    // A default-constructed JSON value is null, so the optional keys are present in every event
    // and callers need not test whether they exist.
    const auto textOrJsonNull = [](const SQLite::Column& c) { return c.isNull() ? JsonMap() : JsonMap(c.getString()); };
    while (query.executeStep()) {
        JsonMap event = JsonMap::object();
        event["id"] = query.getColumn("id").getString();
        event["fromVersion"] = query.getColumn("from_version").getInt64();
        event["toVersion"] = query.getColumn("to_version").getInt64();
        event["startedAt"] = query.getColumn("started_at").getString();
        event["completedAt"] = textOrJsonNull(query.getColumn("completed_at"));
        event["backupPath"] = textOrJsonNull(query.getColumn("backup_path"));
        event["backupStatus"] = query.getColumn("backup_status").getString();
        event["errorMessage"] = textOrJsonNull(query.getColumn("error_message"));
        events.push_back(std::move(event));
    }
    return events;
}

}  // namespace pos
