/*
 * Reads the stored rows of the live queue and of its two history tables and throws at a row whose
 * values break the outbox rules. Each public validate function gives auditRows a table description
 * and a check; auditRows builds the query, feeds one row at a time to the check and decides which
 * failure is reported. The checks test the stored type of a value before reading it, fill a record
 * or a set of fields, and leave the rules between fields to the outbox validators. The caller
 * supplies the set of column names, normally from columnsOnSchema, so tables that lack newer
 * columns can be read too.
 */
#include "data_local/schema/outbox_row_audits.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core_domain/entities/resolved_sync_task_record.h"
#include "core_domain/entities/synced_sync_task_record.h"
#include "core_domain/enums/sync_operation.h"
#include "core_domain/enums/sync_state.h"
#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/date_time.h"
#include "data_local/outbox/sync_history_record_rules.h"
#include "data_local/outbox/sync_task_row_rules.h"
#include "data_local/store/open_progress.h"
#include "data_local/store/raw_query.h"
#include "data_local/store/sqlite_local_store.h"

namespace pos::schema {

namespace {

using outbox::requireCanonicalMutationId;

// The larger limit applies to task ids, entity ids and idempotency keys in acknowledgement rows.
// The receipt id, scope ids, cloud ids and adopter fields are checked with the default limit of
// requireCanonicalMutationId.
constexpr std::size_t kArchivedIdentityMaxLength = 4096;
constexpr std::size_t kEntityTypeMaxLength = 120;

// Characters outside [A-Za-z0-9_] are dropped from a schema name before it reaches SQL.
std::string auditSchemaName(std::string_view schema) {
    // A schema called back-up becomes backup, so a name that relies on other characters will not
    // find its schema. A schema name cannot be bound as a parameter, which is why it goes into the
    // SQL as text.
    std::string cleaned;
    for (char c : schema) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') cleaned += c;
    }
    return cleaned;
}

// One stored row, read by column name; values are judged by the kind SQLite returns. Millions of history rows
// pass through here when a restored file opens, so values are read straight from the statement.
class AuditRow {
public:
    // The row holds no values of its own, only the statement and a reference to the name list, and
    // both must outlive it. After the statement steps, the same object shows the next row, so one
    // AuditRow serves a whole query.
    AuditRow(sqlite3_stmt* statement, const std::vector<std::string_view>& names)
        : _statement(statement), _names(names) {}

    // These tests look at the storage class without converting, so a retry_count stored as the
    // text '3' is text and not an integer.
    bool isNull(std::string_view column) const { return type(column) == SQLITE_NULL; }
    bool isText(std::string_view column) const { return type(column) == SQLITE_TEXT; }
    bool isInteger(std::string_view column) const { return type(column) == SQLITE_INTEGER; }
    std::string text(std::string_view column) const {
        // The text is fetched before its length, because sqlite3_column_bytes then reports the
        // size of that same UTF-8 form. Using the length keeps text with embedded zero bytes
        // whole. NULL comes back as an empty string, so callers that must tell the two apart ask
        // isNull first.
        const int i = index(column);
        const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(_statement, i));
        return chars ? std::string(chars, static_cast<std::size_t>(sqlite3_column_bytes(_statement, i))) : std::string();
    }
    // SQLite converts here instead of failing: NULL reads as 0 and the text '12abc' as 12. Test
    // the type with isInteger before trusting the number.
    std::int64_t integer(std::string_view column) const { return sqlite3_column_int64(_statement, index(column)); }
    std::optional<std::string> optionalText(std::string_view column) const {
        return isNull(column) ? std::nullopt : std::optional<std::string>(text(column));
    }
    std::optional<std::int64_t> optionalInteger(std::string_view column) const {
        return isNull(column) ? std::nullopt : std::optional<std::int64_t>(integer(column));
    }
    // The value as text, "null" when missing, for naming the row.
    std::string shownText(std::string_view column) const { return isNull(column) ? "null" : text(column); }

private:
    // Callers name columns by the same literals the table lists, so their addresses mostly match at once.
    int index(std::string_view column) const {
        // Comparing address and size avoids comparing characters for each value of each row. Equal
        // literals need not share an address, so a miss here only leads to the slower search by
        // content.
        for (std::size_t i = 0; i < _names.size(); ++i) {
            if (_names[i].data() == column.data() && _names[i].size() == column.size()) return static_cast<int>(i);
        }
        // A name that is not in the list gives an index one past the last column. Each column that
        // a check reads must therefore stand in the read list of its table.
        return static_cast<int>(std::find(_names.begin(), _names.end(), column) - _names.begin());
    }
    int type(std::string_view column) const { return sqlite3_column_type(_statement, index(column)); }

