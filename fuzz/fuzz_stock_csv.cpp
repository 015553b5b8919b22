// Stock list import on arbitrary bytes: never throws, and every draft it returns holds the values its rules allow.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "inventory/stock_csv_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const pos::StockCsvImportResult result = pos::StockCsvService::parseProducts(text);
    for (const pos::StockCsvRowDraft& row : result.rows) {
        const bool sane = !row.sku.empty() && !row.name.empty() && !row.categoryId.empty() && row.lineNumber >= 2 &&
                          std::isfinite(row.unitPrice) && row.unitPrice >= 0 && std::isfinite(row.costPrice) &&
                          row.costPrice >= 0 && row.stockOnHand >= 0 && row.reorderLevel >= 0 &&
                          !row.unitTypeName.empty() && (!row.posColor || row.posColor->size() == 7) &&
                          (!row.imageUrl || pos::StockCsvService::isContainedImagePath(*row.imageUrl));
        if (!sane) __builtin_trap();
    }
    pos::StockCsvService::previewImport(result, {"A"});
    return 0;
}
