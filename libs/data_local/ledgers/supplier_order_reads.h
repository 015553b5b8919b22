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
// Tenant and store exact, branch and device also admit NULL. Latest purchase date first, then latest update, unless
// the caller orders them itself.
enum class PurchaseReadOrder { latestFirst, unordered };
std::vector<Purchase> readPurchases(SQLite::Database& db, const ScopeFilter& scope,
                                    PurchaseReadOrder order = PurchaseReadOrder::latestFirst);
// How many readPurchases lists.
std::int64_t countPurchases(SQLite::Database& db, const ScopeFilter& scope);
// Whether readPurchases lists more than `count`, read no further than one more (the UI thread asks).
bool purchasesExceed(SQLite::Database& db, const ScopeFilter& scope, std::int64_t count);
// Supplier-return movements (exact filters), parsed once.
SupplierReturnTally readSupplierReturnTally(SQLite::Database& db, const ScopeFilter& scope);
// Payments' amounts and scopes (exact filters; every order's without an order id).
SupplierPaymentTally readSupplierPaymentTally(SQLite::Database& db, const ScopeFilter& scope,
                                              const std::optional<std::string>& purchaseId = std::nullopt);
// An order, without its lines, of a row of the store's purchase select (its columns by position).
Purchase hydratePurchase(SQLite::Statement& row);
// Cost less return credit less payments, never below 0, from returns and payments already read (each a superset
// of the order's tenant, store and branch). Throws StateError for figures that are not whole minor units.
std::int64_t supplierOutstandingMinor(const Purchase& purchase, const SupplierReturnTally& returns,
                                      const SupplierPaymentTally& payments);
// The same, with the order's return credit already worked out.
std::int64_t supplierOutstandingMinor(const Purchase& purchase, std::int64_t creditMinor,
                                      const SupplierPaymentTally& payments);
// Catalogue scope (branch also admits NULL); ids not found are left out.
std::vector<Product> readProductsByIds(SQLite::Database& db, const std::vector<std::string>& ids,
                                       const ScopeFilter& scope);

// What an order line's returnable units are taken from: its product's stock and what decides whether the product
// takes stock in.
struct ProductStock {
    std::string productId;
    std::int64_t stockOnHand = 0;
    bool isStockTracked = true;
    ProductUnitType unitType = ProductUnitType::unit;
};
// The same products as readProductsByIds, only these fields: a page's worth of orders names most of the catalogue.
std::vector<ProductStock> readProductStocks(SQLite::Database& db, const std::vector<std::string>& ids,
                                            const ScopeFilter& scope);

// Every order of a scope with what their figures are taken from, read together on one connection.
struct SupplierOrdersRead {
    // In no particular order: the page sorts them.
    std::vector<Purchase> purchases;
    SupplierReturnTally returns;
    SupplierPaymentTally payments;
    // The stored products the received orders' lines name.
    std::vector<ProductStock> products;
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
