/*
 * Checks when opening a file examines its stored rows and when it trusts the stamp left by an
 * earlier check. The tests plant bad rows behind the guards' back, then reopen the store: a
 * matching stamp skips the row checks, while a cleared stamp or a changed definition brings them
 * back. The remaining tests cover the recorded fingerprint, the repair of missing indexes, the
 * progress reports, and a recovered restore losing its stamp.
 */
#include "data_local/schema/schema_fingerprint.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "data_local/store/open_progress.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_local/tests/schema/outbox_guard_fixture.h"
#include "test_support/state_error.h"
#include "test_support/temp_dir.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kShapeGuard = "trg_sync_task_attempt_lifecycle_shape_insert";
// The full text of the expected refusal, shared by the tests that plant the misshapen row.
constexpr std::string_view kMisshapenTask = "Existing live sync queue row task_1 failed retry shape is invalid";

TEST(SchemaVerification, ANewFileHasTheRecordedDefinitionsAndItsStamp) {
    test::TempStore fixture;
    SQLite::Database& db = fixture.store().connection();
    EXPECT_EQ(schema::definitionsFingerprint(db), schema::kDefinitionsFingerprint)
        << "A table, index or trigger definition changed: set schema::kDefinitionsFingerprint to the value above, "
           "so that existing files take the new definitions, with their pre-checks, at their next opening.";
    // Zero is the value of a file without a valid check, so it is ruled out before the stamps are
    // compared.
    EXPECT_NE(schema::storedVerificationStamp(db), 0);
    EXPECT_EQ(schema::storedVerificationStamp(db), schema::verificationStamp(db));
}

// A file from before the shift index and the queue's index by record opens to a new file's definitions.
TEST(SchemaVerification, AnOlderFileTakesTheNewIndexSetAtItsNextOpening) {
    test::TempStore fixture;
    {
        // The inner block ends this reference before the store is reopened; the connection is
        // asked for again afterwards.
        SQLite::Database& db = fixture.store().connection();
        db.exec("DROP INDEX idx_sales_session_scope");
        db.exec("DROP INDEX idx_sync_tasks_entity");
        // Without this check the test could pass even if dropping the indexes did not affect the
        // fingerprint.
        ASSERT_NE(schema::definitionsFingerprint(db), schema::kDefinitionsFingerprint);
    }
    fixture.reopen();
    SQLite::Database& db = fixture.store().connection();
    EXPECT_EQ(schema::definitionsFingerprint(db), schema::kDefinitionsFingerprint);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM sqlite_master WHERE name = 'idx_sync_tasks_entity'").getInt(), 1);
    EXPECT_EQ(schema::storedVerificationStamp(db), schema::verificationStamp(db));
}

// A failed live task without an error, stored while the shape guard was away, and the guard put back with its very
// same definition: the file's definitions are what they were, so nothing but a reason to look finds the row.
void plantMisshapenTaskUnderTheSameDefinitions(test::GuardedStore& store) {
    // The definition must be read before the trigger is dropped; running that same text again
    // restores an identical definition and so the same fingerprint.
    const std::string guard =
        store.db()
            .execAndGet("SELECT sql FROM sqlite_master WHERE name = '" + std::string(kShapeGuard) + "'")
            .getString();
    store.exec("DROP TRIGGER " + std::string(kShapeGuard));
    store.exec(test::insertLiveTask({{"state", "'failed'"}}));
    store.exec(guard);
}

TEST(SchemaVerification, AnOrdinaryStartLeavesStoredRowsAloneARestoredFileIsChecked) {
    test::GuardedStore store;
    plantMisshapenTaskUnderTheSameDefinitions(store);

    // The bad row is already in the file, so an opening without complaint proves that the rows
    // were not examined.
    ASSERT_NO_THROW(store.fixture().reopen());

    // Only the stamp changes here. The same row that was just passed over now causes the refusal.
    SqliteLocalStore::_clearSchemaVerification(store.db());
    const std::string refusal = test::stateErrorOf([&] { store.fixture().reopen(); });
    EXPECT_EQ(refusal, kMisshapenTask);
}

