/*
 * Maps the two kinds of history record to SQLite rows and back. Writing goes by position: the
 * insert statements take their columns from the schema's lists, and the value functions must
 * deliver values in that same order. Reading goes by column name, so the order of a query's
 * columns does not matter, but each name used must be present. Fields common to both tables pass
 * through one shared reader and one shared value list. Statements are neither run nor stepped
 * here, and records are not validated.
 */
#include "data_local/outbox/sync_history_rows.h"

#include <stdexcept>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/errors.h"
#include "core_domain/enums/sync_operation.h"
#include "core_domain/enums/sync_state.h"
#include "data_local/schema/outbox_guard_sql.h"

namespace pos::outbox {

using sql::integerOrNull;
using sql::textOrNull;
using sql::timeOrNull;

namespace {

// Compares the whole name including case. An unknown stored name throws instead of falling back to
// some state, which would misreport how the task left the queue.
SyncState exactSyncStateByName(const std::string& text) {
    for (const auto state : kSyncStates) {
        if (name(state) == text) return state;
    }
    throw ArgumentError("Unknown sync state: " + text);
}

// Reads the columns both history tables share.
class HistoryRowReader {
public:
    // The statement must already stand on a result row. SQLiteCpp throws for a column name that
    // the query did not return.
    explicit HistoryRowReader(SQLite::Statement& row) : _row(row) {}
    std::string text(const char* column) const { return sql::requiredText(_row.getColumn(column)); }
    std::optional<std::string> optionalText(const char* column) const {
        return sql::optionalText(_row.getColumn(column));
    }
    std::optional<std::int64_t> optionalInteger(const char* column) const {
        return sql::optionalInt64(_row.getColumn(column));
    }
    std::int64_t integer(const char* column) const { return sql::requiredInt64(_row.getColumn(column)); }
    DateTime time(const char* column) const { return sql::requiredDateTime(_row.getColumn(column)); }
    std::optional<DateTime> optionalTime(const char* column) const {
        return sql::optionalDateTime(_row.getColumn(column));
    }

    // Needs only equal member names in the two record types, not a common base. It fills the
    // record in place and leaves the key and the table's own fields to the caller.
    template <class Record>
    void readTaskFields(Record& r) const {
        r.taskId = text("task_id");
        r.entityType = text("entity_type");
        r.entityId = text("entity_id");
        // The operation is stored by name, so this reverses the name() call in historyTaskValues;
        // renaming an operation would affect rows already stored.
        r.operation = syncOperationByName(text("operation"));
        r.payloadJson = text("payload_json");
        r.tenantId = optionalText("tenant_id");
        r.storeId = optionalText("store_id");
        r.branchId = optionalText("branch_id");
        r.deviceId = optionalText("device_id");
        r.cloudRecordId = optionalText("cloud_record_id");
        r.cloudTenantId = optionalText("cloud_tenant_id");
        r.cloudStoreId = optionalText("cloud_store_id");
        r.cloudBranchId = optionalText("cloud_branch_id");
        r.cloudDeviceId = optionalText("cloud_device_id");
        r.idempotencyKey = optionalText("idempotency_key");
        r.sequenceNumber = optionalInteger("sequence_number");
        r.retryCount = integer("retry_count");
        // Read here for both tables but written with each table's own values, because the resolved
        // row places its state between the retry count and the creation time.
        r.createdAt = time("created_at");
        r.reviewAdoptedAt = optionalTime("review_adopted_at");
        r.reviewAdoptedByUserId = optionalText("review_adopted_by_user_id");
        r.reviewAdoptedByRole = optionalText("review_adopted_by_role");
    }

private:
    // Borrowed, not owned: the statement must outlive the reader, and stepping it changes the row
    // that later reads see.
    SQLite::Statement& _row;
};

// The values both history rows hold from task_id to retry_count, in column order.
template <class Record>
std::vector<sql::Value> historyTaskValues(const Record& r) {
    // The order is the contract with the insert statement: these 17 values fill positions 2 to 18,
    // after the key. A swap between two text values would raise no type error and put data in the
    // wrong columns. The names must match the reads in readTaskFields.
    return {r.taskId,
            r.entityType,
            r.entityId,
            std::string(name(r.operation)),
            r.payloadJson,
            textOrNull(r.tenantId),
            textOrNull(r.storeId),
            textOrNull(r.branchId),
            textOrNull(r.deviceId),
            textOrNull(r.cloudRecordId),
            textOrNull(r.cloudTenantId),
            textOrNull(r.cloudStoreId),
            textOrNull(r.cloudBranchId),
            textOrNull(r.cloudDeviceId),
            textOrNull(r.idempotencyKey),
            integerOrNull(r.sequenceNumber),
            r.retryCount};
}

// The leading key, the shared task values, the table's own values, then the three review adoption values.
template <class Record>
std::vector<sql::Value> historyRowValues(sql::Value key, const Record& r, std::vector<sql::Value> own) {
    // The total must equal the number of columns in the statement: 1 key, 17 shared values, the
    // table's own values and 3 for the adoption. That makes 30 for a synced record with its 9 and
    // 33 for a resolved one with its 12.
    std::vector<sql::Value> values{std::move(key)};
    // The temporary list lives until the loop ends, so its values can be moved out instead of
    // copied.
    for (auto& value : historyTaskValues(r)) values.push_back(std::move(value));
    for (auto& value : own) values.push_back(std::move(value));
    values.push_back(timeOrNull(r.reviewAdoptedAt));
    values.push_back(textOrNull(r.reviewAdoptedByUserId));
    values.push_back(textOrNull(r.reviewAdoptedByRole));
    return values;
}

}  // namespace

const std::string& insertSyncedSyncTaskSql() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; C++ makes this initialization thread-safe.
    static const std::string statement =
        sql::insertStatement("synced_sync_tasks", schema::outbox_sql::syncedHistoryColumns());
    return statement;
}

