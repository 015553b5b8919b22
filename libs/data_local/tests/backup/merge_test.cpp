/*
 * Checks merging a backup into a live store: rows the store lacks are added, rows it already has
 * stay as they are, and a refusal leaves nothing behind. The tests fill a source store, export it,
 * in some cases edit the exported file, and merge it into a target store. An export holds what the
 * source had at that moment, so source rows must be added before exportSource runs. Results are
 * read back through the store, by raw SQL on its connection and from sqlite_master, and refusals
 * are compared as whole sentences.
 */
#include <set>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "data_local/backup/merge_guards.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/backup_sets.h"
#include "test_support/bulk_sales.h"
#include "test_support/ledger_records.h"
#include "test_support/scoped_environment.h"
#include "test_support/state_error.h"
#include "test_support/sync_task_builders.h"
#include "test_support/temp_dir.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

// One fixed instant for the claims, so lease times can stand as literals in expected messages: it
// prints as 2024-01-01T01:00:00.000Z in the lease-window refusal below.
const DateTime kMergeClaim = DateTime::utc(2024, 1, 1, 1);
// The first test looks these up by name after two merges, so a merge that removed one and did not
// put it back would fail there. A trigger renamed in the schema must be renamed here too.
const std::set<std::string> kSuspendedTriggers = {
    "trg_resolved_sync_task_requires_current_live_insert", "trg_resolved_sync_task_history_insert_guard",
    "trg_synced_sync_task_lease_attempt_requires_current_live_insert", "trg_synced_sync_task_history_insert_guard",
    "trg_sync_lease_attempt_reservation_requires_issued_evidence_insert"};

// Only the price departs from the shared builder's product, so one id with two prices tells which
// side's row survived a merge.
Product priced(const std::string& id, double price) {
    Product product = test::shopProduct(id, 10);
    product.unitPrice = price;
    return product;
}

// An acknowledged "sale" task: queued, leased at kMergeClaim and acknowledged 10 s later under the receipt.
void acknowledge(SqliteLocalStore& store, const std::string& taskId, std::int64_t sequence, const std::string& receipt) {
    SyncTask task = test::pendingSyncTask(taskId, sequence);
    // The sale takes its id from the task's entityId, so the acknowledged task refers to a sale
    // that the same store holds.
    SQLite::Statement sale(store.connection(),
                           "INSERT INTO sales (id, tenant_id, store_id, branch_id, device_id, operator_id, total_amount, "
                           "status, created_at) VALUES (?, 't1', 's1', 'b1', 'd1', 'op', 10.0, 'completed', "
                           "'2024-01-01T00:00:00.000Z')");
    sale.bind(1, task.entityId);
    sale.exec();
    store.enqueue(task);
    // Finalizing gets the task that the claim returns, not the queued one, so the order enqueue,
    // claim, finalize is fixed.
    const SyncTask leased = *store.claimSyncTaskAttempt(kMergeClaim, task, task);
    store.finalizeSuccessfulSyncTask({.remoteOutcome = "APPLIED",
                                      .remoteStatusCode = 200,
                                      .responseBody = "{}",
                                      .syncReceiptId = receipt,
                                      .syncedAt = kMergeClaim.addSeconds(10),
                                      .task = leased});
}

// The table name is joined into the text because SQLite binds values, not identifiers; callers
// pass literals.
std::int64_t rows(SqliteLocalStore& store, const std::string& table) {
    return store.connection().execAndGet("SELECT COUNT(*) FROM " + table).getInt64();
}

// A set lets two snapshots compare equal whatever order sqlite_master lists the triggers in.
std::set<std::string> liveTriggers(SqliteLocalStore& store) {
    std::set<std::string> names;
    SQLite::Statement query(store.connection(), "SELECT name FROM sqlite_master WHERE type = 'trigger'");
    while (query.executeStep()) names.insert(query.getColumn(0).getString());
    return names;
}

// Lists one level only and by bare name; the set hides the unspecified order of
// directory_iterator.
std::set<std::string> entriesOf(const fs::path& folder) {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.insert(entry.path().filename().string());
    return found;
}

