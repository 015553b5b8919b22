#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/product.h"
#include "core_domain/entities/purchase.h"
#include "core_domain/entities/stock_movement.h"
#include "core_domain/entities/sync_task.h"
#include "core_domain/json.h"
#include "providers/suppliers/supplier_orders.h"
#include "tests/sell_fixture.h"

namespace pos::test {

// A shop that buys from suppliers: a manager at the till, stock-tracked products at known prices and supplier
// orders saved, received, paid and returned through the controller.
class SupplierShop : public SellFixture {
public:
    SupplierShop();

    SupplierOrders& orders() { return controller().supplierOrders(); }
    const std::string& status() { return controller().statusMessage(); }

    // A waiting order of one line per (product, quantity, unit cost), dated on the clock's day.
    PurchaseSaveRequest request(const std::string& reference,
                                const std::vector<std::tuple<Product, std::int64_t, double>>& lines);
    bool save(PurchaseSaveRequest request);
    // The stored order with this reference (fails the test when there is none).
    Purchase order(const std::string& reference);
    bool receive(const Purchase& order);
    // Saves and receives an order of `quantity` units of rice at `unitCost`.
    Purchase receivedRice(const std::string& reference, std::int64_t quantity, double unitCost);
    bool pay(const Purchase& order, double amount, SupplierPaymentMethod method = SupplierPaymentMethod::bankTransfer,
             std::optional<std::string> reference = "TRF-1");
    bool returnUnits(const Purchase& order, std::vector<SupplierReturnLineInput> lines,
                     SupplierReturnReason reason = SupplierReturnReason::damagedOnReceipt,
                     std::optional<std::string> detail = std::nullopt);

    Product stored(const std::string& productId);
    std::vector<SyncTask> tasksOf(const std::string& entityType);
    // Every live task from `sequence` on, in sequence order.
    std::vector<SyncTask> tasksFrom(std::int64_t sequence);
    std::vector<StockMovement> movementsOf(const std::string& productId);
    static JsonMap payload(const SyncTask& task);
    static JsonMap details(const AuditEvent& event);

    Product rice;
    Product oil;
};

}  // namespace pos::test
