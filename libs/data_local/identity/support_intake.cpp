/*
 * Keeps a short history of inspected support bundles for each combination of tenant, store, branch
 * and device. Recording a result writes the new row, drops earlier rows of the same bundle in that
 * scope and then trims the scope to its newest entries. Reads return the newest first, and the
 * latest-record lookup relies on that order. The scope parts may be NULL, so the deletes compare
 * them with IS and IS NOT, which treat NULL as an ordinary value.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <string>
#include <vector>

#include "data_local/store/sql_values.h"
#include "data_local/store/statement_cache.h"
#include "data_local/store/sqlite_local_store.h"

namespace pos {

namespace {

// Counted separately for each scope, so a busy store does not push out the records of another.
constexpr int kSupportIntakeRowsKeptPerScope = 10;

// The four scope columns must stay together and in this order at 4 to 7, because bindIntakeScope
// fills them in one run. The remaining values take 8 to 13.
const std::vector<std::string_view> kSupportIntakeColumns = {
    "record_id",          "bundle_path",     "inspected_at",         "tenant_id",    "store_id",
    "branch_id",          "device_id",       "is_ready_for_handoff", "intake_ready", "boundary_warning_count",
    "missing_file_count", "inspection_json", "intake_packet_json"};

// Exactly the record's scope, a missing part matching only a missing part.
constexpr const char* kSameIntakeScope = "tenant_id IS ? AND store_id IS ? AND branch_id IS ? AND device_id IS ?";

// Binds the scope in the order used by both the column list and kSameIntakeScope, and returns the
// next free index. Starting at 4, it fills 4 to 7 and returns 8.
int bindIntakeScope(SQLite::Statement& statement, int index, const SupportBundleIntakeRecord& record) {
    for (const auto* value : {&record.tenantId, &record.storeId, &record.branchId, &record.deviceId}) {
        sql::bindOptionalText(statement, index++, *value);
    }
    return index;
}

}  // namespace

void SqliteLocalStore::recordSupportBundleIntake(const SupportBundleIntakeRecord& record) {
    CachedStatement upsert =
        _statement(sql::upsertStatement("support_bundle_intake_records", kSupportIntakeColumns, "record_id"));
    upsert.bind(1, record.recordId);
    upsert.bind(2, record.bundlePath);
    // Converted to UTC first, so the stored times share one offset.
    upsert.bind(3, record.inspectedAt.toUtc().toIso8601());
    int index = bindIntakeScope(upsert, 4, record);
    upsert.bind(index++, record.isReadyForHandoff ? 1 : 0);
    upsert.bind(index++, record.intakeReady ? 1 : 0);
    upsert.bind(index++, static_cast<int64_t>(record.boundaryWarningCount));
    upsert.bind(index++, static_cast<int64_t>(record.missingFileCount));
    upsert.bind(index++, record.inspectionJson);
    upsert.bind(index, record.intakePacketJson);
    // The new row is written before the older rows of the same bundle go, so a failed write loses nothing.
    upsert.exec();

    // Parameters 1 to 4 are the scope, 5 the path and 6 the id. The id test spares the row just
    // written; the same path under another scope is left alone.
    CachedStatement replaced = _statement(std::string("DELETE FROM support_bundle_intake_records WHERE ") +
                                          kSameIntakeScope + " AND bundle_path = ? AND record_id <> ?");
    index = bindIntakeScope(replaced, 1, record);
    replaced.bind(index++, record.bundlePath);
    replaced.bind(index, record.recordId);
    replaced.exec();

    // The scope appears twice and is bound twice, as 1 to 4 and 5 to 8, with the limit as 9. The
    // inner one ranks only this scope's rows; without the outer one, rows of other scopes would be
    // deleted for not being in the list. With eleven rows, the oldest goes. The new record is not
    // exempt: if ten others have later inspection times, it is the one removed.
    CachedStatement trim =
        _statement(std::string("DELETE FROM support_bundle_intake_records WHERE ") + kSameIntakeScope +
                   " AND record_id NOT IN (SELECT record_id FROM support_bundle_intake_records WHERE " +
                   kSameIntakeScope + " ORDER BY julianday(inspected_at) DESC, record_id DESC LIMIT ?)");
    index = bindIntakeScope(trim, 1, record);
    index = bindIntakeScope(trim, index, record);
    trim.bind(index, kSupportIntakeRowsKeptPerScope);
    trim.exec();
}

void SqliteLocalStore::removeSupportBundleIntakeRecord(const std::string& recordId) {
    CachedStatement remove = _statement("DELETE FROM support_bundle_intake_records WHERE record_id = ?");
    remove.bind(1, recordId);
    remove.exec();
}

// A row survives only if tenant, store and device all match and it has no branch. A missing
// argument matches only a missing value, so passing no store removes each row that names one.
void SqliteLocalStore::purgeSupportBundleIntakeRecordsOutsideScope(const std::optional<std::string>& deviceId,
                                                                   const std::optional<std::string>& storeId,
                                                                   const std::optional<std::string>& tenantId) {
    CachedStatement purge = _statement(
        "DELETE FROM support_bundle_intake_records WHERE tenant_id IS NOT ? OR store_id IS NOT ? "
        "OR device_id IS NOT ? OR branch_id IS NOT NULL");
    // The statement takes tenant, store, device, the reverse of the parameter list. All three
    // share one type, so the compiler would not notice a swap.
    sql::bindOptionalText(purge, 1, tenantId);
    sql::bindOptionalText(purge, 2, storeId);
    sql::bindOptionalText(purge, 3, deviceId);
    purge.exec();
}

std::vector<SupportBundleIntakeRecord> SqliteLocalStore::getSupportBundleIntakeRecords(
    const std::optional<std::string>& branchId, const std::optional<std::string>& deviceId,
    const std::optional<std::string>& storeId, const std::optional<std::string>& tenantId) {
    sql::Filters filters;
    filters.exact("tenant_id", tenantId).exact("store_id", storeId).exact("branch_id", branchId);
    filters.exact("device_id", deviceId);
    CachedStatement query = _statement("SELECT * FROM support_bundle_intake_records" + filters.where() +
                                       " ORDER BY julianday(inspected_at) DESC, record_id DESC");
    filters.bind(query);
    std::vector<SupportBundleIntakeRecord> records;
    while (query.executeStep()) records.push_back(_hydrateSupportBundleIntakeRecord(query));
    return records;
}

// Loads all matching records and takes the first, so it depends on the descending order of the
// query above. The move avoids copying the JSON texts out of a list that is about to be destroyed.
std::optional<SupportBundleIntakeRecord> SqliteLocalStore::getLatestSupportBundleIntakeRecord(
    const std::optional<std::string>& deviceId, const std::optional<std::string>& storeId,
    const std::optional<std::string>& tenantId) {
    auto records = getSupportBundleIntakeRecords(std::nullopt, deviceId, storeId, tenantId);
    if (records.empty()) return std::nullopt;
    return std::move(records.front());
}

// Designated initialisers must follow the order in which the struct declares its fields, so a
// field added there needs its entry at the same place here.
SupportBundleIntakeRecord SqliteLocalStore::_hydrateSupportBundleIntakeRecord(SQLite::Statement& row) const {
    const auto text = [&row](const char* column) { return sql::optionalText(row.getColumn(column)); };
    return SupportBundleIntakeRecord{
        .recordId = row.getColumn("record_id").getString(),
        .bundlePath = row.getColumn("bundle_path").getString(),
        .inspectedAt = sql::requiredDateTime(row.getColumn("inspected_at")),
        .tenantId = text("tenant_id"),
        .storeId = text("store_id"),
        .branchId = text("branch_id"),
        .deviceId = text("device_id"),
        .isReadyForHandoff = sql::flag(row.getColumn("is_ready_for_handoff"), false),
        .intakeReady = sql::flag(row.getColumn("intake_ready"), false),
        .boundaryWarningCount = row.getColumn("boundary_warning_count").getInt64(),
        .missingFileCount = row.getColumn("missing_file_count").getInt64(),
        .inspectionJson = row.getColumn("inspection_json").getString(),
        .intakePacketJson = row.getColumn("intake_packet_json").getString(),
    };
}

}  // namespace pos
