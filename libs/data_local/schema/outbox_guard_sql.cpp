/*
 * Builds the text of SQL conditions over outbox rows; it runs nothing itself. The column lists
 * feed the row comparisons, and larger conditions embed smaller ones: the resolution test contains
 * the remote rejection test, and the live attempt test contains the lease window. Aliases and
 * expressions are pasted in unquoted, so callers must pass valid SQL such as NEW or a row alias.
 * Results are parenthesised or an EXISTS, so joining them with AND or OR keeps their precedence.
 */
#include "data_local/schema/outbox_guard_sql.h"

namespace pos::schema::outbox_sql {

using guard_sql::allNull;
using guard_sql::columnsCompare;
using guard_sql::joinColumns;
using guard_sql::nonBlank;
using guard_sql::utcShape;

const Columns& scopeColumns() {
    static const Columns columns = {"tenant_id", "store_id", "branch_id", "device_id"};
    return columns;
}

const Columns& cloudColumns() {
    static const Columns columns = {"cloud_record_id", "cloud_tenant_id", "cloud_store_id", "cloud_branch_id",
                                    "cloud_device_id"};
    return columns;
}

// Both history lists and the live comparisons read this list, so a column added here must exist in
// the live table and in both history tables.
const Columns& adoptionColumns() {
    static const Columns columns = {"review_adopted_at", "review_adopted_by_user_id", "review_adopted_by_role"};
    return columns;
}

const Columns& resolutionRemoteColumns() {
    static const Columns columns = {"remote_status_code", "remote_outcome", "remote_error_code", "remote_operation_id"};
    return columns;
}

const Columns& syncedHistoryColumns() {
    static const Columns columns =
        joinColumns({{"sync_receipt_id", "task_id", "entity_type", "entity_id", "operation", "payload_json"},
                     scopeColumns(),
                     cloudColumns(),
                     {"idempotency_key", "sequence_number", "retry_count", "created_at", "synced_at",
                      "lease_claimed_at", "lease_expires_at", "lease_attempt_id", "response_body", "remote_status_code",
                      "remote_outcome", "remote_error_code"},
                     adoptionColumns()});
    return columns;
}

const Columns& resolvedHistoryColumns() {
    static const Columns columns =
        joinColumns({{"resolution_id", "task_id", "entity_type", "entity_id", "operation", "payload_json"},
                     scopeColumns(),
                     cloudColumns(),
                     {"idempotency_key", "sequence_number", "retry_count", "state", "created_at", "next_attempt_at",
                      "last_error", "resolved_at", "resolution_reason", "remote_status_code", "remote_outcome",
                      "remote_error_code", "remote_operation_id", "resolved_by_user_id", "resolved_by_role"},
                     adoptionColumns()});
    return columns;
}

std::string canonicalCloudMapping(std::string_view row) {
    const std::string r(row);
    std::string sql = "(";
    // Each pass leaves a trailing AND that the count test below completes. An id of 'abc ' is
    // refused because TRIM gives 'abc'; a null id passes through the IS NULL branch.
    for (const auto column : cloudColumns()) {
        const std::string c = r + "." + std::string(column);
        sql += "(" + c + " IS NULL OR (" + c + " != '' AND " + c + " = TRIM(" + c + "))) AND ";
    }
    // IS NOT NULL yields 0 or 1 in SQLite, so the sum counts the scope ids that are set. With only
    // tenant and store set it is 2, and the row fails. A fifth scope id would need a term here and
    // a new upper count.
    const std::string scopeIdsSet = "((" + r + ".cloud_tenant_id IS NOT NULL) + (" + r +
                                    ".cloud_store_id IS NOT NULL) + (" + r + ".cloud_branch_id IS NOT NULL) + (" + r +
                                    ".cloud_device_id IS NOT NULL))";
    // Testing the tenant alone is enough for the record id, because the count test already makes a
    // set tenant imply a set store, branch and device.
    sql += guard_sql::isOneOf(scopeIdsSet, {"0", "4"}) + " AND (" + r + ".cloud_record_id IS NULL OR " + r +
           ".cloud_tenant_id IS NOT NULL))";
    return sql;
}

// A null status code makes BETWEEN yield NULL, so the condition can be NULL instead of false, and
// a plain NOT around it would not become true.
std::string successfulAcknowledgementOutcome(std::string_view row) {
    const std::string r(row);
    return "(" + r + ".remote_status_code BETWEEN 200 AND 299 AND " +
           guard_sql::isOneOf(r + ".remote_outcome", {"'APPLIED'", "'DUPLICATE'"}) + " AND " + r +
           ".remote_error_code IS NULL)";
}

std::string remoteRejectionOutcome(std::string_view row, bool requireOperationId) {
    const std::string r(row);
    const std::string code = r + ".remote_error_code";
    const std::string op = r + ".remote_operation_id";
    // NOT GLOB refuses a code holding one character outside the set: 'stock_conflict' passes,
    // 'Stock conflict' fails on the capital and the space. An empty string would slip past that
    // pattern, hence the separate test.
    const std::string codeShape = "(" + code + " IS NOT NULL AND " + code + " != '' AND " + code + " = TRIM(" + code +
                                  ") AND length(" + code + ") <= 120 AND " + code + " NOT GLOB '*[^a-z0-9_]*')";
    // The first GLOB fixes the leading character, the second refuses a foreign character anywhere.
    // 'op-7:2' passes, '-op7' fails the first. The hyphen stands last in the set so that it is
    // literal and forms no range.
    const std::string opShape = "(" + op + " != '' AND " + op + " = TRIM(" + op + ") AND length(" + op +
                                ") <= 128 AND " + op + " GLOB '[A-Za-z0-9]*' AND " + op +
                                " NOT GLOB '*[^A-Za-z0-9._:-]*')";
    // The explicit null tests settle a missing operation id as true or false; the shape test alone
    // would give NULL.
    const std::string opRule =
        requireOperationId ? "(" + op + " IS NOT NULL AND " + opShape + ")" : "(" + op + " IS NULL OR " + opShape + ")";
    return "(" + r + ".remote_status_code BETWEEN 300 AND 599 AND " + r + ".remote_outcome = 'REJECTED' AND " +
           codeShape + " AND " + opRule + ")";
}

// Times are compared as day numbers, so 30.0 / 1440.0 is thirty minutes; with integers SQL would
// divide to 0. Created 10:00, claimed 10:05, synced 10:20, expiring 10:30 passes, while a sync at
// exactly 10:30 fails. A time that julianday cannot read gives NULL, which does not satisfy the
// window. All four parameters have one type, so their order needs care at the call.
std::string leaseWindow(std::string_view claimedAt, std::string_view expiresAt, std::string_view syncedAt,
                        std::string_view createdAt) {
    const std::string c(claimedAt), e(expiresAt), s(syncedAt), created(createdAt);
    return "(julianday(" + c + ") >= julianday(" + created + ") AND julianday(" + c + ") <= julianday(" + s +
           ") AND julianday(" + s + ") < julianday(" + e + ") AND julianday(" + e + ") <= julianday(" + c +
           ") + (30.0 / 1440.0))";
}

// Columns compared with = must be non-null on both sides, while IS lets null match null. The lease
// expiry is matched with next_attempt_at because a syncing live row holds its expiry there.
std::string acknowledgementMirrorsLive(std::string_view ack, std::string_view live) {
    const std::string a(ack), l(live);
    return "(" + a + ".task_id = " + l + ".id AND " +
           columnsCompare(a, l, {"entity_type", "entity_id", "operation", "payload_json", "retry_count", "created_at"},
                          "=") +
           " AND " +
           columnsCompare(a, l,
                          joinColumns({scopeColumns(),
                                       cloudColumns(),
                                       {"idempotency_key", "sequence_number", "lease_claimed_at", "lease_attempt_id"},
                                       adoptionColumns()}),
                          "IS") +
           " AND " + a + ".lease_expires_at IS " + l + ".next_attempt_at)";
}

std::string resolutionDispositionOfLive(std::string_view res, std::string_view live, bool requireOperationId) {
    const std::string r(res), l(live);
    const std::string mirror = r + ".task_id IS " + l + ".id AND " +
                               columnsCompare(r, l,
                                              joinColumns({{"entity_type", "entity_id", "operation", "payload_json"},
                                                           scopeColumns(),
                                                           cloudColumns(),
                                                           {"idempotency_key", "sequence_number", "created_at"},
                                                           adoptionColumns()}),
                                              "IS");
    // Shared by the two dispositions that record no remote answer: the retry count, schedule and
    // last error carry over, and the remote columns stay null.
    const std::string unchanged = r + ".retry_count = " + l + ".retry_count AND " + r + ".next_attempt_at IS " + l +
                                  ".next_attempt_at AND " + r + ".last_error IS " + l + ".last_error AND " +
                                  allNull(r, resolutionRemoteColumns());
    const std::string failedKept = "(" + l + ".state = 'failed' AND " + r + ".state = 'failed' AND " + unchanged + ")";
    const std::string superseded = "(" + l + ".state = 'pending' AND " + r + ".state = 'pending' AND " + unchanged +
                                   " AND " + r + ".resolution_reason = '" + std::string(kSupersededReason) + "')";
    // A rejection ends a running attempt, so it counts one more retry: a live count of 2 must be
    // recorded as 3. The resolution time may equal the claim but must precede the expiry; a null
    // claim or expiry on the live row skips its own bound.
    const std::string rejected =
        "(" + l + ".state = 'syncing' AND " + r + ".state = 'failed' AND " + r + ".retry_count = " + l +
        ".retry_count + 1 AND " + r + ".next_attempt_at IS NULL AND " + nonBlank(r + ".last_error") + " AND " +
        remoteRejectionOutcome(r, requireOperationId) + " AND (" + l + ".lease_claimed_at IS NULL OR julianday(" + r +
        ".resolved_at) >= julianday(" + l + ".lease_claimed_at)) AND (" + l + ".next_attempt_at IS NULL OR julianday(" +
        r + ".resolved_at) < julianday(" + l + ".next_attempt_at)))";
    return "(" + mirror + " AND (" + failedKept + " OR " + superseded + " OR " + rejected + "))";
}

// EXISTS turns a NULL condition into 0, so the result is plain true or false. The attempt id is
// compared with =, so an acknowledgement without one finds no match. The argument must not be the
// alias live, which the subquery takes for itself.
std::string exactCurrentLiveAttemptExists(std::string_view ack) {
    const std::string a(ack);
    return "EXISTS (SELECT 1 FROM sync_tasks AS live WHERE live.id = " + a + ".task_id AND " +
           columnsCompare("live", a, {"entity_type", "entity_id", "operation", "payload_json"}, "=") + " AND " +
           columnsCompare("live", a,
                          joinColumns({scopeColumns(), cloudColumns(), {"idempotency_key", "sequence_number"}}), "IS") +
           " AND live.retry_count = " + a + ".retry_count AND live.created_at = " + a +
           ".created_at AND live.state = 'syncing' AND live.conflict_status = 'none' AND "
           "live.requires_manager_review = 0 AND live.lease_claimed_at IS " +
           a + ".lease_claimed_at AND live.next_attempt_at IS " + a +
           ".lease_expires_at AND live.lease_attempt_id = " + a + ".lease_attempt_id AND " +
           columnsCompare("live", a, adoptionColumns(), "IS") + " AND " + utcShape(a + ".synced_at") +
           " AND julianday(" + a + ".created_at) IS NOT NULL AND " +
           leaseWindow(a + ".lease_claimed_at", a + ".lease_expires_at", a + ".synced_at", a + ".created_at") +
           " AND " + a + ".retry_count >= 0)";
}

// json_each raises an error on malformed JSON, so the CASE feeds it an empty array instead, also
// when the column is null. The cast lets a number 17 in the list match the text '17'.
std::string verifiedAdjustmentMovementExists(std::string_view movementId) {
    return "EXISTS (SELECT 1 FROM stock_reconciliation_events AS evt, json_each(CASE WHEN "
           "json_valid(evt.adjustment_movement_ids_json) THEN evt.adjustment_movement_ids_json ELSE '[]' END) AS "
           "evidence WHERE evt.resolution_status = 'adjusted' AND evt.adjustment_evidence_verified = 1 AND "
           "CAST(evidence.value AS TEXT) = " +
           std::string(movementId) + ")";
}

// Task ids come as separate expressions because the live table calls the column id and the
// histories task_id. Two null keys do not match, but different tasks that both carry sequence 42
// do.
std::string sharesTaskIdentity(std::string_view aTaskId, std::string_view a, std::string_view bTaskId,
                               std::string_view b) {
    const std::string x(a), y(b);
    return "(" + std::string(aTaskId) + " = " + std::string(bTaskId) + " OR (" + x +
           ".idempotency_key IS NOT NULL AND " + x + ".idempotency_key = " + y + ".idempotency_key) OR (" + x +
           ".sequence_number IS NOT NULL AND " + x + ".sequence_number = " + y + ".sequence_number))";
}

}  // namespace pos::schema::outbox_sql
