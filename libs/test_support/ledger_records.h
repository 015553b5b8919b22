#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core_domain/entities/cash_movement.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/purchase.h"
#include "core_domain/entities/supplier_payment.h"
#include "core_domain/value_objects/date_time.h"

// Records of one shop scope (tenant t1, store s1, branch b1, device d1) for the store's ledger suites.
namespace pos::test {

inline constexpr const char* kTenant = "t1";
inline constexpr const char* kStore = "s1";
inline constexpr const char* kBranch = "b1";
inline constexpr const char* kDevice = "d1";
inline constexpr const char* kOperator = "op-1";

// A stock-tracked product of the scope: sku "SKU-" + id, name "Product " + id, category "general", price 5.
Product shopProduct(const std::string& id, std::int64_t stockOnHand = 10);
// Moves a record into another scope: a controller fixture's sync context, or a scope filter.
template <typename Record, typename Scope>
Record& rescope(Record& record, const Scope& scope) {
    record.tenantId = scope.tenantId;
    record.storeId = scope.storeId;
    record.branchId = scope.branchId;
    record.deviceId = scope.deviceId;
    return record;
}
// A drawer movement of shift "shift-1" by kOperator in the scope.
CashMovement drawerMovement(const std::string& id, CashMovementType type, double amount, DateTime occurredAt);
PurchaseLine purchaseLine(const std::string& id, const std::string& productId, std::int64_t quantity, double unitCost);
// A received order of the scope from supplier "Kofi Supplies", dated 2024-01-31.
Purchase receivedPurchase(const std::string& id, const std::string& reference, std::vector<PurchaseLine> lines);

// A payment of the order by kOperator in the scope on 2024-02-05; non-cash methods carry "TX-" + id.
SupplierPayment supplierPayment(const Purchase& order, const std::string& id, SupplierPaymentMethod method,
                                double amount);

}  // namespace pos::test
