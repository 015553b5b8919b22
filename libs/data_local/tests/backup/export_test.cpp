/*
 * Runs the database export end to end: a seeded store is written out as a backup file with a JSON
 * sidecar, and the results are read back through the store, through plain SQLite connections and
 * through command line tools. The fixture prepares one shop, and the tests add the rows they need
 * and export into one folder below the temporary directory. A successful export is judged by the
 * database and sidecar together, a failed one by its message and, in most cases, an empty folder.
 * Backup names come from the fixture's clock, which the replacement and sweep tests depend on.
 */
#include <regex>
#include <set>
#include <stop_token>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "data_local/backup/backup_files.h"
#include "data_local/store/database_file_family.h"
#include "data_local/store/sqlite_local_store.h"
#include "platform/atomic_file.h"
#include "platform/data_protection.h"
#include "test_support/backup_sets.h"
#include "test_support/ledger_records.h"
#include "test_support/sale_batch_builders.h"
#include "test_support/sale_builders.h"
#include "test_support/state_error.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

namespace fs = std::filesystem;

class BackupExport : public ::testing::Test {
protected:
    void SetUp() override {
        test::openSalesShop(store());
        // The store row says device d1 while the terminal profile below says till-7, so a test can
        // tell which of the two the manifest reports.
        store().upsertStoreProfile(StoreProfile{.id = "s1",
                                                .tenantId = "t1",
                                                .branchId = "b1",
                                                .deviceId = "d1",
                                                .name = "Adom Provisions",
                                                .currencyCode = "GHS",
                                                .countryCode = "GH",
                                                .timeZone = "Africa/Accra"});
        store().upsertTerminalProfile(TerminalProfile{.deviceId = "till-7", .deviceLabel = "Front till"});
        // This row is here to be removed: without it, an empty intake table in the copy would
        // prove nothing.
        store().recordSupportBundleIntake(SupportBundleIntakeRecord{.recordId = "intake-1",
                                                                    .bundlePath = "/tmp/bundle",
                                                                    .inspectedAt = DateTime::utc(2024, 3, 1),
                                                                    .inspectionJson = "{}",
                                                                    .intakePacketJson = "{}"});
    }

    SqliteLocalStore& store() { return _fixture.store(); }
    // The folder is not created here, so the export has to make it. The failure tests rely on that
    // too, because fs::is_empty throws when the path does not exist.
    fs::path folder() const { return _fixture.dir() / "exports"; }

    // Receipts sale_<from> .. sale_<to - 1>, one cash line each, with their sale tasks, in one batch.
    void addSales(int from, int to) {
        test::SaleBatch batch;
        for (int i = from; i < to; ++i) {
            // Sale times are one second apart, so no two sales in a batch share a timestamp:
            // sale_0 is at 10:00:00 and sale_9999 at 12:46:39.
            const Sale sale = test::cashSale("sale_" + std::to_string(i), {{"loose", 1, 2.5}},
                                             DateTime::utc(2024, 3, 1, 10).addSeconds(i));
            batch.newSaleIds.push_back(sale.id);
            batch.sales.push_back(sale);
            batch.syncTasks.push_back(test::saleSyncTask(sale, i + 1));
        }
        batch.commitTo(store());
    }

    // Opens its own read-only connection, so it sees what is committed in the file and not the
    // store's state. Read-only mode also makes a missing file throw instead of being created
    // empty.
    std::int64_t countIn(const fs::path& database, const std::string& sql) {
        SQLite::Database db(database.string(), SQLite::OPEN_READONLY);
        return db.execAndGet(sql).getInt64();
    }

    test::TempStore _fixture;
};

