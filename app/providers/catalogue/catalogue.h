#pragma once

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core_domain/entities/category.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/stock_movement.h"
#include "core_domain/entities/unit_type.h"
#include "core_domain/entities/user_account.h"
#include "core_domain/enums/stock_movement_type.h"
#include "core_domain/value_objects/date_time.h"
#include "inventory/stock_csv_service.h"
#include "providers/event_loop_turn.h"

namespace pos {

class ControllerContext;
class ShownCatalogueUses;
class ShownMovementCount;
struct PreparedMutableSyncMutation;

// The product editor's draft as the save command takes it.
struct ProductSaveInput {
    // None adds a new product.
    std::optional<std::string> productId{};
    // productEditFingerprint of the product when the editor opened; none for a new product.
    std::optional<std::string> expectedFingerprint{};
    std::string sku{};  // blank asks for a generated SKU
    std::string name{};
    std::string categoryId{};
    double unitPrice = 0;
    double costPrice = 0;
    std::int64_t stockOnHand = 0;
    std::optional<std::string> barcode{};
    std::optional<std::string> imageUrl{};  // blank or none: no photo
    std::int64_t reorderLevel = 0;
    std::optional<DateTime> expiryDate{};
    bool isAvailable = true;
    bool isFavorite = false;
    bool isStockTracked = true;
    ProductUnitType unitType = ProductUnitType::unit;
    std::string unitTypeName{};  // blank means the name of unitType
    std::optional<std::string> posColor{};
};

// The stock adjustment dialog's draft.
struct StockAdjustmentInput {
    std::string productId{};
    std::string reasonCode{};  // blank: the free-text form
    std::optional<std::string> detail{};
    std::int64_t quantityDelta = 0;
    std::string reason{};                    // the reason's label, or the free-text reason
    std::optional<std::string> reference{};  // the free-text form's detail
};

struct ManualStockAdjustmentResolution {
    std::string reasonCode{};
    std::string reason{};
    StockMovementType movementType = StockMovementType::adjustment;
    std::string reference{};
};

// Where a running stock list import stands: its lines checked, then its lines written, out of the list's lines.
struct StockImportProgress {
    enum class Stage { checking, saving };
    Stage stage = Stage::checking;
    int done = 0;
    int total = 0;
    friend bool operator==(const StockImportProgress&, const StockImportProgress&) = default;
};

// What the catalogue holds and every change to it: unit types, categories, products with their photos, manual
// stock adjustments and the stock list import. Each command writes its records with their sync tasks in one
// scoped batch, audits after the commit, reports through the status line and forces a sync run on success.
class Catalogue {
public:
    explicit Catalogue(ControllerContext& context);
    ~Catalogue();
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    // --- Rules (catalogue_rules.cpp) ---------------------------------------------------------------------------
    // Lower-case a-z0-9 with single inner underscores; empty when nothing is left.
    static std::string _normalizeCategoryId(std::string_view text);
    // "soft_drinks" -> "Soft Drinks", "hot-FOOD" -> "Hot FOOD".
    static std::string _prettyCategoryName(std::string_view id);
    // The catalogue id, or for a name without letters or digits the trimmed lower-cased name with single blanks.
    static std::string _catalogLabelKey(std::string_view name);
    static bool isBuiltInUnitTypeId(std::string_view id);
    // The SKU upper-cased, or for a blank one the category's first four letters or digits (else "SKU"), "-" and
    // the microseconds of now in upper-case base 36.
    static std::string _normalizeProductSku(std::string_view categoryId, const DateTime& now, std::string_view sku);
    // "a4_paper" -> "A4 Paper": the import's label of a category or unit type it creates.
    static std::string _labelFromNormalizedId(std::string_view id);
    static std::string unitTypeEditFingerprint(const UnitType& unitType);
    static std::string categoryEditFingerprint(const Category& category);
    static std::string productEditFingerprint(const Product& product);
    // money::enteredAmountRefusal for a price no product may hold; none for a good one.
    static std::optional<std::string> priceRefusal(double amount, std::string_view label);

    // Scope ids of the sync context, trimmed texts, "general" for a blank category, no negative counts or
    // prices, updatedAt now.
    Product _sanitizeScopedProduct(const Product& product) const;
    StockMovement _buildStockMovement(const std::optional<std::string>& operatorId, const std::string& productId,
                                      std::int64_t quantityBefore, std::int64_t quantityAfter,
                                      std::int64_t quantityDelta, const std::optional<std::string>& reference,
                                      StockMovementType type) const;

