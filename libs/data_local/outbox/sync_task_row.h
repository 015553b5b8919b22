#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core_domain/entities/sync_task.h"
#include "data_local/store/sql_values.h"

namespace SQLite {
class Statement;
}

// A SyncTask as a `sync_tasks` row and back.
namespace pos::outbox {

// The 35 columns, id first, in the order of the insert statement.
const std::vector<std::string_view>& syncTaskColumns();

// The 35 values in column order. The local ids fall back to the scope ids and the creator to the local device
// id, then the device id; times are the ISO-8601 text of the instant as held.
std::vector<sql::Value> syncTaskSqlValues(const SyncTask& task);

// The row under the statement's cursor, read by column name. Missing local ids read as the scope ids (the
// local record id as the entity id, the creator as the device id), a missing local creation time as the
// creation time; unknown states and conflict statuses read as pending and none. An unknown operation throws
// ArgumentError, a NULL or mistyped required column FormatException.
SyncTask hydrateTask(SQLite::Statement& row);

// "INSERT INTO sync_tasks (<35 columns>) VALUES (?, ...)".
const std::string& insertSyncTaskSql();
// "UPDATE sync_tasks SET <34 columns> = ? ... WHERE id = ?", bound to the values without the id, then the id.
const std::string& updateSyncTaskSql();
// The same for an update that keeps the identity columns the queue's indexes and identity guards are built on
// (idempotency key, sequence number, creation time): they stay out of the SET list, so neither those indexes nor
// those guards are rewritten or run, and the WHERE clause also requires their stored values to be exactly the
// task's, so the statement changes nothing when they differ in any way, even in their text. Bound to
// updateSyncTaskKeepingIdentityValues.
const std::string& updateSyncTaskKeepingIdentitySql();
std::vector<sql::Value> updateSyncTaskKeepingIdentityValues(const SyncTask& task);

}  // namespace pos::outbox
