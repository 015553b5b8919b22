/*
 * Describes as data the tables and plain indexes of the outbox, identity, LAN, hotel and support
 * areas, and holds the text of one trigger. Four local functions each return a group of tables and
 * syncTables() joins them; schema_tables.cpp renders the SQL and decides the creation order, so
 * the order of the groups here does not matter. The trigger ties two of the tables together: an
 * eligible insert into sync_tasks also writes a row to lan_sync_journal. It names the columns of
 * both as plain text, so a renamed column must be changed there as well.
 */
#include "data_local/schema/schema_table_groups.h"

#include <string>

#include "data_local/schema/guard_sql.h"

namespace pos::schema {

namespace {

// sync_tasks is the queue itself. synced_sync_tasks and resolved_sync_tasks repeat a task's fields
// but have keys of their own, sync_receipt_id and resolution_id, and hold the task's id in
// task_id, so these definitions alone do not limit a task to one history row. retry_count has a
// default only in the queue; an insert into either history table must supply it. A column added to
// an existing table takes its declaration from here, and SQLite refuses to add a NOT NULL column
// without a non-NULL default once the table has rows, so give a new required column a default.
std::vector<TableDef> outboxTables() {
    // A lease_attempt_id is "lease_" plus 32 lowercase hex digits, 6 + 32 = 38 characters; GLOB is
    // case-sensitive, so an uppercase digit fails. For lease_claimed_at the GLOB checks only the
    // shape and the closing Z, so a time ending in +02:00 fails; julianday then turns down
    // impossible values such as month 13, for which it returns NULL. In sync_pull_checkpoints the
    // five-part key gives each transport and device scope one revision. Its lengths are measured
    // after trim, so three spaces count as 0 and are refused, while accepted text is stored with
    // its spaces.
    return {
        {"sync_tasks",
         {{"id", "TEXT PRIMARY KEY"},
          {"entity_type", "TEXT NOT NULL"},
          {"entity_id", "TEXT NOT NULL"},
          {"operation", "TEXT NOT NULL"},
          {"payload_json", "TEXT NOT NULL"},
          {"tenant_id", "TEXT"},
          {"store_id", "TEXT"},
          {"branch_id", "TEXT"},
          {"device_id", "TEXT"},
          {"local_record_id", "TEXT"},
          {"cloud_record_id", "TEXT"},
          {"local_tenant_id", "TEXT"},
          {"cloud_tenant_id", "TEXT"},
          {"local_store_id", "TEXT"},
          {"cloud_store_id", "TEXT"},
          {"local_branch_id", "TEXT"},
          {"cloud_branch_id", "TEXT"},
          {"local_device_id", "TEXT"},
          {"cloud_device_id", "TEXT"},
          {"created_by_device_id", "TEXT"},
          {"created_at_local", "TEXT"},
          {"conflict_status", "TEXT NOT NULL DEFAULT 'none'"},
          {"idempotency_key", "TEXT"},
          {"sequence_number", "INTEGER"},
          {"retry_count", "INTEGER NOT NULL DEFAULT 0"},
          {"requires_manager_review", "INTEGER NOT NULL DEFAULT 0"},
          {"review_adopted_at", "TEXT"},
          {"review_adopted_by_user_id", "TEXT"},
          {"review_adopted_by_role", "TEXT"},
          {"state", "TEXT NOT NULL"},
          {"created_at", "TEXT NOT NULL"},
          {"next_attempt_at", "TEXT"},
          {"lease_claimed_at", "TEXT"},
          {"lease_attempt_id", "TEXT"},
          {"last_error", "TEXT"}},
         {}},
        {"synced_sync_tasks",
         {{"sync_receipt_id", "TEXT PRIMARY KEY"},
          {"task_id", "TEXT NOT NULL"},
          {"entity_type", "TEXT NOT NULL"},
          {"entity_id", "TEXT NOT NULL"},
          {"operation", "TEXT NOT NULL"},
          {"payload_json", "TEXT NOT NULL"},
          {"tenant_id", "TEXT"},
          {"store_id", "TEXT"},
          {"branch_id", "TEXT"},
          {"device_id", "TEXT"},
          {"cloud_record_id", "TEXT"},
          {"cloud_tenant_id", "TEXT"},
          {"cloud_store_id", "TEXT"},
          {"cloud_branch_id", "TEXT"},
          {"cloud_device_id", "TEXT"},
          {"idempotency_key", "TEXT"},
          {"sequence_number", "INTEGER"},
          {"retry_count", "INTEGER NOT NULL"},
          {"created_at", "TEXT NOT NULL"},
          {"synced_at", "TEXT NOT NULL"},
          {"lease_claimed_at", "TEXT"},
          {"lease_expires_at", "TEXT"},
          {"lease_attempt_id", "TEXT"},
          {"response_body", "TEXT"},
          {"remote_status_code", "INTEGER"},
          {"remote_outcome", "TEXT"},
          {"remote_error_code", "TEXT"},
          {"review_adopted_at", "TEXT"},
          {"review_adopted_by_user_id", "TEXT"},
          {"review_adopted_by_role", "TEXT"}},
         {}},
        {"resolved_sync_tasks",
         {{"resolution_id", "TEXT PRIMARY KEY"},
          {"task_id", "TEXT NOT NULL"},
          {"entity_type", "TEXT NOT NULL"},
          {"entity_id", "TEXT NOT NULL"},
          {"operation", "TEXT NOT NULL"},
          {"payload_json", "TEXT NOT NULL"},
          {"tenant_id", "TEXT"},
          {"store_id", "TEXT"},
          {"branch_id", "TEXT"},
          {"device_id", "TEXT"},
          {"cloud_record_id", "TEXT"},
          {"cloud_tenant_id", "TEXT"},
          {"cloud_store_id", "TEXT"},
          {"cloud_branch_id", "TEXT"},
          {"cloud_device_id", "TEXT"},
          {"idempotency_key", "TEXT"},
          {"sequence_number", "INTEGER"},
          {"retry_count", "INTEGER NOT NULL"},
          {"state", "TEXT NOT NULL"},
          {"created_at", "TEXT NOT NULL"},
          {"next_attempt_at", "TEXT"},
          {"last_error", "TEXT"},
          {"resolved_at", "TEXT NOT NULL"},
          {"resolution_reason", "TEXT NOT NULL"},
          {"remote_status_code", "INTEGER"},
          {"remote_outcome", "TEXT"},
          {"remote_error_code", "TEXT"},
          {"remote_operation_id", "TEXT"},
          {"resolved_by_user_id", "TEXT"},
          {"resolved_by_role", "TEXT"},
          {"review_adopted_at", "TEXT"},
          {"review_adopted_by_user_id", "TEXT"},
          {"review_adopted_by_role", "TEXT"}},
         {}},
        {"sync_lease_attempt_reservations",
         {{"lease_attempt_id", "TEXT PRIMARY KEY"},
          {"task_id", "TEXT NOT NULL"},
          {"lease_claimed_at", "TEXT NOT NULL"}},
         {"CHECK (length(lease_attempt_id) = 38 AND substr(lease_attempt_id, 1, 6) = 'lease_' "
          "AND substr(lease_attempt_id, 7) NOT GLOB '*[^0-9a-f]*')",
          // The pattern is split before each "-" so that no part reads as a trigraph.
          "CHECK (lease_claimed_at GLOB '????" "-??" "-??T??:??:??*Z' AND julianday(lease_claimed_at) IS NOT NULL)"}},
        {"sync_pull_checkpoints",
         {{"transport_key", "TEXT NOT NULL"},
          {"tenant_id", "TEXT NOT NULL"},
          {"store_id", "TEXT NOT NULL"},
          {"branch_id", "TEXT NOT NULL"},
          {"device_id", "TEXT NOT NULL"},
          {"revision", "TEXT NOT NULL"},
          {"updated_at", "TEXT NOT NULL"}},
         {"PRIMARY KEY (transport_key, tenant_id, store_id, branch_id, device_id)",
          "CHECK (length(trim(transport_key)) BETWEEN 1 AND 64)",
          "CHECK (length(trim(tenant_id)) BETWEEN 1 AND 512)",
          "CHECK (length(trim(store_id)) BETWEEN 1 AND 512)",
          "CHECK (length(trim(branch_id)) BETWEEN 1 AND 512)",
          "CHECK (length(trim(device_id)) BETWEEN 1 AND 512)",
          "CHECK (length(trim(revision)) BETWEEN 1 AND 512)"}},
        {"schema_migration_events",
         {{"id", "TEXT PRIMARY KEY"},
          {"from_version", "INTEGER NOT NULL"},
          {"to_version", "INTEGER NOT NULL"},
          {"started_at", "TEXT NOT NULL"},
          {"completed_at", "TEXT"},
          {"backup_path", "TEXT"},
          {"backup_status", "TEXT NOT NULL"},
          {"error_message", "TEXT"}},
         {}},
    };
}

// In local_cloud_identity_mappings the local ids are required and their cloud counterparts may be
// NULL, so a row can be written before any cloud id is known; until a status is given it reads
// 'localOnly'. terminal_profile works the same way with two separate statuses, registration_status
// and cloud_provisioning_status, and changing one does not change the other. The default applies
// only when an insert leaves the column out: an explicit NULL still breaks NOT NULL.
// registration_state in device_registrations has no default and must be given.
std::vector<TableDef> identityTables() {
    // terminal_profile is keyed by device_id, so a second insert for the same device conflicts and
    // a change has to update or replace the row. terminal_provisioning_attempts is keyed by
    // attempt instead and can hold many rows for one device. There only the id, time, event type
    // and status are required, so an attempt can be recorded before the terminal has a tenant,
    // store or branch.
    return {
        {"local_cloud_identity_mappings",
         {{"id", "TEXT PRIMARY KEY"},
          {"local_tenant_id", "TEXT NOT NULL"},
          {"cloud_tenant_id", "TEXT"},
          {"local_store_id", "TEXT NOT NULL"},
          {"cloud_store_id", "TEXT"},
          {"local_branch_id", "TEXT NOT NULL"},
          {"cloud_branch_id", "TEXT"},
          {"local_device_id", "TEXT NOT NULL"},
          {"cloud_device_id", "TEXT"},
          {"local_owner_admin_id", "TEXT NOT NULL"},
          {"cloud_owner_admin_id", "TEXT"},
          {"mapping_status", "TEXT NOT NULL DEFAULT 'localOnly'"},
          {"created_at", "TEXT NOT NULL"},
          {"updated_at", "TEXT NOT NULL"},
          {"linked_at", "TEXT"}},
         {}},
        {"device_registrations",
         {{"local_device_id", "TEXT PRIMARY KEY"},
          {"cloud_device_id", "TEXT"},
          {"device_name", "TEXT NOT NULL"},
          {"device_role", "TEXT NOT NULL"},
          {"setup_mode", "TEXT NOT NULL"},
          {"registration_state", "TEXT NOT NULL"},
          {"registered_at", "TEXT NOT NULL"},
          {"linked_at", "TEXT"},
          {"last_seen_at", "TEXT"}},
         {}},
        {"terminal_profile",
         {{"device_id", "TEXT PRIMARY KEY"},
          {"device_label", "TEXT NOT NULL"},
          {"provisioned_at", "TEXT NOT NULL"},
          {"tenant_id", "TEXT"},
          {"store_id", "TEXT"},
          {"branch_id", "TEXT"},
          {"registration_status", "TEXT NOT NULL DEFAULT 'localOnly'"},
          {"backend_terminal_id", "TEXT"},
          {"registered_at", "TEXT"},
          {"last_provisioning_attempt_at", "TEXT"},
          {"last_provisioning_error", "TEXT"},
          {"last_seen_at", "TEXT"},
          {"cloud_tenant_id", "TEXT"},
          {"cloud_store_id", "TEXT"},
          {"cloud_branch_id", "TEXT"},
          {"cloud_device_id", "TEXT"},
          {"cloud_provisioning_status", "TEXT NOT NULL DEFAULT 'localOnly'"},
          {"cloud_provisioning_error", "TEXT"},
          {"cloud_linked_at", "TEXT"},
          {"device_sync_token", "TEXT"},
          {"device_sync_token_issued_at", "TEXT"},
          {"device_sync_token_expires_at", "TEXT"}},
         {}},
        {"terminal_provisioning_attempts",
         {{"attempt_id", "TEXT PRIMARY KEY"},
          {"tenant_id", "TEXT"},
          {"store_id", "TEXT"},
          {"branch_id", "TEXT"},
          {"device_id", "TEXT"},
          {"occurred_at", "TEXT NOT NULL"},
          {"event_type", "TEXT NOT NULL"},
          {"registration_status", "TEXT NOT NULL"},
          {"backend_terminal_id", "TEXT"},
          {"error_message", "TEXT"},
          {"request_json", "TEXT"},
          {"response_json", "TEXT"}},
         {}},
    };
}

// lan_trusted_devices holds only the SHA-256 of a token, so a token can be matched there only by
// hashing it first, while lan_client_credentials holds the token text under the authority's device
// id. The scope and both device ids are unique together and revoked_at is not part of that key, so
// a revoked row still occupies its place: trusting the same client again must update or replace
// it. In lan_request_nonces a nonce can be inserted once per trust_id; the same nonce under
// another trust is a different row.
std::vector<TableDef> lanTables() {
    // AUTOINCREMENT keeps a journal revision from being used twice: if row 7 was the highest and
    // is deleted, the next row gets 8, where a plain INTEGER PRIMARY KEY would give 7 again. A
    // reader that remembers the last revision it saw can therefore ask for greater ones, but must
    // accept gaps. peer_visible is 1 unless the insert says otherwise; the trigger below sets it
    // to 0 for receipt events.
    return {
        {"lan_trusted_devices",
         {{"trust_id", "TEXT PRIMARY KEY"},
          {"tenant_id", "TEXT NOT NULL"},
          {"store_id", "TEXT NOT NULL"},
          {"branch_id", "TEXT NOT NULL"},
          {"authority_device_id", "TEXT NOT NULL"},
          {"client_device_id", "TEXT NOT NULL"},
          {"token_sha256", "TEXT NOT NULL"},
          {"issued_at", "TEXT NOT NULL"},
          {"expires_at", "TEXT NOT NULL"},
          {"revoked_at", "TEXT"},
          {"last_seen_at", "TEXT"}},
         {"UNIQUE (tenant_id, store_id, branch_id, authority_device_id, client_device_id)",
          "UNIQUE (token_sha256)"}},
        {"lan_client_credentials",
         {{"authority_device_id", "TEXT PRIMARY KEY"},
          {"client_device_id", "TEXT NOT NULL"},
          {"tenant_id", "TEXT NOT NULL"},
          {"store_id", "TEXT NOT NULL"},
          {"branch_id", "TEXT NOT NULL"},
          {"host", "TEXT NOT NULL"},
          {"port", "INTEGER NOT NULL"},
          {"token", "TEXT NOT NULL"},
          {"installed_at", "TEXT NOT NULL"},
          {"expires_at", "TEXT NOT NULL"}},
         {"CHECK (port BETWEEN 1 AND 65535)"}},
        {"lan_request_nonces",
         {{"trust_id", "TEXT NOT NULL"},
          {"nonce", "TEXT NOT NULL"},
          {"seen_at", "TEXT NOT NULL"}},
         {"PRIMARY KEY (trust_id, nonce)",
          "CHECK (length(trim(trust_id)) BETWEEN 1 AND 512)",
          "CHECK (length(trim(nonce)) BETWEEN 16 AND 256)"}},
        {"lan_sync_journal",
         {{"revision", "INTEGER PRIMARY KEY AUTOINCREMENT"},
          {"mutation_id", "TEXT NOT NULL UNIQUE"},
          {"entity_type", "TEXT NOT NULL"},
          {"entity_id", "TEXT NOT NULL"},
          {"operation", "TEXT NOT NULL"},
          {"payload_json", "TEXT NOT NULL"},
          {"tenant_id", "TEXT NOT NULL"},
          {"store_id", "TEXT NOT NULL"},
          {"branch_id", "TEXT NOT NULL"},
          {"source_device_id", "TEXT NOT NULL"},
          {"source_created_at", "TEXT NOT NULL"},
          {"recorded_at", "TEXT NOT NULL"},
          {"peer_visible", "INTEGER NOT NULL DEFAULT 1 CHECK (peer_visible IN (0, 1))"}},
         {}},
    };
}

// Documents and snapshots each have a text primary key and a unique set of scope columns. Both
// must lead to the same row: writing a known document under a new document_key breaks the UNIQUE
// constraint instead of adding a second copy. For snapshots the set ends in path and request_hash,
// so one scope keeps one response per distinct request, and a newer response has to update or
// replace the older one.
std::vector<TableDef> hotelAndSupportTables() {
    // In hotel_offline_mutations the sequence number is unique per tenant, store and branch,
    // without the device: if one device has used 5 in a branch, another device there cannot use 5.
    // idempotency_key is unique as well but may be NULL, and SQLite treats NULLs as distinct, so
    // any number of rows may go without a key. A new state must be added to the CHECK list first,
    // or writes using it fail. The flags and counts of support_bundle_intake_records have no
    // defaults, so an insert must supply each one.
    return {
        {"hotel_offline_documents",
         {{"document_key", "TEXT PRIMARY KEY"},
          {"tenant_id", "TEXT NOT NULL"},
          {"store_id", "TEXT NOT NULL"},
          {"branch_id", "TEXT NOT NULL"},
          {"document_type", "TEXT NOT NULL"},
          {"document_id", "TEXT NOT NULL"},
          {"payload_json", "TEXT NOT NULL"},
          {"pending", "INTEGER NOT NULL DEFAULT 0 CHECK (pending IN (0, 1))"},
          {"updated_at", "TEXT NOT NULL"}},
         {"UNIQUE (tenant_id, store_id, branch_id, document_type, document_id)"}},
        {"hotel_offline_snapshots",
         {{"snapshot_key", "TEXT PRIMARY KEY"},
          {"tenant_id", "TEXT NOT NULL"},
          {"store_id", "TEXT NOT NULL"},
          {"branch_id", "TEXT NOT NULL"},
          {"path", "TEXT NOT NULL"},
          {"request_hash", "TEXT NOT NULL"},
          {"response_json", "TEXT NOT NULL"},
          {"updated_at", "TEXT NOT NULL"}},
         {"UNIQUE (tenant_id, store_id, branch_id, path, request_hash)"}},
        {"hotel_offline_mutations",
         {{"id", "TEXT PRIMARY KEY"},
          {"tenant_id", "TEXT NOT NULL"},
          {"store_id", "TEXT NOT NULL"},
          {"branch_id", "TEXT NOT NULL"},
          {"device_id", "TEXT NOT NULL"},
          {"sequence_number", "INTEGER NOT NULL"},
          {"path", "TEXT NOT NULL"},
          {"permission_code", "TEXT NOT NULL"},
          {"request_json", "TEXT NOT NULL"},
          {"idempotency_key", "TEXT"},
          {"state", "TEXT NOT NULL CHECK (state IN ('pending','delivering','failed','synced'))"},
          {"attempt_count", "INTEGER NOT NULL DEFAULT 0 CHECK (attempt_count >= 0)"},
          {"created_at", "TEXT NOT NULL"},
          {"updated_at", "TEXT NOT NULL"},
          {"next_attempt_at", "TEXT"},
          {"last_error", "TEXT"},
          {"response_json", "TEXT"},
          {"synced_at", "TEXT"}},
         {"UNIQUE (tenant_id, store_id, branch_id, sequence_number)", "UNIQUE (idempotency_key)"}},
        {"support_bundle_intake_records",
         {{"record_id", "TEXT PRIMARY KEY"},
          {"bundle_path", "TEXT NOT NULL"},
          {"inspected_at", "TEXT NOT NULL"},
          {"tenant_id", "TEXT"},
          {"store_id", "TEXT"},
          {"branch_id", "TEXT"},
          {"device_id", "TEXT"},
          {"is_ready_for_handoff", "INTEGER NOT NULL"},
          {"intake_ready", "INTEGER NOT NULL"},
          {"boundary_warning_count", "INTEGER NOT NULL"},
          {"missing_file_count", "INTEGER NOT NULL"},
          {"inspection_json", "TEXT NOT NULL"},
          {"intake_packet_json", "TEXT NOT NULL"}},
         {}},
    };
}

}  // namespace

// A new table needs an entry in one of these groups and in creationOrder() in schema_tables.cpp.
// If it stands only in the order, building the creation steps throws std::out_of_range; if it
// stands only here, no error is raised and it gets no creation step.
std::vector<TableDef> syncTables() {
    std::vector<TableDef> all;
    for (auto group : {outboxTables(), identityTables(), lanTables(), hotelAndSupportTables()}) {
        all.insert(all.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
    }
    return all;
}

// The unique guards of the outbox and its history belong to their installers, not here.
std::vector<IndexDef> syncIndexes() {
    // The scoped indexes put the columns compared for equality first and the sorted one last, so a
    // read for one tenant, store and branch finds its journal rows already in revision order. The
    // second DESC column settles ties: two receipts with the same synced_at still come in a fixed
    // order. Five of these names also appear in creationOrder(), where they are created along with
    // their table; a name changed here must be changed there too, or indexStatement() throws.
    return {
        // Besides the unique one: that one holds numbered tasks only, so it cannot give the delivery order, where
        // unnumbered tasks come first, without sorting the whole queue.
        {"idx_sync_tasks_sequence", "sync_tasks", "sequence_number, created_at"},
        // A change to a record supersedes its queued tasks: found by the record, not by reading the whole queue.
        {"idx_sync_tasks_entity", "sync_tasks", "entity_type, entity_id"},
        {"idx_resolved_sync_tasks_resolved_at", "resolved_sync_tasks", "resolved_at DESC"},
        {"idx_synced_sync_tasks_synced_at", "synced_sync_tasks", "synced_at DESC, sync_receipt_id DESC"},
        {"idx_terminal_provisioning_attempts_occurred_at", "terminal_provisioning_attempts",
         "occurred_at DESC, attempt_id DESC"},
        {"idx_lan_request_nonces_seen", "lan_request_nonces", "seen_at"},
        {"idx_lan_sync_journal_scope_revision", "lan_sync_journal", "tenant_id, store_id, branch_id, revision"},
        {"idx_hotel_offline_documents_scope", "hotel_offline_documents",
         "tenant_id, store_id, branch_id, document_type, updated_at"},
        {"idx_hotel_offline_snapshots_scope", "hotel_offline_snapshots",
         "tenant_id, store_id, branch_id, path, updated_at"},
        {"idx_hotel_offline_mutations_scope_state", "hotel_offline_mutations",
         "tenant_id, store_id, branch_id, state, sequence_number"},
    };
}

// Every shareable task with a complete shop scope and a source device enters the LAN journal once per
// mutation id. The NOT EXISTS test (rather than relying on OR IGNORE alone) keeps the journal row intact
// even when the statement that queued the task carries its own conflict clause, which would override the
// trigger's. It sits in WHEN, so the body is a plain VALUES insert: an INSERT ... SELECT reading its own table
// would build a temporary table on every queued task.
std::string_view lanJournalTriggerStatement() {
    // The mutation id is the idempotency key or, when that is NULL, the task id: a task "t1"
    // without a key is journaled as "t1", and two tasks sharing a key leave one row, the first.
    // The source device is the first non-NULL of three columns; an empty string is not NULL and
    // counts as a value. The NULL tests in WHEN match the NOT NULL columns of the journal. Only
    // inserts fire the trigger, so a later update of a task leaves its journal row as it was.
    static const std::string statement =
        "CREATE TRIGGER IF NOT EXISTS trg_sync_tasks_lan_journal_insert\n"
        "AFTER INSERT ON sync_tasks\n"
        "FOR EACH ROW\n"
        "WHEN NEW.tenant_id IS NOT NULL AND NEW.store_id IS NOT NULL AND NEW.branch_id IS NOT NULL\n"
        "  AND COALESCE(NEW.created_by_device_id, NEW.local_device_id, NEW.device_id) IS NOT NULL\n"
        "  AND " +
        guard_sql::isOneOf("NEW.entity_type", {"'category'", "'unit_type'", "'product'", "'customer'", "'sale'",
                                               "'purchase'", "'supplier_payment'", "'customer_payment'",
                                               "'stock_movement'", "'session'", "'cash_movement'", "'receipt_event'"}) +
        "\n"
        "  AND NOT EXISTS (SELECT 1 FROM lan_sync_journal WHERE mutation_id = COALESCE(NEW.idempotency_key, NEW.id))\n"
        "BEGIN\n"
        "  INSERT OR IGNORE INTO lan_sync_journal (mutation_id, entity_type, entity_id, operation, payload_json,\n"
        "    tenant_id, store_id, branch_id, source_device_id, source_created_at, recorded_at, peer_visible)\n"
        "  VALUES (COALESCE(NEW.idempotency_key, NEW.id), NEW.entity_type, NEW.entity_id, NEW.operation,\n"
        "    NEW.payload_json, NEW.tenant_id, NEW.store_id, NEW.branch_id,\n"
        "    COALESCE(NEW.created_by_device_id, NEW.local_device_id, NEW.device_id),\n"
        "    COALESCE(NEW.created_at_local, NEW.created_at), NEW.created_at,\n"
        "    CASE WHEN NEW.entity_type = 'receipt_event' THEN 0 ELSE 1 END);\n"
        "END";
    // The view points into the static string, which has to be static because the text is joined at
    // run time. IF NOT EXISTS means that a file which already has a trigger of this name keeps the
    // old body until that trigger is dropped, so editing the text alone does not change existing
    // files.
    return statement;
}

}  // namespace pos::schema
