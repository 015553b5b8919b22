/*
 * Keeps the cloud ids and remote outcomes of sync tasks consistent, both in rows already stored
 * and in rows written later. Each install function first searches for stored rows that break its
 * rule and stops the migration with a message about them. The live table then gets triggers that
 * hold the rule for new writes. The history tables are only checked here, apart from a unique
 * index on the remote operation id of resolutions.
 */
#include <SQLiteCpp/Database.h>

#include <string>

#include "data_local/schema/guard_sql.h"
#include "data_local/schema/outbox_guard_sql.h"
#include "data_local/schema/outbox_guards.h"

namespace pos::schema {

namespace {

using guard_sql::refusingTrigger;
using guard_sql::replaceTrigger;
using guard_sql::shown;

// The table name is pasted into the SQL without quoting, so it must be a plain identifier; both
// callers pass a literal. The table must have a task_id column, which names and orders the
// offending rows.
void requireCanonicalTerminalCloudMappings(SQLite::Database& db, std::string_view table) {
    const std::string t(table);
    guard_sql::requireNoOffendingRows(
        db,
        "SELECT " + shown("h.task_id") + " FROM " + t + " AS h WHERE NOT " + outbox_sql::canonicalCloudMapping("h") +
            " ORDER BY h.task_id ASC",
        "Terminal sync cloud mapping migration blocked by malformed or partial " + t + " evidence: ",
        ". Quarantine or repair the affected terminal history before retrying migration.");
}

// Write-once mapping: canonical, nothing set is cleared or replaced, and nothing changes once a history row
// records the task.
std::string breaksWriteOnceCloudMapping() {
    // For each column, NULL to 'c1' passes this loop, while 'c1' to NULL or to 'c2' is refused.
    // The canonical test on the whole of NEW comes on top, so filling a mapping must also leave it
    // canonical.
    std::string sql = "NOT " + outbox_sql::canonicalCloudMapping("NEW");
    for (const auto column : outbox_sql::cloudColumns()) {
        const std::string c(column);
        sql += " OR (OLD." + c + " IS NOT NULL AND NEW." + c + " IS NOT OLD." + c + ")";
    }
    // Once a history row exists for the task, even filling an empty column is refused. A mapping
    // therefore has to be stored on the live row before the acknowledgement or resolution is
    // written.
    sql += " OR ((" + guard_sql::anyColumnChanged(outbox_sql::cloudColumns()) +
           ") AND (EXISTS (SELECT 1 FROM synced_sync_tasks AS s WHERE s.task_id = OLD.id) OR "
           "EXISTS (SELECT 1 FROM resolved_sync_tasks AS r WHERE r.task_id = OLD.id)))";
    return sql;
}

}  // namespace

void installCloudMappingProvenanceIntegrity(SQLite::Database& db) {
    // Triggers look only at rows being written, so stored rows need this search first. A bad row
    // left in place would later block updates to unrelated columns, because the update trigger
    // judges the whole new row.
    guard_sql::requireNoOffendingRows(
        db,
        "SELECT " + shown("t.id") + " FROM sync_tasks AS t WHERE NOT " + outbox_sql::canonicalCloudMapping("t") +
            " ORDER BY t.id ASC",
        "Sync cloud mapping migration blocked by malformed or partial live-task mappings: ",
        ". Quarantine or repair the affected sync_tasks rows before retrying migration.");
    replaceTrigger(db, "trg_sync_task_cloud_mapping_canonical_insert",
                   refusingTrigger("trg_sync_task_cloud_mapping_canonical_insert", "BEFORE INSERT ON sync_tasks",
                                   "NOT " + outbox_sql::canonicalCloudMapping("NEW"),
                                   "Live sync task cloud mapping must be canonical and complete"));
    replaceTrigger(db, "trg_sync_task_cloud_mapping_write_once_update",
                   refusingTrigger("trg_sync_task_cloud_mapping_write_once_update", "BEFORE UPDATE ON sync_tasks",
                                   breaksWriteOnceCloudMapping(),
                                   "Live sync task cloud mappings are write-once and cannot be cleared or rebound"));
}

void installTerminalCloudMappingProvenanceIntegrity(SQLite::Database& db) {
    requireCanonicalTerminalCloudMappings(db, "resolved_sync_tasks");
    requireCanonicalTerminalCloudMappings(db, "synced_sync_tasks");
}

void installTerminalRemoteOutcomeProvenanceIntegrity(SQLite::Database& db) {
    // A row with none of the remote columns set is accepted as carrying no evidence; anything else
    // must be a successful outcome. COALESCE makes a test that comes out NULL count as malformed.
    guard_sql::requireNoOffendingRows(
        db,
        "SELECT " + shown("s.task_id") + " FROM synced_sync_tasks AS s WHERE NOT COALESCE((" +
            guard_sql::allNull("s", {"remote_status_code", "remote_outcome", "remote_error_code"}) + ") OR " +
            outbox_sql::successfulAcknowledgementOutcome("s") + ", 0) ORDER BY s.task_id ASC",
        "Terminal remote outcome migration blocked by malformed acknowledgement evidence: ",
        ". Quarantine or repair the affected synced_sync_tasks rows before retrying migration.");
    guard_sql::requireNoOffendingRows(
        db,
        "SELECT " + shown("r.task_id") + " FROM resolved_sync_tasks AS r WHERE NOT COALESCE((" +
            guard_sql::allNull("r", outbox_sql::resolutionRemoteColumns()) + ") OR " +
            outbox_sql::remoteRejectionOutcome("r", false) + ", 0) ORDER BY r.task_id ASC",
        "Terminal remote outcome migration blocked by malformed resolution evidence: ",
        ". Quarantine or repair the affected resolved_sync_tasks rows before retrying migration.");
    // Duplicates are searched for before the index is created, because SQLite would refuse to
    // build a unique index over them and its error would not carry this explanation.
    guard_sql::requireNoOffendingRows(db, guard_sql::duplicateValuesQuery("resolved_sync_tasks", "remote_operation_id"),
                                      "Remote rejection operation identity migration blocked by duplicate ownership: ",
                                      ". One backend operation identity may authorize only one durable resolution.");
    guard_sql::createPartialUniqueIndex(db, "resolved_sync_tasks", "remote_operation_id");
}

}  // namespace pos::schema