    sqlite3_stmt* _statement;
    const std::vector<std::string_view>& _names;
};

// Describes one table for auditRows. A missing column from required ends the audit, while a
// missing one that stands only in read is replaced by a constant. The order of read is the order
// of the SELECT, and AuditRow relies on it to turn a name into a column index. orderBy names the
// key that decides which of several bad rows is reported.
struct AuditedTable {
    std::string_view table;
    std::string_view orderBy;
    std::vector<std::string_view> required;
    std::vector<std::string_view> read;
};

// A table of 200,000 rows gives three reports, at 65,536, 131,072 and 196,608 rows. A table with
// fewer than 65,536 rows gives none.
constexpr std::int64_t kProgressEveryRows = 65'536;

// Missing columns first, then every row through `check`; the first failure in key order ends the audit. The rows
// are read in storage order, a sequential read of the table rather than a seek per row through the key index;
// only when some row fails are they read again in key order, so the row reported is the one the key order meets
// first.
void auditRows(SQLite::Database& db, const std::set<std::string>& columns, std::string_view label,
               std::string_view schema, const AuditedTable& spec, const std::function<void(const AuditRow&)>& check) {
    // The missing names are gathered and sorted before throwing, so one message lists them
    // together, for example "created_at, state".
    std::vector<std::string> missing;
    for (const auto column : spec.required) {
        if (!columns.contains(std::string(column))) missing.emplace_back(column);
    }
    if (!missing.empty()) {
        std::sort(missing.begin(), missing.end());
        std::string names;
        for (const auto& name : missing) names += (names.empty() ? "" : ", ") + name;
        throw StateError(std::string(label) + " is missing required columns: " + names + ".");
    }
    std::string select;
    for (const auto column : spec.read) {
        if (!select.empty()) select += ", ";
        const std::string quoted = _quoteIdentifier(column);
        if (columns.contains(std::string(column))) {
            select += quoted;
        } else {
            // The constant keeps the column positions in step with the read list.
            // requires_manager_review gets 0 because checkLiveRow refuses a value that is not an
            // integer, so NULL would fail each row of a table without that column.
            select += (column == "requires_manager_review" ? "0 AS " : "NULL AS ") + quoted;
        }
    }
    const std::string table = auditSchemaName(schema) + "." + _quoteIdentifier(spec.table);
    const std::string query = "SELECT " + select + " FROM " + table;
    // The total is only looked up when someone listens for progress, and it serves the reports
    // alone. It is an estimate: after deletions the largest rowid can be 200,000 while only
    // 150,000 rows remain.
    std::int64_t total = 0;
    if (store_open_progress::listening()) {
        // The largest rowid is read from the end of the table at once; a count would read it whole.
        SQLite::Statement largest(db, "SELECT COALESCE(MAX(rowid), 0) FROM " + table);
        if (largest.executeStep()) total = largest.getColumn(0).getInt64();
    }
    std::exception_ptr failed;
    {
        // The enclosing block ends the first query before the second one starts.
        RawQuery inStorageOrder(db, query);
        const AuditRow row(inStorageOrder.handle(), spec.read);
        std::int64_t done = 0;
        // The failure is tested before stepping, so the first pass stops at the first bad row it
        // meets.
        while (!failed && inStorageOrder.next()) {
            try {
                check(row);
            } catch (const std::exception&) {
                // The exception is kept, not thrown, because storage order may meet the bad row
                // 'z' before the bad row 'a'. The second pass then starts from the smallest key
                // and throws for 'a'.
                failed = std::current_exception();
            }
            // The larger of the two numbers is passed on so that the reported total never falls
            // below the rows already done.
            if (++done % kProgressEveryRows == 0) store_open_progress::report(label, done, std::max(total, done));
        }
        if (!failed) return;
    }
    // The same check runs again here, and the exception normally leaves from this loop. A check
    // must therefore give the same verdict for the same row each time it is called.
    RawQuery inKeyOrder(db, query + " ORDER BY " + _quoteIdentifier(spec.orderBy) + " ASC");
    const AuditRow row(inKeyOrder.handle(), spec.read);
    while (inKeyOrder.next()) check(row);
    // Reached only when the second pass meets no failing row. The first failure is still raised,
    // so the audit does not end as if it had passed.
    std::rethrow_exception(failed);
}

