#pragma once

#include <string>
#include <vector>

#include "core_domain/entities/resolved_sync_task_record.h"
#include "core_domain/entities/synced_sync_task_record.h"
#include "data_local/store/sql_values.h"

namespace SQLite {
class Statement;
}

// Acknowledgement and resolution records as history rows and back. Rows are read by column name; an unknown
// operation or state, or a NULL or mistyped required column, fails the read.
namespace pos::outbox {

// "INSERT INTO synced_sync_tasks (<30 columns>) VALUES (?, ...)" and its values in column order.
const std::string& insertSyncedSyncTaskSql();
std::vector<sql::Value> syncedSyncTaskSqlValues(const SyncedSyncTaskRecord& record);
SyncedSyncTaskRecord hydrateSyncedSyncTask(SQLite::Statement& row);

// "INSERT INTO resolved_sync_tasks (<33 columns>) VALUES (?, ...)" and its values in column order.
const std::string& insertResolvedSyncTaskSql();
std::vector<sql::Value> resolvedSyncTaskSqlValues(const ResolvedSyncTaskRecord& record);
ResolvedSyncTaskRecord hydrateResolvedSyncTask(SQLite::Statement& row);

}  // namespace pos::outbox
