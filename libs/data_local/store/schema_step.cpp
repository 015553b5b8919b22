/*
 * Brings a database file up to the tables, columns, triggers, indexes and version the program
 * expects. The full pass in _runSchemaStep runs the creation list, adds missing columns in
 * numbered groups with backfills, guards and indexes placed between them, then checks the sales
 * relationships, moves the legacy rows and writes the version last. Columns are added only after a
 * look at the table, so a repeated pass skips those already there. The order of the steps matters,
 * because later steps work on columns that earlier ones add. An ordinary start runs just the two
 * row moves.
 */
#include "data_local/store/sqlite_local_store.h"

#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "data_local/schema/outbox_guards.h"
#include "data_local/schema/schema_tables.h"
#include "data_local/store/open_progress.h"

namespace pos {

namespace {

// Serves both to drop the trigger and to look up its creation step, so it has to equal the name
// used in the schema's creation list.
constexpr std::string_view kLanJournalTrigger = "trg_sync_tasks_lan_journal_insert";

// One table and the columns to add to it, in order. The views don't own their text; here they
// point at string literals, which outlive the static list.
struct UpgradeGroup {
    std::string_view table;
    std::vector<std::string_view> columns;
};

// U1 to U31: columns older files lack, each added with the declaration of its creation statement.
const std::vector<UpgradeGroup>& upgradeGroups() {
    // A group's number is its position counted from 1, and _runSchemaStep refers to groups by that
    // number. The entry at index 13 is group 14, for example. Inserting or removing an entry in
    // the middle shifts the ranges of every later call, so those ranges have to be changed along
    // with it. A table may appear in several groups, since its columns are needed at different
    // points of the pass.
    static const std::vector<UpgradeGroup> groups = {
        {"stores", {"selected_modules_json", "desktop_product_edition", "branch_name"}},
        {"users", {"pin_hash", "tenant_id", "store_id", "branch_id", "device_id"}},
        {"scoped_users", {"branch_id"}},
        {"users", {"permissions_json"}},
        {"scoped_users", {"permissions_json"}},
        {"sync_tasks",
         {"idempotency_key",
          "tenant_id",
          "device_id",
          "store_id",
          "branch_id",
          "sequence_number",
          "requires_manager_review",
          "review_adopted_at",
          "review_adopted_by_user_id",
          "review_adopted_by_role",
          "local_record_id",
          "cloud_record_id",
          "local_tenant_id",
          "cloud_tenant_id",
          "local_store_id",
          "cloud_store_id",
          "local_branch_id",
          "cloud_branch_id",
          "local_device_id",
          "cloud_device_id",
          "created_by_device_id",
          "created_at_local",
          "conflict_status"}},
        {"categories", {"tenant_id", "store_id", "branch_id", "device_id"}},
        {"scoped_categories", {"branch_id"}},
        {"products",
         {"image_url", "tenant_id", "store_id", "branch_id", "device_id", "expiry_date", "unit_type", "is_favorite",
          "pos_color", "is_stock_tracked"}},
        {"stores",
         {"tenant_id", "branch_id", "device_id", "email", "receipt_footer", "tax_display_name",
          "tax_registration_number", "cloud_tenant_id", "cloud_store_id", "cloud_branch_id"}},
        {"sales",
         {"tenant_id", "device_id", "branch_id", "original_sale_id", "customer_id", "subtotal_amount",
          "discount_amount", "tax_amount", "tax_lines_json"}},
        {"sessions", {"tenant_id", "store_id", "branch_id", "device_id"}},
        {"stock_movements",
         {"tenant_id", "store_id", "branch_id", "device_id", "conflict_status", "quantity_before", "quantity_after"}},
        {"stock_reconciliation_events",
         {"resolved_by_role", "adjustment_movement_ids_json", "adjustment_evidence_verified"}},
        {"customers", {"credit_enabled", "credit_limit_amount", "credit_terms_days"}},
        {"sales", {"receivable_amount", "credit_terms_days", "due_date"}},
        {"purchases", {"branch_id", "device_id", "supplier_invoice_number", "payment_terms_days", "due_date"}},
        {"terminal_profile", {"tenant_id", "store_id", "branch_id"}},
        {"terminal_provisioning_attempts", {"branch_id"}},
        {"audit_events", {"branch_id"}},
        {"resolved_sync_tasks", {"branch_id"}},
        {"synced_sync_tasks", {"branch_id"}},
        {"resolved_sync_tasks", {"remote_operation_id"}},
        {"sync_tasks", {"lease_claimed_at"}},
        {"synced_sync_tasks", {"lease_claimed_at", "lease_expires_at"}},
        {"sync_tasks", {"lease_attempt_id"}},
        {"synced_sync_tasks", {"lease_attempt_id"}},
        {"support_bundle_intake_records", {"branch_id"}},
        {"terminal_profile",
         {"registration_status", "backend_terminal_id", "registered_at", "last_provisioning_attempt_at",
          "last_provisioning_error", "cloud_tenant_id", "cloud_store_id", "cloud_branch_id", "cloud_device_id",
          "cloud_provisioning_status", "cloud_provisioning_error", "cloud_linked_at", "device_sync_token",
          "device_sync_token_issued_at", "device_sync_token_expires_at"}},
        {"system_settings",
         {"lan_sync_role",
          "payment_method_order_json",
          "custom_payment_method_label",
          "receipt_printer_connection_type",
          "discount_rules_json",
          "auto_backup_enabled",
          "remote_backup_enabled",
          "auto_sync_enabled",
          "sync_interval_minutes",
          "auto_backup_interval_minutes",
          "receipt_printer_mode",
          "receipt_printer_host",
          "receipt_printer_port",
          "receipt_paper_width",
          "receipt_code_page",
          "receipt_cash_drawer_kick",
          "receipt_archive_fallback",
          "show_cart_item_images",
          "tax_mode",
          "tax_price_mode",
          "show_tax_on_receipts",
          "tax_components_json"}},
        {"resolved_sync_tasks", {"review_adopted_at", "review_adopted_by_user_id", "review_adopted_by_role"}},
    };
    return groups;
}

// Two columns are added without their column checks: older rows may not satisfy them yet.
std::string_view upgradeDeclaration(std::string_view table, std::string_view column) {
    // Plain nullable text gives the existing rows NULL. The backfill of resolver roles comes later
    // in the pass, after this column has been added.
    if (table == "stock_reconciliation_events" && column == "resolved_by_role") return "TEXT";
    // SQLite accepts a NOT NULL column in ADD COLUMN only with a default that is not NULL.
    // Existing rows therefore read 0 here.
    if (table == "stock_reconciliation_events" && column == "adjustment_evidence_verified") {
        return "INTEGER NOT NULL DEFAULT 0";
    }
    // Other columns take the schema's own declaration, so the type and default are kept in one
    // place and not repeated in this list.
    return schema::columnDeclaration(table, column);
}

}  // namespace

// fromVersion gates only the two backfills; the other steps run for any value. A file at 16 gets
// both backfills, one at 17 gets only the quantity snapshots, and one at 18 gets neither. An
// exception from any step ends the pass before the version is written.
void SqliteLocalStore::_runSchemaStep(int fromVersion) {
    store_open_progress::report("Preparing the database", 0, 0);
    _executeCreationList();
    _ensureDeclaredColumn("lan_sync_journal", "peer_visible",
                          schema::columnDeclaration("lan_sync_journal", "peer_visible"));
    _replaceLanJournalTrigger();
    // Group 13 gives stock_movements its quantity_before and quantity_after columns, so they exist
    // before the quantity snapshot backfill below runs.
    _ensureUpgradeGroups(1, 13);
    if (fromVersion < 18) schema::backfillStockMovementQuantitySnapshots(connection());
    // Group 14 stands alone because its columns on stock_reconciliation_events have to be there
    // before the evidence and immutability guards are installed and before the resolver roles are
    // filled in.
    _ensureUpgradeGroups(14, 14);
    schema::installStockConflictAdjustmentEvidenceGuards(connection());
    schema::installAdjustedEventImmutabilityGuards(connection());
    if (fromVersion < 17) schema::backfillLegacyStockConflictResolverRoles(connection());
    _ensureUpgradeGroups(15, 17);
    // SQLite refuses an index on a column the table lacks. This list therefore waits for groups 1
    // to 17, which add the scope, customer and due-date columns of products, sales and purchases
    // on older files.
    _createIndexes({"idx_products_sku_scope",
                    "idx_products_barcode_scope",
                    "idx_products_list_order",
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
                    "idx_sale_lines_sale",
                    "idx_payments_sale",
                    "idx_sales_history_scope",
                    "idx_sales_session_scope",
                    "idx_sales_synced_scope",
                    "idx_sales_unlinked_customer_name",
                    "idx_stock_movements_supplier_returns",
                    "idx_stock_reconciliation_events_verified_adjustments"});
    _ensureUpgradeGroups(18, 22);
    // Both history tables get the same five columns, declared here as plain TEXT and not looked up
    // in the schema. They are in place before the outbox guards are installed.
    for (std::string_view table : {"resolved_sync_tasks", "synced_sync_tasks"}) {
        for (std::string_view column :
             {"cloud_record_id", "cloud_tenant_id", "cloud_store_id", "cloud_branch_id", "cloud_device_id"}) {
            _ensureDeclaredColumn(table, column, "TEXT");
        }
    }
    for (std::string_view table : {"resolved_sync_tasks", "synced_sync_tasks"}) {
        _ensureDeclaredColumn(table, "remote_status_code", "INTEGER");
        _ensureDeclaredColumn(table, "remote_outcome", "TEXT");
        _ensureDeclaredColumn(table, "remote_error_code", "TEXT");
    }
    // These groups add remote_operation_id and the lease columns, which have to precede the outbox
    // guard installers on the next line.
    _ensureUpgradeGroups(23, 27);
    _runOutboxGuardInstallers();
    _ensureUpgradeGroups(28, 29);
    _createIndexes({"idx_sync_tasks_sequence", "idx_sync_tasks_entity", "idx_cash_movements_session",
                    "idx_audit_events_occurred_at", "idx_system_settings_scope"});
    _ensureUpgradeGroups(30, 30);
    _createIndexes({"idx_resolved_sync_tasks_resolved_at", "idx_synced_sync_tasks_synced_at",
                    "idx_terminal_provisioning_attempts_occurred_at", "idx_products_category_unit_scope"});
    _ensureUpgradeGroups(31, 31);
    // The history guards read these on acknowledgements too; no older group added them there.
    for (std::string_view column : {"review_adopted_at", "review_adopted_by_user_id", "review_adopted_by_role"}) {
        _ensureDeclaredColumn("synced_sync_tasks", column, "TEXT");
    }
    store_open_progress::report("Checking receipts", 0, 0);
    // Runs ahead of the row moves and the version write. If it throws, neither is reached and this
    // pass leaves the stored version as it was.
    _assertSalesRelationshipPreMigrationSafe();
    _migrateUsersToScopedTable();
    // Follows the staff move, so that rows just brought over from the legacy table are already in
    // the scoped one.
    _hashLegacyScopedUserPins();
    _migrateCategoriesToScopedTable();
    // Has to stay last: the new version then stands only in a file for which every step above has
    // returned without an exception.
    _applySchemaVersion();
}

// What an ordinary start still does: moves rows an older program may have left in the legacy staff and category
// tables (a read of two empty tables when there are none).
void SqliteLocalStore::_runOrdinaryStart() {
    _migrateUsersToScopedTable();
    _migrateCategoriesToScopedTable();
}

// Runs the statements of each step in list order, on an existing file as well as a new one. A
// statement added to the schema's list therefore has to tolerate an object that is already there.
void SqliteLocalStore::_executeCreationList() {
    for (const auto& step : schema::creationSteps()) {
        for (const auto& statement : step.statements) connection().exec(statement);
    }
}

// An older definition of the journal trigger is replaced by the current one.
void SqliteLocalStore::_replaceLanJournalTrigger() {
    // SQLite can't alter a trigger in place, so the old one is dropped before the current one is
    // created. IF EXISTS covers a file that has no such trigger.
    connection().exec("DROP TRIGGER IF EXISTS " + std::string(kLanJournalTrigger));
    for (const auto& statement : schema::creationStep(kLanJournalTrigger).statements) connection().exec(statement);
}

// Both ends are inclusive and counted from 1: (15, 17) visits indexes 14, 15 and 16. A number
// outside the list makes at() throw std::out_of_range, so a wrong range stops the pass and skips
// nothing silently.
void SqliteLocalStore::_ensureUpgradeGroups(int first, int last) {
    const auto& groups = upgradeGroups();
    for (int number = first; number <= last; ++number) {
        const UpgradeGroup& group = groups.at(static_cast<std::size_t>(number - 1));
        for (std::string_view column : group.columns) {
            _ensureDeclaredColumn(group.table, column, upgradeDeclaration(group.table, column));
        }
    }
}

// Names and declarations can't be bound as SQL parameters, so they are joined into the text. They
// must come from the code's own constants and never from stored or entered data.
void SqliteLocalStore::_ensureDeclaredColumn(std::string_view table, std::string_view column,
                                             std::string_view declaration) {
    _ensureColumn(
        column,
        "ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(column) + " " + std::string(declaration),
        table);
}

// Adds the column only when the table lacks it, because SQLite has no IF NOT EXISTS for ADD COLUMN
// and would fail on a duplicate. An existing column is left as it is, even if its declaration
// differs from the one in alterStatement.
void SqliteLocalStore::_ensureColumn(std::string_view column, const std::string& alterStatement,
                                     std::string_view table) {
    SQLite::Statement info(connection(), "PRAGMA table_info(" + std::string(table) + ")");
    while (info.executeStep()) {
        if (info.getColumn("name").getString() == column) return;
    }
    connection().exec(alterStatement);
}

// Takes the statement of each index from the schema by name, so the definitions live there and
// only the moment of creation is decided here. These run on every schema pass and have to accept
// an index that already exists.
void SqliteLocalStore::_createIndexes(std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) connection().exec(std::string(schema::indexStatement(name)));
}