// A value of another storage class is refused before it is read as text, so a number cannot pass
// as trimmed text.
bool isTrimmedText(const AuditRow& row, std::string_view column) {
    return row.isText(column) && text::trim(row.text(column)) == row.text(column);
}

// The suffix is demanded as well as a UTC result, so a time ending in +00:00 is refused even
// though it names the same instant as one ending in Z.
std::optional<DateTime> utcInstant(const std::string& value) {
    if (!text::endsWith(value, "Z")) return std::nullopt;
    const auto parsed = DateTime::tryParse(value);
    if (!parsed || !parsed->isUtc()) return std::nullopt;
    return parsed;
}

// --- live rows: every message begins with the row label -----------------------------------------------------

class LiveRowCheck {
public:
    LiveRowCheck(const AuditRow& row, std::string label) : _row(row), _label(std::move(label)) {}

    // A message reads like "Existing live sync queue row 17 retry_count must be an integer". The
    // function never returns, which is why callers may use the value they have just tested without
    // a further branch.
    [[noreturn]] void fail(std::string_view column, std::string_view what) const {
        throw StateError(_label + " " + std::string(column) + " " + std::string(what));
    }
    void nullOrText(std::string_view column) const {
        if (!_row.isNull(column) && !_row.isText(column)) fail(column, "must be text when present");
    }
    // NULL fails here too, since it is not of the text class. That makes this the reader for
    // columns that must have a value.
    std::string canonicalText(std::string_view column) const {
        if (!isTrimmedText(_row, column)) fail(column, "must be canonical text");
        return _row.text(column);
    }
    DateTime requiredTimestamp(std::string_view column) const {
        const auto instant = utcInstant(canonicalText(column));
        if (!instant) fail(column, "must be a canonical UTC timestamp");
        return *instant;
    }
    // NULL is an accepted absence and gives no value. A number fails with the message about text,
    // while untrimmed or unreadable text fails with the one about the timestamp.
    std::optional<DateTime> optionalTimestamp(std::string_view column) const {
        if (_row.isNull(column)) return std::nullopt;
        nullOrText(column);
        const auto instant = isTrimmedText(_row, column) ? utcInstant(_row.text(column)) : std::nullopt;
        if (!instant) fail(column, "must be a canonical UTC timestamp");
        return instant;
    }
    const std::string& label() const { return _label; }

private:
    const AuditRow& _row;
    std::string _label;
};

