#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_local/store/database_file_family.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/sqlite_local_store.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

// Free pages above 1/100 of the sanitised copy make the export compact it again.
constexpr std::int64_t kBackupSlackDivisor = 100;

struct ColumnDefinition {
    const char* name;
    const char* definition;
};

constexpr ColumnDefinition kReviewColumns[] = {
    {"device_id", "TEXT"},
    {"requires_manager_review", "INTEGER NOT NULL DEFAULT 0"},
    {"review_adopted_at", "TEXT"},
    {"review_adopted_by_user_id", "TEXT"},
    {"review_adopted_by_role", "TEXT"},
    {"lease_claimed_at", "TEXT"},
    {"lease_attempt_id", "TEXT"},
};

std::optional<std::string> payloadText(const JsonMap& payload, const char* key) {
    const auto member = payload.find(key);
    if (member == payload.end() || member->is_null()) return std::nullopt;
    if (member->is_string()) return member->get<std::string>();
    return json::compact(*member);
}

// One task as the rewrite leaves it.
struct RewrittenTask {
    std::string payloadJson;
    std::string state;
    std::int64_t retryCount;
    std::optional<std::string> nextAttemptAt;
    std::optional<std::string> lastError;
};

RewrittenTask rewriteTask(SQLite::Statement& row) {
    const std::string id = row.getColumn(0).getString();
    JsonMap payload;
    try {
        payload = json::parse(row.getColumn(1).isNull() ? "" : row.getColumn(1).getString());
    } catch (const FormatException&) {
        payload = nullptr;
    }
    if (!payload.is_object()) throw StateError("Restored sync task " + id + " payload must be a JSON object");
    std::optional<std::string> source = payloadText(payload, "restoredFromDeviceId");
    if (!source) source = payloadText(payload, "deviceId");
    if (!source) source = sql::optionalText(row.getColumn(2));
    if (!source || source->empty() || text::trim(*source) != *source) {
        throw StateError("Restored sync task " + id + " is missing source-device provenance");
    }
    payload["restoredFromDeviceId"] = *source;
    payload.erase("deviceId");

    const std::string state = row.getColumn(3).isNull() ? "" : row.getColumn(3).getString();
    RewrittenTask task{.payloadJson = json::compact(payload),
                       .state = state,
                       .retryCount = row.getColumn(4).getInt64(),
                       .nextAttemptAt = sql::optionalText(row.getColumn(5)),
                       .lastError = sql::optionalText(row.getColumn(6))};
    if (state == "pending") {
        task.nextAttemptAt.reset();
        task.lastError.reset();
    } else if (state == "syncing") {
        task.state = "failed";
        task.retryCount += 1;
        task.nextAttemptAt.reset();
        task.lastError = "Interrupted sync attempt requires manager review after restore";
    } else if (state == "conflict") {
        task.nextAttemptAt.reset();
    } else if (state != "failed") {
        throw StateError("Restored sync task " + id + " has unsupported state " + state);
    }
    return task;
}

void rewriteTasks(SQLite::Database& db) {
    db.exec("DELETE FROM sync_tasks WHERE entity_type = 'terminalProfile'");
    SQLite::Statement read(db,
                           "SELECT id, payload_json, device_id, state, retry_count, next_attempt_at, last_error "
                           "FROM sync_tasks ORDER BY id");
    SQLite::Statement update(
        db,
        "UPDATE sync_tasks SET payload_json = ?, device_id = NULL, requires_manager_review = 1, "
        "review_adopted_at = NULL, review_adopted_by_user_id = NULL, review_adopted_by_role = NULL, state = ?, "
        "retry_count = ?, next_attempt_at = ?, last_error = ?, lease_claimed_at = NULL, lease_attempt_id = NULL "
        "WHERE id = ?");
    // Reading and updating the same table at once is safe here: the update touches no indexed column of the scan.
    std::vector<std::pair<std::string, RewrittenTask>> rewritten;
    while (read.executeStep()) rewritten.emplace_back(read.getColumn(0).getString(), rewriteTask(read));
    read.reset();
    for (const auto& [id, task] : rewritten) {
        update.bind(1, task.payloadJson);
        update.bind(2, task.state);
        update.bind(3, static_cast<int64_t>(task.retryCount));
        sql::bindOptionalText(update, 4, task.nextAttemptAt);
        sql::bindOptionalText(update, 5, task.lastError);
        update.bind(6, id);
        update.exec();
        update.reset();
    }
}