// The installers run in this fixed order on every schema pass, whatever version the file came
// from, so each has to cope with a file where it has run before. The first one that throws stops
// the rest and, through _runSchemaStep, the version write.
void SqliteLocalStore::_runOutboxGuardInstallers() {
    store_open_progress::report("Checking the sync history", 0, 0);
    SQLite::Database& db = connection();
    schema::installLeaseAttemptIdentityUniqueness(db);
    schema::installResolvedHistoryIntegrity(db);
    schema::installSyncedHistoryTaskIdentityUniqueness(db);
    schema::installIdempotencyKeyUniqueness(db);
    schema::installSequenceNumberUniqueness(db);
    schema::installAttemptLifecycleIntegrity(db);
    schema::installLiveRowMutationAndDeletionIntegrity(db);
    schema::installCloudMappingProvenanceIntegrity(db);
    schema::installTerminalCloudMappingProvenanceIntegrity(db);
    schema::installTerminalRemoteOutcomeProvenanceIntegrity(db);
    schema::installLifecycleDispositionExclusivity(db);
    schema::installLeaseAttemptReservationLedger(db);
    schema::installSyncedHistoryImmutability(db);
    schema::installStockConflictAdjustmentDeliveryEvidenceGuards(db);
}

void SqliteLocalStore::_applySchemaVersion() {
    if (_readUserVersion(connection()) < kSchemaVersion) {
        connection().exec("PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";");
    }
}

}  // namespace pos
