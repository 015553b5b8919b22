/*
 * Turns a SyncTask into the values of a sync_tasks row, builds the insert and update statements
 * that take them, and reads a row back into a task. The column list is the shared base: the
 * statements are generated from it and the values are bound by position, so list and values must
 * keep the same order. Reading goes by column name and does not depend on that order. The
 * identity-keeping update has its own value list, in which the identity columns move from the SET
 * part to the WHERE part.
 */
#include "data_local/outbox/sync_task_row.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/enums/sync_conflict_status.h"
#include "core_domain/enums/sync_operation.h"
#include "core_domain/enums/sync_state.h"
#include "data_local/outbox/sync_task_persistence_rules.h"

namespace pos::outbox {

using sql::integerOrNull;
using sql::textOrNull;
using sql::timeOrNull;

namespace {

// The columns the queue's identity indexes and identity guards are built on, besides the id and the lease.
bool isIndexedIdentity(std::string_view column) {
    return column == "idempotency_key" || column == "sequence_number" || column == "created_at";
}

}  // namespace

const std::vector<std::string_view>& syncTaskColumns() {
    // A new column needs its value at the same place in syncTaskSqlValues, and id must stay first
    // because the identity-keeping update takes the first value as the id.
    static const std::vector<std::string_view> columns = {
        "id",                "entity_type",      "entity_id",       "operation",
        "payload_json",      "tenant_id",        "store_id",        "branch_id",
        "device_id",         "local_record_id",  "cloud_record_id", "local_tenant_id",
        "cloud_tenant_id",   "local_store_id",   "cloud_store_id",  "local_branch_id",
        "cloud_branch_id",   "local_device_id",  "cloud_device_id", "created_by_device_id",
        "created_at_local",  "conflict_status",  "idempotency_key", "sequence_number",
        "retry_count",       "requires_manager_review", "review_adopted_at", "review_adopted_by_user_id",
        "review_adopted_by_role", "state",       "created_at",      "next_attempt_at",
        "lease_claimed_at",  "lease_attempt_id", "last_error"};
    return columns;
}

// Local scope ids and the creator are written in effective form, so a fallback becomes a stored
// value. The local record id is written as held: null stays NULL, and hydrateTask then reads it as
// the entity id.
std::vector<sql::Value> syncTaskSqlValues(const SyncTask& t) {
    return {t.id,
            t.entityType,
            t.entityId,
            std::string(name(t.operation)),
            t.payloadJson,
            textOrNull(t.tenantId),
            textOrNull(t.storeId),
            textOrNull(t.branchId),
            textOrNull(t.deviceId),
            textOrNull(t.localRecordId),
            textOrNull(t.cloudRecordId),
            textOrNull(effectiveLocalTenantId(t)),
            textOrNull(t.cloudTenantId),
            textOrNull(effectiveLocalStoreId(t)),
            textOrNull(t.cloudStoreId),
            textOrNull(effectiveLocalBranchId(t)),
            textOrNull(t.cloudBranchId),
            textOrNull(effectiveLocalDeviceId(t)),
            textOrNull(t.cloudDeviceId),
            textOrNull(effectiveCreatedByDeviceId(t)),
            t.createdAtLocal.toIso8601(),
            std::string(name(t.conflictStatus)),
            textOrNull(t.idempotencyKey),
            integerOrNull(t.sequenceNumber),
            t.retryCount,
            std::int64_t{t.requiresManagerReview ? 1 : 0},
            timeOrNull(t.reviewAdoptedAt),
            textOrNull(t.reviewAdoptedByUserId),
            textOrNull(t.reviewAdoptedByRole),
            std::string(name(t.state)),
            t.createdAt.toIso8601(),
            timeOrNull(t.nextAttemptAt),
            timeOrNull(t.leaseClaimedAt),
            textOrNull(t.leaseAttemptId),
            textOrNull(t.lastError)};
}

SyncTask hydrateTask(SQLite::Statement& row) {
    const auto text = [&](const char* column) { return sql::optionalText(row.getColumn(column)); };
    const auto time = [&](const char* column) { return sql::optionalDateTime(row.getColumn(column)); };
    const auto textOr = [&](const char* column, const std::optional<std::string>& fallback) {
        const auto value = text(column);
        return value ? value : fallback;
    };
    SyncTask t;
    t.id = sql::requiredText(row.getColumn("id"));
    t.entityType = sql::requiredText(row.getColumn("entity_type"));
    t.entityId = sql::requiredText(row.getColumn("entity_id"));
    t.operation = syncOperationByName(sql::requiredText(row.getColumn("operation")));
    t.payloadJson = sql::requiredText(row.getColumn("payload_json"));
    t.tenantId = text("tenant_id");
    t.storeId = text("store_id");
    t.branchId = text("branch_id");
    t.deviceId = text("device_id");
    // Each fallback uses a field already read above, so entityId and the four scope ids must be
    // filled before the local ids.
    t.localRecordId = textOr("local_record_id", t.entityId);
    t.cloudRecordId = text("cloud_record_id");
    t.localTenantId = textOr("local_tenant_id", t.tenantId);
    t.cloudTenantId = text("cloud_tenant_id");
    t.localStoreId = textOr("local_store_id", t.storeId);
    t.cloudStoreId = text("cloud_store_id");
    t.localBranchId = textOr("local_branch_id", t.branchId);
    t.cloudBranchId = text("cloud_branch_id");
    t.localDeviceId = textOr("local_device_id", t.deviceId);
    t.cloudDeviceId = text("cloud_device_id");
    t.createdByDeviceId = textOr("created_by_device_id", t.deviceId);
    // Read before created_at_local, which takes this value when its own column is NULL.
    t.createdAt = sql::requiredDateTime(row.getColumn("created_at"));
    t.createdAtLocal = time("created_at_local").value_or(t.createdAt);
    t.conflictStatus = syncConflictStatusFromName(text("conflict_status"));
    t.idempotencyKey = text("idempotency_key");
    t.sequenceNumber = sql::optionalInt64(row.getColumn("sequence_number"));
    t.retryCount = sql::requiredInt64(row.getColumn("retry_count"));
    t.requiresManagerReview = sql::flag(row.getColumn("requires_manager_review"), false);
    t.reviewAdoptedAt = time("review_adopted_at");
    t.reviewAdoptedByUserId = text("review_adopted_by_user_id");
    t.reviewAdoptedByRole = text("review_adopted_by_role");
    t.state = syncStateFromName(text("state"));
    t.nextAttemptAt = time("next_attempt_at");
    t.leaseClaimedAt = time("lease_claimed_at");
    t.leaseAttemptId = text("lease_attempt_id");
    t.lastError = text("last_error");
    return t;
}

const std::string& insertSyncTaskSql() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::string statement = sql::insertStatement("sync_tasks", syncTaskColumns());
    return statement;
}

