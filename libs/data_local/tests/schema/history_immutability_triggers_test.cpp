/*
 * Checks the database rules that govern how a sync task leaves the live queue and becomes
 * permanent history, either as an acknowledgement or as a resolution. Rows are written as plain
 * SQL by builders that start from a valid row and take overrides for single columns, and a refused
 * statement is recognised by its error text. Some tests run with all triggers in place, others
 * keep only the named ones so that a refusal can be traced to its rule. The last test covers the
 * checks made before the guards are installed, which must name the rows that stand in the way.
 */
#include <functional>
#include <regex>

#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data_local/schema/outbox_guards.h"
#include "data_local/tests/schema/outbox_guard_fixture.h"

namespace pos {
namespace {

using test::GuardCase;
using test::insertAcknowledgement;
using test::insertLiveTask;
using test::insertResolution;
using test::insertSyncingTask;
using test::sqlText;

// Compared as exact text by the resolution guard: a pending task closed with another reason, such
// as "closed by hand", is refused.
constexpr std::string_view kSuperseded = "superseded by newer local mutation before remote replay";
// The refused acknowledgement cases all expect this one message, so the message does not tell
// which condition failed; the case name has to.
constexpr std::string_view kBadAcknowledgement =
    "Archived sync acknowledgement insertion requires one exact current live task and cannot replace existing history";
constexpr std::string_view kNoLiveWitness = "Resolved sync history requires the exact current live task attempt";

// Builds the resolution of a task that was never sent: still pending, no retries, and every remote
// column NULL because no server answered. The override values are pieces of SQL, which is why the
// reason goes through sqlText to be quoted while NULL is written bare.
std::string supersededResolution(std::string_view reason) {
    return insertResolution({{"retry_count", "0"},
                             {"state", "'pending'"},
                             {"last_error", "NULL"},
                             {"resolution_reason", sqlText(reason)},
                             {"remote_status_code", "NULL"},
                             {"remote_outcome", "NULL"},
                             {"remote_error_code", "NULL"},
                             {"remote_operation_id", "NULL"}});
}

TEST(HistoryImmutabilityTriggers, EveryWayOutOfTheLiveQueuePassesAllGuards) {
    // The live row may go once its end is on record. Each case first stores that record, an
    // acknowledgement, a rejection or a superseding, and then deletes the task with all triggers
    // active, which shows that the separate guards do not block each other on a normal path.
    const std::string leave = "DELETE FROM sync_tasks WHERE id = 'task_1'";
    test::GuardedStore store;
    test::expectRefusals(store, {
                                    {"acknowledged", {insertSyncingTask(), insertAcknowledgement()}, leave, ""},
                                    {"rejected", {insertSyncingTask(), insertResolution()}, leave, ""},
                                    {"superseded", {insertLiveTask(), supersededResolution(kSuperseded)}, leave, ""},
                                });
}

TEST(HistoryImmutabilityTriggers, AcknowledgementsMirrorTheSyncingTaskOnce) {
    const std::string bad(kBadAcknowledgement);
    const std::string syncing = insertSyncingTask();
    // Run with the insert guard alone. The refused cases take a valid acknowledgement or its task
    // and alter one aspect: the task is not syncing, the status is 300 while 204 passes, the
    // outcome is missing, an error code is present, the lease expiry differs, or the receipt id
    // ends in a blank. A new receipt id does not allow a second acknowledgement of the same task.
    // In the last case task_2 holds another attempt, but its acknowledgement still carries the
    // attempt already used for the first task.
    test::expectRefusalsAlone(
        {"trg_synced_sync_task_history_insert_guard"},
        {
            {"the syncing task", {syncing}, insertAcknowledgement(), ""},
            {"a task still pending",
             {insertLiveTask()},
             insertAcknowledgement(
                 {{"lease_attempt_id", "NULL"}, {"lease_claimed_at", "NULL"}, {"lease_expires_at", "NULL"}}),
             bad},
            {"status 204 as a duplicate",
             {syncing},
             insertAcknowledgement({{"remote_status_code", "204"}, {"remote_outcome", "'DUPLICATE'"}}),
             ""},
            {"status 300", {syncing}, insertAcknowledgement({{"remote_status_code", "300"}}), bad},
            {"no outcome", {syncing}, insertAcknowledgement({{"remote_outcome", "NULL"}}), bad},
            {"an error code", {syncing}, insertAcknowledgement({{"remote_error_code", "'x'"}}), bad},
            {"another lease expiry than the live task's",
             {syncing},
             insertAcknowledgement({{"lease_expires_at", "'2024-01-01T00:05:00.000Z'"}}),
             bad},
            {"a receipt id with a trailing blank",
             {syncing},
             insertAcknowledgement({{"sync_receipt_id", "'r1 '"}}),
             bad},
            {"a second acknowledgement of the task",
             {syncing, insertAcknowledgement()},
             insertAcknowledgement({{"sync_receipt_id", "'receipt_2'"}}),
             bad},
            {"another task under an acknowledged attempt",
             {syncing, insertAcknowledgement(),
              insertSyncingTask({{"id", "'task_2'"},
                                 {"idempotency_key", "'task_2'"},
                                 {"sequence_number", "2"},
                                 {"lease_attempt_id", sqlText(test::kOtherAttempt)}})},
             insertAcknowledgement({{"sync_receipt_id", "'receipt_2'"},
                                    {"task_id", "'task_2'"},
                                    {"idempotency_key", "'task_2'"},
                                    {"sequence_number", "2"}}),
             bad},
        });
}

TEST(HistoryImmutabilityTriggers, ResolutionsMirrorALiveDisposition) {
    const std::string witness(kNoLiveWitness);
    const std::string syncing = insertSyncingTask();
    // Two kinds of resolution are accepted: a rejection of a syncing task and the superseding of a
    // pending one. A rejection needs the remote operation id, an error code without upper case and
    // a time before the lease expires, the instant of expiry itself being too late. It must also
    // not keep the retry count at 0, whereas a superseded task does, as nothing was tried.
    test::expectRefusalsAlone(
        {"trg_resolved_sync_task_requires_current_live_insert"},
        {
            {"a rejection of the syncing task", {syncing}, insertResolution(), ""},
            {"a pending task superseded", {insertLiveTask()}, supersededResolution(kSuperseded), ""},
            {"a pending task closed for another reason",
             {insertLiveTask()},
             supersededResolution("closed by hand"),
             witness},
            {"a rejection without an operation id",
             {syncing},
             insertResolution({{"remote_operation_id", "NULL"}}),
             witness},
            {"a rejection code with upper case",
             {syncing},
             insertResolution({{"remote_error_code", "'Duplicate'"}}),
             witness},
            {"a rejection at the lease expiry",
             {syncing},
             insertResolution({{"resolved_at", sqlText(test::kExpiresAt)}}),
             witness},
            {"a rejection keeping the retry count", {syncing}, insertResolution({{"retry_count", "0"}}), witness},
            {"no live task", {}, insertResolution(), witness},
        });
    // The history guard is added to the live guard here. The task is still live and the new row is
    // a valid rejection by itself, so the expected message is about the existing resolution and
    // not about a missing live task. A fresh resolution id and operation id do not make room for a
    // second one.
    test::expectRefusalsAlone(
        {"trg_resolved_sync_task_requires_current_live_insert", "trg_resolved_sync_task_history_insert_guard"},
        {
            {"a second resolution of the task",
             {syncing, insertResolution()},
             insertResolution({{"resolution_id", "'resolution_2'"}, {"remote_operation_id", "'op-2'"}}),
             "Resolved sync history insertion cannot replace or rebind durable resolution evidence"},
        });
}

TEST(HistoryImmutabilityTriggers, AnIdenticalResolutionPassesTheGuardsAndMeetsTheKeys) {
    test::GuardedStore store;
    store.exec(insertSyncingTask());
    store.exec(insertResolution());
    // Repeating the very same row contradicts nothing on record, so the guards let it through and
    // the table's own keys stop it. Only the start of the message is compared, leaving open which
    // column SQLite names. Code that tells a repeat from a conflict has to expect this different
    // error.
    EXPECT_THAT(store.refusalOf(insertResolution()),
                testing::StartsWith("UNIQUE constraint failed: resolved_sync_tasks."));
}

TEST(HistoryImmutabilityTriggers, HistoryIsPermanentAndExclusive) {
    const std::string acknowledged = insertAcknowledgement();
    const std::string rejected = insertResolution();
    // An acknowledgement without lease data. It is the starting row for the case below that fills
    // in all three lease columns in one update.
    const std::string legacyAcknowledgement = insertAcknowledgement(
        {{"lease_attempt_id", "NULL"}, {"lease_claimed_at", "NULL"}, {"lease_expires_at", "NULL"}});
    test::GuardedStore store;
    // The insert guards that ask for a live task are removed, so history rows can be set up
    // directly without a queue entry. What stays are the rules against changing or deleting
    // history and those that keep a task out of two places at once.
    store.keepOnlyTriggers(
        {"trg_resolved_sync_task_history_immutable_update", "trg_resolved_sync_task_history_immutable_delete",
         "trg_synced_sync_task_history_immutable_update", "trg_synced_sync_task_history_immutable_delete",
         "trg_sync_task_terminal_history_exclusive_insert", "trg_sync_task_terminal_history_exclusive_update",
         "trg_synced_sync_task_resolved_history_exclusive_insert",
         "trg_resolved_sync_task_synced_history_exclusive_insert"});
    // Sharing a single identity column is enough for a clash: one live task reuses only the
    // resolved sequence number, and one resolution shares only the idempotency key. The REPLACE
    // case expects the delete guard's message, since REPLACE removes the old row first; SQLite
    // fires delete triggers for that only while recursive_triggers is on, so the case depends on
    // that setting too. Filling in a missing lease is the one update of history that goes through
    // here.
    test::expectRefusals(
        store, {
                   {"a resolution changed",
                    {rejected},
                    "UPDATE resolved_sync_tasks SET last_error = 'y'",
                    "Resolved sync history is immutable"},
                   {"a resolution deleted",
                    {rejected},
                    "DELETE FROM resolved_sync_tasks",
                    "Resolved sync history cannot be deleted"},
                   {"an acknowledgement changed",
                    {acknowledged},
                    "UPDATE synced_sync_tasks SET synced_at = '2024-01-01T00:03:00.000Z'",
                    "Archived sync acknowledgement history is immutable"},
                   {"an acknowledgement deleted",
                    {acknowledged},
                    "DELETE FROM synced_sync_tasks",
                    "Archived sync acknowledgement history cannot be deleted"},
                   {"an acknowledgement overwritten through REPLACE",
                    {acknowledged},
                    std::regex_replace(acknowledged, std::regex("^INSERT INTO"), "INSERT OR REPLACE INTO"),
                    "Archived sync acknowledgement history cannot be deleted"},
                   {"a lease attached to a legacy acknowledgement",
                    {legacyAcknowledgement},
                    "UPDATE synced_sync_tasks SET lease_attempt_id = " + sqlText(test::kAttempt) +
                        ", lease_claimed_at = " + sqlText(test::kClaimedAt) +
                        ", lease_expires_at = " + sqlText(test::kExpiresAt),
                    ""},
                   {"a new live task on a resolved sequence",
                    {rejected},
                    insertLiveTask({{"id", "'task_2'"}, {"idempotency_key", "'task_2'"}}),
                    "Live sync task identity is already terminally acknowledged or resolved"},
                   {"a live task moved onto an acknowledged key",
                    {acknowledged,
                     insertLiveTask({{"id", "'task_2'"}, {"idempotency_key", "'task_2'"}, {"sequence_number", "2"}})},
                    "UPDATE sync_tasks SET idempotency_key = 'task_1'",
                    "Live sync task identity cannot be rebound to terminal history"},
                   {"an acknowledgement of a resolved task",
                    {rejected},
                    acknowledged,
                    "Sync task identity is already permanently resolved"},
                   {"a resolution of an acknowledged task",
                    {acknowledged},
                    rejected,
                    "Sync task identity is already successfully acknowledged"},
                   {"a resolution sharing only the key",
                    {acknowledged},
                    insertResolution({{"task_id", "'task_2'"}, {"sequence_number", "2"}}),
                    "Sync task identity is already successfully acknowledged"},
               });
}

TEST(HistoryImmutabilityTriggers, PreChecksNameTheOffendingRows) {
    // Each case stores rows the installed guards would refuse, runs one install step and expects
    // its exact message. Overlaps are written as pairs, with history rows given as record id and
    // task id, such as receipt_1:task_1; duplicates are written as task id and number of rows, so
    // task_1=2 means two rows for one task. In the third case the live task differs in id and
    // sequence and is caught by its key alone, which is why the pair shows task_2 against task_1.
    // The ids come from the builders' default rows, so changing those defaults changes these
    // texts.
    test::expectPreCheckMessages({
        {"a task both acknowledged and resolved",
         {insertAcknowledgement(), insertResolution()},
         schema::installLifecycleDispositionExclusivity,
         "Sync lifecycle migration blocked because tasks have both acknowledged and resolved terminal history: "
         "receipt_1:task_1<->resolution_1:task_1. Quarantine the conflicting terminal evidence before retrying "
         "migration."},
        {"a live task already acknowledged",
         {insertLiveTask(), insertAcknowledgement()},
         schema::installLifecycleDispositionExclusivity,
         "Sync lifecycle migration blocked because live tasks overlap acknowledged terminal history: "
         "task_1<->receipt_1:task_1. Quarantine the live or acknowledged evidence before retrying migration."},
        {"a live task sharing a resolved key",
         {insertLiveTask({{"id", "'task_2'"}, {"sequence_number", "2"}}), insertResolution()},
         schema::installLifecycleDispositionExclusivity,
         "Sync lifecycle migration blocked because live tasks overlap resolved terminal history: "
         "task_2<->resolution_1:task_1. Quarantine the live or resolved evidence before retrying migration."},
        {"two resolutions of one task",
         {insertResolution(),
          insertResolution({{"resolution_id", "'resolution_2'"}, {"remote_operation_id", "'op-2'"}})},
         schema::installResolvedHistoryIntegrity,
         "Resolved sync history migration blocked by duplicate task ownership: task_1=2. Quarantine duplicate "
         "resolved_sync_tasks rows before retrying migration."},
        {"two acknowledgements of one task",
         {insertAcknowledgement(), insertAcknowledgement({{"sync_receipt_id", "'receipt_2'"}})},
         schema::installSyncedHistoryTaskIdentityUniqueness,
         "Synced acknowledgement task-identity migration blocked by duplicate archived task ownership: task_1=2. "
         "Quarantine duplicate synced_sync_tasks rows before retrying migration."},
    });
}

}  // namespace
}  // namespace pos
