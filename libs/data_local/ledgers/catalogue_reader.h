#pragma once

#include <vector>

#include "core_domain/entities/catalogue_entry.h"
#include "core_domain/entities/product.h"
#include "data_local/store/scope_filter.h"

namespace SQLite {
class Database;
}

namespace pos {

// The whole catalogue of a scope in list order (favourites first, then names in character-code order, then id),
// read on the given connection: the store's own, or a read-only one of a load running beside the screen.
std::vector<Product> readCatalogue(SQLite::Database& db, const ScopeFilter& scope);
// The same catalogue in the same order, each product as the catalogue screens hold it.
std::vector<CatalogueEntry> readCatalogueEntries(SQLite::Database& db, const ScopeFilter& scope);

}  // namespace pos
