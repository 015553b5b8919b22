/*
 * Exercises the store's queue of hotel requests waiting to be delivered, and its cache of
 * responses, against a temporary database. A queued row goes to delivering and from there to
 * failed or synced; a failed one can be delivered again, and recovery puts an interrupted delivery
 * back to pending. Listings and counts work within a branch, store and tenant and leave synced
 * rows out, so the tests read those with SQL. Times come from the fixture's clock, which the tests
 * move by hand.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "data_local/store/sqlite_local_store.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

class HotelOfflineQueue : public ::testing::Test {
protected:
    SqliteLocalStore& store() { return _fixture.store(); }

    // Id and idempotency key are made from branch and sequence, so rows differing in either do not
    // collide. The same arguments give an equal record as long as the clock has not moved, which
    // lets tests compare a row read back with a new call.
    HotelOfflineMutation queued(std::int64_t sequence, const std::string& branchId = "branch_1") {
        const DateTime now = _fixture.clock().nowUtc();
        return HotelOfflineMutation{.id = "hotel_mut_" + branchId + "_" + std::to_string(sequence),
                                    .tenantId = "tenant_1",
                                    .storeId = "store_1",
                                    .branchId = branchId,
                                    .deviceId = "device_1",
                                    .sequenceNumber = sequence,
                                    .path = "/folios/F1/charges",
                                    .permissionCode = "hotel.post_to_room",
                                    .requestJson = R"({"amount":12.5})",
                                    .idempotencyKey = "key_" + branchId + "_" + std::to_string(sequence),
                                    .createdAt = now,
                                    .updatedAt = now};
    }
    std::vector<HotelOfflineMutation> listed(const std::string& branchId = "branch_1") {
        return store().getHotelOfflineMutations(branchId, "store_1", "tenant_1");
    }
    // An unsynced row of branch_1.
    HotelOfflineMutation only(const std::string& id) {
        for (const auto& m : listed()) {
            if (m.id == id) return m;
        }
        // FAIL() cannot be used in a function that returns a value, so this records the failure
        // and the test goes on with a default record.
        ADD_FAILURE() << id << " is not listed";
        return {};
    }

    test::TempStore _fixture;
};

TEST_F(HotelOfflineQueue, AnEmptyScopeStartsAtOne) {
    EXPECT_EQ(store().nextHotelOfflineMutationSequence("branch_1", "store_1", "tenant_1"), 1);
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(store().countHotelOfflinePendingMutations("branch_1", "store_1", "tenant_1"), 0);
}

TEST_F(HotelOfflineQueue, RecordsReadBackInSequenceOrderWithoutSyncedRows) {
    HotelOfflineMutation third = queued(3);
    third.nextAttemptAt = DateTime::local(2024, 1, 2, 8);
    // Queued first although its sequence is last, so the order of the listing cannot come from the
    // order of insertion.
    store().enqueueHotelOfflineMutation(third);
    store().enqueueHotelOfflineMutation(queued(1));
    store().enqueueHotelOfflineMutation(queued(2));
    store().enqueueHotelOfflineMutation(queued(1, "branch_2"));
    store().markHotelOfflineMutationSynced("hotel_mut_branch_1_2", {{"ok", true}});

    const auto rows = listed();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], queued(1));
    // The time was given as local and is read back as UTC, so the expected record is converted
    // before comparing.
    third.nextAttemptAt = third.nextAttemptAt->toUtc();
    EXPECT_EQ(rows[1], third);
    EXPECT_EQ(store().countHotelOfflinePendingMutations("branch_1", "store_1", "tenant_1"), 2);
    // Follows the highest sequence in the branch, 3, and not the number of rows still pending,
    // which is 2.
    EXPECT_EQ(store().nextHotelOfflineMutationSequence("branch_1", "store_1", "tenant_1"), 4);
}

TEST_F(HotelOfflineQueue, TheListingIsCapped) {
    // One transaction around all the inserts spares SQLite a commit for every row.
    store().runInImmediateTransaction([&] {
        for (int i = 1; i <= 1001; ++i) store().enqueueHotelOfflineMutation(queued(i));
    });
    const auto rows = listed();
    ASSERT_EQ(rows.size(), 1000u);
    // The cap keeps the lowest sequences, 1 to 1000, and leaves out 1001. The count below is not
    // capped.
    EXPECT_EQ(rows.back().sequenceNumber, 1000);
    EXPECT_EQ(store().countHotelOfflinePendingMutations("branch_1", "store_1", "tenant_1"), 1001);
}

TEST_F(HotelOfflineQueue, TheDatabaseRefusesRepeatsAndBadStates) {
    store().enqueueHotelOfflineMutation(queued(1));
    // A new id and key leave the repeated sequence as the only clash; sameKey likewise repeats
    // nothing but the key. The plain queued(1) in the list repeats all three.
    HotelOfflineMutation sameSequence = queued(1);
    sameSequence.id = "other";
    sameSequence.idempotencyKey = "other";
    HotelOfflineMutation sameKey = queued(2);
    sameKey.idempotencyKey = queued(1).idempotencyKey;
    HotelOfflineMutation negative = queued(3);
    negative.attemptCount = -1;
    for (const auto& m : {queued(1), sameSequence, sameKey, negative}) {
        EXPECT_THROW(store().enqueueHotelOfflineMutation(m), SQLite::Exception) << m.id;
    }
}

TEST_F(HotelOfflineQueue, DeliveryStates) {
    store().enqueueHotelOfflineMutation(queued(1));
    store().markHotelOfflineMutationDelivering("hotel_mut_branch_1_1");
    // Marking a row that is already delivering does not count as another attempt, so attemptCount
    // stays at 1.
    store().markHotelOfflineMutationDelivering("hotel_mut_branch_1_1");
    EXPECT_EQ(only("hotel_mut_branch_1_1").attemptCount, 1);
    EXPECT_EQ(only("hotel_mut_branch_1_1").state, HotelOfflineMutationState::delivering);

    // Moves the clock so that updatedAt can be told apart from the time of queueing.
    _fixture.clock().advanceSeconds(60);
    store().markHotelOfflineMutationFailed("hotel_mut_branch_1_1", "timeout", DateTime::local(2024, 1, 1, 5));
    HotelOfflineMutation failed = only("hotel_mut_branch_1_1");
    EXPECT_EQ(failed.state, HotelOfflineMutationState::failed);
    EXPECT_EQ(failed.lastError, "timeout");
    EXPECT_EQ(failed.nextAttemptAt, DateTime::utc(2024, 1, 1, 5));
    EXPECT_EQ(failed.updatedAt, _fixture.clock().nowUtc());
    // A failure given without a retry time clears the earlier one.
    store().markHotelOfflineMutationFailed("hotel_mut_branch_1_1", "again");
    EXPECT_EQ(only("hotel_mut_branch_1_1").nextAttemptAt, std::nullopt);

    // Delivering again after a failure counts a second attempt and clears the last error.
    store().markHotelOfflineMutationDelivering("hotel_mut_branch_1_1");
    failed = only("hotel_mut_branch_1_1");
    EXPECT_EQ(failed.attemptCount, 2);
    EXPECT_EQ(failed.lastError, std::nullopt);

    store().markHotelOfflineMutationSynced("hotel_mut_branch_1_1", {{"folio", "F1"}});
    // Synced is final: a late failure or delivery mark leaves state, response and the attempt
    // count of 2 as they were.
    store().markHotelOfflineMutationFailed("hotel_mut_branch_1_1", "late failure");
    store().markHotelOfflineMutationDelivering("hotel_mut_branch_1_1");
    SQLite::Database& db = store().connection();
    EXPECT_EQ(db.execAndGet("SELECT state || '|' || response_json || '|' || attempt_count FROM hotel_offline_mutations")
                  .getString(),
              R"(synced|{"folio":"F1"}|2)");
    _fixture.clock().advanceSeconds(60);
    // Syncing again is still accepted, and replaces both the response and synced_at.
    store().markHotelOfflineMutationSynced("hotel_mut_branch_1_1", {{"folio", "F2"}});
    EXPECT_EQ(db.execAndGet("SELECT response_json || '|' || synced_at FROM hotel_offline_mutations").getString(),
              R"({"folio":"F2"}|)" + _fixture.clock().nowUtc().toIso8601());
    // Unknown ids change nothing and report nothing.
    store().markHotelOfflineMutationSynced("missing", {});
    store().markHotelOfflineMutationFailed("missing", "x");
}

TEST_F(HotelOfflineQueue, RecoveryMovesOnlyInterruptedDeliveriesOfTheScope) {
    for (const auto& m : {queued(1), queued(2), queued(1, "branch_2")}) {
        store().enqueueHotelOfflineMutation(m);
        store().markHotelOfflineMutationDelivering(m.id);
    }
    // All three rows were delivering. This one now stays out of recovery by its state and the one
    // of branch_2 by its scope, so only the first may change.
    store().markHotelOfflineMutationFailed("hotel_mut_branch_1_2", "timeout");
    store().recoverHotelOfflineDeliveries("branch_1", "store_1", "tenant_1");
    EXPECT_EQ(only("hotel_mut_branch_1_1").state, HotelOfflineMutationState::pending);
    EXPECT_EQ(only("hotel_mut_branch_1_2").state, HotelOfflineMutationState::failed);
    EXPECT_EQ(listed("branch_2")[0].state, HotelOfflineMutationState::delivering);
}

TEST_F(HotelOfflineQueue, RowsReadTolerantly) {
    store().enqueueHotelOfflineMutation(queued(1));
    store().connection().exec(
        "UPDATE hotel_offline_mutations SET next_attempt_at = 'soon', synced_at = '', created_at = "
        "'2024-01-01T02:00:00+02:00'");
    // The table's check constraint would refuse the unknown state written next, so checking has to
    // be off before that update.
    store().connection().exec("PRAGMA ignore_check_constraints = ON");
    store().connection().exec("UPDATE hotel_offline_mutations SET state = 'parked'");
    const HotelOfflineMutation read = listed()[0];
    // An unknown state is read as failed and the row stays in the listing. An unreadable or empty
    // optional time is read as missing.
    EXPECT_EQ(read.state, HotelOfflineMutationState::failed);
    EXPECT_EQ(read.nextAttemptAt, std::nullopt);
    EXPECT_EQ(read.syncedAt, std::nullopt);
    // 02:00 at an offset of +02:00 is midnight UTC.
    EXPECT_EQ(read.createdAt, DateTime::utc(2024, 1, 1));
}

TEST_F(HotelOfflineQueue, SnapshotsCacheOnlyJsonObjects) {
    store().upsertHotelOfflineSnapshot("branch_1", "/rooms", "hash_1", {{"rooms", {1, 2}}}, "snap_1", "store_1",
                                       "tenant_1");
    EXPECT_EQ(store().getHotelOfflineSnapshot("branch_1", "/rooms", "hash_1", "store_1", "tenant_1"),
              JsonMap({{"rooms", {1, 2}}}));
    EXPECT_EQ(store().getHotelOfflineSnapshot("branch_2", "/rooms", "hash_1", "store_1", "tenant_1"), std::nullopt);

    // The id snap_1 is already stored, so this replaces its response but keeps the first path and
    // hash, as the row read below shows.
    store().upsertHotelOfflineSnapshot("branch_1", "/other", "hash_2", {{"rooms", JsonMap::array()}}, "snap_1",
                                       "store_1", "tenant_1");
    SQLite::Database& db = store().connection();
    EXPECT_EQ(db.execAndGet("SELECT path || '|' || request_hash || '|' || response_json FROM hotel_offline_snapshots")
                  .getString(),
              R"(/rooms|hash_1|{"rooms":[]})");

    // The first text is valid JSON but no object, the second is no JSON at all. Both count as no
    // snapshot instead of raising an error.
    for (const char* stored : {"[1,2]", "not json"}) {
        SQLite::Statement update(db, "UPDATE hotel_offline_snapshots SET response_json = ?");
        update.bind(1, stored);
        update.exec();
        EXPECT_EQ(store().getHotelOfflineSnapshot("branch_1", "/rooms", "hash_1", "store_1", "tenant_1"), std::nullopt)
            << stored;
    }
}

}  // namespace
}  // namespace pos
