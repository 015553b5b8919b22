// The catalogue side of the received-purchase import: the tables it reads once, and the categories and unit types
// its rows name, found or created.
#include <algorithm>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "inventory/inventory_service.h"
#include "providers/catalogue/catalogue.h"
#include "providers/catalogue/catalogue_record_table.h"
#include "providers/controller_context.h"
#include "providers/suppliers/received_purchase_import.h"
#include "providers/suppliers/supplier_orders.h"

namespace pos {

// Uses the catalogue's own rule, so an SKU normalized during an import takes the same form as one
// normalized there.
std::string ReceivedPurchaseImport::normalizeProductSku(std::string_view categoryId, const DateTime& at,
                                                        std::string_view sku) {
    return Catalogue::_normalizeProductSku(categoryId, at, sku);
}

// Run this before the resolve methods, which look names up in _categories and _unitTypes. Nothing
// is cleared first: a second run on filled maps would mark each nonblank SKU and barcode as
// ambiguous.
void ReceivedPurchaseImport::loadTables() {
    const SyncContext& scope = _context.syncContext;
    PosRepository& repository = *_context.repository;
    // Names are compared without ASCII case. With a stable sort, names that differ only in case
    // keep the repository's order.
    const auto byName = [](const auto& a, const auto& b) {
        return text::asciiLower(a.name) < text::asciiLower(b.name);
    };
    std::vector<Category> categories =
        repository.listCategories(scope.storeId, scope.tenantId, scope.branchId, scope.deviceId);
    std::stable_sort(categories.begin(), categories.end(), byName);
    for (const Category& category : categories) _categories.add(category);
    std::vector<UnitType> unitTypes =
        repository.listUnitTypes(scope.storeId, scope.tenantId, scope.branchId, scope.deviceId);
    std::stable_sort(unitTypes.begin(), unitTypes.end(), byName);
    for (const UnitType& unitType : unitTypes) _unitTypes.add(unitType);

    for (Product& product : InventoryService(repository).listProducts()) {
        const std::string sku = text::asciiUpper(text::trim(product.sku));
        // The map keeps the first product for a key and the set records that the key is shared.
        // For example, " ab-1" and "AB-1" both become "AB-1": the first id stays and "AB-1" is
        // marked ambiguous, so a lookup needs both.
        if (!sku.empty() && !_productBySku.emplace(sku, product.id).second) _ambiguousSkus.insert(sku);
        // A missing barcode becomes blank and is skipped, so products without one don't clash.
        // Lookups must fold keys the same way: barcodes to lower case, SKUs to upper case.
        const std::string barcode = text::asciiLower(text::trim(product.barcode.value_or("")));
        if (!barcode.empty() && !_productByBarcode.emplace(barcode, product.id).second) {
            _ambiguousBarcodes.insert(barcode);
        }
        // The id is copied first so that the key doesn't depend on a product being moved from.
        const std::string id = product.id;
        _productsById.emplace(id, std::move(product));
    }
}

// Names as written: a name another record already has resolves to that record, and a new record keeps the row's
// text as its name.
std::string ReceivedPurchaseImport::resolveCategory(const PurchaseCsvRowDraft& row) {
    // The blank test also covers a missing name, which is what makes the dereference valid. "
    // Drinks " gives "Drinks"; a missing name or spaces give "general".
    const std::string text =
        text::trim(row.categoryName.value_or("")).empty() ? "general" : text::trim(*row.categoryName);
    const ImportedCatalogueRecord<Category> category = resolveImportedCategory(
        _categories, text, row.lineNumber, CatalogueImportNaming::asWritten, _context.syncContext);
    // Only a new category enters the batch, with its counter and create task kept in step. A found
    // one just gives its id.
    if (category.created) {
        _batch.categoriesToUpsert.push_back(category.record);
        ++_categoriesCreated;
        queueCreate("category", category.record.id, category.record.toMap());
    }
    return category.record.id;
}

std::string ReceivedPurchaseImport::resolveUnitType(const PurchaseCsvRowDraft& row) {
    const std::string text = text::trim(row.unitName.value_or("")).empty() ? "unit" : text::trim(*row.unitName);
    const ImportedCatalogueRecord<UnitType> unitType = resolveImportedUnitType(
        _unitTypes, text, row.lineNumber, CatalogueImportNaming::asWritten, true, _context.syncContext);
    if (unitType.created) {
        _batch.unitTypesToUpsert.push_back(unitType.record);
        ++_unitTypesCreated;
        queueCreate("unit_type", unitType.record.id, unitType.record.toMap());
    }
    const UnitType& taken = unitType.record;
    // The rule covers found and created unit types alike, and refuses a service id even when its
    // stock flag is on. It runs after the queueing above, so a throw can leave a new unit type in
    // _batch.
    if (!taken.isStockTrackedByDefault || productUnitTypeFromName(taken.id) == ProductUnitType::service) {
        throw StateError(importLineText(row.lineNumber, "supplier orders require a stock-tracked unit type."));
    }
    return taken.id;
}

}  // namespace pos