class BackupMerge : public ::testing::Test {
protected:
    // Both sides start with the same shop profile, so the target should still count one row in
    // stores after a merge that was undone.
    BackupMerge() {
        test::saveBackupShopProfile(_source.store());
        test::saveBackupShopProfile(_target.store());
    }
    // The returned path is the database file; its manifest lies beside it under the same name plus
    // .manifest.json, and whoever copies the one must copy the other.
    fs::path exportSource() { return _source.store().exportBackup(_source.dir() / "exports"); }
    // Keeps the refusal text and drops the report. A merge that goes through gives an empty
    // string, which the schema 44 case relies on.
    std::string mergeError(const fs::path& backup) {
        return test::stateErrorOf([&] { (void)_target.store().mergeBackupMissingRecords(backup); });
    }

    test::TempStore _source;
    test::TempStore _target;
};

// p1 is on both sides, at 5 in the backup and 9 in the target, while p2 is only in the backup at
// 7. After the merge the target reads 9 and 7: the live row is not overwritten and the missing one
// arrives.
TEST_F(BackupMerge, MissingRowsComeBackOnceAndLiveRowsWin) {
    _source.store().upsertProduct(priced("p1", 5));
    _source.store().upsertProduct(priced("p2", 7));
    acknowledge(_source.store(), "task_1", 1, "receipt_1");
    _target.store().upsertProduct(priced("p1", 9));
    const fs::path backup = exportSource();

    const BackupMergeReport first = _target.store().mergeBackupMissingRecords(backup);
    EXPECT_EQ(_target.store().getProductById("p1")->unitPrice, 9);
    EXPECT_EQ(_target.store().getProductById("p2")->unitPrice, 7);
    EXPECT_EQ(rows(_target.store(), "synced_sync_tasks"), 1);
    // The acknowledgement does not travel alone: the reservation of its lease attempt comes over
    // with it, one row each.
    EXPECT_EQ(rows(_target.store(), "sync_lease_attempt_reservations"), 1);
    const JsonMap map = first.toMap();
    EXPECT_EQ(map["insertedCounts"]["products"], 1);
    EXPECT_EQ(map["insertedCounts"]["synced_sync_tasks"], 1);
    EXPECT_EQ(map["totalInserted"], first.totalInserted());

    const BackupMergeReport second = _target.store().mergeBackupMissingRecords(backup);
    EXPECT_EQ(second.totalInserted(), 0);
    // Tables where nothing was inserted are still listed, so the repeat has as many entries as the
    // first run, each with a count of 0.
    EXPECT_EQ(second.insertedCounts.size(), first.insertedCounts.size());
    for (const auto& [table, count] : second.insertedCounts) EXPECT_EQ(count, 0) << table;
    for (const auto& trigger : kSuspendedTriggers) EXPECT_TRUE(liveTriggers(_target.store()).count(trigger)) << trigger;
}

// p2 has no conflict of its own and could be merged. Its absence afterwards shows that the refusal
// over receipt_1 takes back the whole merge and not just the table at fault.
TEST_F(BackupMerge, AGuardFailureInTheLastTableUndoesEverything) {
    _source.store().upsertProduct(priced("p2", 7));
    acknowledge(_source.store(), "task_1", 1, "receipt_1");
    acknowledge(_target.store(), "task_9", 9, "receipt_1");  // the same receipt id for another task
    const fs::path backup = exportSource();
    // A temp folder of the test's own: other test programs merge backups at the same time.
    const test::TempDir privateTemp;
    // On POSIX systems std::filesystem finds the temp folder through TMPDIR, so files placed there
    // during the merge can be counted below. It is declared after the folder and therefore
    // destroyed before it.
    const test::ScopedEnvironmentVariable tmpdir("TMPDIR", privateTemp.path().string());
    const std::set<std::string> triggersBefore = liveTriggers(_target.store());

    // The backup's side stands before the != and the target's after it: task_1 was acknowledged in
    // the source, task_9 in the target.
    EXPECT_EQ(mergeError(backup),
              "Backup merge blocked by conflicting synced acknowledgement task, idempotency, sequence ownership, or "
              "evidence: receipt_1:task_1!=receipt_1:task_9. Quarantine the conflicting backup or target history "
              "before retrying.");
    EXPECT_FALSE(_target.store().getProductById("p2"));
    EXPECT_EQ(rows(_target.store(), "stores"), 1);
    EXPECT_EQ(liveTriggers(_target.store()), triggersBefore);
    // SQLite refuses to attach a second database under a name in use, so a restore_src left
    // attached would block the next merge on this connection.
    EXPECT_EQ(_target.store().connection().execAndGet("SELECT COUNT(*) FROM pragma_database_list WHERE name = 'restore_src'").getInt(), 0);
    EXPECT_EQ(entriesOf(privateTemp.path()), std::set<std::string>{});
}

