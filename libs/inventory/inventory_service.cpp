/*
 * Answers catalogue and stock-movement reads through the repository, asking the store for the
 * profile scope on each call and dropping its device so that all tills of the shop are covered,
 * while seed keeps the device.
 */
#include "inventory/inventory_service.h"

#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"

namespace pos {

ScopeFilter InventoryService::scope() {
    ScopeFilter scope = _registerScope();
    // A shop's products and their movements belong to the shop, whichever of its tills made them.
    scope.deviceId.reset();
    return scope;
}

ScopeFilter InventoryService::_registerScope() { return _repository.store().profileScope(); }

std::vector<Product> InventoryService::listProducts() { return _repository.listProducts(scope()); }

std::optional<Product> InventoryService::findByBarcode(const std::string& code) {
    return _repository.findProductByBarcode(code, scope());
}

std::vector<StockMovement> InventoryService::recentMovements() { return _repository.listStockMovements(scope()); }

void InventoryService::seed(const std::vector<Product>& products) {
    // Read once before the loop, so all products of one seed carry the same branch, device, store
    // and tenant.
    const ScopeFilter scoped = _registerScope();
    for (const Product& product : products) {
        _repository.upsertProduct(product.copyWith({.branchId = scoped.branchId,
                                                    .deviceId = scoped.deviceId,
                                                    .storeId = scoped.storeId,
                                                    .tenantId = scoped.tenantId}));
    }
}

}  // namespace pos
