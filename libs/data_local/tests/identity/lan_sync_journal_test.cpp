/*
 * Checks the journal that passes queued outbox tasks on to other devices of a branch. A task
 * inserted into the outbox is copied by a database trigger into lan_sync_journal, and the store
 * reads it back as ordered maps, by page or by mutation ID. Paging and payload tests skip the
 * outbox and write journal rows directly. Revisions start at 1 in each test's new store, and the
 * expected numbers depend on it.
 */
#include <string>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "data_local/schema/schema_table_groups.h"
#include "data_local/store/sqlite_local_store.h"
#include "data_local/tests/schema/outbox_guard_fixture.h"

namespace pos {
namespace {

using test::insertLiveTask;

class LanSyncJournalTest : public ::testing::Test {
protected:
    SqliteLocalStore& store() { return guarded.fixture().store(); }
    // The defaults read scope t1/s1/b1 from its start, since the page begins after the given
    // revision and the first one is 1.
    std::vector<JsonMap> page(std::int64_t after = 0, std::int64_t limit = 100) {
        return store().listLanSyncJournal(after, "b1", limit, "s1", "t1");
    }
    long long journalRows() { return guarded.count("SELECT COUNT(*) FROM lan_sync_journal"); }
    // Journal rows of scope t1/s1/b1 written directly, payload "{}".
    void fillJournal(int rows) {
        // The recursive query counts from 1 to rows, so on an empty journal row i gets revision i,
        // mutation "m" + i and entity "p" + i. It yields one row even for a count of 0.
        guarded.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                     std::to_string(rows) +
                     ") INSERT INTO lan_sync_journal (mutation_id, entity_type, entity_id, operation, payload_json, "
                     "tenant_id, store_id, branch_id, source_device_id, source_created_at, recorded_at) "
                     "SELECT 'm' || i, 'product', 'p' || i, 'update', '{}', 't1', 's1', 'b1', 'd1', "
                     "'2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z' FROM n");
    }

    test::GuardedStore guarded;
};

TEST_F(LanSyncJournalTest, AQueuedSaleBecomesOneJournalRowMap) {
    // Override values are SQL expressions, hence the inner quotes. Device and creation time are
    // set apart from the defaults so that origin and recording time cannot be confused in the
    // result.
    guarded.exec(
        insertLiveTask({{"created_by_device_id", "'d-origin'"}, {"created_at_local", "'2023-12-31T23:59:00.000Z'"}}));
    const std::vector<JsonMap> rows = page();
    ASSERT_EQ(rows.size(), 1u);
    const JsonMap expected = JsonMap::parse(R"({
        "revision": 1, "mutationId": "task_1", "entityType": "sale", "entityId": "sale_1", "operation": "create",
        "payload": {"id": "sale_1"}, "tenantId": "t1", "storeId": "s1", "branchId": "b1",
        "sourceDeviceId": "d-origin", "sourceCreatedAt": "2023-12-31T23:59:00.000Z",
        "recordedAt": "2024-01-01T00:00:00.000Z", "peerVisible": true})");
    EXPECT_EQ(rows[0], expected);  // ordered maps: the key order is compared too
    EXPECT_EQ(store().findLanSyncJournalMutation("b1", "task_1", "s1", "t1"), expected);
    EXPECT_EQ(store().findLanSyncJournalMutation("b2", "task_1", "s1", "t1"), std::nullopt);
    EXPECT_EQ(store().currentLanSyncRevision("b1", "s1", "t1"), 1);
    // A scope without journal rows reports revision 0, which is also the value that starts a page
    // at the beginning.
    EXPECT_EQ(store().currentLanSyncRevision("b2", "s1", "t1"), 0);
}

TEST_F(LanSyncJournalTest, OnlyShareableKindsWithACompleteScopeEnterTheJournal) {
    // Of these three tasks only the receipt event is journaled, though hidden from peers. The
    // settings task is of a kind that is not shared, and the last one lacks a branch.
    guarded.exec(insertLiveTask({{"id", "'task_r'"},
                                 {"idempotency_key", "'key_r'"},
                                 {"sequence_number", "2"},
                                 {"entity_type", "'receipt_event'"}}));
    guarded.exec(insertLiveTask({{"id", "'task_s'"},
                                 {"idempotency_key", "'key_s'"},
                                 {"sequence_number", "3"},
                                 {"entity_type", "'system_settings'"}}));
    guarded.exec(insertLiveTask(
        {{"id", "'task_b'"}, {"idempotency_key", "'key_b'"}, {"sequence_number", "4"}, {"branch_id", "NULL"}}));
    const std::vector<JsonMap> rows = page();
    ASSERT_EQ(rows.size(), 1u);
    // The mutation ID is the task's idempotency key, not its own ID, task_r.
    EXPECT_EQ(rows[0]["mutationId"], "key_r");
    EXPECT_EQ(rows[0]["peerVisible"], false);
}

TEST_F(LanSyncJournalTest, ASecondTaskWithTheSameKeyAddsNoRow) {
    // Without the live key guard, so that two live tasks can carry one key; the feed itself stays.
    guarded.dropGuards();
    // Must come before the inserts, because a trigger acts only on rows inserted once it exists.
    guarded.exec(std::string(schema::lanJournalTriggerStatement()));
    guarded.exec(insertLiveTask());
    guarded.exec(insertLiveTask({{"id", "'task_2'"}, {"payload_json", "'{\"id\":\"other\"}'"}}));
    EXPECT_EQ(journalRows(), 1);
    // The payload of the first task stays; the second, "other", is not merged or written over it.
    EXPECT_EQ(page()[0]["payload"], JsonMap::parse(R"({"id":"sale_1"})"));
}

TEST_F(LanSyncJournalTest, PagesAreClampedAndStartAfterTheRevision) {
    // One row more than the largest page, so the cap of 500 shows. A limit of 0 is raised to 1,
    // and starting after 499 leaves revisions 500 and 501.
    fillJournal(501);
    EXPECT_EQ(page(0, 0).size(), 1u);
    EXPECT_EQ(page(0, 1000).size(), 500u);
    const std::vector<JsonMap> tail = page(499, 10);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[0]["revision"], 500);
    EXPECT_EQ(test::stateErrorOf([&] { page(-1); }), "LAN journal revision cannot be negative.");
}

TEST_F(LanSyncJournalTest, APayloadThatIsNoObjectStopsThePage) {
    fillJournal(2);
    // Valid JSON but an array, so it fails the object check; the lone brace below fails in
    // parsing. Either way the call throws instead of returning the good first row.
    guarded.exec("UPDATE lan_sync_journal SET payload_json = '[1]' WHERE revision = 2");
    EXPECT_EQ(test::stateErrorOf([&] { page(); }), "LAN journal payload must decode to an object.");
    guarded.exec("UPDATE lan_sync_journal SET payload_json = '{' WHERE revision = 2");
    EXPECT_EQ(test::stateErrorOf([&] { page(); }), "LAN journal payload is not valid JSON.");
    // A page of one row ends at revision 1 and never reaches the broken row.
    EXPECT_EQ(page(0, 1).size(), 1u);
}

}  // namespace
}  // namespace pos
