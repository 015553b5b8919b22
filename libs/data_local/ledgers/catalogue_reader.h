#pragma once

#include <cstdint>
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
// The same catalogue, each product as the catalogue screens hold it: the entries as the table holds them, and the
// list order as positions into them (moving a whole catalogue of entries into order costs more than reading it).
struct CatalogueRead {
    std::vector<CatalogueEntry> entries;
    std::vector<std::uint32_t> listOrder;  // listOrder[k]: the position in `entries` of the k-th in list order
};
CatalogueRead readCatalogueEntries(SQLite::Database& db, const ScopeFilter& scope);
// The catalogue as a sales report names and costs its products (id, SKU, name, cost, favourite flag), in list order:
// SqliteLocalStore::getReportProducts.
std::vector<Product> readReportProducts(SQLite::Database& db, const ScopeFilter& scope);

}  // namespace pos
