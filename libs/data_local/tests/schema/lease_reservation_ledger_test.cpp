/*
 * Runs lease claims, acknowledgements and direct ledger writes as plain SQL and compares the
 * outcome with exact messages. Storing a syncing task adds a row to
 * sync_lease_attempt_reservations, and later statements are judged against that row. The refusal
 * tests pass tables of cases to expectRefusals, which undoes a case before the next one, so a case
 * lists its full setup. The last two tests strip the guards, store contradictory rows and read the
 * message with which installing the ledger stops.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "data_local/schema/outbox_guards.h"
#include "data_local/tests/schema/outbox_guard_fixture.h"

namespace pos {
namespace {

using test::GuardCase;
using test::kAttempt;
using test::kClaimedAt;
using test::kOtherAttempt;
using test::sqlText;

// Two cases expect this text: a retired id claimed by another task, and a changed claim time under
// the current id. A reservation ties an id to one task and one claim time, so either counts as a
// second issue.
constexpr std::string_view kAlreadyIssued =
    "Sync lease-attempt identity has already been issued and retired or reserved";
// These triggers fill the ledger as tasks are claimed. They stay when a guard is tested alone,
// because the setup would otherwise leave no reservation and even the matching acknowledgement
// would be refused.
constexpr std::string_view kRecordInsert = "trg_sync_task_lease_attempt_record_insert";
constexpr std::string_view kRecordUpdate = "trg_sync_task_lease_attempt_record_update";

// Re-claims task_1 under kOtherAttempt after its first lease ran out, leaving kAttempt retired in the ledger.
std::string reclaimUnderOtherAttempt() {
    // The new lease runs from 00:07 to 00:12, starting a minute after kExpiresAt. The state is not
    // set here, so task_1 must already be syncing; without such a row the update matches nothing
    // and still succeeds.
    return "UPDATE sync_tasks SET lease_attempt_id = " + sqlText(kOtherAttempt) +
           ", lease_claimed_at = '2024-01-01T00:07:00.000Z', next_attempt_at = '2024-01-01T00:12:00.000Z' "
           "WHERE id = 'task_1'";
}

TEST(LeaseReservationLedger, RecordsEachIssuedAttemptOnceAndReopeningAddsNothing) {
    test::GuardedStore store;
    store.exec(test::insertSyncingTask());
    store.exec(reclaimUnderOtherAttempt());
    // The subquery sorts by claim time before group_concat joins the rows, so one string covers
    // count, order and fields: kAttempt at 00:01, then kOtherAttempt at 00:07.
    const std::string ledger =
        "SELECT group_concat(lease_attempt_id || '|' || task_id || '|' || lease_claimed_at, ';') FROM "
        "(SELECT * FROM sync_lease_attempt_reservations ORDER BY lease_claimed_at)";
    const std::string expected = std::string(kAttempt) + "|task_1|" + std::string(kClaimedAt) + ";" +
                                 std::string(kOtherAttempt) + "|task_1|2024-01-01T00:07:00.000Z";
    EXPECT_EQ(store.db().execAndGet(ledger).getString(), expected);

    // Opening installs the guards again over a live claim and a retired one that are both reserved
    // already. An unchanged string shows that neither was added twice or lost.
    store.fixture().reopen();
    EXPECT_EQ(store.db().execAndGet(ledger).getString(), expected);
}

// One store with the full set of guards serves all the cases. In the reuse case task_2 has its own
// id, idempotency key and sequence number, so it does not clash with task_1 on those. The renewal
// moves next_attempt_at from 00:06 to 00:09 with id and claim time unchanged, and the empty
// message means it is accepted.
TEST(LeaseReservationLedger, RefusesReuseAndRewritesOfIssuedAttempts) {
    test::GuardedStore store;
    const std::string syncing = test::insertSyncingTask();
    test::expectRefusals(
        store,
        {
            {"ledger rows are immutable",
             {syncing},
             "UPDATE sync_lease_attempt_reservations SET task_id = 'task_9'",
             "Sync lease-attempt reservation evidence is immutable"},
            {"ledger rows stay",
             {syncing},
             "DELETE FROM sync_lease_attempt_reservations",
             "Sync lease-attempt reservation evidence cannot be deleted"},
            {"a retired attempt id is not issued again",
             {syncing, reclaimUnderOtherAttempt(),
              test::insertLiveTask({{"id", "'task_2'"}, {"idempotency_key", "'task_2'"}, {"sequence_number", "2"}})},
             "UPDATE sync_tasks SET state = 'syncing', lease_attempt_id = " + sqlText(kAttempt) +
                 ", lease_claimed_at = '2024-01-01T00:08:00.000Z', next_attempt_at = '2024-01-01T00:13:00.000Z' "
                 "WHERE id = 'task_2'",
             std::string(kAlreadyIssued)},
            {"a claim time does not move under the same attempt",
             {syncing},
             "UPDATE sync_tasks SET lease_claimed_at = '2024-01-01T00:01:30.000Z' WHERE id = 'task_1'",
             std::string(kAlreadyIssued)},
            {"a reservation needs a live row or acknowledgement showing it",
             {syncing},
             "INSERT INTO sync_lease_attempt_reservations (lease_attempt_id, task_id, lease_claimed_at) VALUES (" +
                 sqlText(kOtherAttempt) + ", 'task_1', " + sqlText(kClaimedAt) + ")",
             "Sync lease-attempt reservation requires exact durable issued-attempt evidence"},
            {"a renewal only moves the expiry",
             {syncing},
             "UPDATE sync_tasks SET next_attempt_at = '2024-01-01T00:09:00.000Z' WHERE id = 'task_1'",
             ""},
        });
}

// Each acknowledgement guard alone, since several of them refuse the same bad acknowledgement.
TEST(LeaseReservationLedger, AcknowledgementsNeedTheReservedCurrentAttempt) {
    const std::string syncing = test::insertSyncingTask();
    // All three lease columns are null. The insert guards let this row pass, two of them with no
    // live task behind it: without an attempt id their rules do not apply.
    const std::string noLease = test::insertAcknowledgement(
        {{"lease_attempt_id", "NULL"}, {"lease_claimed_at", "NULL"}, {"lease_expires_at", "NULL"}});
    const std::string notReserved =
        "Synced acknowledgement lease-attempt identity is not backed by the issued-attempt reservation ledger";
    const std::string notCurrent =
        "Synced acknowledgement lease-attempt identity does not match the current live task attempt";
    const std::string exactLive =
        "Synced acknowledgement lease-attempt identity requires the exact current live task attempt";
    struct GuardGroup {
        std::string_view trigger;
        std::vector<GuardCase> cases;
    };
    // The lease starts at 00:01, so an expiry of 00:32 makes 31 minutes and is refused, while
    // 00:31 makes exactly 30 and passes. Those cases change the live row and the acknowledgement
    // together, so that the length is at issue and not a mismatch between them. Syncing at 00:06,
    // the expiry itself, is already too late. The current_live guard objects to a live task
    // holding another attempt, but accepts having no live task.
    const std::vector<GuardGroup> groups = {
        {"trg_synced_sync_task_lease_attempt_requires_reservation_insert",
         {
             {"the reserved attempt", {syncing}, test::insertAcknowledgement(), ""},
             {"a claim time one second off the ledger",
              {syncing},
              test::insertAcknowledgement({{"lease_claimed_at", "'2024-01-01T00:01:01.000Z'"}}),
              notReserved},
             {"an attempt never issued to the task, which is gone",
              {},
              test::insertAcknowledgement({{"lease_attempt_id", sqlText(kOtherAttempt)}}),
              notReserved},
             {"no attempt id", {}, noLease, ""},
         }},
        {"trg_synced_sync_task_lease_attempt_current_live_insert",
         {
             {"the live task's attempt", {syncing}, test::insertAcknowledgement(), ""},
             {"an attempt the live task no longer holds",
              {syncing, reclaimUnderOtherAttempt()},
              test::insertAcknowledgement(),
              notCurrent},
             {"the task is no longer live", {}, test::insertAcknowledgement(), ""},
             {"no attempt id", {syncing}, noLease, ""},
         }},
        {"trg_synced_sync_task_lease_attempt_requires_current_live_insert",
         {
             {"the exact current attempt", {syncing}, test::insertAcknowledgement(), ""},
             {"synced at the lease expiry",
              {syncing},
              test::insertAcknowledgement({{"synced_at", sqlText(test::kExpiresAt)}}),
              exactLive},
             {"a lease 31 minutes long",
              {test::insertSyncingTask({{"next_attempt_at", "'2024-01-01T00:32:00.000Z'"}})},
              test::insertAcknowledgement({{"lease_expires_at", "'2024-01-01T00:32:00.000Z'"}}),
              exactLive},
             {"a lease of exactly 30 minutes",
              {test::insertSyncingTask({{"next_attempt_at", "'2024-01-01T00:31:00.000Z'"}})},
              test::insertAcknowledgement({{"lease_expires_at", "'2024-01-01T00:31:00.000Z'"}}),
              ""},
             {"a payload other than the live task's",
              {syncing},
              test::insertAcknowledgement({{"payload_json", "'{}'"}}),
              exactLive},
             {"no attempt id", {}, noLease, ""},
         }},
        {"trg_synced_sync_task_lease_attempt_binding_immutable_update",
         {
             {"the acknowledged attempt's task",
              {syncing, test::insertAcknowledgement()},
              "UPDATE synced_sync_tasks SET task_id = 'task_2'",
              "Archived sync lease-attempt reservation binding is immutable"},
         }},
    };
    for (const auto& group : groups) {
        SCOPED_TRACE(group.trigger);
        // Nothing here puts a dropped trigger back, and the next group needs one that this group
        // drops, hence a new store for each group.
        test::GuardedStore store;
        store.keepOnlyTriggers({kRecordInsert, kRecordUpdate, group.trigger});
        test::expectRefusals(store, group.cases);
    }
}

TEST(LeaseReservationLedger, PreChecksNameTheOffendingIssuedAttempts) {
    const std::string upper = "lease_0123456789ABCDEF0123456789ABCDEF";
    // An offending row is listed as source:task:attempt@claim time, with the word null where the
    // claim time is missing.
    const std::string malformedPrefix =
        "Sync lease-attempt reservation migration blocked by malformed issued-attempt evidence: ";
    const std::string malformedSuffix = ". Quarantine or repair the affected sync rows before retrying migration.";
    const auto ledger = schema::installLeaseAttemptReservationLedger;
    // The guards are dropped before the rows go in, so a syncing row does not record its own
    // reservation and the ledger holds only what a case inserts. The disagreement cases print both
    // sides, as in task_1 -> task_2 for live against archive. In the last case two archived rows
    // carry kAttempt, but it can be reserved for one task only, and task_b is reported as the one
    // left without.
    test::expectPreCheckMessages({
        {"upper-case hex",
         {test::insertSyncingTask({{"lease_attempt_id", sqlText(upper)}})},
         ledger,
         malformedPrefix + "live:task_1:" + upper + "@" + std::string(kClaimedAt) + malformedSuffix},
        {"an attempt without a claim time",
         {test::insertSyncingTask({{"lease_claimed_at", "NULL"}})},
         ledger,
         malformedPrefix + "live:task_1:" + std::string(kAttempt) + "@null" + malformedSuffix},
        {"live and archive disagree on the task",
         {test::insertSyncingTask(), test::insertAcknowledgement({{"task_id", "'task_2'"}})},
         ledger,
         "Sync lease-attempt reservation migration blocked by inconsistent live/archive attempt evidence: " +
             std::string(kAttempt) + ":task_1@" + std::string(kClaimedAt) + "->task_2@" + std::string(kClaimedAt) +
             ". Quarantine the mismatched delivery evidence before retrying migration."},
        {"the ledger names another task",
         {test::insertSyncingTask(), "INSERT INTO sync_lease_attempt_reservations VALUES (" + sqlText(kAttempt) +
                                         ", 'task_2', " + sqlText(kClaimedAt) + ")"},
         ledger,
         "Sync lease-attempt reservation migration blocked by conflicting reservation ownership: " +
             std::string(kAttempt) + ":live:task_1@" + std::string(kClaimedAt) + "!=task_2@" + std::string(kClaimedAt) +
             ". Quarantine the reservation or source row before retrying migration."},
        {"two acknowledgements of one attempt for different tasks",
         {test::insertAcknowledgement({{"task_id", "'task_a'"}}),
          test::insertAcknowledgement({{"sync_receipt_id", "'receipt_2'"}, {"task_id", "'task_b'"}})},
         ledger,
         "Sync lease-attempt reservation migration could not reserve all issued identities: archived:task_b:" +
             std::string(kAttempt) + ". Restore the pre-migration backup and quarantine the affected rows."},
    });
}

// Eleven malformed rows are stored and ten are expected, which fixes both the cap and the order:
// archived task_07 to task_11, then live task_01 to task_05. Live task_06 is the row left out.
TEST(LeaseReservationLedger, MalformedEvidenceListsTenRowsArchivedFirst) {
    test::GuardedStore store;
    // The rows share one attempt id and the default idempotency key and sequence number, so the
    // unique indexes must go along with the triggers.
    store.dropGuards();
    const std::string bad = "'lease_bad'";
    for (int i = 1; i <= 6; ++i) {
        const std::string id = "'task_0" + std::to_string(i) + "'";
        store.exec(test::insertSyncingTask({{"id", id}, {"lease_attempt_id", bad}}));
    }
    for (int i = 7; i <= 11; ++i) {
        // Zero-padding makes the ids sort as text in numeric order; unpadded, task_10 would come
        // before task_7.
        const std::string suffix = (i < 10 ? "0" : "") + std::to_string(i);
        store.exec(test::insertAcknowledgement({{"sync_receipt_id", "'receipt_" + suffix + "'"},
                                                {"task_id", "'task_" + suffix + "'"},
                                                {"lease_attempt_id", bad}}));
    }
    std::string rows;
    for (const std::string source : {"archived", "live"}) {
        for (int i = (source == "live" ? 1 : 7); i <= (source == "live" ? 5 : 11); ++i) {
            const std::string suffix = (i < 10 ? "0" : "") + std::to_string(i);
            rows += (rows.empty() ? "" : ", ") + source + ":task_" + suffix + ":lease_bad@" + std::string(kClaimedAt);
        }
    }
    EXPECT_EQ(test::stateErrorOf([&] { schema::installLeaseAttemptReservationLedger(store.db()); }),
              "Sync lease-attempt reservation migration blocked by malformed issued-attempt evidence: " + rows +
                  ". Quarantine or repair the affected sync rows before retrying migration.");
}

}  // namespace
}  // namespace pos
