#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "data_local/store/scope_filter.h"

namespace SQLite {
class Statement;
}

namespace pos {

class SqliteLocalStore;

// Local record tables whose rows the outbox should know, one entity type each.
enum class SyncEntitySource { products, customers, sessions, cashMovements, purchases, stockMovements, supplierPayments };

// The entity keys of a scope that the outbox knows (its live tasks in any state and its acknowledgement history),
// entity types compared lower-cased, held in a temporary table of the store's connection while this lives. Finding
// the records without a task is then a join in the store rather than reading both histories into memory.
class KnownSyncEntityKeys {
public:
    // Live tasks of the scope admit rows without branch or device; acknowledged ones without branch.
    KnownSyncEntityKeys(SqliteLocalStore& store, const ScopeFilter& scope);
    ~KnownSyncEntityKeys();
    KnownSyncEntityKeys(const KnownSyncEntityKeys&) = delete;
    KnownSyncEntityKeys& operator=(const KnownSyncEntityKeys&) = delete;

    bool contains(std::string_view entityType, const std::string& entityId) const;
    // The ids of the source's rows, of every scope, whose key under the entity type is not known (usually none).
    std::unordered_set<std::string> unknownIds(SyncEntitySource source, std::string_view entityType) const;

private:
    SqliteLocalStore& _store;
    mutable std::unique_ptr<SQLite::Statement> _lookup;
};

}  // namespace pos
