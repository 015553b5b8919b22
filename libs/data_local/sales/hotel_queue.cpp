/*
 * Keeps a queue of hotel requests made offline, and a store of earlier responses, in SQLite. A
 * queued mutation goes to delivering, then to synced or failed; a failed one can be delivered
 * again, and recoverHotelOfflineDeliveries puts interrupted deliveries back to pending. The state
 * conditions in the UPDATE statements guard these moves, and a call whose condition matches no row
 * changes nothing and reports nothing. Queue reads and snapshots are limited to one tenant, store
 * and branch. Times are written in UTC.
 */
#include "data_local/store/sqlite_local_store.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/statement_cache.h"

namespace pos {

namespace {

// The placeholders run tenant, store, branch, and bindHotelScope must bind in that same order.
constexpr const char* kHotelScope = "tenant_id = ? AND store_id = ? AND branch_id = ?";

// Parameters arrive as branch, store, tenant but are bound the other way round. The scope takes
// three positions from first onward, so the next free one is first + 3.
void bindHotelScope(SQLite::Statement& statement, int first, const std::string& branchId, const std::string& storeId,
                    const std::string& tenantId) {
    statement.bind(first, tenantId);
    statement.bind(first + 1, storeId);
    statement.bind(first + 2, branchId);
}

// NULL, empty and unreadable times read as absent.
std::optional<DateTime> tolerantHotelTime(const SQLite::Column& column) {
    const std::optional<std::string> value = sql::optionalText(column);
    if (!value || value->empty()) return std::nullopt;
    const std::optional<DateTime> parsed = DateTime::tryParse(*value);
    return parsed ? std::optional(parsed->toUtc()) : std::nullopt;
}

}  // namespace

void SqliteLocalStore::enqueueHotelOfflineMutation(const HotelOfflineMutation& mutation) {
    CachedStatement insert = _statement(sql::insertStatement(
        "hotel_offline_mutations",
        {"id", "tenant_id", "store_id", "branch_id", "device_id", "sequence_number", "path", "permission_code",
         "request_json", "idempotency_key", "state", "attempt_count", "created_at", "updated_at", "next_attempt_at",
         "last_error", "response_json", "synced_at"}));
    // The running index ties each bind to the column list above. A column added or moved there
    // needs its bind at the same place here, or the later values land in the wrong columns.
    int i = 0;
    insert.bind(++i, mutation.id);
    insert.bind(++i, mutation.tenantId);
    insert.bind(++i, mutation.storeId);
    insert.bind(++i, mutation.branchId);
    insert.bind(++i, mutation.deviceId);
    insert.bind(++i, static_cast<int64_t>(mutation.sequenceNumber));
    insert.bind(++i, mutation.path);
    insert.bind(++i, mutation.permissionCode);
    insert.bind(++i, mutation.requestJson);
    sql::bindOptionalText(insert, ++i, mutation.idempotencyKey);
    // The state is stored by its name, which the SQL in the other methods compares with literals
    // such as 'pending' and 'synced'.
    insert.bind(++i, std::string(name(mutation.state)));
    insert.bind(++i, static_cast<int64_t>(mutation.attemptCount));
    insert.bind(++i, mutation.createdAt.toUtc().toIso8601());
    insert.bind(++i, mutation.updatedAt.toUtc().toIso8601());
    sql::bindOptionalUtcDateTime(insert, ++i, mutation.nextAttemptAt);
    sql::bindOptionalText(insert, ++i, mutation.lastError);
    sql::bindOptionalText(insert, ++i, mutation.responseJson);
    sql::bindOptionalUtcDateTime(insert, ++i, mutation.syncedAt);
    insert.exec();
}

std::int64_t SqliteLocalStore::nextHotelOfflineMutationSequence(const std::string& branchId, const std::string& storeId,
                                                                const std::string& tenantId) {
    // Synced rows count toward the maximum too, so their numbers are not handed out again while
    // the rows exist. An empty scope gives 0 + 1 = 1; a highest number of 7 gives 8. Nothing is
    // reserved: until the mutation is enqueued, a second call returns the same number. The device
    // is not in the filter, so the devices of a branch share one sequence.
    CachedStatement query = _statement(std::string("SELECT COALESCE(MAX(sequence_number), 0) + 1 "
                                                   "FROM hotel_offline_mutations WHERE ") +
                                       kHotelScope);
    bindHotelScope(query, 1, branchId, storeId, tenantId);
    query.executeStep();
    return query.getColumn(0).getInt64();
}

std::vector<HotelOfflineMutation> SqliteLocalStore::getHotelOfflineMutations(const std::string& branchId,
                                                                             const std::string& storeId,
                                                                             const std::string& tenantId) {
    // Failed and delivering rows are listed along with pending ones, lowest sequence first. When
    // the limit cuts the list, the later mutations are the ones left out.
    CachedStatement query = _statement(std::string("SELECT * FROM hotel_offline_mutations WHERE ") + kHotelScope +
                                       " AND state <> 'synced' ORDER BY sequence_number ASC LIMIT ?");
    bindHotelScope(query, 1, branchId, storeId, tenantId);
    query.bind(4, kHotelOfflineMutationListLimit);
    std::vector<HotelOfflineMutation> mutations;
    while (query.executeStep()) mutations.push_back(_hydrateHotelOfflineMutation(query));
    return mutations;
}

std::int64_t SqliteLocalStore::countHotelOfflinePendingMutations(const std::string& branchId,
                                                                 const std::string& storeId,
                                                                 const std::string& tenantId) {
    // The same filter as the list but without its limit, so this count can be larger than the
    // number of mutations listed.
    CachedStatement query = _statement(std::string("SELECT COUNT(*) FROM hotel_offline_mutations WHERE ") +
                                       kHotelScope + " AND state <> 'synced'");
    bindHotelScope(query, 1, branchId, storeId, tenantId);
    query.executeStep();
    return query.getColumn(0).getInt64();
}

void SqliteLocalStore::markHotelOfflineMutationDelivering(const std::string& id) {
    // The attempt is counted when delivery starts, not when it ends, so an interrupted delivery
    // still counts. A row already delivering or synced is not touched. The retry time and last
    // error are cleared because they belong to the previous attempt.
    CachedStatement update = _statement(
        "UPDATE hotel_offline_mutations SET state = 'delivering', "
        "attempt_count = attempt_count + 1, updated_at = ?, next_attempt_at = NULL, "
        "last_error = NULL WHERE id = ? AND state IN ('pending', 'failed')");
    update.bind(1, _clock->nowUtc().toIso8601());
    update.bind(2, id);
    update.exec();
}

void SqliteLocalStore::markHotelOfflineMutationSynced(const std::string& id, const JsonMap& response) {
    const std::string now = _clock->nowUtc().toIso8601();
    // The numbered ?1 is used twice, so updated_at and synced_at hold the same instant. There is
    // no condition on the state: a success is recorded whatever state the row was in.
    CachedStatement update = _statement(
        "UPDATE hotel_offline_mutations SET state = 'synced', updated_at = ?1, synced_at = ?1, "
        "next_attempt_at = NULL, last_error = NULL, response_json = ?2 WHERE id = ?3");
    update.bind(1, now);
    update.bind(2, json::compact(response));
    update.bind(3, id);
    update.exec();
}

void SqliteLocalStore::markHotelOfflineMutationFailed(const std::string& id, const std::string& error,
                                                      const std::optional<DateTime>& nextAttemptAt) {
    // The state condition keeps a late failure report from undoing a mutation that has already
    // synced.
    CachedStatement update = _statement(
        "UPDATE hotel_offline_mutations SET state = 'failed', updated_at = ?, "
        "next_attempt_at = ?, last_error = ? WHERE id = ? AND state <> 'synced'");
    update.bind(1, _clock->nowUtc().toIso8601());
    sql::bindOptionalUtcDateTime(update, 2, nextAttemptAt);
    update.bind(3, error);
    update.bind(4, id);
    update.exec();
}

void SqliteLocalStore::recoverHotelOfflineDeliveries(const std::string& branchId, const std::string& storeId,
                                                     const std::string& tenantId) {
    // Rows left in delivering cannot be started again by markHotelOfflineMutationDelivering, which
    // takes only pending and failed ones; this makes them eligible. Run it when no delivery is
    // under way in the scope, since it cannot tell an active one from an abandoned one. The
    // attempt count is kept.
    CachedStatement update = _statement(std::string("UPDATE hotel_offline_mutations SET state = 'pending', "
                                                    "updated_at = ?, next_attempt_at = NULL WHERE ") +
                                        kHotelScope + " AND state = 'delivering'");
    update.bind(1, _clock->nowUtc().toIso8601());
    // The timestamp takes position 1, so the scope starts at 2.
    bindHotelScope(update, 2, branchId, storeId, tenantId);
    update.exec();
}

std::optional<JsonMap> SqliteLocalStore::getHotelOfflineSnapshot(const std::string& branchId, const std::string& path,
                                                                 const std::string& requestHash,
                                                                 const std::string& storeId,
                                                                 const std::string& tenantId) {
    CachedStatement query = _statement(std::string("SELECT response_json FROM hotel_offline_snapshots WHERE ") +
                                       kHotelScope + " AND path = ? AND request_hash = ? LIMIT 1");
    bindHotelScope(query, 1, branchId, storeId, tenantId);
    query.bind(4, path);
    query.bind(5, requestHash);
    if (!query.executeStep()) return std::nullopt;
    // A stored text that does not parse, or parses to something other than an object, is reported
    // like a missing snapshot, so callers have one case to handle.
    try {
        JsonMap decoded = json::parse(query.getColumn(0).getString());
        if (!decoded.is_object()) return std::nullopt;
        return decoded;
    } catch (const FormatException&) {
        return std::nullopt;
    }
}

void SqliteLocalStore::upsertHotelOfflineSnapshot(const std::string& branchId, const std::string& path,
                                                  const std::string& requestHash, const JsonMap& response,
                                                  const std::string& snapshotKey, const std::string& storeId,
                                                  const std::string& tenantId) {
    // On a repeated key only the response and its time are replaced; scope, path and request hash
    // stay as first inserted. Reads search by those columns and not by the key, so one snapshotKey
    // must always stand for the same scope, path and hash.
    CachedStatement upsert = _statement(
        "INSERT INTO hotel_offline_snapshots (snapshot_key, tenant_id, store_id, branch_id, path, "
        "request_hash, response_json, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(snapshot_key) DO UPDATE SET response_json = excluded.response_json, "
        "updated_at = excluded.updated_at");
    upsert.bind(1, snapshotKey);
    upsert.bind(2, tenantId);
    upsert.bind(3, storeId);
    upsert.bind(4, branchId);
    upsert.bind(5, path);
    upsert.bind(6, requestHash);
    upsert.bind(7, json::compact(response));
    upsert.bind(8, _clock->nowUtc().toIso8601());
    upsert.exec();
}

// Columns are fetched by name, so the SELECT * of the list does not depend on column order. The
// creation and update times must parse, or the read throws, while the retry and sync times may be
// missing or unreadable.
HotelOfflineMutation SqliteLocalStore::_hydrateHotelOfflineMutation(SQLite::Statement& row) {
    // A state name that is not recognised becomes failed in the returned object; the stored row is
    // left as it is.
    const std::string state = row.getColumn("state").getString();
    return HotelOfflineMutation{
        .id = row.getColumn("id").getString(),
        .tenantId = row.getColumn("tenant_id").getString(),
        .storeId = row.getColumn("store_id").getString(),
        .branchId = row.getColumn("branch_id").getString(),
        .deviceId = row.getColumn("device_id").getString(),
        .sequenceNumber = row.getColumn("sequence_number").getInt64(),
        .path = row.getColumn("path").getString(),
        .permissionCode = row.getColumn("permission_code").getString(),
        .requestJson = row.getColumn("request_json").getString(),
        .idempotencyKey = sql::optionalText(row.getColumn("idempotency_key")),
        .state = hotelOfflineMutationStateTryParse(state).value_or(HotelOfflineMutationState::failed),
        .attemptCount = row.getColumn("attempt_count").getInt64(),
        .createdAt = DateTime::parse(row.getColumn("created_at").getString()).toUtc(),
        .updatedAt = DateTime::parse(row.getColumn("updated_at").getString()).toUtc(),
        .nextAttemptAt = tolerantHotelTime(row.getColumn("next_attempt_at")),
        .lastError = sql::optionalText(row.getColumn("last_error")),
        .responseJson = sql::optionalText(row.getColumn("response_json")),
        .syncedAt = tolerantHotelTime(row.getColumn("synced_at")),
    };
}

}  // namespace pos