const std::string& updateSyncTaskSql() {
    static const std::string statement = [] {
        std::string assignments;
        for (const auto column : syncTaskColumns()) {
            // Skipping id leaves 34 assignments, so the id of the WHERE clause is the 35th
            // parameter. The insert's value order does not fit here: the id moves from first to
            // last.
            if (column == "id") continue;
            assignments += (assignments.empty() ? "" : ", ") + std::string(column) + " = ?";
        }
        return "UPDATE sync_tasks SET " + assignments + " WHERE id = ?";
    }();
    return statement;
}

const std::string& updateSyncTaskKeepingIdentitySql() {
    static const std::string statement = [] {
        std::string assignments;
        for (const auto column : syncTaskColumns()) {
            // Four columns stay out, which leaves 31 assignments as parameters 1 to 31; the WHERE
            // clause takes 32 to 35.
            if (column == "id" || isIndexedIdentity(column)) continue;
            assignments += (assignments.empty() ? "" : ", ") + std::string(column) + " = ?";
        }
        // IS treats two NULLs as equal, where = would match no row, so tasks without a key or
        // sequence number can still be updated. Creation time is set in each task, so = is enough.
        return "UPDATE sync_tasks SET " + assignments +
               " WHERE id = ? AND idempotency_key IS ? AND sequence_number IS ? AND created_at = ?";
    }();
    return statement;
}

std::vector<sql::Value> updateSyncTaskKeepingIdentityValues(const SyncTask& task) {
    const std::vector<sql::Value> all = syncTaskSqlValues(task);
    const auto& columns = syncTaskColumns();
    std::vector<sql::Value> values;
    values.reserve(all.size() + 3);
    sql::Value key, sequence, createdAt;
    // Splits the full list into SET values and the three identity values. For example, retry_count
    // is value 25 of the insert but parameter 22 here, because id, idempotency_key and
    // sequence_number before it are taken out. The names tested must match isIndexedIdentity, or
    // values and placeholders drift apart.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] == "idempotency_key") key = all[i];
        else if (columns[i] == "sequence_number") sequence = all[i];
        else if (columns[i] == "created_at") createdAt = all[i];
        else if (columns[i] != "id") values.push_back(all[i]);
    }
    // The order id, key, sequence number, creation time follows the placeholders of the WHERE
    // clause.
    values.push_back(all.front());
    values.push_back(std::move(key));
    values.push_back(std::move(sequence));
    values.push_back(std::move(createdAt));
    return values;
}

}  // namespace pos::outbox
