#include "inventory/inventory_service.h"

#include "core_domain/entities/store_profile.h"
#include "core_domain/entities/terminal_profile.h"
#include "data_local/repository/pos_repository.h"

namespace pos {

namespace {

std::optional<std::string> present(const std::optional<std::string>& id) {
    if (!id || id->empty()) return std::nullopt;
    return id;
}

}  // namespace

ScopeFilter InventoryService::scope() {
    ScopeFilter scope = _registerScope();
    // A shop's products and their movements belong to the shop, whichever of its tills made them.
    scope.deviceId.reset();
    return scope;
}

ScopeFilter InventoryService::_registerScope() {
    const std::optional<StoreProfile> store = _repository.getStoreProfile();
    const std::optional<TerminalProfile> terminal = _repository.getTerminalProfile();
    ScopeFilter scope;
    if (store) {
        scope.tenantId = present(store->tenantId);
        scope.storeId = present(store->id);
        scope.branchId = present(store->branchId);
        scope.deviceId = present(store->deviceId);
    }
    if (terminal) {
        if (auto branch = present(terminal->branchId)) scope.branchId = branch;
        if (auto device = present(terminal->deviceId)) scope.deviceId = device;
    }
    return scope;
}

std::vector<Product> InventoryService::listProducts() { return _repository.listProducts(scope()); }

std::optional<Product> InventoryService::findByBarcode(const std::string& code) {
    return _repository.findProductByBarcode(code, scope());
}

std::vector<StockMovement> InventoryService::recentMovements() { return _repository.listStockMovements(scope()); }

void InventoryService::seed(const std::vector<Product>& products) {
    const ScopeFilter scoped = _registerScope();
    for (const Product& product : products) {
        _repository.upsertProduct(product.copyWith({.branchId = scoped.branchId,
                                                    .deviceId = scoped.deviceId,
                                                    .storeId = scoped.storeId,
                                                    .tenantId = scoped.tenantId}));
    }
}

}  // namespace pos
