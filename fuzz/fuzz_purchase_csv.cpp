// Supplier-order import on arbitrary bytes: only the documented unterminated-quote error may escape, every draft
// holds the values its rules allow, and the drafts written back out as a supplier-order file read back the same.
#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core_domain/csv/csv_cells.h"
#include "core_domain/errors.h"
#include "core_domain/value_objects/money.h"
#include "fuzz_amounts.h"
#include "fuzz_check.h"
#include "inventory/purchase_csv_service.h"

using namespace pos;

namespace {

// A missing date becomes an empty cell. Only year, month and day are written, so a draft whose
// date also held a time of day would not compare equal after the second parse.
std::string day(const std::optional<DateTime>& value) {
    if (!value) return {};
    const DateTime::Fields f = value->fields();
    return fmt::format("{:04}-{:02}-{:02}", f.year, f.month, f.day);
}

// The cells follow the header's column order, and a change to one needs the same change to the
// other. A missing optional and an empty one are both written as an empty cell.
std::string written(const std::vector<PurchaseCsvRowDraft>& rows) {
    std::string out =
        "purchaseReference,supplierName,purchaseDate,supplierInvoiceNumber,paymentTermsDays,sku,barcode,productName,"
        "categoryName,unitName,quantity,unitCost,sellingPrice,expiryDate,notes\n";
    for (const PurchaseCsvRowDraft& r : rows) {
        const std::vector<std::string> cells = {
            r.purchaseReference,
            r.supplierName,
            day(r.purchaseDate),
            r.supplierInvoiceNumber.value_or(""),
            r.paymentTermsDays ? std::to_string(*r.paymentTermsDays) : "",
            r.sku.value_or(""),
            r.barcode.value_or(""),
            r.productName.value_or(""),
            r.categoryName.value_or(""),
            r.unitName.value_or(""),
            std::to_string(r.quantity),
            money::formatAmount(r.unitCost),
            r.sellingPrice ? money::formatAmount(*r.sellingPrice) : "",
            day(r.expiryDate),
            r.notes.value_or(""),
        };
        // With the guard off, cells go out without formula protection, since any character added
        // to them could come back as part of the value and break the comparison.
        out += csv::joinRow(cells, csv::Quoting::whenNeeded, csv::FormulaGuard::off) + "\n";
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PurchaseCsvImportResult result;
    try {
        result = PurchaseCsvService::parse(fuzz::textOf(data, size));
    } catch (const FormatException&) {
        return 0;
    }
    for (const PurchaseCsvRowDraft& row : result.rows) {
        // A row needs at least one of sku, barcode and product name to point to an item. Whole
        // pesewas matter to the round trip too, as prices pass through formatAmount as text.
        const bool sane = !row.purchaseReference.empty() && !row.supplierName.empty() && row.quantity >= 1 &&
                          row.quantity <= PurchaseCsvService::kMaxQuantity && fuzz::isWholePesewas(row.unitCost) &&
                          (!row.sellingPrice || fuzz::isWholePesewas(*row.sellingPrice)) &&
                          (row.sku || row.barcode || row.productName);
        FUZZ_CHECK(sane);
    }
    // Rows can share a purchase, so three rows make at most three purchases.
    FUZZ_CHECK(result.purchaseCount() <= static_cast<int>(result.rows.size()));
    if (result.rows.empty()) return 0;
    // This parse has no try around it: a FormatException on text built from accepted drafts is a
    // failure, not a refusal.
    const PurchaseCsvImportResult again = PurchaseCsvService::parse(written(result.rows));
    // Equal sizes are checked first because the loop indexes both lists with the same i.
    FUZZ_CHECK(again.rows.size() == result.rows.size());
    for (std::size_t i = 0; i < again.rows.size(); ++i) {
        // The row is copied so that its line number can be overwritten, leaving the comparison to
        // the other fields.
        PurchaseCsvRowDraft row = again.rows[i];
        row.lineNumber = result.rows[i].lineNumber;  // the file written back has no blank lines
        FUZZ_CHECK(row == result.rows[i]);
    }
    return 0;
}
