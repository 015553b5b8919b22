/*
 * Runs the schema's creation steps against an in-memory SQLite database and checks the outcome
 * from two sides. Some tests compare the declared steps, tables, columns and indexes with literals
 * or with what SQLite reports back; others insert rows and watch defaults, constraints, an
 * expression index and the journal trigger act. The fixture applies the steps before each test
 * body, so a step that SQLite rejects fails every test here. Rows build up within a test and later
 * assertions count on them, but nothing carries over to the next test.
 */
#include "data_local/schema/schema_tables.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>
#include <gtest/gtest.h>

namespace pos::schema {
namespace {

class SchemaTablesTest : public ::testing::Test {
protected:
    SQLite::Database db{":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};

    void SetUp() override { runCreationSteps(); }

    void runCreationSteps() {
        // Steps run in list order and so do the statements in each, so a table exists before the
        // indexes that follow it in its step. exec throws on the first statement SQLite rejects.
        for (const auto& step : creationSteps()) {
            for (const auto& sql : step.statements) db.exec(sql);
        }
    }

    std::vector<std::string> columnNames(std::string_view tableName) {
        SQLite::Statement query(db, "PRAGMA table_info(" + std::string(tableName) + ")");
        std::vector<std::string> names;
        while (query.executeStep()) names.push_back(query.getColumn("name").getString());
        return names;
    }

    // Both helpers read only the first column of the first row, and a query that yields no row
    // throws.
    std::string text(const std::string& sql) { return db.execAndGet(sql).getString(); }
    long long integer(const std::string& sql) { return db.execAndGet(sql).getInt64(); }
};

TEST_F(SchemaTablesTest, CreationStepsCoverEveryTableOnceInTheFixedOrder) {
    const auto& steps = creationSteps();
    // ASSERT rather than EXPECT, because the fixed indexes up to 40 below would read past the end
    // of a shorter list. The 41 steps are the 40 tables plus the trigger step at index 36.
    ASSERT_EQ(steps.size(), 41u);
    EXPECT_EQ(steps[0].name, "stores");
    EXPECT_EQ(steps[18].name, "sync_tasks");
    EXPECT_EQ(steps[21].name, "system_settings");
    EXPECT_EQ(steps[27].name, "audit_events");
    EXPECT_EQ(steps[36].name, "trg_sync_tasks_lan_journal_insert");
    EXPECT_EQ(steps[40].name, "support_bundle_intake_records");
    // A table's step has to open with its CREATE TABLE text, with any index after it. The lookup
    // also proves that each table has a step, because creationStep throws on an unknown name.
    for (const auto& t : tables()) EXPECT_EQ(creationStep(t.name).statements.front(), createTableStatement(t));
    EXPECT_EQ(tables().size(), 40u);

    EXPECT_EQ(creationStep("lan_sync_journal").statements.size(), 2u);
    EXPECT_EQ(creationStep("hotel_offline_mutations").statements.back(),
              indexStatement("idx_hotel_offline_mutations_scope_state"));
    EXPECT_EQ(creationStep("products").statements.size(), 1u);
    EXPECT_THROW(creationStep("nope"), std::out_of_range);
}

TEST_F(SchemaTablesTest, EveryTableHasItsColumnsInOrder) {
    for (const auto& t : tables()) {
        // The expected names come from the metadata, the actual ones from the table SQLite built,
        // so a difference in name, count or order fails.
        std::vector<std::string> expected;
        for (const auto& column : t.columns) expected.emplace_back(column.name);
        EXPECT_EQ(columnNames(t.name), expected) << t.name;
    }
}

TEST_F(SchemaTablesTest, RunningTheCreationStepsAgainChangesNothing) {
    // The whole schema as one string. Automatic indexes have a NULL sql, which would turn their
    // entry into NULL and make group_concat skip it; ifnull keeps them in. Sorting by name makes
    // creation order irrelevant.
    const std::string schemaSql = "SELECT group_concat(type || ':' || name || ':' || ifnull(sql, ''), '|') "
                                  "FROM (SELECT * FROM sqlite_master ORDER BY name)";
    const auto before = text(schemaSql);
    // SetUp has already run the steps once, so a CREATE without IF NOT EXISTS would throw here.
    runCreationSteps();
    EXPECT_EQ(text(schemaSql), before);
}

// The texts must match character by character, spacing included: the state list of
// hotel_offline_mutations has no blanks after its commas, while the other lists do.
TEST_F(SchemaTablesTest, DeclarationsMatchTheirTables) {
    EXPECT_EQ(columnDeclaration("stores", "desktop_product_edition"), "TEXT NOT NULL DEFAULT 'pos_hotel'");
    EXPECT_EQ(columnDeclaration("system_settings", "receipt_printer_port"), "INTEGER NOT NULL DEFAULT 9100");
    EXPECT_EQ(columnDeclaration("lan_sync_journal", "peer_visible"),
              "INTEGER NOT NULL DEFAULT 1 CHECK (peer_visible IN (0, 1))");
    EXPECT_EQ(columnDeclaration("stock_reconciliation_events", "resolved_by_role"),
              "TEXT CHECK (resolved_by_role IS NULL OR resolved_by_role IN ('owner', 'admin', 'manager', "
              "'legacy_unknown'))");
    EXPECT_EQ(columnDeclaration("sync_tasks", "conflict_status"), "TEXT NOT NULL DEFAULT 'none'");
    EXPECT_EQ(columnDeclaration("hotel_offline_mutations", "state"),
              "TEXT NOT NULL CHECK (state IN ('pending','delivering','failed','synced'))");
    EXPECT_THROW(columnDeclaration("stores", "nope"), std::out_of_range);
}

TEST_F(SchemaTablesTest, OmittedColumnsTakeTheirDefaults) {
    db.exec("INSERT INTO stores (id, name, currency_code, country_code, time_zone) "
            "VALUES ('s1', 'Shop', 'GHS', 'GH', 'Africa/Accra')");
    // Joining with || also catches a missing default, since one NULL operand makes the whole
    // result NULL.
    EXPECT_EQ(text("SELECT selected_modules_json || '|' || desktop_product_edition FROM stores"), "[]|pos_hotel");

    db.exec("INSERT INTO system_settings (id, store_id, enabled_payment_methods_json, default_payment_method, "
            "updated_at) VALUES ('x', 's1', '[]', 'cash', '2024-01-01T00:00:00.000Z')");
    EXPECT_EQ(text("SELECT receipt_printer_port || '|' || receipt_paper_width || '|' || receipt_code_page || '|' "
                   "|| tax_mode || '|' || tax_price_mode || '|' || language_code || '|' || theme_mode || '|' "
                   "|| lan_sync_role || '|' || sync_interval_minutes || '|' || auto_backup_interval_minutes "
                   "FROM system_settings"),
              "9100|80mm|CP437|ghana|inclusive|en|system|disabled|5|30");

    db.exec("INSERT INTO sales (id, store_id, operator_id, total_amount, status, created_at) "
            "VALUES ('sale1', 's1', 'u1', 10.5, 'completed', '2024-01-01T00:00:00.000Z')");
    // SQLite writes a REAL zero as 0.0 and an INTEGER zero as 0, so this also pins the storage
    // type of the four amounts.
    EXPECT_EQ(text("SELECT subtotal_amount || '|' || discount_amount || '|' || tax_amount || '|' || "
                   "receivable_amount FROM sales"),
              "0.0|0.0|0.0|0.0");

    db.exec("INSERT INTO lan_sync_journal (mutation_id, entity_type, entity_id, operation, payload_json, "
            "tenant_id, store_id, branch_id, source_device_id, source_created_at, recorded_at) "
            "VALUES ('m', 'sale', 'e', 'create', '{}', 't', 's', 'b', 'd', 'c', 'r')");
    EXPECT_EQ(integer("SELECT peer_visible FROM lan_sync_journal"), 1);
}

// Each case is one INSERT and whether the table should take it. Accepted rows stay, and later
// cases need them: tr2 is refused for repeating hash1 of tr1, tr3 for repeating its c1, and h4 for
// repeating sequence number 1 of h1. Keep that order when adding cases.
TEST_F(SchemaTablesTest, ChecksAcceptAndRefuseRows) {
    const std::string reconciliationHead =
        "INSERT INTO stock_reconciliation_events (id, affected_product_id, device_ids_involved_json, stock_before, "
        "quantity_requested, quantity_available, oversell_quantity, movement_ids_json, sale_ids_json, detected_at";
    // These five inserts name no columns, so their VALUES must fill the whole table in declared
    // order. If a column is added, the wrong count raises a plain SQL error instead of a
    // constraint error, and the loop below stops the test.
    const std::string insertReservation = "INSERT INTO sync_lease_attempt_reservations VALUES ";
    const std::string insertCheckpoint = "INSERT INTO sync_pull_checkpoints VALUES ";
    const std::string insertNonce = "INSERT INTO lan_request_nonces VALUES ";
    const std::string insertCredential = "INSERT INTO lan_client_credentials VALUES ";
    const std::string insertTrust = "INSERT INTO lan_trusted_devices VALUES ";
    const std::string insertHotelMutation =
        "INSERT INTO hotel_offline_mutations (id, tenant_id, store_id, branch_id, device_id, sequence_number, path, "
        "permission_code, request_json, state, attempt_count, created_at, updated_at) VALUES ";
    const std::string insertJournal =
        "INSERT INTO lan_sync_journal (mutation_id, entity_type, entity_id, operation, payload_json, tenant_id, "
        "store_id, branch_id, source_device_id, source_created_at, recorded_at, peer_visible) VALUES ";
    // Starts with the bracket that closes the column list. The quantities agree: 7 requested
    // against 5 available leaves an oversell of 2.
    const std::string base = ") VALUES ('%', 'p1', '[]', 5, 7, 5, 2, '[]', '[]', '2024-01-01T00:00:00.000Z'";
    // Puts extra columns and their values at the end of their lists: for r4, ", resolved_at" and
    // ", 'T'" give "detected_at, resolved_at) VALUES ('r4', ... , 'T')". Both arguments begin with
    // a comma and must have equally many entries.
    auto reconciliation = [&](const std::string& id, const std::string& extraColumns, const std::string& extra) {
        std::string values = base;
        values.replace(values.find('%'), 1, id);
        return reconciliationHead + extraColumns + values + extra + ")";
    };
    // The columns a resolution fills together. r2 sets all five and is stored; r3 with a NULL note
    // and r4 with only resolved_at are refused.
    const std::string resolvedColumns = ", resolution_status, resolved_at, resolved_by, resolved_by_role, admin_note";
    // An accepted attempt id is lease_ plus 32 lowercase hex digits. The cases break one part
    // each: capital digits, 31 digits, a g as the last digit, a capital prefix. The two with a bad
    // time end in 1 and 2 instead of f, so they can't be refused merely for repeating the accepted
    // id.
    const std::string hex32 = "0123456789abcdef0123456789abcdef";
    const std::string claim = "'2024-01-01T10:00:00.000Z'";
    // The two sides of a length limit: 64 characters are stored, 65 refused. The nonce cases
    // likewise try 15, 16 and 257 characters, and the seventh credential value is tried with 0,
    // 65535 and 65536.
    const std::string key64(64, 'k'), key65(65, 'k');

    const std::vector<std::pair<std::string, bool>> cases = {
        {reconciliation("r1", "", ""), true},
        {reconciliation("r2", resolvedColumns, ", 'resolved', 'T', 'u1', 'owner', 'note'"), true},
        {reconciliation("r3", resolvedColumns, ", 'resolved', 'T', 'u1', 'owner', NULL"), false},
        {reconciliation("r4", ", resolved_at", ", 'T'"), false},
        {reconciliation("r5", resolvedColumns, ", 'adjusted', 'T', 'u1', 'cashier', 'note'"), false},
        {reconciliation("r6", resolvedColumns, ", 'ignoredWithNote', 'T', 'u1', 'legacy_unknown', 'note'"), true},
        {reconciliation("r7", resolvedColumns, ", 'closed', 'T', 'u1', 'owner', 'note'"), false},
        {reconciliation("r8", ", adjustment_evidence_verified", ", 2"), false},
        {reconciliation("r9", ", adjustment_evidence_verified", ", 1"), true},
        {insertReservation + "('lease_" + hex32 + "', 't1', " + claim + ")", true},
        {insertReservation + "('lease_0123456789ABCDEF0123456789ABCDEF', 't1', " + claim + ")", false},
        {insertReservation + "('lease_" + hex32.substr(1) + "', 't1', " + claim + ")", false},
        {insertReservation + "('lease_" + hex32.substr(1) + "g', 't1', " + claim + ")", false},
        {insertReservation + "('LEASE_" + hex32 + "', 't1', " + claim + ")", false},
        {insertReservation + "('lease_" + hex32.substr(0, 31) + "1', 't1', '2024-01-01T10:00:00.000')", false},
        {insertReservation + "('lease_" + hex32.substr(0, 31) + "2', 't1', '2024-99-01T10:00:00.000Z')", false},
        {insertCheckpoint + "('" + key64 + "', 't', 's', 'b', 'd', 'r1', 'u')", true},
        {insertCheckpoint + "('" + key65 + "', 't', 's', 'b', 'd', 'r1', 'u')", false},
        {insertCheckpoint + "('lan', 't', 's', 'b', 'd', '  ', 'u')", false},
        {insertCheckpoint + "('lan', 't', ' ', 'b', 'd', 'r1', 'u')", false},
        {insertNonce + "('trust1', '" + std::string(15, 'n') + "', 'T')", false},
        {insertNonce + "('trust1', '" + std::string(16, 'n') + "', 'T')", true},
        {insertNonce + "('trust1', '" + std::string(257, 'm') + "', 'T')", false},
        {insertNonce + "(' ', '" + std::string(16, 'o') + "', 'T')", false},
        {insertCredential + "('a0', 'c', 't', 's', 'b', 'h', 0, 'tok', 'i', 'e')", false},
        {insertCredential + "('a1', 'c', 't', 's', 'b', 'h', 65536, 'tok', 'i', 'e')", false},
        {insertCredential + "('a2', 'c', 't', 's', 'b', 'h', 65535, 'tok', 'i', 'e')", true},
        {insertTrust + "('tr1', 't', 's', 'b', 'a', 'c1', 'hash1', 'i', 'e', NULL, NULL)", true},
        {insertTrust + "('tr2', 't', 's', 'b', 'a', 'c2', 'hash1', 'i', 'e', NULL, NULL)", false},
        {insertTrust + "('tr3', 't', 's', 'b', 'a', 'c1', 'hash3', 'i', 'e', NULL, NULL)", false},
        {insertHotelMutation + "('h1', 't', 's', 'b', 'd', 1, '/p', 'perm', '{}', 'pending', 0, 'c', 'u')", true},
        {insertHotelMutation + "('h2', 't', 's', 'b', 'd', 2, '/p', 'perm', '{}', 'queued', 0, 'c', 'u')", false},
        {insertHotelMutation + "('h3', 't', 's', 'b', 'd', 3, '/p', 'perm', '{}', 'failed', -1, 'c', 'u')", false},
        {insertHotelMutation + "('h4', 't', 's', 'b', 'd', 1, '/p', 'perm', '{}', 'synced', 0, 'c', 'u')", false},
        {"INSERT INTO hotel_offline_documents VALUES ('k', 't', 's', 'b', 'room', 'r1', '{}', 2, 'u')", false},
        {insertJournal + "('j1', 'sale', 'e', 'create', '{}', 't', 's', 'b', 'd', 'c', 'r', 0)", true},
        {insertJournal + "('j2', 'sale', 'e', 'create', '{}', 't', 's', 'b', 'd', 'c', 'r', 2)", false},
    };
    for (const auto& [sql, accepted] : cases) {
        bool inserted = true;
        // CHECK, UNIQUE and NOT NULL refusals share one primary result code, so a case shows that
        // a row is refused but not by which rule. A refused INSERT leaves nothing behind for the
        // next case.
        try {
            db.exec(sql);
        } catch (const SQLite::Exception& e) {
            // Only a constraint may refuse a row; a malformed case must not pass as a refusal.
            ASSERT_EQ(e.getErrorCode(), SQLITE_CONSTRAINT) << sql << ": " << e.what();
            inserted = false;
        }
        EXPECT_EQ(inserted, accepted) << sql;
    }
}

TEST_F(SchemaTablesTest, NamedIndexesCreateAndServeTheirLookups) {
    const std::vector<std::string_view> schemaStepIndexes = {"idx_products_sku_scope",
                                                             "idx_products_barcode_scope",
                                                             "idx_stock_movements_product_scope",
                                                             "idx_stock_movements_sale_scope",
                                                             "idx_sales_original_status",
                                                             "idx_purchases_reference_scope",
                                                             "idx_purchases_date",
                                                             "idx_purchase_lines_purchase",
                                                             "idx_purchase_lines_product",
                                                             "idx_supplier_payments_purchase_scope",
                                                             "idx_supplier_payments_reference_scope",
                                                             "idx_customer_payments_sale_scope",
                                                             "idx_customer_payments_customer_scope",
                                                             "idx_customer_payments_reference_scope",
                                                             "idx_sales_customer_receivable_scope",
                                                             "idx_payments_method_reference_nocase",
                                                             "idx_sales_session_scope",
                                                             "idx_sales_synced_scope",
                                                             "idx_sales_unlinked_customer_name",
                                                             "idx_sync_tasks_sequence",
                                                             "idx_sync_tasks_entity",
                                                             "idx_cash_movements_session",
                                                             "idx_audit_events_occurred_at",
                                                             "idx_system_settings_scope",
                                                             "idx_resolved_sync_tasks_resolved_at",
                                                             "idx_synced_sync_tasks_synced_at",
                                                             "idx_terminal_provisioning_attempts_occurred_at",
                                                             "idx_products_category_unit_scope"};
    for (auto name : schemaStepIndexes) {
        // Running the text against the tables from SetUp proves that the indexed table and columns
        // exist, since SQLite rejects an index on an unknown one.
        db.exec(std::string(indexStatement(name)));
        EXPECT_EQ(integer("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = '" + std::string(name) +
                          "'"),
                  1)
            << name;
    }
    EXPECT_THROW(indexStatement("idx_unknown"), std::out_of_range);

    // References differing only in case and surrounding blanks meet in one entry of the expression index.
    db.exec("INSERT INTO payments VALUES ('p1', 's1', 'mobile_money', 5, ' Ref-9 ', NULL), "
            "('p2', 's2', 'mobile_money', 5, 'ref-9', NULL), ('p3', 's3', 'card', 5, 'ref-9', NULL)");
    // INDEXED BY makes SQLite reject the query if that index can't be used for it, so the count
    // also proves the index fits the lookup. ' Ref-9 ' trims to Ref-9 and, like ref-9, equals
    // REF-9 when case is ignored: p1 and p2 match, while p3 drops out by its method.
    EXPECT_EQ(integer("SELECT count(*) FROM payments INDEXED BY idx_payments_method_reference_nocase "
                      "WHERE method = 'mobile_money' AND TRIM(reference) = 'REF-9' COLLATE NOCASE"),
              2);
}

TEST_F(SchemaTablesTest, QueuedShareableTasksFeedTheLanJournalOnce) {
    struct JournalCase {
        const char* label;
        const char* entityType;
        const char* idempotencyKey;  // nullptr for NULL
        const char* branchId;        // nullptr for NULL
        // A running total over the cases so far, not the rows added by this one.
        int journalRowsAfter;
    };
    // The second case repeats key-1: its task is stored, but the journal stays at one row. The
    // receipt event has no key and still adds a row. The last two tasks are queued without
    // reaching the journal, one because of its entity type, the other because its branch is NULL.
    const std::vector<JournalCase> cases = {
        {"sale with complete scope", "sale", "key-1", "b1", 1},
        {"same idempotency key again", "product", "key-1", "b1", 1},
        {"receipt event", "receipt_event", nullptr, "b1", 2},
        {"settings never shared", "system_settings", "key-3", "b1", 2},
        {"incomplete scope", "customer", "key-4", nullptr, 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Prepared anew in each round, so a parameter left unbound below is NULL; a reused
        // statement would keep its earlier value.
        SQLite::Statement insert(db,
                                 "INSERT INTO sync_tasks (id, entity_type, entity_id, operation, payload_json, "
                                 "tenant_id, store_id, branch_id, local_device_id, idempotency_key, state, "
                                 "created_at) VALUES (?, ?, 'e1', 'create', '{}', 't1', 's1', ?, 'd1', ?, "
                                 "'pending', '2024-01-01T00:00:00.000Z')");
        insert.bind(1, "task-" + std::to_string(++n));
        insert.bind(2, c.entityType);
        if (c.branchId) insert.bind(3, c.branchId);
        if (c.idempotencyKey) insert.bind(4, c.idempotencyKey);
        insert.exec();
        EXPECT_EQ(integer("SELECT count(*) FROM lan_sync_journal"), c.journalRowsAfter) << c.label;
    }
    // The first row still says sale, so the product task with the same key didn't replace it. The
    // task's local_device_id and created_at arrive as the source columns.
    EXPECT_EQ(text("SELECT mutation_id || '|' || entity_type || '|' || source_device_id || '|' || "
                   "source_created_at || '|' || peer_visible FROM lan_sync_journal ORDER BY revision"),
              "key-1|sale|d1|2024-01-01T00:00:00.000Z|1");
    // The third task had no idempotency key, so its own id became the mutation_id. Revision 2
    // shows that the skipped repeat of key-1 left no gap.
    EXPECT_EQ(text("SELECT mutation_id || '|' || peer_visible FROM lan_sync_journal WHERE revision = 2"), "task-3|0");
}

}  // namespace
}  // namespace pos::schema