// Type checks come first and the two outbox validators then judge the typed values, with the label
// passed along for their messages. The id itself is used only to name the row and is not checked
// here.
void checkLiveRow(const AuditRow& row, std::string_view label) {
    const LiveRowCheck check(row, std::string(label) + " row " + row.shownText("id"));
    if (!row.isInteger("requires_manager_review")) check.fail("requires_manager_review", "must be an integer");
    const auto review = row.integer("requires_manager_review");
    if (review != 0 && review != 1) check.fail("requires_manager_review", "must be 0 or 1");
    for (const auto column :
         {"cloud_record_id", "cloud_tenant_id", "cloud_store_id", "cloud_branch_id", "cloud_device_id"}) {
        check.nullOrText(column);
    }
    // The five values are matched by position and share one type, so swapping two of them would
    // still compile. Keep the order of the list in step with the fields it fills.
    outbox::validateSyncTaskCloudMappingFields(
        {row.optionalText("cloud_record_id"), row.optionalText("cloud_tenant_id"), row.optionalText("cloud_store_id"),
         row.optionalText("cloud_branch_id"), row.optionalText("cloud_device_id")},
        check.label());
    outbox::SyncTaskLifecycleFields fields;
    fields.state = check.canonicalText("state");
    fields.payloadJson = check.canonicalText("payload_json");
    if (!row.isInteger("retry_count")) check.fail("retry_count", "must be an integer");
    fields.retryCount = row.integer("retry_count");
    fields.createdAt = check.requiredTimestamp("created_at");
    fields.nextAttemptAt = check.optionalTimestamp("next_attempt_at");
    fields.leaseClaimedAt = check.optionalTimestamp("lease_claimed_at");
    // These checks must precede the optionalText and optionalInteger reads further down, because
    // those reads convert a value of the wrong type instead of refusing it.
    check.nullOrText("lease_attempt_id");
    check.nullOrText("last_error");
    fields.reviewAdoptedAt = check.optionalTimestamp("review_adopted_at");
    check.nullOrText("review_adopted_by_user_id");
    check.nullOrText("review_adopted_by_role");
    if (!row.isNull("sequence_number") && !row.isInteger("sequence_number")) {
        check.fail("sequence_number", "must be an integer when present");
    }
    fields.leaseAttemptId = row.optionalText("lease_attempt_id");
    fields.lastError = row.optionalText("last_error");
    fields.requiresManagerReview = review == 1;
    fields.reviewAdoptedByUserId = row.optionalText("review_adopted_by_user_id");
    fields.reviewAdoptedByRole = row.optionalText("review_adopted_by_role");
    fields.sequenceNumber = row.optionalInteger("sequence_number");
    outbox::validateSyncTaskLifecycleFields(fields, check.label());
}

// --- history rows: messages name the column; the caller wraps them with the table label and row ---------------

[[noreturn]] void failColumn(std::string_view column, std::string_view what) {
    throw StateError(std::string(column) + " " + std::string(what));
}

std::string requiredText(const AuditRow& row, std::string_view column) {
    if (!row.isText(column)) failColumn(column, "must be text");
    return row.text(column);
}

// Unlike the method of the same name on AuditRow, this refuses a value that is neither NULL nor
// text. The integer reader below follows the same pattern.
std::optional<std::string> optionalText(const AuditRow& row, std::string_view column) {
    if (!row.isNull(column) && !row.isText(column)) failColumn(column, "must be text when present");
    return row.optionalText(column);
}

std::optional<std::int64_t> optionalInteger(const AuditRow& row, std::string_view column) {
    if (!row.isNull(column) && !row.isInteger(column)) failColumn(column, "must be an integer when present");
    return row.optionalInteger(column);
}

// Two messages tell the cases apart. Surrounding spaces or a missing Z give "canonical", while a
// value like "noonZ" passes that test, cannot be parsed and gives "valid".
DateTime historyTimestamp(const std::string& value, std::string_view column) {
    if (text::trim(value) != value || !text::endsWith(value, "Z"))
        failColumn(column, "must be a canonical UTC timestamp");
    const auto instant = utcInstant(value);
    if (!instant) failColumn(column, "must be a valid UTC timestamp");
    return *instant;
}

DateTime requiredHistoryTimestamp(const AuditRow& row, std::string_view column) {
    return historyTimestamp(requiredText(row, column), column);
}

std::optional<DateTime> optionalHistoryTimestamp(const AuditRow& row, std::string_view column) {
    const auto value = optionalText(row, column);
    if (!value) return std::nullopt;
    return historyTimestamp(*value, column);
}

// The stored word must equal the name of a known operation exactly, with no trimming or change of
// case. failColumn does not return, so the function needs no value after the loop.
SyncOperation exactSyncOperation(const AuditRow& row) {
    const auto operation = requiredText(row, "operation");
    for (const auto value : kSyncOperations) {
        if (name(value) == operation) return value;
    }
    failColumn("operation", "is not supported");
}

