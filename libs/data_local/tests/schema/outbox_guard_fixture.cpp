/*
 * Builds INSERT statements for three kinds of outbox rows and runs statements against a temporary
 * store to capture what its guards answer. The builders start from the same task columns and let
 * the caller replace or add some, so the rows agree unless a case makes them differ. The expect
 * functions compare the captured text with a case's message. Dropped guards are not put back here,
 * so the helpers that strip them create their own stores.
 */
#include "data_local/tests/schema/outbox_guard_fixture.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "data_local/schema/guard_sql.h"

namespace pos::test {

namespace {

// Values are spliced in as raw SQL, so the caller quotes text: 'task_2' needs its single quotes,
// while 2 and NULL stand bare. A column that has a default takes over its place, and a new one is
// appended. Appended columns are searched too, so if values names a column twice, the last literal
// wins.
std::string outboxInsertRow(std::string_view table, SqlValues defaults, const SqlValues& values) {
    for (const auto& [column, literal] : values) {
        bool replaced = false;
        for (auto& entry : defaults) {
            if (entry.first == column) {
                entry.second = literal;
                replaced = true;
            }
        }
        if (!replaced) defaults.emplace_back(column, literal);
    }
    std::string columns, literals;
    for (const auto& [column, literal] : defaults) {
        columns += (columns.empty() ? "" : ", ") + column;
        literals += (literals.empty() ? "" : ", ") + literal;
    }
    return "INSERT INTO " + std::string(table) + " (" + columns + ") VALUES (" + literals + ")";
}

// The live, acknowledged and resolved rows share these columns. A guard compares payload_json
// between a live task and its acknowledgement, so a default changed for one kind alone could turn
// the ordinary pair into a mismatch.
SqlValues outboxTaskIdentity() {
    return {{"entity_type", "'sale'"},
            {"entity_id", "'sale_1'"},
            {"operation", "'create'"},
            {"payload_json", "'{\"id\":\"sale_1\"}'"},
            {"tenant_id", "'t1'"},
            {"store_id", "'s1'"},
            {"branch_id", "'b1'"},
            {"device_id", "'d1'"},
            {"idempotency_key", "'task_1'"},
            {"sequence_number", "1"},
            {"created_at", sqlText(kCreatedAt)}};
}

SqlValues outboxWithFirst(SqlValues first, const SqlValues& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

}  // namespace

std::string sqlText(std::string_view text) { return schema::guard_sql::textLiteral(text); }

std::string insertLiveTask(const SqlValues& values) {
    SqlValues defaults = outboxWithFirst({{"id", "'task_1'"}}, outboxTaskIdentity());
    defaults.emplace_back("retry_count", "0");
    defaults.emplace_back("state", "'pending'");
    return outboxInsertRow("sync_tasks", defaults, values);
}

std::string insertSyncingTask(const SqlValues& values) {
    SqlValues syncing = {{"state", "'syncing'"},
                         {"lease_claimed_at", sqlText(kClaimedAt)},
                         {"lease_attempt_id", sqlText(kAttempt)},
                         {"next_attempt_at", sqlText(kExpiresAt)}};
    // Caller values come after the syncing ones and so override them: given lease_claimed_at as
    // NULL, the list holds kClaimedAt first and NULL later, and outboxInsertRow keeps NULL. In the
    // same way 'syncing' replaces the default 'pending'.
    syncing.insert(syncing.end(), values.begin(), values.end());
    return insertLiveTask(syncing);
}

std::string insertAcknowledgement(const SqlValues& values) {
    SqlValues defaults =
        outboxWithFirst({{"sync_receipt_id", "'receipt_1'"}, {"task_id", "'task_1'"}}, outboxTaskIdentity());
    for (const SqlValues::value_type& entry : SqlValues{{"retry_count", "0"},
                                                        {"synced_at", sqlText(kSyncedAt)},
                                                        {"lease_claimed_at", sqlText(kClaimedAt)},
                                                        {"lease_expires_at", sqlText(kExpiresAt)},
                                                        {"lease_attempt_id", sqlText(kAttempt)},
                                                        {"remote_status_code", "200"},
                                                        {"remote_outcome", "'APPLIED'"}}) {
        defaults.push_back(entry);
    }
    return outboxInsertRow("synced_sync_tasks", defaults, values);
}

std::string insertResolution(const SqlValues& values) {
    SqlValues defaults =
        outboxWithFirst({{"resolution_id", "'resolution_1'"}, {"task_id", "'task_1'"}}, outboxTaskIdentity());
    for (const SqlValues::value_type& entry : SqlValues{{"retry_count", "1"},
                                                        {"state", "'failed'"},
                                                        {"last_error", "'rejected'"},
                                                        {"resolved_at", sqlText(kSyncedAt)},
                                                        {"resolution_reason", "'rejected by the server'"},
                                                        {"remote_status_code", "409"},
                                                        {"remote_outcome", "'REJECTED'"},
                                                        {"remote_error_code", "'duplicate_sale'"},
                                                        {"remote_operation_id", "'op-1'"}}) {
        defaults.push_back(entry);
    }
    return outboxInsertRow("resolved_sync_tasks", defaults, values);
}

GuardedStore::GuardedStore() = default;

// The connection is looked up on every call, so statements run after fixture().reopen() use the
// store's present one.
SQLite::Database& GuardedStore::db() { return _store.store().connection(); }

void GuardedStore::exec(const std::string& sql) { db().exec(sql); }

long long GuardedStore::count(const std::string& sql) { return db().execAndGet(sql).getInt64(); }

std::string GuardedStore::refusalOf(const std::string& sql, const std::vector<std::string>& setup) {
    // The savepoint encloses setup and statement, so cases sharing a store do not see each other's
    // rows. A guard that aborts undoes only its own statement and leaves the savepoint open for
    // the rollback below.
    db().exec("SAVEPOINT refusal_case");
    std::string message;
    try {
        for (const auto& statement : setup) db().exec(statement);
    } catch (const SQLite::Exception& error) {
        // The prefix makes the message nonempty, so the tested statement is skipped and the case
        // fails showing the cause, even when it expects a refusal.
        message = "setup failed: " + std::string(error.what());
    }
    if (message.empty()) message = runOrRefusal(sql);
    db().exec("ROLLBACK TO refusal_case");
    // ROLLBACK TO undoes the changes but keeps the savepoint; without the release its transaction
    // would stay open.
    db().exec("RELEASE refusal_case");
    return message;
}

std::string GuardedStore::runOrRefusal(const std::string& sql) {
    try {
        db().exec(sql);
    } catch (const SQLite::Exception& error) {
        return error.what();
    }
    return "";
}

void GuardedStore::dropGuards() {
    std::vector<std::string> drops;
    // The type doubles as the DROP keyword. The name pattern passes over plain indexes such as
    // idx_sync_lease_attempt_reservations_task and the ones SQLite creates itself for key
    // constraints, which cannot be dropped. Names are collected first so that the schema does not
    // change while sqlite_master is being read.
    SQLite::Statement query(db(),
                            "SELECT type, name FROM sqlite_master WHERE type = 'trigger' OR (type = 'index' AND "
                            "name LIKE 'idx_%_unique')");
    while (query.executeStep()) {
        drops.push_back("DROP " + query.getColumn(0).getString() + " " + query.getColumn(1).getString());
    }
    for (const auto& drop : drops) db().exec(drop);
}

void GuardedStore::keepOnlyTriggers(const std::vector<std::string_view>& kept) {
    std::vector<std::string> drops;
    SQLite::Statement query(db(), "SELECT name FROM sqlite_master WHERE type = 'trigger'");
    while (query.executeStep()) {
        const std::string name = query.getColumn(0).getString();
        // Unique indexes are left alone and can still refuse a statement. A name in kept that
        // matches no trigger is passed over without an error.
        if (std::find(kept.begin(), kept.end(), name) == kept.end()) drops.push_back("DROP TRIGGER " + name);
    }
    for (const auto& drop : drops) db().exec(drop);
}

void expectRefusals(GuardedStore& store, const std::vector<GuardCase>& cases) {
    for (const auto& guardCase : cases) {
        SCOPED_TRACE(guardCase.name);
        EXPECT_EQ(store.refusalOf(guardCase.statement, guardCase.setup), guardCase.message);
    }
}

void expectRefusalsAlone(const std::vector<std::string_view>& guards, const std::vector<GuardCase>& cases) {
    GuardedStore store;
    std::vector<std::string_view> kept = {"trg_sync_task_lease_attempt_record_insert",
                                          "trg_sync_task_lease_attempt_record_update"};
    kept.insert(kept.end(), guards.begin(), guards.end());
    store.keepOnlyTriggers(kept);
    expectRefusals(store, cases);
}

void expectPreCheckMessages(const std::vector<PreCheckCase>& cases) {
    for (const auto& preCheck : cases) {
        SCOPED_TRACE(preCheck.name);
        GuardedStore store;
        store.dropGuards();
        // The rows must go in between the drop and the installer: with the triggers still there,
        // bad rows could be refused or recorded in the ledger on their way in.
        for (const auto& row : preCheck.rows) store.exec(row);
        EXPECT_EQ(stateErrorOf([&] { preCheck.installer(store.db()); }), preCheck.message);
    }
}

bool GuardedStore::hasTrigger(std::string_view name) {
    SQLite::Statement query(db(), "SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = ?");
    query.bind(1, std::string(name));
    return query.executeStep();
}

bool GuardedStore::hasIndex(std::string_view name) {
    SQLite::Statement query(db(), "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?");
    query.bind(1, std::string(name));
    return query.executeStep();
}

}  // namespace pos::test
