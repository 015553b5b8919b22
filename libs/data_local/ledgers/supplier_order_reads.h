#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/product.h"
#include "core_domain/entities/purchase.h"
#include "data_local/ledgers/supplier_payment_tally.h"
#include "data_local/ledgers/supplier_return_tally.h"
#include "data_local/store/scope_filter.h"

namespace SQLite {
class Database;
class Statement;
}

namespace pos {

// The supplier order reads, on the given connection: the store's own, or a read-only one of a read running beside
// the screen.
// Latest purchase date first, then latest update; tenant and store exact, branch and device also admit NULL.
std::vector<Purchase> readPurchases(SQLite::Database& db, const ScopeFilter& scope);
// How many readPurchases lists.
std::int64_t countPurchases(SQLite::Database& db, const ScopeFilter& scope);
// Supplier-return movements (exact filters), parsed once.
SupplierReturnTally readSupplierReturnTally(SQLite::Database& db, const ScopeFilter& scope);
// Payments' amounts and scopes (exact filters; every order's without an order id).
SupplierPaymentTally readSupplierPaymentTally(SQLite::Database& db, const ScopeFilter& scope,
                                              const std::optional<std::string>& purchaseId = std::nullopt);
// An order of a `SELECT * FROM purchases` row, without its lines.
Purchase hydratePurchase(SQLite::Statement& row);
// Cost less return credit less payments, never below 0, from returns and payments already read (each a superset
// of the order's tenant, store and branch). Throws StateError for figures that are not whole minor units.
std::int64_t supplierOutstandingMinor(const Purchase& purchase, const SupplierReturnTally& returns,
                                      const SupplierPaymentTally& payments);
// Catalogue scope (branch also admits NULL); ids not found are left out.
std::vector<Product> readProductsByIds(SQLite::Database& db, const std::vector<std::string>& ids,
                                       const ScopeFilter& scope);

// Every order of a scope with what their figures are taken from, read together on one connection.
struct SupplierOrdersRead {
    std::vector<Purchase> purchases;
    SupplierReturnTally returns;
    SupplierPaymentTally payments;
    // The stored products the received orders' lines name.
    std::vector<Product> products;
};

// Where the page's read looks: the orders in the register's scope, returns and payments in the shop's, the
// products in the catalogue's.
struct SupplierOrderScopes {
    ScopeFilter orders;
    ScopeFilter ledgers;
    ScopeFilter products;
};
// In one read transaction, so the orders and their ledgers are of the same moment.
SupplierOrdersRead readSupplierOrders(SQLite::Database& db, const SupplierOrderScopes& scopes);

}  // namespace pos