TEST_F(BackupMerge, EachGuardNamesItsRows) {
    acknowledge(_source.store(), "task_1", 1, "receipt_1");
    const fs::path base = exportSource();
    // Each copy gets a folder of its own and keeps its file name, because the manifest records
    // that name. The sidecar goes along so the copy is still a full backup set.
    const auto copyOf = [&](const std::string& name) {
        const fs::path copy = _source.dir() / name / base.filename();
        fs::create_directories(copy.parent_path());
        fs::copy_file(base, copy);
        fs::copy_file(fs::path(base.string() + ".manifest.json"), fs::path(copy.string() + ".manifest.json"));
        return copy;
    };

    // The same task id with another payload.
    {
        // A separate target, since task_5 stays queued in it and would otherwise meet the later
        // cases, which merge into _target.
        test::TempStore target;
        test::saveBackupShopProfile(target.store());
        test::changeBackup(copyOf("l3"), [](SQLite::Database& db) {
            test::withTriggersOff(db, "sync_tasks", [&] {
                // Shares its id and sequence number 5 with the task queued in the target below;
                // the payload is what sets the two apart.
                db.exec("INSERT INTO sync_tasks (id, entity_type, entity_id, operation, payload_json, "
                        "idempotency_key, sequence_number, state, created_at, requires_manager_review) VALUES "
                        "('task_5', 'sale', 'sale_task_5', 'create', '{\"id\":\"a\",\"restoredFromDeviceId\":\"d1\"}', "
                        "'task_5', 5, 'pending', '2024-01-01T00:00:00.000Z', 1)");
            });
        });
        target.store().enqueue(test::pendingSyncTask("task_5", 5));
        // Both sides are named by task id, so a clash of content under one id prints that id
        // twice, as task_5!=task_5.
        EXPECT_EQ(test::stateErrorOf([&] {
                      (void)target.store().mergeBackupMissingRecords(_source.dir() / "l3" / base.filename());
                  }),
                  "Backup merge blocked by conflicting live sync task, idempotency, or sequence ownership: "
                  "task_5!=task_5. Quarantine the conflicting backup or target task before retrying.");
    }

    // Eleven receipt ids held twice each: the ten smallest are named.
    const fs::path duplicates = copyOf("a1");
    test::changeBackup(duplicates, [](SQLite::Database& db) {
        // Without its key, so a receipt id can repeat (the triggers naming the table are not checked meanwhile).
        db.exec("PRAGMA legacy_alter_table = ON; CREATE TABLE loose AS SELECT * FROM synced_sync_tasks; "
                "DROP TABLE synced_sync_tasks; ALTER TABLE loose RENAME TO synced_sync_tasks;");
        // Makes 22 rows, r01 to r11 twice each, beside the single receipt_1. The message stops at
        // r10, which shows the limit of ten names.
        for (int i = 1; i <= 11; ++i) {
            // Padding to two digits makes text order follow number order; without it r10 and r11
            // would sort before r2.
            const std::string receipt = "r" + std::string(i < 10 ? "0" : "") + std::to_string(i);
            for (int copy = 0; copy < 2; ++copy) {
                // Only the original row still carries receipt_1, because each copy is renamed
                // before the next insert. Copying twice before renaming would add more rows than
                // meant.
                db.exec("INSERT INTO synced_sync_tasks SELECT * FROM synced_sync_tasks WHERE sync_receipt_id = "
                        "'receipt_1'");
                // The row just inserted has the highest rowid, so this reaches the copy and not
                // the original. Clearing the lease columns keeps the copies from repeating the
                // original's lease attempt id as well.
                db.exec("UPDATE synced_sync_tasks SET sync_receipt_id = '" + receipt +
                        "', lease_attempt_id = NULL, lease_claimed_at = NULL, lease_expires_at = NULL WHERE rowid = "
                        "(SELECT MAX(rowid) FROM synced_sync_tasks)");
            }
        }
    });
    EXPECT_EQ(mergeError(duplicates),
              "Backup merge blocked by duplicate synced acknowledgement receipt identities: r01=2, r02=2, r03=2, "
              "r04=2, r05=2, r06=2, r07=2, r08=2, r09=2, r10=2. Quarantine duplicate history rows before retrying.");

    // A lease window of 31 minutes.
    const fs::path window = copyOf("w1");
    // Read out of the backup instead of written as a literal, because the expected guard message
    // at the end names this attempt.
    std::string attempt;
    test::changeBackup(window, [&](SQLite::Database& db) {
        attempt = db.execAndGet("SELECT lease_attempt_id FROM synced_sync_tasks").getString();
        test::withTriggersOff(db, "synced_sync_tasks", [&] {
            // The claim was made at 01:00, so moving the expiry to 01:31 gives the 31 minutes
            // while the start stays untouched.
            db.exec("UPDATE synced_sync_tasks SET lease_expires_at = '2024-01-01T01:31:00.000Z'");
        });
    });
    // The row audit refuses such a window first; the lease-attempt guard behind it names the row as well.
    EXPECT_EQ(mergeError(window),
              "Backup synced acknowledgement history contains malformed acknowledgement evidence at receipt_1:task_1: "
              "Bad state: Sync acknowledgement lease window must use valid bounded UTC chronology");
    SQLite::Database& db = _target.store().connection();
    // The guard reads the backup under the name restore_src, so the file is attached by hand here.
    // This also needs the refused merge above to have detached its own.
    SQLite::Statement attach(db, "ATTACH DATABASE ? AS restore_src");
    attach.bind(1, window.string());
    attach.exec();
    // Called directly because a merge of this file stops at the row audit. stateErrorOf turns the
    // error into text, so the DETACH after it still runs.
    const std::string guard =
        test::stateErrorOf([&] { backup_merge::assertArchivedLeaseAttemptsSafeForHistoryImport(db); });
    db.exec("DETACH DATABASE restore_src");
    EXPECT_EQ(guard, "Backup merge blocked by malformed archived lease-attempt window evidence: task_1:" + attempt +
                         "@2024-01-01T01:00:00.000Z..2024-01-01T01:31:00.000Z. Quarantine the affected "
                         "acknowledgement rows before retrying.");
}

