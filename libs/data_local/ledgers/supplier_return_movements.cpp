#include "data_local/store/sqlite_local_store.h"

#include <SQLiteCpp/Statement.h>

#include "data_local/repository/pos_repository.h"
#include "data_local/store/sql_values.h"
#include "data_local/store/statement_cache.h"

namespace pos {

std::vector<StockMovement> SqliteLocalStore::getSupplierReturnMovements(const ScopeFilter& scope,
                                                                        const std::optional<std::string>& productId) {
    sql::Filters filters;
    // The literal type (not a bound value) lets SQLite use the partial index of supplier returns.
    filters.condition("type = 'supplierReturn'");
    // "+" keeps the product index out of the plan: a product's sale movements are what this read must not pass.
    if (productId) filters.condition("+product_id = ?", {*productId});
    sql::addScope(filters, scope);
    CachedStatement query = _statement("SELECT * FROM stock_movements" + filters.where() + " ORDER BY " +
                                       sql::chronologicalOrder("occurred_at", false) + ", id");
    filters.bind(query);
    std::vector<StockMovement> movements;
    while (query.executeStep()) movements.push_back(_hydrateStockMovement(query));
    return movements;
}

std::vector<StockMovement> PosRepository::listSupplierReturnMovements(const ScopeFilter& scope,
                                                                      const std::optional<std::string>& productId) {
    return _store.getSupplierReturnMovements(scope, productId);
}

}  // namespace pos
