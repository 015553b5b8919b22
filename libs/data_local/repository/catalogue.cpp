/*
 * Passes catalogue reads and writes for products, categories and unit types to the store. Product
 * calls carry a ready ScopeFilter, while the category and unit type lists receive four separate
 * ids and pack them into one first. No checks or changes are made on the way, so limits, codes and
 * scopes reach the store as the caller gave them.
 */
#include "data_local/repository/pos_repository.h"

#include "data_local/store/sqlite_local_store.h"

namespace pos {

// --- Catalogue ------------------------------------------------------------------------------------------------

std::vector<Product> PosRepository::listProducts(const ScopeFilter& scope) { return _store.getAllProducts(scope); }

// The cursor is handed on even when empty, and the limit is not clamped here, so zero or a
// negative number also reaches the store.
ProductPage PosRepository::listProductPage(const ScopeFilter& scope, const std::optional<ProductPageCursor>& after,
                                           int limit) {
    return _store.getProductPage(scope, after, limit);
}

std::optional<Product> PosRepository::getProductById(const std::string& productId, const ScopeFilter& scope) {
    return _store.getProductById(productId, scope);
}

// The whole id list goes down in one store call; duplicates and an empty list are not filtered out
// first.
std::vector<Product> PosRepository::getProductsByIds(const std::vector<std::string>& productIds,
                                                    const ScopeFilter& scope) {
    return _store.getProductsByIds(productIds, scope);
}

// The code is not trimmed or normalised here, so the caller's exact text is what the store
// receives.
std::optional<Product> PosRepository::findProductByBarcode(const std::string& code, const ScopeFilter& scope) {
    return _store.findProductByBarcode(code, scope);
}

void PosRepository::upsertProduct(const Product& product) { _store.upsertProduct(product); }

std::vector<Category> PosRepository::listCategories(const std::optional<std::string>& storeId,
                                                    const std::optional<std::string>& tenantId,
                                                    const std::optional<std::string>& branchId,
                                                    const std::optional<std::string>& deviceId) {
    // Field names are spelled out because the parameters start with storeId while the filter
    // starts with branchId; filling it by position would mix up the ids.
    return _store.getAllCategories(
        {.branchId = branchId, .deviceId = deviceId, .storeId = storeId, .tenantId = tenantId});
}

void PosRepository::saveCategory(const Category& category) { _store.upsertCategory(category); }

// The scope is a separate argument here, unlike in saveCategory, which passes the category alone.
void PosRepository::deleteCategory(const Category& category, const ScopeFilter& scope) {
    _store.deleteCategory(category, scope);
}

std::vector<UnitType> PosRepository::listUnitTypes(const std::optional<std::string>& storeId,
                                                   const std::optional<std::string>& tenantId,
                                                   const std::optional<std::string>& branchId,
                                                   const std::optional<std::string>& deviceId) {
    // An id left as nullopt stays unset in the filter; no default scope is put in its place.
    return _store.getAllUnitTypes(
        {.branchId = branchId, .deviceId = deviceId, .storeId = storeId, .tenantId = tenantId});
}

void PosRepository::saveUnitType(const UnitType& unitType) { _store.upsertUnitType(unitType); }

void PosRepository::deleteUnitType(const UnitType& unitType, const ScopeFilter& scope) {
    _store.deleteUnitType(unitType, scope);
}

}  // namespace pos