SyncState exactSyncState(const AuditRow& row) {
    const auto state = requiredText(row, "state");
    for (const auto value : kSyncStates) {
        if (name(value) == state) return value;
    }
    failColumn("state", "is not supported");
}

// The parser's exception is replaced by the project's own type while its message is kept, and that
// message ends up inside the wrapped row failure.
nlohmann::json parsedPayload(const std::string& payload) {
    try {
        return nlohmann::json::parse(payload);
    } catch (const nlohmann::json::parse_error& error) {
        throw FormatException(error.what());
    }
}

// Whether the payload decodes into a JSON object, without building it; a payload that does not decode fails with
// the decoder's own message.
bool payloadIsObject(const std::string& payload) {
    // Building the document is left to the failing case, where parsing again raises the detailed
    // message. For accepted text the first character after JSON whitespace settles the question:
    // '{' means an object, while '[1]' or '5' is valid JSON and gives false.
    if (!nlohmann::json::accept(payload)) return parsedPayload(payload).is_object();
    const auto first = payload.find_first_not_of(" \t\n\r");
    return first != std::string::npos && payload[first] == '{';
}

// Runs the row's checks; any failure becomes "<label> contains malformed <what> at <key>:<task>: <inner>".
void wrapHistoryRowFailure(const AuditRow& row, std::string_view label, std::string_view what,
                           std::string_view keyColumn, const std::function<void()>& checks) {
    // A failure reads like "<label> contains malformed acknowledgement evidence at r1:t1:
    // operation is not supported". A missing key or task id is shown as null, so the message can
    // be built even when those columns are what failed.
    try {
        checks();
    } catch (const std::exception& failure) {
        throw StateError(std::string(label) + " contains malformed " + std::string(what) + " at " +
                         row.shownText(keyColumn) + ":" + row.shownText("task_id") + ": " + failure.what());
    }
}

using TextField = std::pair<const char*, std::optional<std::string>*>;

// The scope and cloud columns of a history row with the record fields they fill.
template <class HistoryRecord>
std::vector<TextField> scopeAndCloudFields(HistoryRecord& record) {
    // The pointers lead into the caller's record, which must stay in place while the list is used.
    // Both history record types name these members alike, so one template fills either of them.
    return {{"tenant_id", &record.tenantId},
            {"store_id", &record.storeId},
            {"branch_id", &record.branchId},
            {"device_id", &record.deviceId},
            {"cloud_record_id", &record.cloudRecordId},
            {"cloud_tenant_id", &record.cloudTenantId},
            {"cloud_store_id", &record.cloudStoreId},
            {"cloud_branch_id", &record.cloudBranchId},
            {"cloud_device_id", &record.cloudDeviceId}};
}

// The identity labels of the synced audit, made once per audit rather than once per row.
struct SyncedAuditLabels {
    // The list has to cover the columns from scopeAndCloudFields and the two adopter columns that
    // checkSyncedRow adds. A column added there but not here makes the lookup in of() throw
    // std::out_of_range as soon as a row holds a value for it.
    explicit SyncedAuditLabels(std::string_view label) : audit(label) {
        for (const auto* column :
             {"tenant_id", "store_id", "branch_id", "device_id", "cloud_record_id", "cloud_tenant_id",
              "cloud_store_id", "cloud_branch_id", "cloud_device_id", "review_adopted_by_user_id",
              "review_adopted_by_role"}) {
            columns.emplace(column, audit + " " + column);
        }
    }
    const std::string& of(const char* column) const { return columns.at(column); }

    // This member must stay first: members are initialised in the order they are declared, and the
    // labels below are built from it.
    std::string audit;
    std::string receiptId = audit + " receipt ID";
    std::string taskId = audit + " task ID";
    std::string entityType = audit + " entity type";
    std::string entityId = audit + " entity ID";
    std::string idempotencyKey = audit + " idempotency_key";
    // The keys are views of string literals, which live as long as the program, so the map does
    // not copy them.
    std::map<std::string_view, std::string> columns;
};