TEST_F(BackupExport, ACopyOfTenThousandSalesIsSanitisedVerifiedAndOpensWithEverySale) {
    addSales(0, 10'000);
    const fs::path backup = store().exportBackup(folder());

    EXPECT_EQ(backup.parent_path(), folder());
    // The whole name has to match. Hyphens stand where a time normally has colons, and the
    // fraction has three or six digits: 2024-03-01T10-00-00.000Z fits, a four-digit fraction does
    // not.
    EXPECT_TRUE(std::regex_match(backup.filename().string(),
                                 std::regex(R"(nelbar_pos_backup_\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.\d{3}(\d{3})?Z\.db)")))
        << backup;
    const JsonMap manifest = test::readSidecar(backup);
    std::vector<std::string> keys;
    for (const auto& [key, value] : manifest.items()) keys.push_back(key);
    // Comparing vectors checks the order of the keys as well as their presence. The order is not
    // alphabetical, so JsonMap has to keep the order of insertion.
    EXPECT_EQ(keys, (std::vector<std::string>{"backupFileName", "exportedAt", "fileSizeBytes", "sha256", "storeId",
                                              "tenantId", "branchId", "deviceId", "databaseSchemaVersion", "appVersion",
                                              "sessionCount", "saleCount", "productCount", "customerCount",
                                              "staffCount", "syncTaskCount"}));
    EXPECT_EQ(manifest["backupFileName"], backup.filename().string());
    EXPECT_EQ(manifest["fileSizeBytes"].get<std::int64_t>(), static_cast<std::int64_t>(fs::file_size(backup)));
    // sha256sum prints 64 hex digits followed by the file name, so only the first 64 characters
    // are the digest. An outside tool keeps the check independent of the program's own hashing.
    const std::string sha256sum = test::programOutput("sha256sum", {backup.string()});
    EXPECT_EQ(sha256sum.substr(0, 64), manifest["sha256"].get<std::string>());
    EXPECT_EQ(test::programOutput("sqlite3", {backup.string(), "PRAGMA integrity_check;"}), "ok");
    // The id comes from the terminal profile, not from the store row's d1, although the copy
    // itself no longer holds that profile.
    EXPECT_EQ(manifest["deviceId"], "till-7");
    EXPECT_EQ(manifest["storeId"], "s1");
    EXPECT_EQ(manifest["saleCount"], 10'000);
    EXPECT_EQ(manifest["syncTaskCount"], 10'000);
    EXPECT_EQ(manifest["databaseSchemaVersion"], SqliteLocalStore::kSchemaVersion);

    EXPECT_EQ(countIn(backup, "SELECT COUNT(*) FROM terminal_profile"), 0);
    EXPECT_EQ(countIn(backup, "SELECT COUNT(*) FROM support_bundle_intake_records"), 0);
    EXPECT_EQ(countIn(backup, "SELECT COUNT(*) FROM stores WHERE device_id IS NOT NULL"), 0);
    // Sync tasks are kept, not deleted, but each one comes out marked for manager review.
    EXPECT_EQ(countIn(backup, "SELECT COUNT(*) FROM sync_tasks WHERE requires_manager_review = 1"), 10'000);

    const fs::path restoredFolder = _fixture.dir() / "restored";
    fs::create_directories(restoredFolder);
    // Only the database is copied, without its sidecar, so this opening depends on nothing but the
    // file's contents.
    fs::copy_file(backup, restoredFolder / SqliteLocalStore::kDatabaseFileName);
    SqliteLocalStore restored(restoredFolder / SqliteLocalStore::kDatabaseFileName, _fixture.clock());
    const SalesHistoryQuery all{};
    const std::vector<Sale> expected = store().getSalesHistory(all);
    const std::vector<Sale> actual = restored.getSalesHistory(all);
    // Stops here on a wrong count, which also shows that the default query neither filters nor
    // pages the history.
    ASSERT_EQ(actual.size(), 10'000u);
    // Vector equality covers the order of the sales and every field that Sale compares; a failure
    // reports just false instead of printing sales.
    EXPECT_TRUE(actual == expected);
}

TEST_F(BackupExport, NoCopyKeepsTheLanKeysOfPairedTillsOrTheirNonces) {
    // The three values are long and repetitive, so the byte search further down is unlikely to hit
    // one by chance.
    const std::string tokenSha256(64, 'e');
    const std::string clientToken = "till-token-" + std::string(40, 'k');
    const std::string nonce = "nonce-" + std::string(20, 'n');
    SQLite::Database& db = store().connection();
    db.exec("INSERT INTO lan_trusted_devices (trust_id, tenant_id, store_id, branch_id, authority_device_id, "
            "client_device_id, token_sha256, issued_at, expires_at) VALUES ('trust-1', 't1', 's1', 'b1', 'main-1', "
            "'till-2', '" + tokenSha256 + "', '2024-03-01T00:00:00.000Z', '2025-03-01T00:00:00.000Z')");
    db.exec("INSERT INTO lan_client_credentials (authority_device_id, client_device_id, tenant_id, store_id, "
            "branch_id, host, port, token, installed_at, expires_at) VALUES ('main-1', 'till-7', 't1', 's1', 'b1', "
            "'192.168.1.20', 8787, '" + clientToken + "', '2024-03-01T00:00:00.000Z', '2025-03-01T00:00:00.000Z')");
    db.exec("INSERT INTO lan_request_nonces (trust_id, nonce, seen_at) VALUES ('trust-1', '" + nonce +
            "', '2024-03-01T00:00:00.000Z')");

    const fs::path exported = store().exportBackup(folder());
    // This second way of making a copy is static and takes a path, so it works on the file while
    // the store still has it open. It must strip the same tables as the export.
    const fs::path beforeUpdate = SqliteLocalStore::createPreUpdateBackup(
        _fixture.databasePath(), _fixture.dir() / "pre_update", "stable",
        DateTime::utc(2024, 3, 2));
    for (const fs::path& copy : {exported, beforeUpdate}) {
        SCOPED_TRACE(copy.filename().string());
        for (const char* table : {"lan_trusted_devices", "lan_client_credentials", "lan_request_nonces"}) {
            EXPECT_EQ(countIn(copy, std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
        }
        EXPECT_EQ(countIn(copy, "SELECT COUNT(*) FROM terminal_profile"), 0);
        // Not in a free page either.
        const std::string bytes = platform::readWholeFile(copy).value_or("");
        // Deleting a row in SQLite can leave its bytes in a freed page until the page is reused or
        // the file rebuilt, so a row count of 0 is not enough and the raw file is searched.
        for (const std::string& secret : {tokenSha256, clientToken, nonce}) {
            EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
        }
        SqliteLocalStore::verifyBackupIntegrity(copy);
        // Guards against a copy that passes only because everything was removed: the shop's own
        // row must survive.
        EXPECT_EQ(countIn(copy, "SELECT COUNT(*) FROM stores WHERE id = 's1'"), 1);
    }
    EXPECT_EQ(countIn(_fixture.databasePath(), "SELECT COUNT(*) FROM lan_trusted_devices"), 1)
        << "the live file keeps its pairings";
}

TEST_F(BackupExport, TheSidecarReadsBackAndVerifiesTheFileAsWritten) {
    const fs::path backup = store().exportBackup(folder());
    const std::optional<BackupManifest> manifest = SqliteLocalStore::readBackupManifest(backup);
    ASSERT_TRUE(manifest);
    // The typed manifest must turn back into exactly the map that was parsed from the sidecar, so
    // a field lost or renamed on either way shows up here.
    EXPECT_EQ(manifest->toMap(), test::readSidecar(backup));
    EXPECT_NO_THROW(SqliteLocalStore::verifyBackupIntegrity(backup));
}

TEST_F(BackupExport, TwoExportsInOneMicrosecondReplaceTheEarlierSet) {
    const fs::path first = store().exportBackup(folder());
    // The clock stands still between the two exports, so both get the same name. The added sales
    // make the contents differ, and a sale count of 3 proves that the sidecar belongs to the
    // second export.
    addSales(0, 3);
    const fs::path second = store().exportBackup(folder());
    EXPECT_EQ(first, second);
    EXPECT_EQ(test::readSidecar(second)["saleCount"], 3);
    EXPECT_NO_THROW(SqliteLocalStore::verifyBackupIntegrity(second));
}

// A live task as the sanitising finds it, set in place with the outbox guards off.
struct TaskShape {
    std::string state;
    std::optional<std::string> deviceColumn;
    std::string payload;
};

TEST_F(BackupExport, AFailedSanitisingFailsTheExportAndLeavesNothingInTheFolder) {
    struct Case {
        TaskShape task;
        std::string message;
    };
    // The device id can fail in the column or in the payload. A trailing space in the column
    // counts as missing just as NULL does, and a valid column does not make up for an empty
    // deviceId in the payload.
    const std::vector<Case> cases = {
        {{"pending", std::nullopt, R"({"id":"sale_0"})"},
         "Restored sync task task_sale_0 is missing source-device provenance"},
        {{"pending", "d1 ", R"({"id":"sale_0"})"}, "Restored sync task task_sale_0 is missing source-device provenance"},
        {{"pending", "d1", R"({"id":"sale_0","deviceId":""})"},
         "Restored sync task task_sale_0 is missing source-device provenance"},
        {{"synced", "d1", R"({"id":"sale_0"})"}, "Restored sync task task_sale_0 has unsupported state synced"},
        {{"pending", "d1", R"(["not an object"])"}, "Restored sync task task_sale_0 payload must be a JSON object"},
    };
    // With a single sale there is a single task, task_sale_0, so the UPDATE below needs no WHERE
    // clause.
    addSales(0, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message + " / " + c.task.payload);
        SQLite::Database& db = store().connection();
        test::withTriggersOff(db, "sync_tasks", [&] {
            // All three columns are overwritten in each round, so nothing carries over from the
            // case before.
            SQLite::Statement update(db, "UPDATE sync_tasks SET state = ?, device_id = ?, payload_json = ?");
            update.bind(1, c.task.state);
            // A parameter left unbound is NULL in SQLite, which is how the first case gets its
            // empty column.
            if (c.task.deviceColumn) update.bind(2, *c.task.deviceColumn);
            update.bind(3, c.task.payload);
            update.exec();
        });
        EXPECT_EQ(test::stateErrorOf([&] { (void)store().exportBackup(folder()); }), c.message);
        EXPECT_TRUE(fs::is_empty(folder()));
    }
}

// A run killed mid-way leaves staging files as large as the database; the next export in the folder removes those
// of earlier runs and nothing else.
TEST_F(BackupExport, StagingLeftByEarlierRunsIsSweptAndNothingElse) {
    fs::create_directories(folder());
    // Both names come from the function that names real backups, placed around the clock's present
    // time: at 12:00:00 they would carry 11:00:00 and 12:01:00. Only the first can belong to an
    // earlier run.
    const std::string earlier = backup_files::backupFileName(_fixture.clock().nowUtc().addSeconds(-3600));
    const std::string later = backup_files::backupFileName(_fixture.clock().nowUtc().addSeconds(60));
    const std::vector<std::string> swept = {earlier + ".partial", earlier + ".partial-journal",
                                            earlier + ".partial-wal", earlier + ".sanitized.partial",
                                            earlier + ".sanitized.partial-journal"};
    // The last three show how strict the name match is: a foreign prefix, text after the staging
    // suffix, and a date with month 13 each keep a file from being swept.
    const std::vector<std::string> kept = {later + ".partial",  // a run that may still be going
                                           earlier,             // a backup, whatever its state
                                           "notes.db.partial", earlier + ".partial.bak",
                                           "nelbar_pos_backup_2024-13-01T00-00-00.000Z.db.partial"};
    for (const std::string& name : swept) test::writeFileOfSize(folder() / name, 4096);
    for (const std::string& name : kept) test::writeFileOfSize(folder() / name, 4096);

    const fs::path backup = store().exportBackup(folder());
    // A set, because directory iteration has no fixed order.
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder())) left.insert(entry.path().filename().string());
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert(backup.filename().string());
    // The new database and its sidecar are the only additions allowed, so the export's own staging
    // files must be gone as well.
    expected.insert(backup_files::manifestPathFor(backup).filename().string());
    EXPECT_EQ(left, expected);
}

// Quitting asks a running export to stop: it ends as a failure and leaves nothing behind, however far it got.
TEST_F(BackupExport, AStopRequestEndsTheExportAndLeavesNothing) {
    addSales(0, 200);
    std::stop_source stop;
    // The request is made before the export starts, so the outcome does not depend on timing.
    stop.request_stop();
    EXPECT_EQ(test::stateErrorOf([&] { (void)store().exportBackup(folder(), stop.get_token()); }), "Backup stopped.");
    EXPECT_TRUE(fs::is_empty(folder()));

    // A long statement stops at the request as well (the copy itself is one).
    SQLite::Database db(_fixture.databasePath().string(), SQLite::OPEN_READONLY);
    // The watch has to live as long as the statement it interrupts. Being declared after the
    // connection, it is also destroyed before it.
    const database_files::StopOnRequest watch(db, stop.get_token());
    // Counting to 100 million would run for long, so the exception shows that the statement was
    // cut short. Here it is SQLite's own exception, not the state error an export reports.
    EXPECT_THROW(db.execAndGet("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000000) "
                               "SELECT COUNT(*) FROM n"),
                 SQLite::Exception);
}

TEST_F(BackupExport, AMissingDatabaseFileIsNamed) {
    // On POSIX systems an open file can be renamed and the store's connection keeps working, so
    // the export has to look at the path itself to notice the loss.
    fs::rename(_fixture.databasePath(), _fixture.dir() / "moved.db");
    EXPECT_EQ(test::stateErrorOf([&] { (void)store().exportBackup(folder()); }),
              "Database file not found at " + _fixture.databasePath().string());
    fs::rename(_fixture.dir() / "moved.db", _fixture.databasePath());
}

}  // namespace
}  // namespace pos
