// The catalogue side of the received-purchase import: the tables it reads once, and the categories and unit types
// its rows name, found or created.
#include <algorithm>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "inventory/inventory_service.h"
#include "providers/controller_context.h"
#include "providers/suppliers/received_purchase_import.h"
#include "providers/suppliers/supplier_orders.h"

namespace pos {

namespace {

std::string lineLabel(const PurchaseCsvRowDraft& row) { return "Line " + std::to_string(row.lineNumber) + ": "; }

// Every record the group of the normalised id holds, with those whose name gives the text's label key; each once.
template <typename Record>
std::vector<std::string> candidateIds(const std::vector<Record>& records,
                                      const std::unordered_map<std::string, std::vector<std::string>>& groups,
                                      const std::string& normalized, const std::string& text) {
    std::vector<std::string> ids;
    if (const auto group = groups.find(normalized); group != groups.end()) ids = group->second;
    const std::string key = ReceivedPurchaseImport::catalogueLabelKey(text);
    for (const Record& record : records) {
        if (ReceivedPurchaseImport::catalogueLabelKey(record.name) != key) continue;
        if (std::find(ids.begin(), ids.end(), record.id) == ids.end()) ids.push_back(record.id);
    }
    return ids;
}

template <typename Record>
void enter(std::vector<Record>& records, std::unordered_map<std::string, std::size_t>& index,
           std::unordered_map<std::string, std::vector<std::string>>& groups, Record record) {
    if (index.contains(record.id)) return;
    index.emplace(record.id, records.size());
    groups[ReceivedPurchaseImport::normalizeCatalogueId(record.id)].push_back(record.id);
    records.push_back(std::move(record));
}

}  // namespace

std::string ReceivedPurchaseImport::normalizeCatalogueId(std::string_view text) { return text::asciiSlug(text, '_'); }

std::string ReceivedPurchaseImport::catalogueLabelKey(std::string_view name) {
    std::string id = normalizeCatalogueId(name);
    return id.empty() ? text::nameKey(name) : id;
}

std::string ReceivedPurchaseImport::normalizeProductSku(std::string_view categoryId, const DateTime& at,
                                                        std::string_view sku) {
    const std::string manual = text::trim(sku);
    if (!manual.empty()) return text::asciiUpper(manual);
    std::string prefix = text::keepAsciiAlnum(text::asciiUpper(text::trim(categoryId)));
    prefix = prefix.empty() ? "SKU" : prefix.substr(0, 4);
    const std::int64_t micros = std::max<std::int64_t>(0, at.toUtc().microsecondsSinceEpoch());
    return prefix + "-" + text::asciiUpper(text::toBase36(static_cast<std::uint64_t>(micros)));
}

void ReceivedPurchaseImport::loadTables() {
    const SyncContext& scope = _context.syncContext;
    PosRepository& repository = *_context.repository;
    const auto byName = [](const auto& a, const auto& b) { return text::asciiLower(a.name) < text::asciiLower(b.name); };
    std::vector<Category> categories =
        repository.listCategories(scope.storeId, scope.tenantId, scope.branchId, scope.deviceId);
    std::stable_sort(categories.begin(), categories.end(), byName);
    for (Category& category : categories) enter(_categories, _categoryIndex, _categoryGroups, std::move(category));
    std::vector<UnitType> unitTypes =
        repository.listUnitTypes(scope.storeId, scope.tenantId, scope.branchId, scope.deviceId);
    std::stable_sort(unitTypes.begin(), unitTypes.end(), byName);
    for (UnitType& unitType : unitTypes) enter(_unitTypes, _unitTypeIndex, _unitTypeGroups, std::move(unitType));

    for (Product& product : InventoryService(repository).listProducts()) {
        const std::string sku = text::asciiUpper(text::trim(product.sku));
        if (!sku.empty() && !_productBySku.emplace(sku, product.id).second) _ambiguousSkus.insert(sku);
        const std::string barcode = text::asciiLower(text::trim(product.barcode.value_or("")));
        if (!barcode.empty() && !_productByBarcode.emplace(barcode, product.id).second) {
            _ambiguousBarcodes.insert(barcode);
        }
        const std::string id = product.id;
        _productsById.emplace(id, std::move(product));
    }
}

std::string ReceivedPurchaseImport::resolveCategory(const PurchaseCsvRowDraft& row) {
    const std::string text = text::trim(row.categoryName.value_or("")).empty() ? "general"
                                                                                : text::trim(*row.categoryName);
    if (_categoryIndex.contains(text)) return text;
    const std::string normalized = normalizeCatalogueId(text);
    if (normalized.empty()) throw StateError(lineLabel(row) + "category must include a letter or number.");
    const std::vector<std::string> candidates = candidateIds(_categories, _categoryGroups, normalized, text);
    if (candidates.size() > 1) {
        throw StateError(lineLabel(row) + "category \"" + text +
                         "\" matches multiple existing category identities. Resolve Catalog duplicates before "
                         "importing.");
    }
    if (candidates.size() == 1) return candidates.front();

    const SyncContext& scope = _context.syncContext;
    const Category created{.id = normalized,
                           .name = text,
                           .tenantId = scope.tenantId,
                           .storeId = scope.storeId,
                           .branchId = scope.branchId,
                           .deviceId = scope.deviceId};
    enter(_categories, _categoryIndex, _categoryGroups, created);
    _batch.categoriesToUpsert.push_back(created);
    ++_categoriesCreated;
    queueCreate("category", created.id, created.toMap());
    return created.id;
}

std::string ReceivedPurchaseImport::resolveUnitType(const PurchaseCsvRowDraft& row) {
    const std::string text = text::trim(row.unitName.value_or("")).empty() ? "unit" : text::trim(*row.unitName);
    std::optional<std::string> taken;
    if (_unitTypeIndex.contains(text)) taken = text;
    const std::string normalized = normalizeCatalogueId(text);
    if (normalized.empty()) throw StateError(lineLabel(row) + "unit type must include a letter or number.");
    if (!taken) {
        const std::vector<std::string> candidates = candidateIds(_unitTypes, _unitTypeGroups, normalized, text);
        if (candidates.size() > 1) {
            throw StateError(lineLabel(row) + "unit type \"" + text +
                             "\" matches multiple existing identities. Resolve Catalog duplicates before importing.");
        }
        if (candidates.size() == 1) taken = candidates.front();
    }
    if (!taken) {
        const SyncContext& scope = _context.syncContext;
        const UnitType created{.id = normalized,
                               .name = text,
                               .tenantId = scope.tenantId,
                               .storeId = scope.storeId,
                               .branchId = scope.branchId,
                               .deviceId = scope.deviceId,
                               .isStockTrackedByDefault = normalized != "service"};
        enter(_unitTypes, _unitTypeIndex, _unitTypeGroups, created);
        _batch.unitTypesToUpsert.push_back(created);
        ++_unitTypesCreated;
        queueCreate("unit_type", created.id, created.toMap());
        taken = created.id;
    }
    const UnitType& unitType = _unitTypes[_unitTypeIndex.at(*taken)];
    if (!unitType.isStockTrackedByDefault || productUnitTypeFromName(unitType.id) == ProductUnitType::service) {
        throw StateError(lineLabel(row) + "supplier orders require a stock-tracked unit type.");
    }
    return unitType.id;
}

}  // namespace pos
