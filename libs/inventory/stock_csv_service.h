#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_domain/entities/product.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {

// One checked row of a stock list import.
struct StockCsvRowDraft {
    std::string sku{};  // upper case
    std::string name{};
    std::string categoryId{};
    double unitPrice = 0;
    std::int64_t stockOnHand = 0;
    std::optional<std::string> barcode{};
    // A relative path inside the product images folder ("images/cola.png"); see StockCsvService::imagePathInFolder.
    std::optional<std::string> imageUrl{};
    double costPrice = 0;
    std::int64_t reorderLevel = 0;
    std::optional<DateTime> expiryDate{};  // local midnight of the given day
    bool isAvailable = true;
    std::string unitTypeName{};
    bool isFavorite = false;
    std::optional<std::string> posColor{};  // "#" and six upper-case hex digits
    bool isStockTracked = true;
    int lineNumber = 0;  // the header is line 1; blank lines count

    bool operator==(const StockCsvRowDraft&) const = default;
};

struct StockCsvImportResult {
    std::vector<StockCsvRowDraft> rows{};
    std::vector<std::string> errors{};

    bool hasErrors() const { return !errors.empty(); }
};

struct StockCsvImportPreview {
    int totalRows = 0;
    int newCount = 0;
    int updateCount = 0;
    int errorCount = 0;
    int duplicateSkuErrorCount = 0;

    bool operator==(const StockCsvImportPreview&) const = default;
};

// What the controller reports after applying an import.
struct StockCsvImportSummary {
    int importedCount = 0;
    int createdCount = 0;
    int updatedCount = 0;
    int categoriesAdded = 0;
    int unitTypesAdded = 0;
    int stockMovementCount = 0;
    std::optional<std::string> firstProductId{};  // the product the stock page selects
};

// The 16-column stock list file: template, catalogue export and import. Pure functions, no state.
class StockCsvService {
public:
    static constexpr std::size_t kMaxUnitTypeNameLength = 48;

    static std::string templateCsv();
    // Header and one line per product, in the given order. An image stored inside productImagesFolder is written
    // relative to it, so the file imports back; cells a spreadsheet would run as formulas get an apostrophe.
    static std::string exportProducts(const std::vector<Product>& products, std::string_view productImagesFolder = {});
    // Never throws: every problem, an unterminated quote included, is an entry of errors.
    static StockCsvImportResult parseProducts(std::string_view text);
    static StockCsvImportPreview previewImport(const StockCsvImportResult& result,
                                               const std::vector<std::string>& existingSkus);

    // "Soft Drinks & Juices" -> "soft_drinks_juices"; empty when no letter or digit is left.
    static std::string normalizeCategoryName(std::string_view text);
    // The category rule, then "piece", "pcs" and "each" become "unit".
    static std::string normalizeUnitTypeName(std::string_view text);
    // True for a path that stays inside the folder it is read against: relative, no "..", no drive or scheme,
    // no control characters. Absolute and network paths would let a file point the program elsewhere.
    static bool isContainedImagePath(std::string_view path);
    // The imported relative path joined to the product images folder with "/".
    static std::string imagePathInFolder(std::string_view productImagesFolder, std::string_view relativePath);
};

}  // namespace pos
