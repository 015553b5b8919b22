#pragma once

#include <cstdint>
#include <vector>

#include "data_local/store/scope_filter.h"
#include "data_local/store/sqlite_local_store.h"

namespace SQLite {
class Database;
}

namespace pos {

// The scope's products counted by category id and stored unit type, on the given connection: the store's own
// (SqliteLocalStore::countProductsByCategoryAndUnit), or a read-only one of a count running beside the screens.
std::vector<SqliteLocalStore::CatalogueUse> readCatalogueUses(SQLite::Database& db, const ScopeFilter& scope);
// The scope's products counted, on the given connection, as SqliteLocalStore::countProducts counts them.
std::int64_t readProductCount(SQLite::Database& db, const ScopeFilter& scope);

}  // namespace pos
