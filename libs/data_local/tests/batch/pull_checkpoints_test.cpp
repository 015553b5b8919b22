/*
 * Tests how sync pull checkpoints are saved and read back. A checkpoint is a row found by branch,
 * device, store, tenant and transport, holding a revision and the time of the last save. A save
 * checks its input, reads the stored revision and refuses to go back when both are integers.
 * Ordinary saves go through the repository, while malformed input goes straight to the store or
 * its table.
 */
#include <optional>
#include <string>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "core_domain/errors.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_local/tests/schema/outbox_guard_fixture.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

using OptText = std::optional<std::string>;

// Fixes branch, device, store and tenant, so a test varies only revision and transport. Each test
// gets a new fixture and so starts without checkpoints.
class SyncPullCheckpointTest : public ::testing::Test {
protected:
    std::string read(const OptText& transport = "cloud_materialized") {
        return fixture.repository().getSyncPullCheckpoint("branch-1", "device-1", "store-1", "tenant-1", transport);
    }
    void save(const OptText& revision, const OptText& transport = "cloud_materialized") {
        fixture.repository().saveSyncPullCheckpoint("branch-1", "device-1", revision, "store-1", "tenant-1", transport);
    }
    std::string storedUpdatedAt() {
        return fixture.store()
            .connection()
            .execAndGet("SELECT updated_at FROM sync_pull_checkpoints WHERE transport_key = 'cloud_materialized'")
            .getString();
    }

    test::TempStore fixture;
};

TEST_F(SyncPullCheckpointTest, ANeverSavedKeyReadsZero) { EXPECT_EQ(read(), "0"); }

TEST_F(SyncPullCheckpointTest, IntegerRevisionsMoveOnlyForward) {
    save("119");
    save("120");
    EXPECT_EQ(read(), "120");

    EXPECT_EQ(test::stateErrorOf([&] { save("119"); }), "Sync pull checkpoint cannot move backwards from 120 to 119.");
    EXPECT_EQ(read(), "120");
    // 0x10 is refused as a step backwards, so it is read as the integer 16; as text it would have
    // been accepted, like abc in a later test.
    EXPECT_EQ(test::stateErrorOf([&] { save("0x10"); }),
              "Sync pull checkpoint cannot move backwards from 120 to 0x10.");
    EXPECT_EQ(test::stateErrorOf([&] { save("-5"); }), "Sync pull checkpoint cannot move backwards from 120 to -5.");
    EXPECT_EQ(fixture.store().transactionDepth(), 0);
}

TEST_F(SyncPullCheckpointTest, SavingTheSameRevisionRefreshesTheTime) {
    save("120");
    // An equal revision is not a step backwards: the row is written again and its time moves on by
    // the 30 seconds.
    fixture.clock().advanceSeconds(30);
    save("120");
    EXPECT_EQ(storedUpdatedAt(), fixture.clock().nowUtc().toIso8601());
}

TEST_F(SyncPullCheckpointTest, NonIntegerRevisionsAreNotOrdered) {
    save("120");
    // Order holds only between two integers: abc replaces 120, and 5 then replaces abc although it
    // is below the earlier 120.
    save("abc");
    EXPECT_EQ(read(), "abc");
    save("5");
    EXPECT_EQ(read(), "5");
    // Beyond 64 bits is text, not a number.
    save("99999999999999999999");
    // Accepted because the twenty-digit value before it is held as text, which leaves no order to
    // break.
    save("4");
    EXPECT_EQ(read(), "4");
}

TEST_F(SyncPullCheckpointTest, TransportsAreIndependentRows) {
    save("50");
    save("3", "lan_materialized:device-main");
    EXPECT_EQ(read(), "50");
    EXPECT_EQ(read("lan_materialized:device-main"), "3");
}

TEST_F(SyncPullCheckpointTest, KeyPartsMustBeCanonical) {
    struct Case {
        OptText branch, device, revision, transport;
        std::string message;
    };
    const std::string tooLongKey(65, 'k');
    const std::string tooLongRevision(513, '1');
    // Each case spoils one part and keeps the rest valid, so the message shows which check refused
    // it. The long revision is all digits, so its length of 513 is what fails.
    const Case cases[] = {
        {"branch-1", "device-1", "1", tooLongKey, "Sync pull transport key must be canonical."},
        {"branch-1", "device-1", tooLongRevision, "cloud", "Sync pull revision must be canonical."},
        {" branch-1", "device-1", "1", "cloud", "Sync pull branch ID must be canonical."},
        {"branch-1", "dev\tice", "1", "cloud", "Sync pull device ID must be canonical."},
        {std::nullopt, "device-1", "1", "cloud", "Sync pull branch ID must be canonical."},
        {"branch-1", std::nullopt, "1", "cloud", "Sync pull device ID must be canonical."},
        {"branch-1", "device-1", "", "cloud", "Sync pull revision must be canonical."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(test::stateErrorOf([&] {
                      fixture.store().saveSyncPullCheckpoint(c.branch, c.device, c.revision, "store-1", "tenant-1",
                                                             c.transport);
                  }),
                  c.message);
    }
    EXPECT_EQ(test::stateErrorOf([&] { fixture.store().getSyncPullCheckpoint(std::nullopt, "d", "s", "t", "cloud"); }),
              "Sync pull branch ID must be canonical.");
    EXPECT_EQ(fixture.store().connection().execAndGet("SELECT COUNT(*) FROM sync_pull_checkpoints").getInt(), 0);
}

TEST_F(SyncPullCheckpointTest, ADamagedStoredRevisionBlocksReadAndSave) {
    save("7");
    // A direct update plants a leading space in the stored value. Saving reads that value first,
    // so even the higher 8 fails instead of replacing it.
    fixture.store().connection().exec("UPDATE sync_pull_checkpoints SET revision = ' 7'");
    EXPECT_EQ(test::stateErrorOf([&] { read(); }), "Persisted sync pull revision must be canonical.");
    EXPECT_EQ(test::stateErrorOf([&] { save("8"); }), "Persisted sync pull revision must be canonical.");
}

}  // namespace
}  // namespace pos