std::vector<sql::Value> syncedSyncTaskSqlValues(const SyncedSyncTaskRecord& r) {
    // These nine values must follow the schema's order between retry_count and the adoption
    // columns. Required times are written as ISO 8601 text.
    return historyRowValues(r.syncReceiptId, r,
                            {r.createdAt.toIso8601(), r.syncedAt.toIso8601(), timeOrNull(r.leaseClaimedAt),
                             timeOrNull(r.leaseExpiresAt), textOrNull(r.leaseAttemptId), textOrNull(r.responseBody),
                             integerOrNull(r.remoteStatusCode), textOrNull(r.remoteOutcome),
                             textOrNull(r.remoteErrorCode)});
}

// Returns the row as stored, without applying the record rules; a caller auditing old rows passes
// the result to validateSyncedSyncTaskRecord.
SyncedSyncTaskRecord hydrateSyncedSyncTask(SQLite::Statement& row) {
    const HistoryRowReader read(row);
    SyncedSyncTaskRecord r;
    r.syncReceiptId = read.text("sync_receipt_id");
    read.readTaskFields(r);
    r.syncedAt = read.time("synced_at");
    r.leaseClaimedAt = read.optionalTime("lease_claimed_at");
    r.leaseExpiresAt = read.optionalTime("lease_expires_at");
    r.leaseAttemptId = read.optionalText("lease_attempt_id");
    r.responseBody = read.optionalText("response_body");
    r.remoteStatusCode = read.optionalInteger("remote_status_code");
    r.remoteOutcome = read.optionalText("remote_outcome");
    // Read although buildSyncedSyncTaskRecord leaves it unset, so a stored error code reaches
    // validation instead of being lost.
    r.remoteErrorCode = read.optionalText("remote_error_code");
    return r;
}

const std::string& insertResolvedSyncTaskSql() {
    // The column list comes from the schema, so a column added there also needs a value at the
    // same position in resolvedSyncTaskSqlValues.
    static const std::string statement =
        sql::insertStatement("resolved_sync_tasks", schema::outbox_sql::resolvedHistoryColumns());
    return statement;
}

std::vector<sql::Value> resolvedSyncTaskSqlValues(const ResolvedSyncTaskRecord& r) {
    // The state goes first because its column directly follows retry_count; the creation time
    // comes after it, which is why it is not among the shared values.
    return historyRowValues(r.resolutionId, r,
                            {std::string(name(r.state)), r.createdAt.toIso8601(), timeOrNull(r.nextAttemptAt),
                             textOrNull(r.lastError), r.resolvedAt.toIso8601(), r.resolutionReason,
                             integerOrNull(r.remoteStatusCode), textOrNull(r.remoteOutcome),
                             textOrNull(r.remoteErrorCode), textOrNull(r.remoteOperationId),
                             textOrNull(r.resolvedByUserId), textOrNull(r.resolvedByRole)});
}

// Mirrors resolvedSyncTaskSqlValues by name, so a field written there but not read here would come
// back as its default and make sameResolvedSyncTaskRecord fail after a round trip.
ResolvedSyncTaskRecord hydrateResolvedSyncTask(SQLite::Statement& row) {
    const HistoryRowReader read(row);
    ResolvedSyncTaskRecord r;
    r.resolutionId = read.text("resolution_id");
    read.readTaskFields(r);
    // An unknown state name throws ArgumentError here, so no partly filled record is returned.
    r.state = exactSyncStateByName(read.text("state"));
    r.nextAttemptAt = read.optionalTime("next_attempt_at");
    r.lastError = read.optionalText("last_error");
    r.resolvedAt = read.time("resolved_at");
    r.resolutionReason = read.text("resolution_reason");
    r.remoteStatusCode = read.optionalInteger("remote_status_code");
    r.remoteOutcome = read.optionalText("remote_outcome");
    r.remoteErrorCode = read.optionalText("remote_error_code");
    r.remoteOperationId = read.optionalText("remote_operation_id");
    r.resolvedByUserId = read.optionalText("resolved_by_user_id");
    r.resolvedByRole = read.optionalText("resolved_by_role");
    return r;
}

}  // namespace pos::outbox