// The columns are checked in a fixed order, so a row with several faults reports the first one
// met. The record exists only for the final validation and is dropped afterwards.
void checkSyncedRow(const AuditRow& row, const SyncedAuditLabels& labels) {
    SyncedSyncTaskRecord record;
    record.syncReceiptId = requireCanonicalMutationId(requiredText(row, "sync_receipt_id"), labels.receiptId);
    record.taskId = requireCanonicalMutationId(requiredText(row, "task_id"), labels.taskId, kArchivedIdentityMaxLength);
    record.entityType =
        requireCanonicalMutationId(requiredText(row, "entity_type"), labels.entityType, kEntityTypeMaxLength);
    record.entityId =
        requireCanonicalMutationId(requiredText(row, "entity_id"), labels.entityId, kArchivedIdentityMaxLength);
    record.operation = exactSyncOperation(row);
    record.payloadJson = requiredText(row, "payload_json");
    if (!payloadIsObject(record.payloadJson)) failColumn("payload_json", "must contain a JSON object");
    auto identities = scopeAndCloudFields(record);
    identities.emplace_back("review_adopted_by_user_id", &record.reviewAdoptedByUserId);
    identities.emplace_back("review_adopted_by_role", &record.reviewAdoptedByRole);
    for (const auto& [column, field] : identities) {
        *field = optionalText(row, column);
        // An absent identity is accepted, but one that is present must be canonical. The label is
        // looked up by column name so that the message says which identity failed.
        if (*field) requireCanonicalMutationId(*field, labels.of(column));
    }
    record.idempotencyKey = optionalText(row, "idempotency_key");
    if (record.idempotencyKey) {
        requireCanonicalMutationId(record.idempotencyKey, labels.idempotencyKey, kArchivedIdentityMaxLength);
    }
    record.sequenceNumber = optionalInteger(row, "sequence_number");
    if (record.sequenceNumber && *record.sequenceNumber <= 0) failColumn("sequence_number", "must be positive");
    const auto retryCount = optionalInteger(row, "retry_count");
    // optionalInteger lets NULL through, so the test for a missing value is what makes this column
    // required. It also guards the dereference below.
    if (!retryCount || *retryCount < 0) failColumn("retry_count", "must be a non-negative integer");
    record.retryCount = *retryCount;
    record.responseBody = optionalText(row, "response_body");
    record.createdAt = requiredHistoryTimestamp(row, "created_at");
    record.syncedAt = requiredHistoryTimestamp(row, "synced_at");
    record.leaseClaimedAt = optionalHistoryTimestamp(row, "lease_claimed_at");
    record.leaseExpiresAt = optionalHistoryTimestamp(row, "lease_expires_at");
    record.leaseAttemptId = optionalText(row, "lease_attempt_id");
    // Adding the three flags counts the parts present, and only 0 or 3 is accepted. A claim and an
    // expiry without an attempt id add up to 2 and are refused.
    const int leaseParts =
        record.leaseClaimedAt.has_value() + record.leaseExpiresAt.has_value() + record.leaseAttemptId.has_value();
    if (leaseParts != 0 && leaseParts != 3) {
        throw StateError("lease attempt identity and lease window must be supplied together");
    }
    record.reviewAdoptedAt = optionalHistoryTimestamp(row, "review_adopted_at");
    // Only user and role are compared here; the adoption time is read on its own and handed to the
    // validator with the rest.
    if (record.reviewAdoptedByUserId.has_value() != record.reviewAdoptedByRole.has_value()) {
        throw StateError("review adopter user and role must be supplied together");
    }
    record.remoteStatusCode = optionalInteger(row, "remote_status_code");
    record.remoteOutcome = optionalText(row, "remote_outcome");
    record.remoteErrorCode = optionalText(row, "remote_error_code");
    outbox::validateSyncedSyncTaskRecord(record, true);
}

