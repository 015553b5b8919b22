/*
 * Checks the audits that read stored queue and history rows and report the first one that breaks a
 * rule. Small adapters give the three validators one signature, so a single runner can store a
 * case's rows, audit them and undo them. An empty expected message means that the audit must pass.
 * The last test instead attaches a second database with older tables and shows that the audits go
 * by the set of columns handed to them.
 */
#include "data_local/schema/outbox_row_audits.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <functional>

#include "data_local/tests/schema/outbox_guard_fixture.h"
#include "test_support/temp_dir.h"

namespace pos {
namespace {

using test::insertAcknowledgement;
using test::insertLiveTask;
using test::insertResolution;

using Audit = std::function<void(SQLite::Database&)>;

// One audit run. The rows are complete SQL statements, and the message is compared in full, so
// wording and row names are part of what is tested.
struct AuditCase {
    std::string name;
    // Executed in list order, which matters where a case stores the row with the later key first.
    std::vector<std::string> rows;
    std::string message;
};

// Labels handed to the audits, which begin their messages with them; the last test passes labels
// for a backup in the same way.
constexpr std::string_view kLive = "Existing live sync queue";
constexpr std::string_view kSynced = "Existing synced acknowledgement history";
constexpr std::string_view kResolved = "Existing resolved sync history";

void liveAudit(SQLite::Database& db) {
    // The columns are looked up on each call, so the validator is told what the table has at that
    // moment.
    schema::validateLiveSyncTaskRowsOnSchema(db, schema::columnsOnSchema(db, "main", "sync_tasks"), kLive, "main");
}

void syncedAudit(SQLite::Database& db) {
    schema::validateSyncedSyncTaskRowsOnSchema(db, schema::columnsOnSchema(db, "main", "synced_sync_tasks"), kSynced,
                                               "main");
}

// The returned closure copies the flag, so it stays usable after this function ends. The flag
// decides whether a rejection without a `remote_operation_id` is tolerated.
Audit resolvedAudit(bool allowLegacy) {
    return [allowLegacy](SQLite::Database& db) {
        schema::validateResolvedSyncTaskRowsOnSchema(db, schema::columnsOnSchema(db, "main", "resolved_sync_tasks"),
                                                     kResolved, "main", allowLegacy);
    };
}

// Each case's rows are stored without guards, audited and removed again.
void expectAuditMessages(const Audit& audit, const std::vector<AuditCase>& cases) {
    test::GuardedStore store;
    // The guards would refuse malformed rows on insert, before an audit could see them.
    store.dropGuards();
    for (const auto& auditCase : cases) {
        SCOPED_TRACE(auditCase.name);
        // Lets the cases share one store: whatever a case inserts can be undone, so the same
        // default ids can be used again.
        store.exec("SAVEPOINT audit_case");
        for (const auto& row : auditCase.rows) store.exec(row);
        // The helper yields the text of a raised state error, or an empty text when the audit
        // raises none, which is how valid rows are expected.
        EXPECT_EQ(test::stateErrorOf([&] { audit(store.db()); }), auditCase.message);
        // This undoes the rows but leaves the savepoint open, so the release after it is needed;
        // otherwise each case would nest inside the one before.
        store.exec("ROLLBACK TO audit_case");
        store.exec("RELEASE audit_case");
    }
}

// Each message joins the label, the row id and the rule that failed. A fault in a single field is
// named before a fault in the tuple: a blank store id is reported as blank, not as an incomplete
// cloud scope. `+00:00` means UTC but is still refused, because only the canonical form counts.
TEST(OutboxRowAudits, LiveRowsAreCheckedFieldByField) {
    const std::string row = std::string(kLive) + " row task_1 ";
    // The last case shows the order of the audit: `task_b` is stored first with -1 and `task_a`
    // second with -2, yet `task_a` is reported, so rows are taken by id and the audit stops at the
    // first bad one.
    expectAuditMessages(
        liveAudit,
        {
            {"an empty table", {}, ""},
            {"a valid row", {insertLiveTask(), test::insertSyncingTask({{"id", "'task_2'"}})}, ""},
            {"a review flag of 2",
             {insertLiveTask({{"requires_manager_review", "2"}})},
             row + "requires_manager_review must be 0 or 1"},
            {"a zone offset",
             {insertLiveTask({{"created_at", "'2024-01-01T00:00:00.000+00:00'"}})},
             row + "created_at must be a canonical UTC timestamp"},
            {"a leading blank",
             {insertLiveTask({{"created_at", "' 2024-01-01T00:00:00.000Z'"}})},
             row + "created_at must be canonical text"},
            {"a blob next attempt",
             {insertLiveTask({{"next_attempt_at", "X'35'"}})},
             row + "next_attempt_at must be text when present"},
            {"a text retry count", {insertLiveTask({{"retry_count", "'x'"}})}, row + "retry_count must be an integer"},
            {"a cloud tenant without a device",
             {insertLiveTask({{"cloud_tenant_id", "'ct'"}, {"cloud_store_id", "'cs'"}, {"cloud_branch_id", "'cb'"}})},
             row + "cloud tenant, store, branch, and device identities must be supplied together"},
            {"only a cloud record id",
             {insertLiveTask({{"cloud_record_id", "'cr'"}})},
             row + "cloud record identity requires the complete cloud scope tuple"},
            {"a blank cloud store id",
             {insertLiveTask({{"cloud_store_id", "' '"}})},
             row + "cloud_store_id must be canonical non-empty text when present"},
            {"a pending row with a lease",
             {test::insertSyncingTask({{"state", "'pending'"}})},
             row + "pending shape is invalid"},
            {"the synced state", {insertLiveTask({{"state", "'synced'"}})}, row + "has unsupported live state: synced"},
            {"the first bad row only",
             {insertLiveTask({{"id", "'task_b'"}, {"retry_count", "-1"}}),
              insertLiveTask({{"id", "'task_a'"}, {"retry_count", "-2"}})},
             std::string(kLive) + " row task_a retry_count cannot be negative"},
        });
}

TEST(OutboxRowAudits, HistoryRowsNameTheirTableRowAndRule) {
    // History rows are located by receipt and task together. The broken rule follows as the text
    // of an inner error, which is why `Bad state: ` appears in the middle of the message.
    const std::string synced =
        std::string(kSynced) + " contains malformed acknowledgement evidence at receipt_1:task_1: ";
    // Month 13 has the right layout but is no date, so the audit must check values as well as
    // form. A payload is judged by its first character after blanks: an object passes and `[1]`
    // fails. The 600-character id shows that long legacy ids are accepted. In the last case
    // `receipt_2` is stored first with a bad sequence number, but the message is about
    // `receipt_1`, which comes first in key order.
    expectAuditMessages(
        syncedAudit,
        {
            {"a valid acknowledgement", {insertAcknowledgement()}, ""},
            {"sequence number 0",
             {insertAcknowledgement({{"sequence_number", "0"}})},
             synced + "Bad state: sequence_number must be positive"},
            {"a lease without its attempt",
             {insertAcknowledgement({{"lease_attempt_id", "NULL"}})},
             synced + "Bad state: lease attempt identity and lease window must be supplied together"},
            {"a payload that is a list",
             {insertAcknowledgement({{"payload_json", "'[]'"}})},
             synced + "Bad state: payload_json must contain a JSON object"},
            {"an unknown operation",
             {insertAcknowledgement({{"operation", "'upsert'"}})},
             synced + "Bad state: operation is not supported"},
            {"an unparsable sync time",
             {insertAcknowledgement({{"synced_at", "'2024-13-01T00:00:00.000Z'"}})},
             synced + "Bad state: synced_at must be a valid UTC timestamp"},
            {"a lease past its acknowledgement window",
             {insertAcknowledgement({{"lease_expires_at", "'2024-01-01T00:40:00.000Z'"}})},
             synced + "Bad state: Sync acknowledgement lease window must use valid bounded UTC chronology"},
            {"a long legacy task id", {insertAcknowledgement({{"task_id", "'" + std::string(600, 't') + "'"}})}, ""},
            {"a payload object after blanks", {insertAcknowledgement({{"payload_json", "' \n{\"id\":1} '"}})}, ""},
            {"a payload list after blanks",
             {insertAcknowledgement({{"payload_json", "'  [1]'"}})},
             synced + "Bad state: payload_json must contain a JSON object"},
            {"the first bad row in key order, stored last",
             {insertAcknowledgement({{"sync_receipt_id", "'receipt_2'"},
                                     {"task_id", "'task_2'"},
                                     {"idempotency_key", "'key_2'"},
                                     {"sequence_number", "0"},
                                     {"lease_attempt_id", "'lease_00000000000000000000000000000002'"}}),
              insertAcknowledgement({{"payload_json", "'[]'"}})},
             synced + "Bad state: payload_json must contain a JSON object"},
        });
    const std::string resolved =
        std::string(kResolved) + " contains malformed resolution evidence at resolution_1:task_1: ";
    // One row serves both runs below, so the flag alone accounts for the different results.
    const std::string legacyRejection = insertResolution({{"remote_operation_id", "NULL"}});
    // Tolerating a missing operation id does not relax the other rules: a code with a hyphen and
    // an unknown state are still refused.
    expectAuditMessages(resolvedAudit(true),
                        {
                            {"a legacy rejection without an operation id", {legacyRejection}, ""},
                            {"a rejection code with a hyphen",
                             {insertResolution({{"remote_error_code", "'bad-code'"}})},
                             resolved + "Bad state: Resolved sync remote outcome must be a complete canonical "
                                        "rejection tuple"},
                            {"an unknown state",
                             {insertResolution({{"state", "'done'"}})},
                             resolved + "Bad state: state is not supported"},
                        });
    expectAuditMessages(resolvedAudit(false),
                        {
                            {"a rejection without an operation id in a newer backup",
                             {legacyRejection},
                             resolved + "Bad state: remote_operation_id is required for schema-45 rejection evidence"},
                        });
}

// Builds a backup whose tables lack many of today's columns. Absent optional columns must not fail
// the audit, while absent required ones must be named.
TEST(OutboxRowAudits, OlderTablesAreReadWithTheColumnsTheyHave) {
    // Declared before the store, so it is destroyed after it and the attached file outlasts its
    // user.
    test::TempDir dir;
    const std::string backup = (dir / "backup.db").string();
    {
        // The inner scope closes this connection before the store attaches the file.
        SQLite::Database file(backup, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        file.exec(
            "CREATE TABLE sync_tasks (id TEXT, state TEXT, payload_json TEXT, retry_count INTEGER, created_at TEXT)");
        file.exec("INSERT INTO sync_tasks VALUES ('task_1', 'pending', '{}', 0, '2024-01-01T00:00:00.000Z')");
        // Leaves out `operation` and `synced_at`, the two columns the audit must report further
        // down.
        file.exec(
            "CREATE TABLE synced_sync_tasks (sync_receipt_id TEXT, task_id TEXT, entity_type TEXT, entity_id TEXT, "
            "payload_json TEXT, retry_count INTEGER, created_at TEXT)");
        file.exec("CREATE TABLE resolved_sync_tasks (resolution_id TEXT)");
    }
    test::GuardedStore store;
    store.exec("ATTACH DATABASE " + test::sqlText(backup) + " AS restore_src");
    SQLite::Database& db = store.db();
    const auto live = schema::columnsOnSchema(db, "restore_src", "sync_tasks");
    EXPECT_EQ(live.size(), 5u);
    // The attached name is `restore_src`; the text passed here has a stray `-` and `!` in it, and
    // the audit must still pass.
    EXPECT_EQ(test::stateErrorOf([&] {
                  schema::validateLiveSyncTaskRowsOnSchema(db, live, "Backup live sync queue", "re-store_src!");
              }),
              "");
    EXPECT_EQ(test::stateErrorOf([&] {
                  schema::validateSyncedSyncTaskRowsOnSchema(
                      db, schema::columnsOnSchema(db, "restore_src", "synced_sync_tasks"),
                      "Backup synced acknowledgement history", "restore_src");
              }),
              "Backup synced acknowledgement history is missing required columns: operation, synced_at.");
    // A copy is changed while the table keeps the column, so the error below shows that the audit
    // trusts the set it is given and does not look at the table again.
    auto withoutCreatedAt = live;
    withoutCreatedAt.erase("created_at");
    EXPECT_EQ(test::stateErrorOf(
                  [&] { schema::validateLiveSyncTaskRowsOnSchema(db, withoutCreatedAt, kLive, "restore_src"); }),
              std::string(kLive) + " is missing required columns: created_at.");
}

}  // namespace
}  // namespace pos