    // --- Reads (catalogue_rules.cpp) ---------------------------------------------------------------------------
    // By name regardless of case; the five built-ins (not written) when the scope has none.
    std::vector<UnitType> unitTypes() const;
    // By name regardless of case; when the scope has none, one per category id the products use (not written).
    std::vector<Category> categories() const;
    // Favourites first, then by name.
    std::vector<Product> products() const;
    // Those of products() with the given ids, by id, read through the store's key rather than the whole list.
    std::unordered_map<std::string, Product> productsByIds(const std::vector<std::string>& ids) const;
    // Products whose unit has the same catalogue id.
    int productCountForUnitType(const std::string& id) const;
    // Products whose category id equals the id exactly.
    int productCountForCategory(const std::string& id) const;
    // Both counts for every category and unit type at once, from one grouped read of the store.
    struct CatalogueUseCounts {
        std::unordered_map<std::string, int> byCategory;
        std::unordered_map<std::string, int> byUnitType;  // by normalised unit type name
        int forUnitType(const std::string& id) const;
        int forCategory(const std::string& id) const;
    };
    CatalogueUseCounts catalogueUseCounts() const;
    // The same counts as the Catalog page shows them (ShownCatalogueUses): none while a large catalogue's first
    // count runs beside the screens.
    std::optional<CatalogueUseCounts> shownCatalogueUseCounts();
    bool isCountingCatalogueUses() const;
    std::string productImageDirectory() const;
    // Every movement of the scope, newest first.
    std::vector<StockMovement> recentStockMovements() const;
    // The product's newest movements of the scope, at most `limit`, newest first (read through its index).
    std::vector<StockMovement> latestStockMovements(const std::string& productId, int limit) const;
    // How many movements the scope holds, counted by the store.
    std::int64_t stockMovementCount() const;
    // The same count for a screen: none while a large shop's first count runs beside the screens, and the last
    // count while the rows a large write added are counted there.
    std::optional<std::int64_t> shownStockMovementCount();
    bool isCountingStockMovements() const;

    // --- Unit types and categories (unit_types_and_categories.cpp) ---------------------------------------------
    // No id (or a blank one) creates; an edit with a fingerprint is refused when the stored record changed.
    QCoro::Task<bool> saveOrUpdateUnitType(std::optional<std::string> unitTypeId, std::string name,
                                           bool isStockTrackedByDefault,
                                           std::optional<std::string> expectedFingerprint);
    QCoro::Task<bool> deleteUnitType(UnitType unitType);
    QCoro::Task<bool> saveOrUpdateCategory(std::optional<std::string> categoryId, std::string name,
                                           std::optional<std::string> expectedFingerprint);
    QCoro::Task<bool> deleteCategory(Category category);

    // --- Products and stock --------------------------------------------------------------------------------------
    // product_save.cpp: adds or edits a product with its photo and any change of counted stock.
    QCoro::Task<bool> saveOrUpdateProduct(ProductSaveInput input);
    // stock_adjustment.cpp: changes a stock-tracked product's stock by a signed quantity for a stated reason.
    QCoro::Task<bool> adjustProductStock(StockAdjustmentInput input);
    static ManualStockAdjustmentResolution _resolveManualStockAdjustment(const std::string& reasonCode,
                                                                         const std::optional<std::string>& detail,
                                                                         std::int64_t quantityDelta,
                                                                         const std::string& reason,
                                                                         const std::optional<std::string>& reference);
    static std::string _manualStockAdjustmentReference(std::string_view code, const std::optional<std::string>& detail,
                                                       std::string_view label);
    static std::optional<std::string> _normalizeManualStockAdjustmentDetail(const std::optional<std::string>& detail,
                                                                            bool required);
    // stock_csv_import.cpp: applies a parsed stock list whole or not at all; sourceFolder holds the CSV file and
    // is the base of relative photo paths. None when the import did not run or failed (see the status line).
    QCoro::Task<std::optional<StockCsvImportSummary>> importStockProductsFromCsv(StockCsvImportResult result,
                                                                                 std::string sourceFolder);
    // While a stock list import runs: where it stands. It is written in steps with the event loop running between
    // them, inside one transaction; the listener is told after each step. The controller's own notification waits
    // for the end: a refresh in the middle would read the list half written.
    const std::optional<StockImportProgress>& stockImportProgress() const { return _importProgress; }
    void setStockImportProgressListener(std::function<void(const StockImportProgress&)> listener) {
        _importProgressListener = std::move(listener);
    }

private:
    friend class StockCsvImport;

    // The one place this family reads who is signed in.
    const std::optional<UserAccount>& signedInOperator() const;
    std::optional<std::string> operatorRoleName() const;
    std::optional<std::string> operatorId() const;
    PreparedMutableSyncMutation prepareMutation(const std::string& entityId, const std::string& entityType, bool isNew,
                                                bool isDelete, const JsonMap& payload,
                                                std::optional<std::int64_t> sequenceNumber = std::nullopt) const;
    // Another product (not excludeId) holding the SKU or the barcode, compared as the clash rules say.
    std::optional<Product> productWithSku(const std::string& sku, const std::optional<std::string>& excludeId) const;
    std::optional<Product> productWithBarcode(const std::string& barcode,
                                              const std::optional<std::string>& excludeId) const;
    std::optional<Product> storedProduct(const std::string& productId) const;

    ControllerContext& _context;
    std::optional<StockImportProgress> _importProgress{};
    std::function<void(const StockImportProgress&)> _importProgressListener{};
    // Owned here: when the controller goes during a pause of an import, the import is never resumed.
    EventLoopTurn _importTurn{};
    std::unique_ptr<ShownCatalogueUses> _shownUses;
    std::unique_ptr<ShownMovementCount> _shownMovements;
};

}  // namespace pos
