/*
 * Checks, with tables of cases, how a queued sync task and its payload are held to the shop the
 * device is working in. Payload cases go straight to normalizePayload, while task cases go through
 * normalizeTask, which reports the same payload errors once the task's own scope ids match. A case
 * expects either an exact error text or the exact normalized JSON, so wording and member order are
 * both part of what is fixed here. The expected results show kShopSyncContext as tenant t1, store
 * s1, branch b1 and device d1.
 */
#include "sync_engine/sync_boundary_guard.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "test_support/state_error.h"
#include "test_support/sync_task_builders.h"

namespace pos {
namespace {

using test::stateErrorOf;

using test::kShopSyncContext;

// Accepts JSON of any shape, arrays included, so the product row with an array payload gets as far
// as the guard and is refused there.
JsonMap parsed(const char* text) { return json::parse(text); }

// The wording depends on the entity type: a foreign storeId is reported as "storeId" for a sale
// but as "store" for a product, so the two texts can't be merged.
TEST(SyncBoundaryGuardTest, RefusesPayloadsOutsideTheContext) {
    struct Case {
        const char* entityType;
        const char* entityId;
        const char* payload;
        const char* error;
    };
    // Members are compared as strings with case kept: the numbers 7 and 5 match no id, and "B1" is
    // not "b1". The store row s2 carries no id at all, so there it is the queued entity id that
    // fails against s1. For a terminalProfile an absent, empty or numeric deviceId counts as
    // missing, and only a non-empty string is reported as a mismatch.
    const Case cases[] = {
        {"sale", "sale_1", R"({"id":"sale_2"})", "Sync payload id does not match the queued sale entity id."},
        {"product", "p1", R"({"id":7})", "Sync payload id does not match the queued product entity id."},
        {"sale", "sale_1", R"({"storeId":"s2"})", "Sync payload storeId does not match the active sync context."},
        {"sale", "sale_1", R"({"branchId":5})", "Sync payload branchId does not match the active sync context."},
        {"store", "s2", R"({"name":"Other shop"})", "Sync payload store id does not match the active sync context."},
        {"store", "s1", R"({"tenantId":"t2"})", "Sync payload tenantId does not match the active sync context."},
        {"terminalProfile", "d1", R"({"deviceLabel":"Till 1"})",
         "Sync payload is missing the required terminal device boundary."},
        {"terminalProfile", "d1", R"({"deviceId":""})",
         "Sync payload is missing the required terminal device boundary."},
        {"terminalProfile", "d1", R"({"deviceId":1})",
         "Sync payload is missing the required terminal device boundary."},
        {"terminalProfile", "d1", R"({"deviceId":"d2"})",
         "Sync payload terminal device does not match the active sync context."},
        {"terminalProfile", "d1", R"({"deviceId":"d1","branchId":"b2"})",
         "Sync payload branchId does not match the active sync context."},
        {"product", "p1", R"({"tenantId":"t2"})", "Sync payload tenant does not match the active sync context."},
        {"product", "p1", R"({"storeId":"s2"})", "Sync payload store does not match the active sync context."},
        {"product", "p1", R"({"branchId":"B1"})", "Sync payload branch does not match the active sync context."},
        {"product", "p1", R"({"deviceId":42})", "Sync payload device does not match the active sync context."},
        {"product", "p1", R"([{"id":"p1"}])", "Sync payload for product:p1 must be a JSON object."},
    };
    for (const Case& c : cases) {
        // Parsing stays outside the lambda, so stateErrorOf sees only what normalizePayload
        // throws.
        const JsonMap payload = parsed(c.payload);
        EXPECT_EQ(stateErrorOf([&] {
                      SyncBoundaryGuard::normalizePayload(c.entityId, c.entityType, payload, kShopSyncContext);
                  }),
                  c.error)
            << c.entityType << " " << c.payload;
    }
}

// What gets added depends on the type: a sale gains id, storeId and branchId, a store tenantId,
// branchId and deviceId, a terminalProfile id and branchId, and a product just its id.
TEST(SyncBoundaryGuardTest, FillsMissingScopeAtTheEndAndKeepsTheRestInOrder) {
    struct Case {
        const char* entityType;
        const char* entityId;
        const char* payload;
        const char* normalized;
    };
    const Case cases[] = {
        {"sale", "sale_1", R"({"total":12.5})", R"({"total":12.5,"id":"sale_1","storeId":"s1","branchId":"b1"})"},
        // A null member is filled where it stands.
        {"sale", "sale_1", R"({"id":null,"storeId":null,"total":1})",
         R"({"id":"sale_1","storeId":"s1","total":1,"branchId":"b1"})"},
        {"store", "s1", R"({"id":"s1","name":"Adwoa Stores"})",
         R"({"id":"s1","name":"Adwoa Stores","tenantId":"t1","branchId":"b1","deviceId":"d1"})"},
        {"terminalProfile", "d1", R"({"deviceId":"d1"})", R"({"deviceId":"d1","id":"d1","branchId":"b1"})"},
        // Other entity types only check what they carry: a null scope member passes and stays null.
        {"product", "p1", R"({"tenantId":null,"storeId":"s1","name":"Milwani"})",
         R"({"tenantId":null,"storeId":"s1","name":"Milwani","id":"p1"})"},
    };
    for (const Case& c : cases) {
        // The comparison is on compact text, so a member that moves fails the case even when its
        // value is right.
        EXPECT_EQ(json::compact(SyncBoundaryGuard::normalizePayload(c.entityId, c.entityType, parsed(c.payload),
                                                                    kShopSyncContext)),
                  c.normalized)
            << c.entityType << " " << c.payload;
    }
}

TEST(SyncBoundaryGuardTest, TaskCheckRefusesAnotherScope) {
    // The queued entity is sale:sale_task_1, which is why the payload rows below expect that id in
    // their errors.
    const SyncTask task = test::pendingSyncTask("task_1", 1);
    struct Case {
        SyncTask task;
        const char* error;
    };
    // Each row changes one field. The last two leave the scope ids matching, so the check gets
    // past them to the payload.
    const Case cases[] = {
        {task.copyWith({.tenantId = "t2"}), "Sync task tenant does not match the active sync context."},
        {task.copyWith({.storeId = "s2"}), "Sync task store does not match the active sync context."},
        {task.copyWith({.branchId = "b2"}), "Sync task branch does not match the active sync context."},
        {task.copyWith({.deviceId = "d2"}), "Sync task device does not match the active sync context."},
        {task.copyWith({.payloadJson = R"([{"id":"sale_task_1"}])"}),
         "Sync payload for sale:sale_task_1 must be a JSON object."},
        {task.copyWith({.payloadJson = R"({"id":"sale_other"})"}),
         "Sync payload id does not match the queued sale entity id."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stateErrorOf([&] { SyncBoundaryGuard::normalizeTask(kShopSyncContext, c.task); }), c.error)
            << c.error;
    }
    // An absent tenant is refused just like a wrong one, whereas an absent branch or device is
    // filled in by the next test.
    SyncTask withoutTenant = task;
    withoutTenant.tenantId.reset();
    EXPECT_EQ(stateErrorOf([&] { SyncBoundaryGuard::normalizeTask(kShopSyncContext, withoutTenant); }),
              "Sync task tenant does not match the active sync context.");
    // Text that is not JSON surfaces as a FormatException, not as the StateError used for a scope
    // mismatch.
    EXPECT_THROW(SyncBoundaryGuard::normalizeTask(kShopSyncContext, task.copyWith({.payloadJson = "{not json"})),
                 FormatException);
}

TEST(SyncBoundaryGuardTest, TaskWithoutBranchOrDeviceTakesTheContextsScope) {
    // The local and cloud ids are set to distinct values so that the whole-task comparison at the
    // end notices if one is dropped or swapped.
    SyncTask task = test::pendingSyncTask("task_1", 1)
                        .copyWith({.payloadJson = R"({"total":3})",
                                   .localTenantId = "local_t",
                                   .cloudTenantId = "ct",
                                   .cloudStoreId = "cs",
                                   .cloudBranchId = "cb",
                                   .cloudDeviceId = "cd"});
    task.branchId.reset();
    task.deviceId.reset();
    task.idempotencyKey.reset();

    const SyncTask normalized = SyncBoundaryGuard::normalizeTask(kShopSyncContext, task);
    // The missing id comes from the task's entity id, while the store and branch come from the
    // context.
    EXPECT_EQ(normalized.payloadJson, R"({"total":3,"id":"sale_task_1","storeId":"s1","branchId":"b1"})");
    EXPECT_EQ(normalized.branchId, "b1");
    EXPECT_EQ(normalized.deviceId, "d1");
    // Without a key of its own, the task takes its task id as the idempotency key.
    EXPECT_EQ(normalized.idempotencyKey, "task_1");
    // Only the payload, the scope ids and the key change.
    EXPECT_EQ(
        normalized,
        task.copyWith(
            {.payloadJson = normalized.payloadJson, .branchId = "b1", .deviceId = "d1", .idempotencyKey = "task_1"}));
}

}  // namespace
}  // namespace pos