// With the flag false, a row with a remote status, outcome or error code must also name its remote
// operation. With it true, that absence is let through here, and the flag goes on to the validator
// as well.
void checkResolvedRow(const AuditRow& row, bool allowLegacyMissingRemoteOperationId) {
    ResolvedSyncTaskRecord record;
    record.operation = exactSyncOperation(row);
    record.state = exactSyncState(row);
    // NULL is refused first because the line below dereferences the optional. A value of another
    // type is refused inside optionalInteger.
    if (row.isNull("retry_count")) failColumn("retry_count", "must be an integer");
    record.retryCount = *optionalInteger(row, "retry_count");
    record.remoteStatusCode = optionalInteger(row, "remote_status_code");
    record.remoteOutcome = optionalText(row, "remote_outcome");
    record.remoteErrorCode = optionalText(row, "remote_error_code");
    record.remoteOperationId = optionalText(row, "remote_operation_id");
    // This tests presence, not value, so a stored status code of 0 still counts as remote
    // evidence.
    const bool anyRemote = record.remoteStatusCode || record.remoteOutcome || record.remoteErrorCode;
    if (!allowLegacyMissingRemoteOperationId && anyRemote && !record.remoteOperationId) {
        throw StateError("remote_operation_id is required for schema-45 rejection evidence");
    }
    record.resolutionId = requiredText(row, "resolution_id");
    record.taskId = requiredText(row, "task_id");
    record.entityType = requiredText(row, "entity_type");
    record.entityId = requiredText(row, "entity_id");
    record.payloadJson = requiredText(row, "payload_json");
    auto optionalTexts = scopeAndCloudFields(record);
    optionalTexts.emplace_back("idempotency_key", &record.idempotencyKey);
    // Here these columns are only tested for being text or NULL. Unlike checkSyncedRow, this
    // function does not call requireCanonicalMutationId itself and hands the values on to the
    // validator.
    for (const auto& [column, field] : optionalTexts) *field = optionalText(row, column);
    record.sequenceNumber = optionalInteger(row, "sequence_number");
    record.createdAt = requiredHistoryTimestamp(row, "created_at");
    record.nextAttemptAt = optionalHistoryTimestamp(row, "next_attempt_at");
    record.lastError = optionalText(row, "last_error");
    record.resolvedAt = requiredHistoryTimestamp(row, "resolved_at");
    record.resolutionReason = requiredText(row, "resolution_reason");
    record.resolvedByUserId = optionalText(row, "resolved_by_user_id");
    record.resolvedByRole = optionalText(row, "resolved_by_role");
    record.reviewAdoptedAt = optionalHistoryTimestamp(row, "review_adopted_at");
    record.reviewAdoptedByUserId = optionalText(row, "review_adopted_by_user_id");
    record.reviewAdoptedByRole = optionalText(row, "review_adopted_by_role");
    outbox::validateResolvedSyncTaskRecord(record, allowLegacyMissingRemoteOperationId);
}

// Five columns are required. The lease, review, cloud and sequence columns may be absent, in which
// case the row is judged as if they held NULL, or 0 for requires_manager_review.
const AuditedTable& liveAuditTable() {
    static const AuditedTable table = {
        "sync_tasks",
        "id",
        {"id", "state", "payload_json", "retry_count", "created_at"},
        {"id", "state", "payload_json", "retry_count", "created_at", "next_attempt_at", "lease_claimed_at",
         "lease_attempt_id", "last_error", "requires_manager_review", "review_adopted_at", "review_adopted_by_user_id",
         "review_adopted_by_role", "sequence_number", "cloud_record_id", "cloud_tenant_id", "cloud_store_id",
         "cloud_branch_id", "cloud_device_id"}};
    return table;
}