// The same table shape is merged under two schema versions: without remote_operation_id, 44 is
// accepted and 45 is refused as damaged.
TEST_F(BackupMerge, ResolvedHistoryWithoutRemoteOperationIdsIsLegacyOnlyUpToSchema44) {
    const fs::path base = exportSource();
    for (const int version : {44, 45}) {
        const fs::path backup = _source.dir() / ("v" + std::to_string(version)) / base.filename();
        fs::create_directories(backup.parent_path());
        fs::copy_file(base, backup);
        fs::copy_file(fs::path(base.string() + ".manifest.json"), fs::path(backup.string() + ".manifest.json"));
        test::changeBackup(
            backup,
            [&](SQLite::Database& db) {
                // The rebuilt table is empty, so the refusal at 45 comes from the missing column
                // and not from a row in it.
                db.exec("DROP TABLE resolved_sync_tasks; CREATE TABLE resolved_sync_tasks (resolution_id TEXT PRIMARY "
                        "KEY, task_id TEXT NOT NULL, entity_type TEXT NOT NULL, entity_id TEXT NOT NULL, operation "
                        "TEXT NOT NULL, payload_json TEXT NOT NULL, retry_count INTEGER NOT NULL, state TEXT NOT NULL, "
                        "created_at TEXT NOT NULL, resolved_at TEXT NOT NULL, resolution_reason TEXT NOT NULL)");
                // The version is kept in the database header and in the manifest; both are changed
                // so that they agree.
                db.exec("PRAGMA user_version = " + std::to_string(version));
            },
            [&](JsonMap& manifest) { manifest["databaseSchemaVersion"] = version; });
        const std::string error = mergeError(backup);
        if (version == 44) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_EQ(error,
                      "Backup resolved sync history from schema 45 is missing required column remote_operation_id. "
                      "Quarantine the damaged backup before retrying.");
        }
    }
}

TEST_F(BackupMerge, ABackupWithoutExactlyOneStoreProfileIsRefused) {
    const fs::path backup = exportSource();
    // The manifest still names store s1, so the refusal rests on the database having no row in
    // stores.
    test::changeBackup(backup, [](SQLite::Database& db) { db.exec("DELETE FROM stores"); },
                       [](JsonMap& manifest) { manifest["storeId"] = "s1"; });
    EXPECT_EQ(mergeError(backup), "Backup contains no store profile and cannot be restored safely.");
    // Inspecting is more lenient than merging: the same file can be previewed without an error.
    EXPECT_NO_THROW((void)SqliteLocalStore::inspectBackupForRestore(backup));
}

}  // namespace
}  // namespace pos
