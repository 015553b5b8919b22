/*
 * Writes the stock list as CSV text: a header, then one row per product that affects inventory,
 * ordered by SKU, with a status derived from the stock level and the stock valued at cost and
 * selling price.
 */
#include "reports/stock_risk_csv.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "core_domain/csv/csv_cells.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"

namespace pos {

// Zero or negative stock is tested first, so it is out of stock whatever the reorder level. Stock
// equal to the level is already low: at a level of 5, 5 is low and 6 is healthy.
std::string stockRiskStatus(const Product& product) {
    if (product.stockOnHand <= 0) return "out_of_stock";
    if (product.stockOnHand <= product.reorderLevel) return "low_stock";
    return "healthy";
}

std::string buildStockRiskCsv(std::span<const Product> products) {
    std::vector<const Product*> rows;
    for (const auto& product : products) {
        if (product.affectsInventory()) rows.push_back(&product);
    }
    // Case is ignored for SKU and name; the id settles ties, and std::cref spares copying it into
    // the tuple.
    std::sort(rows.begin(), rows.end(), [](const Product* a, const Product* b) {
        return std::make_tuple(text::asciiLower(a->sku), text::asciiLower(a->name), std::cref(a->id)) <
               std::make_tuple(text::asciiLower(b->sku), text::asciiLower(b->name), std::cref(b->id));
    });
    std::string text =
        "sku,name,stockOnHand,reorderLevel,status,costValue,sellingValue,expiryDate,imageState,availability\n";
    for (const auto* product : rows) {
        const double stock = static_cast<double>(product->stockOnHand);
        const std::vector<std::string> cells = {
            product->sku,
            product->name,
            std::to_string(product->stockOnHand),
            std::to_string(product->reorderLevel),
            stockRiskStatus(*product),
            money::formatAmount(product->costPrice * stock),
            money::formatAmount(product->unitPrice * stock),
            product->expiryDate ? product->expiryDate->toIso8601() : std::string(),
            text::trimToNull(product->imageUrl) ? "ready" : "missing",
            product->isAvailable ? "available" : "unavailable",
        };
        // The cells must keep the header's column order. The last row ends in LF too.
        text += csv::joinRow(cells, csv::Quoting::always, csv::FormulaGuard::on);
        text += '\n';
    }
    return text;
}

}  // namespace pos
