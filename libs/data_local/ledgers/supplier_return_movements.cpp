/*
 * Reads supplier-return movements in two forms: whole rows in time order, optionally for one
 * product, and a tally holding only the order reference, product, quantity and scope. Repository
 * calls pass through the store. For the tally the store lends its connection to a free function,
 * so the same query also runs on a connection the store does not own.
 */
#include "data_local/store/sqlite_local_store.h"

#include <SQLiteCpp/Statement.h>

#include "data_local/ledgers/supplier_order_reads.h"
#include "data_local/ledgers/supplier_return_tally.h"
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
    // The id comes last to give movements with the same time a fixed order.
    CachedStatement query = _statement("SELECT * FROM stock_movements" + filters.where() + " ORDER BY " +
                                       sql::chronologicalOrder("occurred_at", false) + ", id");
    filters.bind(query);
    std::vector<StockMovement> movements;
    while (query.executeStep()) movements.push_back(_hydrateStockMovement(query));
    return movements;
}

SupplierReturnTally SqliteLocalStore::getSupplierReturnTally(const ScopeFilter& scope) {
    return readSupplierReturnTally(connection(), scope);
}

// Prepares its own statement on the given connection, since the store's statement cache belongs to
// the store and cannot be reached from here.
SupplierReturnTally readSupplierReturnTally(SQLite::Database& db, const ScopeFilter& scope) {
    sql::Filters filters;
    // Written as a literal for the same partial index as the full read above.
    filters.condition("type = 'supplierReturn'");
    sql::addScope(filters, scope);
    // The loop below reads these columns by position, so a change to this list must be matched in
    // the getColumn indexes. No order is asked for, so rows may reach the tally in any sequence.
    SQLite::Statement query(
        db, "SELECT reference, product_id, quantity_delta, tenant_id, store_id, branch_id, device_id FROM stock_movements" +
                filters.where());
    // Binds from the same filters that built the WHERE text; a condition added between the two
    // steps would put values and placeholders out of step.
    filters.bind(query);
    SupplierReturnTally tally;
    while (query.executeStep()) {
        // The reference may be absent, and such a movement is still handed over, not skipped here.
        tally.add(sql::optionalText(query.getColumn(0)), {.productId = query.getColumn(1).getString(),
                                                          .quantityDelta = query.getColumn(2).getInt64(),
                                                          .tenantId = sql::optionalText(query.getColumn(3)),
                                                          .storeId = sql::optionalText(query.getColumn(4)),
                                                          .branchId = sql::optionalText(query.getColumn(5)),
                                                          .deviceId = sql::optionalText(query.getColumn(6))});
    }
    return tally;
}

std::vector<StockMovement> PosRepository::listSupplierReturnMovements(const ScopeFilter& scope,
                                                                      const std::optional<std::string>& productId) {
    return _store.getSupplierReturnMovements(scope, productId);
}

SupplierReturnTally PosRepository::supplierReturnTally(const ScopeFilter& scope) {
    return _store.getSupplierReturnTally(scope);
}

}  // namespace pos