// The acknowledgement history is read in storage order; a bad row stored after good ones is still found, and the
// file is left as it was.
TEST(SchemaVerification, ARestoredFileWithABadAcknowledgementIsRefused) {
    test::GuardedStore store;
    // With the guards in place the zero sequence number below could be rejected on insert, and the
    // check at opening would never see it.
    store.dropGuards();
    store.exec(test::insertAcknowledgement({{"sync_receipt_id", "'receipt_a'"},
                                            {"task_id", "'task_a'"},
                                            {"idempotency_key", "'key_a'"},
                                            {"sequence_number", "7"},
                                            {"lease_claimed_at", "NULL"},
                                            {"lease_expires_at", "NULL"},
                                            {"lease_attempt_id", "NULL"}}));
    // Only the sequence number differs from the helper's defaults, so the refusal must name
    // receipt_1 and task_1, not the good row stored first.
    store.exec(test::insertAcknowledgement({{"sequence_number", "0"}}));
    const std::string refusal = test::stateErrorOf([&] { store.fixture().reopen(); });
    EXPECT_EQ(refusal,
              "Existing synced acknowledgement history contains malformed acknowledgement evidence at "
              "receipt_1:task_1: Bad state: sequence_number must be positive");
}

TEST(SchemaVerification, ARestoredFileReportsItsChecksAsItOpensAnOrdinaryStartReportsNothing) {
    test::TempStore fixture;
    std::vector<std::string> steps;
    // The scope has to stay alive across both reopenings. Consecutive reports of the same step are
    // folded into one entry, so the list shows the order of steps and not how often each reported.
    const StoreOpenProgressScope progress([&](const StoreOpenProgress& step) {
        if (steps.empty() || steps.back() != step.step) steps.emplace_back(step.step);
        EXPECT_LE(step.done, std::max(step.total, step.done));
    });
    fixture.reopen();
    EXPECT_TRUE(steps.empty());

    SqliteLocalStore::_clearSchemaVerification(fixture.store().connection());
    fixture.reopen();
    const std::vector<std::string> expected = {"Preparing the database", "Checking the sync history",
                                               "Checking receipts"};
    EXPECT_EQ(steps, expected);
}

TEST(SchemaVerification, AChangedDefinitionMakesTheOpeningCheckTheRows) {
    test::GuardedStore store;
    plantMisshapenTaskUnderTheSameDefinitions(store);
    // The index has nothing to do with the bad row; it merely alters the definitions, so the
    // stored stamp no longer fits and the rows are checked.
    store.exec("CREATE INDEX bench_extra ON sync_tasks(state)");
    EXPECT_EQ(test::stateErrorOf([&] { store.fixture().reopen(); }), kMisshapenTask);
}

TEST(SchemaVerification, ARecoveredRestoreIsCheckedAtItsNextOpening) {
    test::TempDir dir;
    const fs::path live = dir / "nelbar_pos.db";
    { SqliteLocalStore store(live); }
    // The store above is already closed, so the file is complete and carries a valid stamp. With
    // no rollback copy present, recovery falls back on this restore copy.
    fs::rename(live, dir / ".nelbar_pos.db.restore_20240101120000000.tmp");

    SqliteLocalStore::_recoverInterruptedRestoreIfNeeded(live);
    {
        // A plain read-only connection is used because opening through the store would check the
        // file and stamp it again, hiding the zero.
        SQLite::Database published(live.string(), SQLite::OPEN_READONLY);
        EXPECT_EQ(schema::storedVerificationStamp(published), 0);
    }
    SqliteLocalStore reopened(live);
    EXPECT_EQ(schema::storedVerificationStamp(reopened.connection()), schema::verificationStamp(reopened.connection()));
}

}  // namespace
}  // namespace pos
