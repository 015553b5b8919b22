// Stock list import on arbitrary bytes: never throws, every draft holds the values its rules allow, and the
// drafts written back out as a catalogue export import to the same drafts. The whole input taken as a product's
// name and barcode comes back exactly, whatever it starts with.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core_domain/csv/csv_file_text.h"
#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "fuzz_amounts.h"
#include "fuzz_check.h"
#include "inventory/stock_csv_service.h"

using namespace pos;

namespace {

Product productOf(const StockCsvRowDraft& row) {
    return Product{.id = "p",
                   .sku = row.sku,
                   .name = row.name,
                   .categoryId = row.categoryId,
                   .unitPrice = row.unitPrice,
                   .stockOnHand = row.stockOnHand,
                   .barcode = row.barcode,
                   .imageUrl = row.imageUrl,
                   .costPrice = row.costPrice,
                   .reorderLevel = row.reorderLevel,
                   .isAvailable = row.isAvailable,
                   .unitType = productUnitTypeFromName(row.unitTypeName),
                   .customUnitTypeName = row.unitTypeName,
                   .isFavorite = row.isFavorite,
                   .posColor = row.posColor,
                   .isStockTracked = row.isStockTracked,
                   .expiryDate = row.expiryDate};
}

void checkFileRoundTrip(const StockCsvImportResult& result) {
    std::vector<Product> products;
    for (const StockCsvRowDraft& row : result.rows) {
        const bool sane = !row.sku.empty() && !row.name.empty() && !row.categoryId.empty() && row.lineNumber >= 2 &&
                          fuzz::isWholePesewas(row.unitPrice) && fuzz::isWholePesewas(row.costPrice) &&
                          row.stockOnHand >= 0 && row.reorderLevel >= 0 && !row.unitTypeName.empty() &&
                          (!row.posColor || row.posColor->size() == 7) &&
                          (!row.imageUrl || StockCsvService::isContainedImagePath(*row.imageUrl));
        FUZZ_CHECK(sane);
        products.push_back(productOf(row));
    }
    if (products.empty()) return;
    const StockCsvImportResult again = StockCsvService::parseProducts(StockCsvService::exportProducts(products));
    FUZZ_CHECK(again.rows.size() == result.rows.size());
    for (std::size_t i = 0; i < again.rows.size(); ++i) {
        StockCsvRowDraft row = again.rows[i];
        row.lineNumber = result.rows[i].lineNumber;  // the export has no blank lines
        FUZZ_CHECK(row == result.rows[i]);
    }
    if (!result.hasErrors()) FUZZ_CHECK(!again.hasErrors());
}

void checkValueRoundTrip(std::string_view text) {
    const std::string value = text::trim(text);
    if (value.empty()) return;
    const Product product{.id = "p", .sku = "A", .name = value, .categoryId = "general", .barcode = value};
    const StockCsvImportResult back = StockCsvService::parseProducts(StockCsvService::exportProducts({product}));
    FUZZ_CHECK(back.errors.empty() && back.rows.size() == 1);
    FUZZ_CHECK(back.rows[0].name == value && back.rows[0].barcode == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::textOf(data, size);
    // The file as the stock page reads it: UTF-16 turned into UTF-8, anything else not UTF-8 refused.
    try {
        const std::string decoded = csv::csvFileText(text);
        FUZZ_CHECK(text::isValidUtf8(decoded));
        (void)StockCsvService::parseProducts(decoded);
    } catch (const FormatException&) {
        FUZZ_CHECK(!text::isValidUtf8(text) || text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"));
    }
    const StockCsvImportResult result = StockCsvService::parseProducts(text);
    StockCsvService::previewImport(result, {"A"});
    checkFileRoundTrip(result);
    checkValueRoundTrip(text);
    return 0;
}
