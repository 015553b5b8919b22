#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "data_local/store/scope_filter.h"

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace pos {

// Local record tables whose rows the outbox should know, one entity type each (sales: the unsynced ones).
enum class SyncEntitySource {
    products,
    customers,
    sessions,
    cashMovements,
    purchases,
    stockMovements,
    supplierPayments,
    sales
};

// How the outbox knows an entity: the type in lower case, a colon, the id (other spellings of a type stay apart).
std::string syncEntityKey(std::string_view entityType, std::string_view entityId);

// The entity keys of a scope that the outbox knows (its live tasks in any state and its acknowledgement history),
// entity types compared lower-cased, held in a temporary table of the connection while this lives. Finding the
// records without a task is then a join in the store rather than reading both histories into memory.
class KnownSyncEntityKeys {
public:
    // Live tasks of the scope admit rows without branch or device; acknowledged ones without branch.
    KnownSyncEntityKeys(SQLite::Database& db, const ScopeFilter& scope);
    ~KnownSyncEntityKeys();
    KnownSyncEntityKeys(const KnownSyncEntityKeys&) = delete;
    KnownSyncEntityKeys& operator=(const KnownSyncEntityKeys&) = delete;

    bool contains(std::string_view entityType, const std::string& entityId) const;
    // The ids of the source's rows, of every scope, whose key under the entity type is not known (usually none).
    // Rows that name another device than the scope's arrived from that till by a pull and are left out.
    std::unordered_set<std::string> unknownIds(SyncEntitySource source, std::string_view entityType) const;

private:
    SQLite::Database& _db;
    std::optional<std::string> _deviceId;
    mutable std::unique_ptr<SQLite::Statement> _lookup;
};

// What one read of a repair found, for the writer to use later on another connection.
struct UnknownSyncEntities {
    // The largest task sequence number, live or acknowledged, at the read: later tasks are checked at the write.
    std::int64_t newestSequence = 0;
    // Of the keys asked about, those the outbox knew.
    std::unordered_set<std::string> knownKeys;
    std::map<SyncEntitySource, std::unordered_set<std::string>> unknownIds;
};
// The known ones among `keys` (entity type, id) and the unknown ids of each source under its entity type, in one
// read of `db`.
UnknownSyncEntities findUnknownSyncEntities(SQLite::Database& db, const ScopeFilter& scope,
                                            const std::vector<std::pair<std::string, std::string>>& keys,
                                            const std::vector<std::pair<SyncEntitySource, std::string>>& sources);
// The keys of the live tasks numbered after `sequence` or not numbered, and of the acknowledged ones numbered after
// it (every scope): what the outbox learned since a read that saw `sequence` as the newest.
std::unordered_set<std::string> syncEntityKeysAfter(SQLite::Database& db, std::int64_t sequence);

}  // namespace pos
