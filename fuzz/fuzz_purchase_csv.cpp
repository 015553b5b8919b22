// Supplier-order import on arbitrary bytes: only the documented unterminated-quote error may escape, and every
// draft holds the values its rules allow.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core_domain/errors.h"
#include "inventory/purchase_csv_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const pos::PurchaseCsvImportResult result = pos::PurchaseCsvService::parse(text);
        for (const pos::PurchaseCsvRowDraft& row : result.rows) {
            const bool sane = !row.purchaseReference.empty() && !row.supplierName.empty() && row.quantity >= 1 &&
                              row.quantity <= pos::PurchaseCsvService::kMaxQuantity && std::isfinite(row.unitCost) &&
                              row.unitCost >= 0 && (row.sku || row.barcode || row.productName);
            if (!sane) __builtin_trap();
        }
        if (result.purchaseCount() > static_cast<int>(result.rows.size())) __builtin_trap();
    } catch (const pos::FormatException&) {
    }
    return 0;
}
