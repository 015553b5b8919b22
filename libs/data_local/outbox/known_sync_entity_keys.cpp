/*
 * Finds records that no live or synced task mentions, by collecting the entity keys of those tasks
 * in a temporary table and testing records against it. The main search does this in one
 * transaction: it notes the newest sequence, builds the table, answers the questions about keys
 * and sources, and drops the table before committing. With that sequence a caller can later ask
 * which keys were queued since. Entity types are lower-cased before they are compared, while ids
 * are taken as they stand.
 */
#include "data_local/outbox/known_sync_entity_keys.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core_domain/text.h"
#include "data_local/store/sql_values.h"

namespace pos {

namespace {

// The name is fixed, so one connection can serve one KnownSyncEntityKeys at a time; building a
// second would drop the table of the first.
constexpr std::string_view kTable = "temp.known_sync_entity_keys";

// The source's table and, for sales, which of its rows are candidates.
std::string sourceRows(SyncEntitySource source) {
    switch (source) {
        case SyncEntitySource::products:
            return "products AS r";
        case SyncEntitySource::customers:
            return "customers AS r";
        case SyncEntitySource::sessions:
            return "sessions AS r";
        case SyncEntitySource::cashMovements:
            return "cash_movements AS r";
        case SyncEntitySource::purchases:
            return "purchases AS r";
        case SyncEntitySource::stockMovements:
            return "stock_movements AS r";
        case SyncEntitySource::supplierPayments:
            return "supplier_payments AS r";
        case SyncEntitySource::sales:
            // Sales already marked as synced are not candidates. The text ends in AND because the
            // caller appends its own conditions directly.
            return "sales AS r WHERE r.synced_at IS NULL AND";
    }
    return "products AS r";
}

}  // namespace

// A type of "Sale" with id "A1" gives "sale:A1"; the case of the id is kept.
std::string syncEntityKey(std::string_view entityType, std::string_view entityId) {
    return text::asciiLower(entityType) + ":" + std::string(entityId);
}

KnownSyncEntityKeys::KnownSyncEntityKeys(SQLite::Database& db, const ScopeFilter& scope)
    : _db(db), _deviceId(scope.deviceId) {
    _db.exec("DROP TABLE IF EXISTS " + std::string(kTable));
    _db.exec("CREATE TABLE " + std::string(kTable) +
             " (entity_type TEXT NOT NULL, entity_id TEXT NOT NULL, PRIMARY KEY (entity_type, entity_id)) "
             "WITHOUT ROWID");
    // A destructor does not run for an object whose constructor throws, so the table has to be
    // dropped here.
    try {
        sql::Filters live;
        sql::addScope(live, scope, {.branch = true, .device = true});
        sql::Filters synced;
        sql::addScope(synced, scope, {.branch = true});
        // Sorted first, so the keys go into the table in its own order.
        SQLite::Statement fill(_db, "INSERT OR IGNORE INTO " + std::string(kTable) +
                                        " SELECT lower(entity_type), entity_id FROM sync_tasks" + live.where() +
                                        " UNION ALL SELECT lower(entity_type), entity_id FROM synced_sync_tasks" +
                                        synced.where() + " ORDER BY 1, 2");
        // The live filter comes first in the SQL, so its values are bound first, and the position
        // it returns is where the synced filter's values begin.
        synced.bind(fill, live.bind(fill));
        fill.exec();
    } catch (...) {
        _db.exec("DROP TABLE IF EXISTS " + std::string(kTable));
        throw;
    }
}

KnownSyncEntityKeys::~KnownSyncEntityKeys() {
    _lookup.reset();  // a table in use cannot be dropped
    try {
        _db.exec("DROP TABLE IF EXISTS " + std::string(kTable));
    } catch (...) {
        // A temporary table left behind goes with the connection.
    }
}

bool KnownSyncEntityKeys::contains(std::string_view entityType, const std::string& entityId) const {
    if (!_lookup) {
        _lookup = std::make_unique<SQLite::Statement>(
            _db, "SELECT 1 FROM " + std::string(kTable) + " WHERE entity_type = ? AND entity_id = ?");
    }
    // SQLite refuses new bindings on a statement that has been stepped and not reset, and the
    // previous call leaves it in that state.
    _lookup->reset();
    _lookup->bind(1, text::asciiLower(entityType));
    _lookup->bind(2, entityId);
    return _lookup->executeStep();
}

std::unordered_set<std::string> KnownSyncEntityKeys::unknownIds(SyncEntitySource source,
                                                                std::string_view entityType) const {
    // Both forms must end ready for a condition: products become "products AS r WHERE", while
    // sales already carry their own WHERE and closing AND.
    std::string rows = sourceRows(source);
    if (rows.find(" WHERE ") == std::string::npos) rows += " WHERE";
    // A record that names another till came from it by a pull: that till queued it, not this one.
    SQLite::Statement query(_db, "SELECT r.id FROM " + rows +
                                     " (?2 IS NULL OR r.device_id IS NULL OR r.device_id = ?2) AND NOT EXISTS "
                                     "(SELECT 1 FROM " + std::string(kTable) +
                                     " AS k WHERE k.entity_type = ?1 AND k.entity_id = r.id)");
    query.bind(1, text::asciiLower(entityType));
    // A null device makes the first test true for every row, so records of all tills are then
    // considered.
    sql::bindOptionalText(query, 2, _deviceId);
    std::unordered_set<std::string> ids;
    while (query.executeStep()) ids.insert(query.getColumn(0).getString());
    return ids;
}

UnknownSyncEntities findUnknownSyncEntities(SQLite::Database& db, const ScopeFilter& scope,
                                            const std::vector<std::pair<std::string, std::string>>& keys,
                                            const std::vector<std::pair<SyncEntitySource, std::string>>& sources) {
    UnknownSyncEntities found;
    // The keys are sorted and held in memory, as on the store's own connection.
    db.exec("PRAGMA temp_store = MEMORY");
    // One read transaction: the newest sequence and the keys come from the same state of the file.
    db.exec("BEGIN");
    try {
        found.newestSequence = db.execAndGet(
                                     "SELECT MAX(COALESCE((SELECT MAX(sequence_number) FROM sync_tasks), 0), "
                                     "COALESCE((SELECT MAX(sequence_number) FROM synced_sync_tasks), 0))")
                                   .getInt64();
        {
            // The inner block ends this object's life before COMMIT, so its statement is released
            // and its table dropped inside the transaction.
            const KnownSyncEntityKeys known(db, scope);
            for (const auto& [entityType, entityId] : keys) {
                if (known.contains(entityType, entityId)) found.knownKeys.insert(syncEntityKey(entityType, entityId));
            }
            for (const auto& [source, entityType] : sources)
                found.unknownIds[source] = known.unknownIds(source, entityType);
        }
        db.exec("COMMIT");
    } catch (...) {
        // A failing rollback is swallowed so that the caller receives the first error and not this
        // one.
        try {
            db.exec("ROLLBACK");
        } catch (...) {
            // The connection closes after the read anyway.
        }
        throw;
    }
    return found;
}

// The bound is exclusive: after 40, numbers from 41 on count. Live tasks without a number are
// always included, since nothing shows whether they are older; synced rows without one are left
// out.
std::unordered_set<std::string> syncEntityKeysAfter(SQLite::Database& db, std::int64_t sequence) {
    SQLite::Statement query(db,
                            "SELECT entity_type, entity_id FROM sync_tasks WHERE sequence_number > ?1 OR "
                            "sequence_number IS NULL UNION ALL SELECT entity_type, entity_id FROM synced_sync_tasks "
                            "WHERE sequence_number > ?1");
    query.bind(1, static_cast<std::int64_t>(sequence));
    std::unordered_set<std::string> keys;
    while (query.executeStep())
        keys.insert(syncEntityKey(query.getColumn(0).getString(), query.getColumn(1).getString()));
    return keys;
}

}  // namespace pos
