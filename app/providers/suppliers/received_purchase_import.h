#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core_domain/entities/category.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/purchase.h"
#include "core_domain/entities/unit_type.h"
#include "data_local/batch/scoped_mutation_batch.h"
#include "inventory/purchase_csv_service.h"
#include "providers/catalogue/catalogue_record_table.h"

namespace pos {

class ControllerContext;
class SupplierOrders;

// What one received-purchase import built, for its audit events and status line.
struct ReceivedPurchaseImportOutcome {
    std::vector<Purchase> orders{};
    std::size_t rows = 0;
    std::size_t productsCreated = 0;
    std::size_t categoriesCreated = 0;
    std::size_t unitTypesCreated = 0;
};

// One import's working state: the rows are checked, their catalogue identities and products resolved or created,
// and the received orders built, all in memory through hash tables read once from the store; nothing is written
// until commit(). Each refusal is a validation error naming the row's line.
class ReceivedPurchaseImport {
public:
    ReceivedPurchaseImport(SupplierOrders& orders, ControllerContext& context, const PurchaseCsvImportResult& result);

    // Builds everything and commits it in one scoped batch; throws the first refusal with nothing written.
    ReceivedPurchaseImportOutcome run();

    // The catalogue's SKU rule (Catalogue::_normalizeProductSku), as this import generates free SKUs with it.
    static std::string normalizeProductSku(std::string_view categoryId, const DateTime& at, std::string_view sku);

private:
    struct CatalogueIds {
        std::string categoryId;
        std::string unitTypeId;
    };

    void checkRows();
    void checkRow(const PurchaseCsvRowDraft& row);
    void loadTables();
    void resolveCatalogue();
    void resolveProducts();
    void createProduct(const PurchaseCsvRowDraft& row);
    void buildOrders();
    void queueTasks();

    std::optional<Product> findProductFor(const PurchaseCsvRowDraft& row) const;
    std::string looseProductKey(const PurchaseCsvRowDraft& row) const;
    std::string resolveCategory(const PurchaseCsvRowDraft& row);
    std::string resolveUnitType(const PurchaseCsvRowDraft& row);
    std::string freeSku(const PurchaseCsvRowDraft& row, const std::string& categoryId, const DateTime& rowTime) const;
    bool skuTaken(const std::string& sku) const;
    void checkReceivable(const PurchaseCsvRowDraft& row, const Product& product) const;
    // Enters the product's newest version in the id, SKU, barcode and loose-key tables and the touched list.
    void remember(const PurchaseCsvRowDraft& row, const Product& product);
    void queueMutableMutation(const std::string& entityType, const std::string& entityId, const JsonMap& payload);
    void queueCreate(const std::string& entityType, const std::string& entityId, const JsonMap& payload);

    SupplierOrders& _orders;
    ControllerContext& _context;
    const PurchaseCsvImportResult& _result;
    DateTime _start{};
    std::int64_t _sequence = 0;

    std::unordered_set<std::string> _existingReferences;
    std::unordered_map<std::string, const PurchaseCsvRowDraft*> _firstRowByReference;

    CatalogueRecordTable<Category> _categories;
    CatalogueRecordTable<UnitType> _unitTypes;

    std::unordered_map<std::string, Product> _productsById;
    std::unordered_map<std::string, std::string> _productBySku;
    std::unordered_map<std::string, std::string> _productByBarcode;
    std::unordered_map<std::string, std::string> _productByLooseKey;
    std::unordered_set<std::string> _ambiguousSkus;
    std::unordered_set<std::string> _ambiguousBarcodes;
    std::unordered_map<int, CatalogueIds> _catalogueByLine;

    std::vector<std::string> _touched;
    std::unordered_set<std::string> _touchedIds;
    std::unordered_set<std::string> _createdProductIds;
    std::size_t _categoriesCreated = 0;
    std::size_t _unitTypesCreated = 0;

    ScopedMutationBatch _batch;
    std::vector<Purchase> _built;
};

}  // namespace pos
