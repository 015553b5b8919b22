#include "data_local/outbox/known_sync_entity_keys.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/text.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/sqlite_local_store.h"

namespace pos {

namespace {

constexpr std::string_view kTable = "temp.known_sync_entity_keys";

std::string_view sourceTable(SyncEntitySource source) {
    switch (source) {
        case SyncEntitySource::products: return "products";
        case SyncEntitySource::customers: return "customers";
        case SyncEntitySource::sessions: return "sessions";
        case SyncEntitySource::cashMovements: return "cash_movements";
        case SyncEntitySource::purchases: return "purchases";
        case SyncEntitySource::stockMovements: return "stock_movements";
        case SyncEntitySource::supplierPayments: return "supplier_payments";
    }
    return "products";
}

}  // namespace

KnownSyncEntityKeys::KnownSyncEntityKeys(SqliteLocalStore& store, const ScopeFilter& scope) : _store(store) {
    SQLite::Database& db = _store.connection();
    db.exec("DROP TABLE IF EXISTS " + std::string(kTable));
    db.exec("CREATE TABLE " + std::string(kTable) +
            " (entity_type TEXT NOT NULL, entity_id TEXT NOT NULL, PRIMARY KEY (entity_type, entity_id)) "
            "WITHOUT ROWID");
    try {
        sql::Filters live;
        sql::addScope(live, scope, {.branch = true, .device = true});
        sql::Filters synced;
        sql::addScope(synced, scope, {.branch = true});
        // Sorted first, so the keys go into the table in its own order.
        SQLite::Statement fill(db, "INSERT OR IGNORE INTO " + std::string(kTable) +
                                       " SELECT lower(entity_type), entity_id FROM sync_tasks" + live.where() +
                                       " UNION ALL SELECT lower(entity_type), entity_id FROM synced_sync_tasks" +
                                       synced.where() + " ORDER BY 1, 2");
        synced.bind(fill, live.bind(fill));
        fill.exec();
    } catch (...) {
        db.exec("DROP TABLE IF EXISTS " + std::string(kTable));
        throw;
    }
}

KnownSyncEntityKeys::~KnownSyncEntityKeys() {
    _lookup.reset();  // a table in use cannot be dropped
    try {
        _store.connection().exec("DROP TABLE IF EXISTS " + std::string(kTable));
    } catch (...) {
        // A temporary table left behind goes with the connection.
    }
}

bool KnownSyncEntityKeys::contains(std::string_view entityType, const std::string& entityId) const {
    if (!_lookup) {
        _lookup = std::make_unique<SQLite::Statement>(
            _store.connection(), "SELECT 1 FROM " + std::string(kTable) + " WHERE entity_type = ? AND entity_id = ?");
    }
    _lookup->reset();
    _lookup->bind(1, text::asciiLower(entityType));
    _lookup->bind(2, entityId);
    return _lookup->executeStep();
}

std::unordered_set<std::string> KnownSyncEntityKeys::unknownIds(SyncEntitySource source,
                                                                std::string_view entityType) const {
    SQLite::Statement query(_store.connection(),
                            "SELECT r.id FROM " + std::string(sourceTable(source)) + " AS r WHERE NOT EXISTS (SELECT 1 FROM " +
                                std::string(kTable) + " AS k WHERE k.entity_type = ? AND k.entity_id = r.id)");
    query.bind(1, text::asciiLower(entityType));
    std::unordered_set<std::string> ids;
    while (query.executeStep()) ids.insert(query.getColumn(0).getString());
    return ids;
}

}  // namespace pos