// Remote outcome, lease, scope and cloud columns are read but not required, so a table created
// before they existed can still be audited.
const AuditedTable& syncedAuditTable() {
    static const AuditedTable table = {"synced_sync_tasks",
                                       "sync_receipt_id",
                                       {"sync_receipt_id", "task_id", "entity_type", "entity_id", "operation",
                                        "payload_json", "retry_count", "created_at", "synced_at"},
                                       {"sync_receipt_id",
                                        "task_id",
                                        "entity_type",
                                        "entity_id",
                                        "operation",
                                        "payload_json",
                                        "tenant_id",
                                        "store_id",
                                        "branch_id",
                                        "device_id",
                                        "cloud_record_id",
                                        "cloud_tenant_id",
                                        "cloud_store_id",
                                        "cloud_branch_id",
                                        "cloud_device_id",
                                        "idempotency_key",
                                        "sequence_number",
                                        "retry_count",
                                        "created_at",
                                        "synced_at",
                                        "lease_claimed_at",
                                        "lease_expires_at",
                                        "lease_attempt_id",
                                        "response_body",
                                        "remote_status_code",
                                        "remote_outcome",
                                        "remote_error_code",
                                        "review_adopted_at",
                                        "review_adopted_by_user_id",
                                        "review_adopted_by_role"}};
    return table;
}

// remote_operation_id is read but not required. Where the table lacks it, each row shows NULL, and
// whether a row with remote evidence then passes depends on the legacy flag of checkResolvedRow.
const AuditedTable& resolvedAuditTable() {
    static const AuditedTable table = {
        "resolved_sync_tasks",
        "resolution_id",
        {"resolution_id", "task_id", "entity_type", "entity_id", "operation", "payload_json", "retry_count", "state",
         "created_at", "resolved_at", "resolution_reason"},
        {"resolution_id",
         "task_id",
         "entity_type",
         "entity_id",
         "operation",
         "payload_json",
         "tenant_id",
         "store_id",
         "branch_id",
         "device_id",
         "cloud_record_id",
         "cloud_tenant_id",
         "cloud_store_id",
         "cloud_branch_id",
         "cloud_device_id",
         "idempotency_key",
         "sequence_number",
         "retry_count",
         "state",
         "created_at",
         "next_attempt_at",
         "last_error",
         "resolved_at",
         "resolution_reason",
         "remote_status_code",
         "remote_outcome",
         "remote_error_code",
         "remote_operation_id",
         "resolved_by_user_id",
         "resolved_by_role",
         "review_adopted_at",
         "review_adopted_by_user_id",
         "review_adopted_by_role"}};
    return table;
}

}  // namespace

std::set<std::string> columnsOnSchema(SQLite::Database& db, std::string_view schema, std::string_view table) {
    SQLite::Statement query(db, "PRAGMA " + auditSchemaName(schema) + ".table_info(" + _quoteIdentifier(table) + ")");
    std::set<std::string> names;
    while (query.executeStep()) names.insert(query.getColumn("name").getString());
    return names;
}

// The label opens the message for missing columns and the one for a bad row. This check puts the
// row into its own messages, so it needs no wrapper like the history checks below.
void validateLiveSyncTaskRowsOnSchema(SQLite::Database& db, const std::set<std::string>& columns,
                                      std::string_view label, std::string_view schema) {
    auditRows(db, columns, label, schema, liveAuditTable(), [&](const AuditRow& row) { checkLiveRow(row, label); });
}

void validateSyncedSyncTaskRowsOnSchema(SQLite::Database& db, const std::set<std::string>& columns,
                                        std::string_view label, std::string_view schema) {
    // The labels live outside the lambda and are captured by reference. That works because
    // auditRows calls the check only while it runs and does not keep it.
    const SyncedAuditLabels labels(label);
    auditRows(db, columns, label, schema, syncedAuditTable(), [&](const AuditRow& row) {
        wrapHistoryRowFailure(row, label, "acknowledgement evidence", "sync_receipt_id",
                              [&] { checkSyncedRow(row, labels); });
    });
}

void validateResolvedSyncTaskRowsOnSchema(SQLite::Database& db, const std::set<std::string>& columns,
                                          std::string_view label, std::string_view schema,
                                          bool allowLegacyMissingRemoteOperationId) {
    // Missing columns are reported by auditRows itself, outside the wrapper, so only failures
    // inside a row carry the resolution id and task id.
    auditRows(db, columns, label, schema, resolvedAuditTable(), [&](const AuditRow& row) {
        wrapHistoryRowFailure(row, label, "resolution evidence", "resolution_id",
                              [&] { checkResolvedRow(row, allowLegacyMissingRemoteOperationId); });
    });
}

}  // namespace pos::schema