// LAN trust keys (the Main register's token hashes, a till's own token) and the nonces they signed: whoever holds
// a backup could sign LAN requests as any paired till. A restored shop pairs its tills again.
constexpr const char* kLanSecretTables[] = {"lan_trusted_devices", "lan_client_credentials", "lan_request_nonces"};

// Steps 1 to 4 of the sanitising: no register identity, no LAN keys and no intake records, and every queued task
// bound to the register it came from and held for manager review.
void sanitizeRows(SQLite::Database& db) {
    if (SqliteLocalStore::_tableExists(db, "support_bundle_intake_records")) {
        db.exec("DELETE FROM support_bundle_intake_records");
    }
    for (const char* table : kLanSecretTables) {
        if (SqliteLocalStore::_tableExists(db, table)) db.exec(std::string("DELETE FROM ") + table);
    }
    if (SqliteLocalStore::_tableExists(db, "terminal_profile")) db.exec("DELETE FROM terminal_profile");
    db.exec("UPDATE stores SET device_id = NULL");
    SqliteLocalStore::_sanitizeRestoredSyncTasks(db);
}

}  // namespace

void SqliteLocalStore::_sanitizeRestoredSyncTasks(SQLite::Database& db) {
    if (!_tableExists(db, "sync_tasks")) return;
    std::vector<std::string> columns;
    {
        SQLite::Statement info(db, "PRAGMA table_info(sync_tasks)");
        while (info.executeStep()) columns.push_back(info.getColumn("name").getString());
    }
    for (const ColumnDefinition& column : kReviewColumns) {
        if (std::find(columns.begin(), columns.end(), column.name) != columns.end()) continue;
        db.exec(std::string("ALTER TABLE sync_tasks ADD COLUMN ") + column.name + " " + column.definition);
    }
    std::vector<std::pair<std::string, std::string>> triggers;
    {
        SQLite::Statement query(db,
                                "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = "
                                "'sync_tasks' AND sql IS NOT NULL ORDER BY name");
        while (query.executeStep()) triggers.emplace_back(query.getColumn(0).getString(), query.getColumn(1).getString());
    }
    db.exec("BEGIN IMMEDIATE;");
    try {
        for (const auto& [name, sql] : triggers) db.exec("DROP TRIGGER IF EXISTS " + _quoteIdentifier(name));
        std::exception_ptr failure;
        try {
            rewriteTasks(db);
        } catch (...) {
            failure = std::current_exception();
        }
        for (const auto& [name, sql] : triggers) db.exec(sql);
        if (failure) std::rethrow_exception(failure);
        db.exec("COMMIT;");
    } catch (...) {
        database_files::rollBackQuietly(db);
        throw;
    }
}

void SqliteLocalStore::_sanitizeRestoredBackup(const fs::path& path) {
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE);
    _dropForeignTriggersAndViews(db);
    sanitizeRows(db);
    db.exec("VACUUM;");
}

void SqliteLocalStore::_sanitizeBackupCopy(const fs::path& snapshot, const fs::path& target) {
    {
        SQLite::Database db(snapshot.string(), SQLite::OPEN_READWRITE);
        // The caller syncs the finished file once; a failed export deletes it.
        db.exec("PRAGMA synchronous = OFF");
        // What the sanitising deletes (the register's sync token among it) is overwritten, not left in free pages.
        db.exec("PRAGMA secure_delete = ON");
        sanitizeRows(db);
        // The snapshot came out of VACUUM INTO already compact; rewriting gigabytes again for the few pages the
        // sanitising freed is only worth it when they are more than a hundredth of the file.
        const std::int64_t freePages = db.execAndGet("PRAGMA freelist_count").getInt64();
        const std::int64_t pages = db.execAndGet("PRAGMA page_count").getInt64();
        if (freePages * kBackupSlackDivisor > pages) {
            database_files::vacuumInto(db, target);
            return;
        }
    }
    fs::rename(snapshot, target);
}

}  // namespace pos
