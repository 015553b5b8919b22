/*
 * Checks that the back-fill completes a movement's missing quantities only from queued create
 * tasks that fit the row and agree with each other. Each case inserts the same movement with no
 * before and an after of 7, adds its tasks, runs the back-fill and reads both quantities back as
 * one text. The cases share one store, and a savepoint undoes each of them.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "data_local/schema/outbox_guards.h"
#include "data_local/tests/schema/outbox_guard_fixture.h"

namespace pos {
namespace {

using test::sqlText;

constexpr std::string_view kOccurredAt = "2024-01-01T00:30:00.000Z";

// The payload a create task of the movement carries: 15 keys, before 5 and after 7 unless changed.
nlohmann::ordered_json movementPayload() {
    return {{"id", "mv_1"},         {"productId", "p1"},  {"tenantId", "t1"},          {"storeId", "s1"},
            {"branchId", "b1"},     {"deviceId", "d1"},   {"quantityDelta", 2},        {"quantityBefore", 5},
            {"quantityAfter", 7},   {"type", "sale"},     {"occurredAt", kOccurredAt}, {"saleId", nullptr},
            {"reference", nullptr}, {"operatorId", "u1"}, {"conflictStatus", "none"}};
}

std::string createTask(int n, const nlohmann::ordered_json& payload, const test::SqlValues& values = {}) {
    const std::string id = "'task_" + std::to_string(n) + "'";
    test::SqlValues all = {{"id", id},
                           {"idempotency_key", id},
                           {"sequence_number", std::to_string(n)},
                           {"entity_type", "'stock_movement'"},
                           {"entity_id", "'mv_1'"},
                           {"device_id", "'d1'"},
                           {"payload_json", sqlText(payload.dump())}};
    // Some cases name a column again that is already set above, such as payload_json, so they rely
    // on insertLiveTask letting the later value count.
    all.insert(all.end(), values.begin(), values.end());
    return test::insertLiveTask(all);
}

struct BackfillCase {
    std::string name;
    std::vector<std::string> tasks;  // and any change to the movement first
    std::string filled;              // "<before>/<after>" after the back-fill
};

TEST(StockQuantitySnapshotBackfill, FillsOnlyWhatOneConsistentCreateTaskProves) {
    // Overwrites a key that is already there, so the payload keeps its 15 keys and just one value
    // differs.
    const auto changed = [](const char* key, nlohmann::ordered_json value) {
        auto payload = movementPayload();
        payload[key] = std::move(value);
        return payload;
    };
    auto sixteenKeys = movementPayload();
    sixteenKeys["note"] = "extra";
    // Before plus delta must give after: 5 + 2 = 7 fits, but an after of 8 doesn't, so before
    // stays null. The double 5.0 is written with its fraction and doesn't pass for the integer 5.
    // The longer occurredAt names the same instant but differs as text.
    const std::vector<BackfillCase> cases = {
        {"one matching task", {createTask(1, movementPayload())}, "5/7"},
        {"an after that breaks the delta", {createTask(1, changed("quantityAfter", 8))}, "null/7"},
        {"two tasks that agree", {createTask(1, movementPayload()), createTask(2, movementPayload())}, "5/7"},
        {"two tasks that disagree, either alone enough",
         {"UPDATE stock_movements SET quantity_after = NULL", createTask(1, movementPayload()),
          createTask(2,
                     [] {
                         // 4 + 2 = 6 is consistent as well, so nothing favours either task and
                         // both quantities stay null. The case clears the stored after first,
                         // because 7 would contradict this task and leave the other as sole proof.
                         auto other = movementPayload();
                         other["quantityBefore"] = 4;
                         other["quantityAfter"] = 6;
                         return other;
                     }())},
         "null/null"},
        {"a sixteenth key", {createTask(1, sixteenKeys)}, "null/7"},
        {"a detected conflict", {createTask(1, changed("conflictStatus", "detected"))}, "null/7"},
        {"other fraction digits", {createTask(1, changed("occurredAt", "2024-01-01T00:30:00.000000Z"))}, "null/7"},
        {"a fractional before", {createTask(1, changed("quantityBefore", 5.0))}, "null/7"},
        {"another creating device", {createTask(1, movementPayload(), {{"created_by_device_id", "'d2'"}})}, "null/7"},
        {"another local record", {createTask(1, movementPayload(), {{"local_record_id", "'mv_2'"}})}, "null/7"},
        {"a payload that is not JSON", {createTask(1, movementPayload(), {{"payload_json", "'{oops'"}})}, "null/7"},
        {"an update task", {createTask(1, movementPayload(), {{"operation", "'update'"}})}, "null/7"},
    };
    test::GuardedStore store;
    for (const auto& backfill : cases) {
        SCOPED_TRACE(backfill.name);
        store.exec("SAVEPOINT backfill_case");
        store.exec(
            "INSERT INTO stock_movements (id, product_id, tenant_id, store_id, branch_id, device_id, quantity_delta, "
            "quantity_after, type, occurred_at, operator_id, conflict_status) VALUES ('mv_1', 'p1', 't1', 's1', 'b1', "
            "'d1', 2, 7, 'sale', " +
            sqlText(kOccurredAt) + ", 'u1', 'none')");
        for (const auto& task : backfill.tasks) store.exec(task);
        schema::backfillStockMovementQuantitySnapshots(store.db());
        // Without COALESCE, one NULL quantity would make the whole joined text NULL and hide the
        // other.
        EXPECT_EQ(store.db()
                      .execAndGet("SELECT COALESCE(quantity_before, 'null') || '/' || COALESCE(quantity_after, 'null') "
                                  "FROM stock_movements")
                      .getString(),
                  backfill.filled);
        // ROLLBACK TO undoes the rows but leaves the savepoint open. RELEASE closes it, or the
        // next case would nest inside it.
        store.exec("ROLLBACK TO backfill_case");
        store.exec("RELEASE backfill_case");
    }
}

}  // namespace
}  // namespace pos
