/*
 * Fills missing before and after quantities of stock movements from the JSON payloads of their
 * create tasks. For each incomplete movement it reads the matching tasks, keeps the quantity pairs
 * whose task agrees with the movement in every checked field, and accepts the result only if a
 * single distinct pair remains. Accepted pairs are collected first and written afterwards, and a
 * quantity already stored is never overwritten.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core_domain/entities/stock_movement.h"
#include "data_local/schema/outbox_guards.h"
#include "data_local/store/sql_values.h"
#include "data_local/ledgers/stock_movement_row.h"

namespace pos::schema {

namespace {

// Quantity before and after one movement, as a create task of that movement recorded them.
using QuantitySnapshot = std::pair<std::int64_t, std::int64_t>;

// The columns of a create task that can vouch for a movement's quantities.
struct SnapshotTaskRow {
    std::string entityType;
    std::string operation;
    std::string entityId;
    // May be null; when set, it has to equal the movement id.
    std::optional<std::string> localRecordId;
    // Already resolved by readSnapshotTaskRow: the local id where there is one, otherwise the
    // plain scope id.
    std::optional<std::string> tenantId, storeId, branchId, deviceId;
    std::optional<std::string> createdByDeviceId;
    std::optional<std::string> payloadJson;
};

SnapshotTaskRow readSnapshotTaskRow(const SQLite::Statement& row) {
    const auto text = [&](const char* column) { return sql::optionalText(row.getColumn(column)); };
    // Prefers the local column: with local_store_id null and store_id 's1' the result is 's1'.
    const auto local = [&](const char* localColumn, const char* scopeColumn) {
        auto value = text(localColumn);
        return value ? value : text(scopeColumn);
    };
    SnapshotTaskRow task;
    task.entityType = row.getColumn("entity_type").getString();
    task.operation = row.getColumn("operation").getString();
    task.entityId = row.getColumn("entity_id").getString();
    task.localRecordId = text("local_record_id");
    task.tenantId = local("local_tenant_id", "tenant_id");
    task.storeId = local("local_store_id", "store_id");
    task.branchId = local("local_branch_id", "branch_id");
    task.deviceId = local("local_device_id", "device_id");
    const auto creator = text("created_by_device_id");
    // A task without a recorded creator counts as created by its own device, so the later creator
    // check adds nothing for it.
    task.createdByDeviceId = creator ? creator : task.deviceId;
    task.payloadJson = text("payload_json");
    return task;
}

// A text member equal to the value, or null where the value is missing.
bool memberMatches(const nlohmann::json& payload, const char* key, const std::optional<std::string>& value) {
    // at() throws on an absent key, so callers must first make sure the key exists, as
    // quantitySnapshotCandidate does.
    const auto& member = payload.at(key);
    if (!value) return member.is_null();
    return member.is_string() && member.get_ref<const std::string&>() == *value;
}

// Returns the payload's quantity pair only if the whole task describes this movement; any mismatch
// gives nullopt rather than an error, so one bad task does not stop the backfill.
std::optional<QuantitySnapshot> quantitySnapshotCandidate(const StockMovement& movement,
                                                          const std::string& storedOccurredAt,
                                                          const SnapshotTaskRow& task) {
    if (task.entityType != "stock_movement" || task.operation != "create" || task.entityId != movement.id) {
        return std::nullopt;
    }
    if (task.localRecordId && *task.localRecordId != movement.id) return std::nullopt;
    if (task.tenantId != movement.tenantId || task.storeId != movement.storeId || task.branchId != movement.branchId ||
        task.deviceId != movement.deviceId || task.createdByDeviceId != movement.deviceId) {
        return std::nullopt;
    }
    if (!task.payloadJson) return std::nullopt;
    // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
    // check rejects.
    const auto payload = nlohmann::json::parse(*task.payloadJson, nullptr, false);
    // Size 15 together with the 15 key checks below means exactly these members: a missing or an
    // additional one disqualifies the payload.
    if (payload.is_discarded() || !payload.is_object() || payload.size() != 15) return std::nullopt;
    for (const char* key :
         {"id", "productId", "tenantId", "storeId", "branchId", "deviceId", "quantityDelta", "quantityBefore",
          "quantityAfter", "type", "occurredAt", "saleId", "reference", "operatorId", "conflictStatus"}) {
        if (!payload.contains(key)) return std::nullopt;
    }
    const auto& before = payload.at("quantityBefore");
    const auto& after = payload.at("quantityAfter");
    // A quantity written as 10.0 is a floating-point number in this JSON library and is rejected
    // here.
    if (!before.is_number_integer() || !after.is_number_integer()) return std::nullopt;
    const auto snapshot = QuantitySnapshot(before.get<std::int64_t>(), after.get<std::int64_t>());
    std::int64_t expectedAfter = 0;
    // The pair must add up with the movement's own delta: with delta -3 and before 10, after must
    // be 7, and 8 is refused. An overflowing sum is refused as well.
    if (__builtin_add_overflow(movement.quantityDelta, snapshot.first, &expectedAfter) ||
        expectedAfter != snapshot.second) {
        return std::nullopt;
    }
    const auto& delta = payload.at("quantityDelta");
    // Unlike the two quantities, the delta may be written as a float, so -3.0 matches a stored -3.
    const bool sameDelta = delta.is_number_integer()
                               ? delta.get<std::int64_t>() == movement.quantityDelta
                               : delta.is_number() && delta.get<double>() == movement.quantityDelta;
    // The occurrence time is compared with the raw column text, so a different spelling of the
    // same instant does not match. The payload must also carry the conflict status "none".
    const bool matches =
        memberMatches(payload, "id", movement.id) && memberMatches(payload, "productId", movement.productId) &&
        memberMatches(payload, "tenantId", movement.tenantId) && memberMatches(payload, "storeId", movement.storeId) &&
        memberMatches(payload, "branchId", movement.branchId) &&
        memberMatches(payload, "deviceId", movement.deviceId) && sameDelta &&
        memberMatches(payload, "type", std::string(name(movement.type))) &&
        memberMatches(payload, "occurredAt", storedOccurredAt) && memberMatches(payload, "saleId", movement.saleId) &&
        memberMatches(payload, "reference", movement.reference) &&
        memberMatches(payload, "operatorId", movement.operatorId) &&
        memberMatches(payload, "conflictStatus", std::string("none"));
    return matches ? std::optional<QuantitySnapshot>(snapshot) : std::nullopt;
}

std::set<QuantitySnapshot> quantitySnapshotsFromCreateTasks(SQLite::Database& db, const StockMovement& movement,
                                                            const std::string& storedOccurredAt) {
    SQLite::Statement tasks(db,
                            "SELECT * FROM sync_tasks WHERE entity_type = 'stock_movement' AND operation = 'create' "
                            "AND entity_id = ? AND (local_record_id IS NULL OR local_record_id = ?) "
                            "ORDER BY created_at, id");
    tasks.bind(1, movement.id);
    tasks.bind(2, movement.id);
    // The set merges tasks that agree: two tasks giving (10, 7) leave one entry, while (10, 7) and
    // (12, 9) leave two, which makes the caller skip the movement.
    std::set<QuantitySnapshot> found;
    while (tasks.executeStep()) {
        if (const auto snapshot = quantitySnapshotCandidate(movement, storedOccurredAt, readSnapshotTaskRow(tasks))) {
            found.insert(*snapshot);
        }
    }
    return found;
}

}  // namespace

void backfillStockMovementQuantitySnapshots(SQLite::Database& db) {
    struct Fill {
        std::string id;
        QuantitySnapshot snapshot;
    };
    // Gathered before any write, because the update changes the very columns the SELECT filters
    // on, and altering rows under an open read could affect what it returns.
    std::vector<Fill> fills;
    {
        SQLite::Statement movements(
            db, "SELECT * FROM stock_movements WHERE quantity_before IS NULL OR quantity_after IS NULL ORDER BY id");
        while (movements.executeStep()) {
            const StockMovement movement = hydrateStockMovement(movements);
            const auto snapshots =
                quantitySnapshotsFromCreateTasks(db, movement, movements.getColumn("occurred_at").getString());
            // Only one consistent snapshot is proof; none or disagreeing tasks leave the movement as it is.
            if (snapshots.size() != 1) continue;
            const auto& snapshot = *snapshots.begin();
            // A half-filled movement must agree with the snapshot: with before 10 stored and after
            // null, (10, 7) supplies the 7, but (12, 9) is skipped.
            if (movement.quantityBefore && *movement.quantityBefore != snapshot.first) continue;
            if (movement.quantityAfter && *movement.quantityAfter != snapshot.second) continue;
            fills.push_back({movement.id, snapshot});
        }
    }
    // COALESCE writes only into null columns, so a quantity that is already present keeps its
    // value.
    SQLite::Statement update(db,
                             "UPDATE stock_movements SET quantity_before = COALESCE(quantity_before, ?), "
                             "quantity_after = COALESCE(quantity_after, ?) WHERE id = ?");
    for (const auto& fill : fills) {
        update.bind(1, fill.snapshot.first);
        update.bind(2, fill.snapshot.second);
        update.bind(3, fill.id);
        update.exec();
        // SQLite refuses new bindings on a statement that has been stepped until it is reset, so
        // the next pass depends on this.
        update.reset();
    }
}

}  // namespace pos::schema
