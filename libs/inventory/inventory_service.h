#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/product.h"
#include "core_domain/entities/stock_movement.h"
#include "data_local/store/scope_filter.h"

namespace pos {

class PosRepository;

// The read facade over the catalogue and the stock ledger, scoped to the shop this terminal belongs to now: the
// products and movements of every till of the shop, whichever made them. The store keeps the profile scope only
// until its next write, so a new link, recovery or re-provisioning applies at the next call. Store failures pass
// through unchanged.
class InventoryService {
public:
    // The repository must outlive the service.
    explicit InventoryService(PosRepository& repository) : _repository(repository) {}

    // Favourites first, then by name; products without a branch belong to every branch.
    std::vector<Product> listProducts();
    // The code exactly as given (the caller trims it): a barcode or SKU match in the scope, or none.
    std::optional<Product> findByBarcode(const std::string& code);
    // Every movement of the scope, newest first, unlimited.
    std::vector<StockMovement> recentMovements();
    // Writes sample products one by one into the scope and this register's device, without a transaction or sync task: local data only. A
    // failure part-way leaves the products already written.
    void seed(const std::vector<Product>& products);

    // Tenant and store from the store profile; branch from the terminal profile, else the store profile; no
    // device. An id that is missing or empty puts no filter on its column.
    ScopeFilter scope();

private:
    // The scope with this register's device (the terminal profile's, else the store profile's).
    ScopeFilter _registerScope();

    PosRepository& _repository;
};

}  // namespace pos
