/*
 * Turns the table and index data of the three schema areas into the SQL that creates them.
 * tables() joins the areas once; creationSteps() walks the fixed order, looks each name up with
 * table() and renders the statements, taking index text from indexStatement(). The lists are
 * function-local statics built at first use, so the references and views handed out stay valid
 * until the program ends. Names are the only link between the order and the definitions, and a
 * name that matches nothing throws.
 */
#include "data_local/schema/schema_tables.h"

#include <map>
#include <stdexcept>

#include "data_local/schema/schema_table_groups.h"

namespace pos::schema {

namespace {

struct CreationEntry {
    std::string_view name;  // a table, or the LAN journal trigger
    std::vector<std::string_view> indexes;
};

// The fixed creation order; a table's own indexes follow it where the entry names them.
const std::vector<CreationEntry>& creationOrder() {
    // The LAN journal trigger stands after sync_tasks, which SQLite needs to exist when the
    // trigger is created, and after lan_sync_journal, which its body writes.
    static const std::vector<CreationEntry> order = {
        {"stores", {}},
        {"users", {}},
        {"scoped_users", {}},
        {"categories", {}},
        {"scoped_categories", {}},
        {"unit_types", {}},
        {"scoped_unit_types", {}},
        {"products", {}},
        {"customers", {}},
        {"sales", {}},
        {"sale_lines", {}},
        {"payments", {}},
        {"customer_payments", {}},
        {"stock_movements", {}},
        {"purchases", {}},
        {"purchase_lines", {}},
        {"supplier_payments", {}},
        {"stock_reconciliation_events", {}},
        {"sync_tasks", {}},
        {"sessions", {}},
        {"cash_movements", {}},
        {"system_settings", {}},
        {"schema_migration_events", {}},
        {"terminal_profile", {}},
        {"local_cloud_identity_mappings", {}},
        {"device_registrations", {}},
        {"terminal_provisioning_attempts", {}},
        {"audit_events", {}},
        {"sync_lease_attempt_reservations", {}},
        {"resolved_sync_tasks", {}},
        {"synced_sync_tasks", {}},
        {"sync_pull_checkpoints", {}},
        {"lan_trusted_devices", {}},
        {"lan_client_credentials", {}},
        {"lan_request_nonces", {"idx_lan_request_nonces_seen"}},
        {"lan_sync_journal", {"idx_lan_sync_journal_scope_revision"}},
        {kLanJournalTriggerName, {}},
        {"hotel_offline_documents", {"idx_hotel_offline_documents_scope"}},
        {"hotel_offline_snapshots", {"idx_hotel_offline_snapshots_scope"}},
        {"hotel_offline_mutations", {"idx_hotel_offline_mutations_scope_state"}},
        {"support_bundle_intake_records", {}},
    };
    return order;
}

CreationStep buildCreationStep(const CreationEntry& entry) {
    // The trigger is not in tables(), so it must be caught before table() would throw on its name.
    if (entry.name == kLanJournalTriggerName) return {entry.name, {std::string(lanJournalTriggerStatement())}};
    CreationStep step{entry.name, {createTableStatement(table(entry.name))}};
    // lan_request_nonces, for example, yields two statements, its table and then
    // idx_lan_request_nonces_seen, because an index can only be created on an existing table.
    for (auto index : entry.indexes) step.statements.emplace_back(indexStatement(index));
    return step;
}

// Index name -> "CREATE INDEX IF NOT EXISTS <name> ON <table>(<keys>)".
const std::map<std::string_view, std::string>& indexStatements() {
    static const std::map<std::string_view, std::string> statements = [] {
        std::map<std::string_view, std::string> built;
        for (const auto& group : {shopIndexes(), salesIndexes(), syncIndexes()}) {
            for (const auto& index : group) {
                std::string statement = "CREATE INDEX IF NOT EXISTS " + std::string(index.name) + " ON " +
                                        std::string(index.table) + "(" + std::string(index.keys) + ")";
                if (!index.where.empty()) statement += " WHERE " + std::string(index.where);
                // emplace keeps the first entry for a repeated name and silently drops a later
                // one, so index names must be unique across the three groups. The key is a view,
                // so the text behind it must outlive the map.
                built.emplace(index.name, std::move(statement));
            }
        }
        return built;
    }();
    return statements;
}

}  // namespace

const std::vector<TableDef>& tables() {
    static const std::vector<TableDef> list = [] {
        std::vector<TableDef> all;
        // Elements of an initializer list are const; taking group by value is what lets the move
        // iterators below move the column vectors instead of copying them.
        for (auto group : {shopTables(), salesTables(), syncTables()}) {
            all.insert(all.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
        }
        return all;
    }();
    return list;
}

const std::vector<CreationStep>& creationSteps() {
    static const std::vector<CreationStep> list = [] {
        std::vector<CreationStep> steps;
        // If a name has no table this throws, the static stays uninitialised and the next call
        // builds the list again.
        for (const auto& entry : creationOrder()) steps.push_back(buildCreationStep(entry));
        return steps;
    }();
    return list;
}

const CreationStep& creationStep(std::string_view name) {
    for (const auto& step : creationSteps()) {
        if (step.name == name) return step;
    }
    throw std::out_of_range("Unknown creation step " + std::string(name));
}

const TableDef& table(std::string_view name) {
    for (const auto& t : tables()) {
        if (t.name == name) return t;
    }
    throw std::out_of_range("Unknown table " + std::string(name));
}

std::string createTableStatement(const TableDef& table) {
    std::string sql = "CREATE TABLE IF NOT EXISTS " + std::string(table.name) + " (";
    bool first = true;
    for (const auto& column : table.columns) {
        sql += first ? "\n  " : ",\n  ";
        first = false;
        sql += std::string(column.name) + " " + std::string(column.declaration);
    }
    // Each constraint starts with a comma, so a table needs at least one column before its
    // constraints.
    for (const auto& constraint : table.constraints) sql += ",\n  " + std::string(constraint);
    return sql + "\n)";
}

// A parameter named table, as in the header, would hide the table() lookup called here.
std::string_view columnDeclaration(std::string_view tableName, std::string_view column) {
    for (const auto& c : table(tableName).columns) {
        if (c.name == column) return c.declaration;
    }
    throw std::out_of_range("Unknown column " + std::string(tableName) + "." + std::string(column));
}

std::string_view indexStatement(std::string_view indexName) {
    const auto& statements = indexStatements();
    if (auto found = statements.find(indexName); found != statements.end()) return found->second;
    throw std::out_of_range("Unknown index " + std::string(indexName));
}

}  // namespace pos::schema
