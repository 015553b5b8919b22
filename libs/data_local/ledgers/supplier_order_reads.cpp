/*
 * Collects a scope's orders, their returns and payments, and the stock of products on received
 * orders. Products come last because their ids are taken from the order lines.
 */
#include "data_local/ledgers/supplier_order_reads.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include <set>

namespace pos {

SupplierOrdersRead readSupplierOrders(SQLite::Database& db, const SupplierOrderScopes& scopes) {
    // Never committed: its destructor rolls back, which loses nothing after reads alone. The
    // connection must not already be in a transaction.
    SQLite::Transaction snapshot(db, SQLite::TransactionBehavior::DEFERRED);
    SupplierOrdersRead read{.purchases = readPurchases(db, scopes.orders, PurchaseReadOrder::unordered),
                            .returns = readSupplierReturnTally(db, scopes.ledgers),
                            .payments = readSupplierPaymentTally(db, scopes.ledgers)};
    // A set, so a product on several orders is asked for once.
    std::set<std::string> ids;
    for (const Purchase& order : read.purchases) {
        if (order.status != PurchaseStatus::received) continue;
        for (const PurchaseLine& line : order.lines) ids.insert(line.productId);
    }
    read.products = readProductStocks(db, {ids.begin(), ids.end()}, scopes.products);
    return read;
}

}  // namespace pos
