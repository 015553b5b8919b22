/*
 * Checks how a sync task and its two history records turn into JSON maps, and how a task is
 * copied. The fixture supplies a task with scope ids but no local ids, so the tests can watch the
 * fall-backs that toMap applies on the way out. The history tests pin key counts and positions,
 * because the order of the keys is part of what is checked.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core_domain/entities/resolved_sync_task_record.h"
#include "core_domain/entities/sync_task.h"
#include "core_domain/entities/synced_sync_task_record.h"

namespace pos {
namespace {

// Returns the keys in the map's own iteration order, so comparing the result also checks the
// order.
std::vector<std::string> keysOf(const JsonMap& m) {
    std::vector<std::string> keys;
    for (const auto& item : m.items()) keys.push_back(item.key());
    return keys;
}

class SyncTaskTest : public ::testing::Test {
protected:
    // Leaves the local ids, createdByDeviceId, recordType and the state at their defaults; the
    // tests below depend on those gaps.
    SyncTask task() const {
        SyncTask t;
        t.id = "task_1";
        t.entityType = "stock_movement";
        t.entityId = "mov_1";
        t.operation = SyncOperation::delete_;
        t.payloadJson = R"({"id":"mov_1"})";
        t.tenantId = "t1";
        t.storeId = "s1";
        t.branchId = "b1";
        t.deviceId = "d1";
        // The trailing 5 is milliseconds, while the 7 below is one place further on and means
        // microseconds. The two times exercise both lengths of the fraction in the text form.
        t.createdAt = DateTime::utc(2024, 3, 1, 10, 0, 0, 5);
        t.createdAtLocal = DateTime::utc(2024, 3, 1, 9, 59, 0, 0, 7);
        t.idempotencyKey = "idem";
        t.lastError = "timeout";
        return t;
    }
};

TEST_F(SyncTaskTest, MapHas37KeysInOrder) {
    const std::vector<std::string> expected = {
        "id", "entityType", "entityId", "recordType", "localRecordId", "cloudRecordId", "operation", "payloadJson",
        "tenantId", "storeId", "branchId", "deviceId", "localTenantId", "cloudTenantId", "localStoreId",
        "cloudStoreId", "localBranchId", "cloudBranchId", "localDeviceId", "cloudDeviceId", "createdByDeviceId",
        "createdAtLocal", "syncStatus", "conflictStatus", "idempotencyKey", "sequenceNumber", "retryCount", "state",
        "createdAt", "lastError", "nextAttemptAt", "leaseClaimedAt", "leaseAttemptId", "requiresManagerReview",
        "reviewAdoptedAt", "reviewAdoptedByUserId", "reviewAdoptedByRole"};
    const JsonMap m = task().copyWith({.state = SyncState::failed}).toMap();
    EXPECT_EQ(keysOf(m), expected);
    // The fixture sets only entityType, and recordType takes its value from there.
    EXPECT_EQ(m["recordType"], "stock_movement");
    EXPECT_EQ(m["operation"], "delete");
    // The patch changes state alone, yet syncStatus follows it: the map writes the same value
    // under both keys.
    EXPECT_EQ(m["syncStatus"], "failed");
    EXPECT_EQ(m["state"], "failed");
    EXPECT_EQ(m["conflictStatus"], "none");
    // Three fraction digits are enough for whole milliseconds; a microsecond part widens the next
    // one to six, .000007.
    EXPECT_EQ(m["createdAt"], "2024-03-01T10:00:00.005Z");
    EXPECT_EQ(m["createdAtLocal"], "2024-03-01T09:59:00.000007Z");
    EXPECT_TRUE(m["requiresManagerReview"].is_boolean());
    EXPECT_TRUE(m["sequenceNumber"].is_null());
    EXPECT_TRUE(m["nextAttemptAt"].is_null());
}

TEST_F(SyncTaskTest, LocalIdsFallBackToScopeIds) {
    const JsonMap m = task().toMap();
    EXPECT_EQ(m["localTenantId"], "t1");
    EXPECT_EQ(m["localStoreId"], "s1");
    EXPECT_EQ(m["localBranchId"], "b1");
    EXPECT_EQ(m["localDeviceId"], "d1");
    EXPECT_EQ(m["createdByDeviceId"], "d1");
    EXPECT_TRUE(m["localRecordId"].is_null());  // no fall-back to entityId

    // Each fall-back works on its own: the tenant uses the given "lt" while the store still uses
    // "s1". The creator is chosen in steps, from createdByDeviceId to localDeviceId to deviceId,
    // giving "maker", "ld" or "d1" depending on what is set.
    const JsonMap local = task().copyWith({.localTenantId = "lt", .localDeviceId = "ld"}).toMap();
    EXPECT_EQ(local["localTenantId"], "lt");
    EXPECT_EQ(local["localStoreId"], "s1");
    EXPECT_EQ(local["localDeviceId"], "ld");
    EXPECT_EQ(local["createdByDeviceId"], "ld");
    EXPECT_EQ(task().copyWith({.localDeviceId = "ld", .createdByDeviceId = "maker"}).toMap()["createdByDeviceId"],
              "maker");

    // With no device id at any step the key is still written, as null.
    SyncTask unscoped = task();
    unscoped.deviceId.reset();
    EXPECT_TRUE(unscoped.toMap()["createdByDeviceId"].is_null());
}

TEST_F(SyncTaskTest, CopyWithKeepsClearsAndReplaces) {
    const SyncTask t = task();
    EXPECT_EQ(t.copyWith({}), t);
    // lastError may be empty, so nullopt clears it; for the idempotency key the same nullopt is
    // ignored and "idem" stays.
    EXPECT_EQ(t.copyWith({.lastError = std::nullopt}).lastError, std::nullopt);
    EXPECT_EQ(t.copyWith({.idempotencyKey = std::nullopt}).idempotencyKey, "idem");
    const auto later = DateTime::utc(2024, 3, 2);
    const SyncTask c = t.copyWith({.createdAtLocal = later, .retryCount = 3, .leaseClaimedAt = later});
    EXPECT_EQ(c.createdAtLocal, later);
    EXPECT_EQ(c.retryCount, 3);
    EXPECT_EQ(c.leaseClaimedAt, later);
    // The two creation times are independent, so patching the local one leaves this one alone.
    EXPECT_EQ(c.createdAt, t.createdAt);
    EXPECT_EQ(c.lastError, "timeout");
}

TEST(SyncHistoryRecordTest, MapsFollowFieldOrder) {
    SyncedSyncTaskRecord synced;
    synced.operation = SyncOperation::update;
    synced.syncedAt = DateTime::utc(2024, 1, 2);
    synced.remoteStatusCode = 201;
    const JsonMap s = synced.toMap();
    // Nearly all fields are still at their defaults, but all 30 keys are present. Positions count
    // from zero, so index 19 is the 20th key, and a field added before it shifts these checks.
    EXPECT_EQ(s.size(), 30u);
    EXPECT_EQ(keysOf(s).front(), "syncReceiptId");
    EXPECT_EQ(keysOf(s)[19], "syncedAt");
    EXPECT_EQ(keysOf(s).back(), "reviewAdoptedByRole");
    EXPECT_EQ(s["operation"], "update");
    EXPECT_EQ(s["syncedAt"], "2024-01-02T00:00:00.000Z");
    EXPECT_EQ(s["remoteStatusCode"], 201);
    EXPECT_TRUE(s["leaseExpiresAt"].is_null());

    ResolvedSyncTaskRecord resolved;
    resolved.state = SyncState::conflict;
    resolved.resolutionReason = "superseded";
    const JsonMap r = resolved.toMap();
    // This record has its own layout of 33 keys, so its indexes cannot be reused from the synced
    // one.
    EXPECT_EQ(r.size(), 33u);
    EXPECT_EQ(keysOf(r)[18], "state");
    EXPECT_EQ(keysOf(r)[23], "resolutionReason");
    EXPECT_EQ(r["state"], "conflict");
}

}  // namespace
}  // namespace pos
