/*
 * Drives the SQL guards on the live sync queue `sync_tasks` and its delivery history, one
 * statement at a time. The first five tests pass tables of cases to a helper: a name, statements
 * that prepare rows, the statement under test and the message it must raise, where an empty
 * message means the statement must succeed. Rows come from fixture builders that take column
 * overrides as SQL text, so a case shows just how it differs from the default row. The last three
 * tests store rows that break the rules and then run the installers, or reopen the store, to check
 * repairs and blocking messages.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "core_domain/errors.h"
#include "data_local/schema/outbox_guards.h"
#include "data_local/tests/schema/outbox_guard_fixture.h"

namespace pos {
namespace {

using test::GuardCase;
using test::insertLiveTask;
using test::kAttempt;
using test::sqlText;

// One message covers state, lease, retry, timestamp, sequence and adopter faults, so the overrides
// in a case are the only clue to which clause refused it.
constexpr std::string_view kBadShape = "Live sync task state, lease evidence, and retry shape are invalid";
// Kept apart from the shape message so that a test can tell a row that is wrong in itself from a
// valid row reached by a forbidden step.
constexpr std::string_view kBadTransition = "Live sync task retry lineage or state transition is invalid";
constexpr std::string_view kIdentityFixed = "Live sync task durable identity and ordering are immutable";
constexpr std::string_view kNeedsDisposition = "Live sync task deletion requires exact terminal disposition evidence";
// Expected from updates alone; an insert with a partial mapping raises a separate message, written
// out in its cases.
constexpr std::string_view kWriteOnce = "Live sync task cloud mappings are write-once and cannot be cleared or rebound";

// Makes an SQL string literal of the JSON, because override values become part of the statement:
// `1` arrives as a number, while text has to bring its own quotes, as in `'failed'`.
std::string withPayload(std::string_view json) { return sqlText(json); }

// Inserts rows in the different states and checks which column combinations are accepted. A
// pending row may not hold a lease, a failed row needs a retry and a non-blank error, and a
// conflict with an error still needs the review flag. `synced` is refused as a live state. The
// last case repeats the rule for updates: a plain pending row that is given a next attempt time no
// longer has a valid shape.
TEST(OutboxIntegrityTriggers, LiveRowsKeepTheirShapePerState) {
    test::GuardedStore store;
    const std::string shape(kBadShape);
    // Builds a row that is held for a manager. It passes when the payload names a non-blank
    // `restoredFromDeviceId`; a missing name and one made of two blanks are refused. The text `not
    // json` must end in the same shape message, so the guard has to cope with unparsable payloads
    // itself instead of letting SQLite's JSON functions raise their own error.
    const auto held = [](std::string_view payload) {
        return insertLiveTask({{"requires_manager_review", "1"}, {"payload_json", withPayload(payload)}});
    };
    // The lease cases move one edge of a valid lease at a time. An expiry equal to the claim is
    // refused because the window has no length, and an expiry at 00:32 is refused as too long. A
    // syncing row with no lease passes at the default retry count but fails with a count of 2.
    // Counts must be whole numbers, so `1.5` fails; sequence numbers start above 0; and a
    // timestamp ending in `+01:00` fails because the form with `Z` is required.
    test::expectRefusals(
        store, {
                   {"a plain pending task", {}, insertLiveTask(), ""},
                   {"a restored task held for review", {}, held(R"({"restoredFromDeviceId":"d9"})"), ""},
                   {"a held task without its source device", {}, held(R"({"id":"x"})"), shape},
                   {"a held task with a blank source device", {}, held(R"({"restoredFromDeviceId":"  "})"), shape},
                   {"a held task whose payload is not JSON", {}, held("not json"), shape},
                   {"a pending task with a lease", {}, test::insertSyncingTask({{"state", "'pending'"}}), shape},
                   {"a syncing task without a lease", {}, insertLiveTask({{"state", "'syncing'"}}), ""},
                   {"a syncing task without a lease after retries",
                    {},
                    insertLiveTask({{"state", "'syncing'"}, {"retry_count", "2"}}),
                    shape},
                   {"a leased syncing task", {}, test::insertSyncingTask(), ""},
                   {"a lease of 31 minutes",
                    {},
                    test::insertSyncingTask({{"next_attempt_at", "'2024-01-01T00:32:00.000Z'"}}),
                    shape},
                   {"a lease ending at its claim",
                    {},
                    test::insertSyncingTask({{"next_attempt_at", sqlText(test::kClaimedAt)}}),
                    shape},
                   {"a claim before creation",
                    {},
                    test::insertSyncingTask({{"lease_claimed_at", "'2023-12-31T23:59:00.000Z'"}}),
                    shape},
                   {"an upper-case attempt id",
                    {},
                    test::insertSyncingTask({{"lease_attempt_id", "'lease_0123456789ABCDEF0123456789ABCDEF'"}}),
                    shape},
                   {"a failed task without retries",
                    {},
                    insertLiveTask({{"state", "'failed'"}, {"last_error", "'x'"}}),
                    shape},
                   {"a failed task with a blank error",
                    {},
                    insertLiveTask({{"state", "'failed'"}, {"retry_count", "1"}, {"last_error", "'  '"}}),
                    shape},
                   {"a failed task",
                    {},
                    insertLiveTask({{"state", "'failed'"}, {"retry_count", "1"}, {"last_error", "'x'"}}),
                    ""},
                   {"a quarantined conflict",
                    {},
                    insertLiveTask({{"state", "'conflict'"}, {"last_error", "'x'"}, {"requires_manager_review", "1"}}),
                    ""},
                   {"a conflict without the review flag",
                    {},
                    insertLiveTask({{"state", "'conflict'"}, {"last_error", "'x'"}}),
                    shape},
                   {"the synced state", {}, insertLiveTask({{"state", "'synced'"}}), shape},
                   {"a fractional retry count", {}, insertLiveTask({{"retry_count", "1.5"}}), shape},
                   {"a zone offset instead of Z",
                    {},
                    insertLiveTask({{"created_at", "'2024-01-01T00:00:00.000+01:00'"}}),
                    shape},
                   {"sequence number 0", {}, insertLiveTask({{"sequence_number", "0"}}), shape},
                   {"an adopter without a role", {}, insertLiveTask({{"review_adopted_by_user_id", "'u1'"}}), shape},
                   {"an update into a bad shape",
                    {insertLiveTask()},
                    "UPDATE sync_tasks SET next_attempt_at = '2024-01-01T00:09:00.000Z'",
                    shape},
               });
}

// Starts from a stored row of valid shape and applies one update, so the outcome depends on the
// step from old to new values. Accepted steps are pending to syncing, syncing to failed, failed to
// failed with a higher count, conflict to pending once resolved, and held failed to pending on
// adoption. Syncing back to pending is refused even though the same update clears the lease
// columns.
TEST(OutboxIntegrityTriggers, LiveRowsMoveOnlyAlongTheLifecycle) {
    test::GuardedStore store;
    const std::string transition(kBadTransition);
    // Sets the state and all three lease columns in one statement, because the guards judge the
    // row after each update and a claim made in steps could break the shape rule halfway. It has
    // no WHERE clause: each case stores a single row, and the conflict case appends further
    // assignments to the end of this text.
    const std::string claim =
        "UPDATE sync_tasks SET state = 'syncing', lease_claimed_at = " + sqlText(test::kClaimedAt) +
        ", lease_attempt_id = " + sqlText(kAttempt) + ", next_attempt_at = " + sqlText(test::kExpiresAt);
    // Two retries leave room on both sides: an update to 1 lowers the count and is refused, while
    // an update to 3 records another failure and is accepted.
    const std::string failed = insertLiveTask({{"state", "'failed'"}, {"retry_count", "2"}, {"last_error", "'x'"}});
    // The shape test accepts this same row, so the stored row is not what makes the claim from
    // conflict fail.
    const std::string conflict =
        insertLiveTask({{"state", "'conflict'"}, {"last_error", "'x'"}, {"requires_manager_review", "1"}});
    // The claim from conflict also clears the review flag and the error, which would leave an
    // ordinary claimed row, so the step itself is what gets refused. Adoption is the case where
    // the retry count may fall, here from 2 to 0, and its update records the time, user and role
    // while it lifts the hold. The failed attempt does not touch the lease claim or attempt id, so
    // that evidence stays on the failed row.
    test::expectRefusals(
        store, {
                   {"a claim", {insertLiveTask()}, claim, ""},
                   {"a failed attempt",
                    {test::insertSyncingTask()},
                    "UPDATE sync_tasks SET state = 'failed', retry_count = 1, last_error = 'timeout'",
                    ""},
                   {"back from syncing to pending",
                    {test::insertSyncingTask()},
                    "UPDATE sync_tasks SET state = 'pending', lease_claimed_at = NULL, lease_attempt_id = NULL, "
                    "next_attempt_at = NULL",
                    transition},
                   {"a retry count that drops", {failed}, "UPDATE sync_tasks SET retry_count = 1", transition},
                   {"another failure of a failed task", {failed}, "UPDATE sync_tasks SET retry_count = 3", ""},
                   {"a claim from conflict",
                    {conflict},
                    claim + ", requires_manager_review = 0, last_error = NULL",
                    transition},
                   {"a resolved conflict back to pending",
                    {conflict},
                    "UPDATE sync_tasks SET state = 'pending', conflict_status = 'resolved', last_error = NULL, "
                    "requires_manager_review = 0",
                    ""},
                   {"a manager adopting a held failed task",
                    {insertLiveTask({{"state", "'failed'"},
                                     {"retry_count", "2"},
                                     {"last_error", "'x'"},
                                     {"requires_manager_review", "1"}})},
                    "UPDATE sync_tasks SET state = 'pending', retry_count = 0, last_error = NULL, "
                    "requires_manager_review = 0, "
                    "review_adopted_at = '2024-01-02T00:00:00.000Z', review_adopted_by_user_id = 'u1', "
                    "review_adopted_by_role = 'manager'",
                    ""},
               });
}

// A missing identity value may be filled in, but not with one that contradicts the row. With id
// `task_1` and no key, setting the key to the id passes and `key_9` is refused. With local tenant
// `t1` and no tenant, `t1` passes and `t2` is refused; without the local tenant override, `t2`
// passes. Entity id and local tenant may not be changed at all in these cases. Deletion is the
// second subject: a failed row can go once its resolution is stored.
TEST(OutboxIntegrityTriggers, LiveIdentityIsFixedAndDeletionNeedsADisposition) {
    test::GuardedStore store;
    const std::string identity(kIdentityFixed);
    const std::string failed = insertLiveTask({{"state", "'failed'"}, {"retry_count", "1"}, {"last_error", "'x'"}});
    // The evidence that lets the failed row be deleted. It repeats the row's error `x`. The
    // builder's default describes a rejection by the backend, so the four remote columns are set
    // to NULL for a task that was closed without one.
    const std::string failedResolution = test::insertResolution({{"last_error", "'x'"},
                                                                 {"resolution_reason", "'closed after failing'"},
                                                                 {"remote_status_code", "NULL"},
                                                                 {"remote_outcome", "NULL"},
                                                                 {"remote_error_code", "NULL"},
                                                                 {"remote_operation_id", "NULL"}});
    // `substr(6)` cuts `INSERT` off the built statement so that `INSERT OR REPLACE` can take its
    // place, which relies on the builder's text starting with that word. The insert itself has to
    // be refused, because SQLite fires delete triggers for replaced rows only when recursive
    // triggers are on; a delete guard alone could miss the lost row. The unfiltered deletes act on
    // the one live row of each case. A conflict without a resolution must stay, while a
    // `terminalProfile` row in its default state needs no evidence.
    test::expectRefusals(
        store,
        {
            {"a second row with a live id",
             {insertLiveTask()},
             insertLiveTask({{"sequence_number", "2"}}),
             "Existing live sync task rows cannot be replaced"},
            {"an insert-or-replace over a live id",
             {insertLiveTask()},
             "INSERT OR REPLACE" + insertLiveTask().substr(6),
             "Existing live sync task rows cannot be replaced"},
            {"another entity", {insertLiveTask()}, "UPDATE sync_tasks SET entity_id = 'sale_2'", identity},
            {"the own id as a missing key",
             {insertLiveTask({{"idempotency_key", "NULL"}})},
             "UPDATE sync_tasks SET idempotency_key = id",
             ""},
            {"another key for a missing one",
             {insertLiveTask({{"idempotency_key", "NULL"}})},
             "UPDATE sync_tasks SET idempotency_key = 'key_9'",
             identity},
            {"a missing tenant equal to the local tenant",
             {insertLiveTask({{"tenant_id", "NULL"}, {"local_tenant_id", "'t1'"}})},
             "UPDATE sync_tasks SET tenant_id = 't1'",
             ""},
            {"a missing tenant other than the local tenant",
             {insertLiveTask({{"tenant_id", "NULL"}, {"local_tenant_id", "'t1'"}})},
             "UPDATE sync_tasks SET tenant_id = 't2'",
             identity},
            {"a missing tenant without a local tenant",
             {insertLiveTask({{"tenant_id", "NULL"}})},
             "UPDATE sync_tasks SET tenant_id = 't2'",
             ""},
            {"a local tenant that changes",
             {insertLiveTask()},
             "UPDATE sync_tasks SET local_tenant_id = 't2'",
             identity},
            {"a failed task without its resolution",
             {failed},
             "DELETE FROM sync_tasks",
             std::string(kNeedsDisposition)},
            {"a failed task after its resolution", {failed, failedResolution}, "DELETE FROM sync_tasks", ""},
            {"a conflict",
             {insertLiveTask({{"state", "'conflict'"}, {"last_error", "'x'"}, {"requires_manager_review", "1"}})},
             "DELETE FROM sync_tasks",
             std::string(kNeedsDisposition)},
            {"a terminal profile task",
             {insertLiveTask({{"entity_type", "'terminalProfile'"}})},
             "DELETE FROM sync_tasks",
             ""},
        });
}

// The cloud tenant, store, branch and device ids form one unit: a row has all four or none,
// without stray blanks such as the one in `'ct '`, and a record id needs the four beside it. The
// same mistake is reported differently by route: a store id alone raises the completeness message
// on insert and the write-once message on update.
TEST(OutboxIntegrityTriggers, CloudMappingsAreCanonicalCompleteAndWriteOnce) {
    test::GuardedStore store;
    // Serves both as the update under test and as preparation for the replacement case, where the
    // second update must meet a mapping that is already set. It has no record id and is still
    // accepted, so that column is not part of the required four.
    const std::string allFour =
        "cloud_tenant_id = 'ct', cloud_store_id = 'cs', cloud_branch_id = 'cb', cloud_device_id = 'cd'";
    // Changing `cd` to `cd2` is refused although the result would still be a complete mapping, so
    // completeness is not enough once a value is stored. The last case applies the same
    // assignments that a plain live row accepts, but after an acknowledgement has been stored; by
    // then the mapping can no longer be added.
    test::expectRefusals(store,
                         {
                             {"a store id alone",
                              {},
                              insertLiveTask({{"cloud_store_id", "'cs'"}}),
                              "Live sync task cloud mapping must be canonical and complete"},
                             {"a trailing space",
                              {},
                              insertLiveTask({{"cloud_tenant_id", "'ct '"},
                                              {"cloud_store_id", "'cs'"},
                                              {"cloud_branch_id", "'cb'"},
                                              {"cloud_device_id", "'cd'"}}),
                              "Live sync task cloud mapping must be canonical and complete"},
                             {"a record id without its scope",
                              {},
                              insertLiveTask({{"cloud_record_id", "'cr'"}}),
                              "Live sync task cloud mapping must be canonical and complete"},
                             {"all four set at once", {insertLiveTask()}, "UPDATE sync_tasks SET " + allFour, ""},
                             {"a store id set alone",
                              {insertLiveTask()},
                              "UPDATE sync_tasks SET cloud_store_id = 'cs'",
                              std::string(kWriteOnce)},
                             {"a mapping replaced",
                              {insertLiveTask(), "UPDATE sync_tasks SET " + allFour},
                              "UPDATE sync_tasks SET cloud_device_id = 'cd2'",
                              std::string(kWriteOnce)},
                             {"a mapping set once acknowledged",
                              {test::insertSyncingTask(), test::insertAcknowledgement()},
                              "UPDATE sync_tasks SET " + allFour,
                              std::string(kWriteOnce)},
                         });
}

// Checks ownership across rows instead of within one. An attempt id stays with its task after the
// live row is gone, so live rows are compared with acknowledgements and acknowledgements with live
// rows. A task and its own acknowledgement may share the attempt, as the preparation of the first
// case shows. The keys and sequence numbers here are compared between live rows.
TEST(OutboxIntegrityTriggers, AttemptsKeysAndSequencesBelongToOneTask) {
    // Differs from the default row in id, key and sequence number, so it can be stored beside
    // `task_1` and a collision can come only from the statement under test.
    const std::string task2 =
        insertLiveTask({{"id", "'task_2'"}, {"idempotency_key", "'task_2'"}, {"sequence_number", "2"}});
    // With the live row gone, the attempt id survives only in the acknowledgement, so the insert
    // that follows must be refused on archived evidence.
    const std::string acknowledged =
        "DELETE FROM sync_tasks WHERE id = 'task_1'";  // allowed once the acknowledgement mirrors it
    // The triggers under test are named because a statement may break other rules as well: giving
    // pending `task_2` an attempt id and nothing else also leaves lease evidence on a pending row,
    // which has a refusal of its own. SQLite does not define the order of several triggers on the
    // same event, so with both at work the message would not be certain.
    test::expectRefusalsAlone(
        {"trg_sync_task_lease_attempt_archive_exclusive_insert", "trg_sync_task_lease_attempt_archive_exclusive_update",
         "trg_synced_sync_task_lease_attempt_live_exclusive_insert",
         "trg_synced_sync_task_lease_attempt_live_exclusive_update"},
        {
            {"an archived attempt taken by a new task",
             {test::insertSyncingTask(), test::insertAcknowledgement(), acknowledged},
             test::insertSyncingTask({{"id", "'task_2'"}}),
             "Sync lease-attempt identity is already owned by archived delivery evidence"},
            {"an archived attempt claimed by a live task",
             {test::insertAcknowledgement({{"task_id", "'task_9'"}}), task2},
             "UPDATE sync_tasks SET lease_attempt_id = " + sqlText(kAttempt),
             "Sync lease-attempt identity is already owned by archived delivery evidence"},
            {"an acknowledgement of another live task's attempt",
             {test::insertSyncingTask()},
             test::insertAcknowledgement({{"task_id", "'task_2'"}}),
             "Sync lease-attempt identity is already owned by a different live task"},
        });
    // Each collision is limited to one column: the key case moves the sequence number to 2 and
    // keeps key `task_1`, and the sequence case changes the key and keeps number 1. Inserts report
    // a value as already owned, updates as rebound. The rebinding updates filter by id because two
    // rows are stored. In the last case a row writes its own key again, so the lookup must leave
    // out the row being updated.
    test::expectRefusalsAlone(
        {"trg_sync_task_idempotency_identity_exclusive_insert", "trg_sync_task_idempotency_identity_exclusive_update",
         "trg_sync_task_sequence_identity_exclusive_insert", "trg_sync_task_sequence_identity_exclusive_update"},
        {
            {"a key another task owns",
             {insertLiveTask()},
             insertLiveTask({{"id", "'task_2'"}, {"sequence_number", "2"}}),
             "Sync idempotency key is already owned by another live task"},
            {"a key rebound",
             {insertLiveTask(), task2},
             "UPDATE sync_tasks SET idempotency_key = 'task_1' WHERE id = 'task_2'",
             "Sync idempotency key cannot be rebound to another live task"},
            {"a sequence another task owns",
             {insertLiveTask()},
             insertLiveTask({{"id", "'task_2'"}, {"idempotency_key", "'task_2'"}}),
             "Sync sequence number is already owned by another live task"},
            {"a sequence rebound",
             {insertLiveTask(), task2},
             "UPDATE sync_tasks SET sequence_number = 1 WHERE id = 'task_2'",
             "Sync sequence number cannot be rebound to another live task"},
            {"the own key written again", {insertLiveTask()}, "UPDATE sync_tasks SET idempotency_key = 'task_1'", ""},
        });
}

// Covers the repair made while the lifecycle guards are installed. A pending row that still has a
// claim time and attempt id, but no next attempt, is cleared; the same kind of row with an error
// is left alone and stops the installation.
TEST(OutboxIntegrityTriggers, OpeningClearsStaleLeasesOfCleanPendingRowsOnly) {
    test::GuardedStore store;
    // The next row is pending and holds lease evidence, which the guards would refuse on insert.
    store.dropGuards();
    store.exec(test::insertSyncingTask({{"state", "'pending'"}, {"next_attempt_at", "NULL"}}));
    // Called directly, without reopening the store, so the change seen below can be put down to
    // this one step.
    schema::installAttemptLifecycleIntegrity(store.db());
    // Both columns are tested together, since clearing just one would leave half a lease. A single
    // row is stored, so a count of 1 accounts for the whole table.
    EXPECT_EQ(
        store.count("SELECT COUNT(*) FROM sync_tasks WHERE lease_attempt_id IS NULL AND lease_claimed_at IS NULL"), 1);

    // Needed a second time because the installation that just succeeded may have put back guards
    // that refuse the next row.
    store.dropGuards();
    // Has its own id, key and sequence number because the repaired `task_1` is still stored. Apart
    // from these, the error text is the difference from the first row, and it is what takes this
    // row out of the repair.
    store.exec(test::insertSyncingTask({{"id", "'task_2'"},
                                        {"idempotency_key", "'task_2'"},
                                        {"sequence_number", "2"},
                                        {"state", "'pending'"},
                                        {"next_attempt_at", "NULL"},
                                        {"last_error", "'x'"}}));
    // Names `task_2` alone: `task_1` was repaired by the first run and passes this one.
    EXPECT_EQ(test::stateErrorOf([&] { schema::installAttemptLifecycleIntegrity(store.db()); }),
              "Existing live sync queue row task_2 pending shape is invalid");
    // The failed run must not have cleared the lease before it gave up, so the attempt id is still
    // there to be examined.
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM sync_tasks WHERE id = 'task_2' AND lease_attempt_id IS NOT NULL"), 1);
}

// Runs one installer per case over rows that break its rule and compares the full message,
// including the part that locates the rows. `task_1=2` is a key and its number of owners, `1=2` is
// sequence number 1 with two owners, and `1:task_1<->receipt_1:task_2` is the sequence number, the
// live task, then the receipt and the task it acknowledges.
TEST(OutboxIntegrityTriggers, PreChecksNameTheOffendingRows) {
    // The inner quotes make this an SQL text value; without them SQLite would take `task_2` for an
    // identifier.
    const std::string task2 = "'task_2'";
    // In the remote outcome cases an acknowledgement with neither status nor outcome passes, while
    // one with an error code beside its success is refused. A rejection whose status is NULL must
    // be refused too; a comparison with NULL is neither true nor false in SQL, so a plain range
    // test would not settle it. The last case gives two tasks the default operation id, hence
    // `op-1=2`: one backend operation may close one task.
    test::expectPreCheckMessages({
        {"two live rows share an attempt",
         {test::insertSyncingTask(), test::insertSyncingTask({{"id", task2}})},
         schema::installLeaseAttemptIdentityUniqueness,
         "Sync lease-attempt uniqueness migration blocked by duplicate live queue identities: " +
             std::string(kAttempt) + "=2. Quarantine duplicate sync_tasks rows before retrying migration."},
        {"a live attempt acknowledged for another task",
         {test::insertSyncingTask(), test::insertAcknowledgement({{"task_id", task2}})},
         schema::installLeaseAttemptIdentityUniqueness,
         "Sync lease-attempt uniqueness migration blocked by live/archive token rebinding: " + std::string(kAttempt) +
             ":task_1->task_2. Quarantine the conflicting delivery evidence before retrying migration."},
        {"two live rows share a key",
         {insertLiveTask(), insertLiveTask({{"id", task2}, {"sequence_number", "2"}})},
         schema::installIdempotencyKeyUniqueness,
         "Sync idempotency migration blocked by duplicate live sync task ownership: task_1=2. Quarantine duplicate "
         "identities before retrying migration."},
        {"two resolutions share a sequence",
         {test::insertResolution({{"idempotency_key", "NULL"}}),
          test::insertResolution(
              {{"resolution_id", "'resolution_2'"}, {"task_id", task2}, {"idempotency_key", "NULL"}})},
         schema::installSequenceNumberUniqueness,
         "Sync sequence migration blocked by duplicate resolved sync history ownership: 1=2. Quarantine duplicate "
         "sequence identities before retrying migration."},
        {"a live task with an acknowledged sequence",
         {insertLiveTask(), test::insertAcknowledgement({{"task_id", task2}})},
         schema::installSequenceNumberUniqueness,
         "Sync sequence migration blocked because live tasks overlap acknowledged sequence ownership: "
         "1:task_1<->receipt_1:task_2. Quarantine the conflicting lifecycle evidence before retrying migration."},
        {"an acknowledgement and a resolution share a sequence",
         {test::insertAcknowledgement(), test::insertResolution({{"task_id", task2}})},
         schema::installSequenceNumberUniqueness,
         "Sync sequence migration blocked because acknowledged and resolved history share sequence ownership: "
         "1:receipt_1:task_1<->resolution_1:task_2. Quarantine the conflicting terminal evidence before retrying "
         "migration."},
        {"a partial live cloud mapping",
         {insertLiveTask({{"cloud_store_id", "'cs'"}})},
         schema::installCloudMappingProvenanceIntegrity,
         "Sync cloud mapping migration blocked by malformed or partial live-task mappings: task_1. Quarantine or "
         "repair the affected sync_tasks rows before retrying migration."},
        {"a partial acknowledged cloud mapping",
         {test::insertAcknowledgement({{"cloud_record_id", "'cr'"}})},
         schema::installTerminalCloudMappingProvenanceIntegrity,
         "Terminal sync cloud mapping migration blocked by malformed or partial synced_sync_tasks evidence: task_1. "
         "Quarantine or repair the affected terminal history before retrying migration."},
        {"a successful acknowledgement with an error code",
         {test::insertAcknowledgement({{"remote_error_code", "'oops'"}})},
         schema::installTerminalRemoteOutcomeProvenanceIntegrity,
         "Terminal remote outcome migration blocked by malformed acknowledgement evidence: task_1. Quarantine or "
         "repair the affected synced_sync_tasks rows before retrying migration."},
        {"an acknowledgement without any outcome",
         {test::insertAcknowledgement({{"remote_status_code", "NULL"}, {"remote_outcome", "NULL"}})},
         schema::installTerminalRemoteOutcomeProvenanceIntegrity,
         ""},
        {"a rejection with an undecidable status",
         {test::insertResolution({{"remote_status_code", "NULL"}})},
         schema::installTerminalRemoteOutcomeProvenanceIntegrity,
         "Terminal remote outcome migration blocked by malformed resolution evidence: task_1. Quarantine or repair "
         "the affected resolved_sync_tasks rows before retrying migration."},
        {"two resolutions of one backend operation",
         {test::insertResolution(), test::insertResolution({{"resolution_id", "'resolution_2'"}, {"task_id", task2}})},
         schema::installTerminalRemoteOutcomeProvenanceIntegrity,
         "Remote rejection operation identity migration blocked by duplicate ownership: op-1=2. One backend operation "
         "identity may authorize only one durable resolution."},
    });
}

// Shows that opening a store reaches the same check as the direct installer call above and passes
// its error on unchanged.
TEST(OutboxIntegrityTriggers, AFailingPreCheckStopsTheOpening) {
    test::GuardedStore store;
    // The second insert reuses a key, which the key guard would refuse if it were still in place.
    store.dropGuards();
    store.exec(insertLiveTask());
    // The id and sequence number are changed but the key stays `task_1`, so the key is the
    // duplicate that the opening has to report.
    store.exec(insertLiveTask({{"id", "'task_2'"}, {"sequence_number", "2"}}));
    try {
        store.fixture().reopen();
        // Reached only when the opening succeeds. `FAIL` records the failure and leaves the test,
        // so a missing exception cannot pass unnoticed.
        FAIL() << "the opening went on over duplicate keys";
    } catch (const StateError& error) {
        // Read as key `task_1` with two owners, the rows `task_1` and `task_2`.
        EXPECT_EQ(error.message(),
                  "Sync idempotency migration blocked by duplicate live sync task ownership: task_1=2. Quarantine "
                  "duplicate identities before retrying migration.");
    }
}

}  // namespace
}  // namespace pos
