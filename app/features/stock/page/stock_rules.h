#pragma once

#include <QString>
#include <optional>
#include <string>

#include "core_domain/entities/catalogue_entry.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/stock_movement.h"
#include "design_system/foundation/display_format.h"
#include "design_system/foundation/status_palette.h"

// The stock page's texts and tests of one product, kept apart from the widgets that show them.
namespace pos::stock {

// The nine keys of the stock filter; any other key lets every product through.
struct StockFilterOption {
    const char* key;
    const char* label;
};
inline constexpr StockFilterOption kStockFilterOptions[] = {
    {"all", "All items"},       {"low", "Low stock"},       {"out", "Out of stock"},
    {"healthy", "Stock clear"}, {"unavailable", "Not selling"}, {"nonStock", "Services"},
    {"expiring", "Expiring"},   {"expired", "Expired"},     {"missingImage", "Needs photo"}};
// The label of the first option with the key, else "All items".
QString stockFilterLabel(const std::string& key);
// `now` is the local time of the check.
bool matchesStockFilter(const CatalogueEntry& product, const std::string& key, const DateTime& now,
                        int expiryWarningDays);

// A service or an untracked product cannot run out: neutral. Else danger at 0 or below, warning when low,
// success otherwise.
StatusTone stockTone(const Product& product);
// "-3 Kg": stock on hand, a blank and the unit label.
QString stockQuantityText(const Product& product);
// Expired, or expiring within the window (stock-tracked goods only).
bool expiryMarkApplies(const Product& product, const DateTime& now, int expiryWarningDays);
// "Service / non-stock item" or "Sold by <unit>".
QString stockKindLine(const Product& product);
// The barcode trimmed, or "—".
QString barcodeText(const Product& product);

// "05/03/2026": the date of a value in its own zone (callers convert to local time first).
QString stockDateText(const DateTime& value);
// "05/03 09:07": a movement's time, no year.
QString movementTimeText(const DateTime& value);
// "No expiry date", "Expired <date>", "Expiring in <d>d" within the window, else "Expires <date>".
QString expiryStatusLabel(const std::optional<DateTime>& expiry, const DateTime& now, int expiryWarningDays);
StatusTone expiryStatusTone(const std::optional<DateTime>& expiry, const DateTime& now, int expiryWarningDays);

// (price - cost) / price x 100, or 0 when the price is 0 or below.
double marginPercent(const Product& product);
// "GHS -1.50 (-15.0%)".
QString profitText(const Product& product);
// "15.0% margin".
QString marginText(const Product& product);

QString movementTypeLabel(StockMovementType type);
// "Sale -2", "Purchase +12".
QString movementTitle(const StockMovement& movement);
// "Manual update", "Sale", "Saved here", "Opening stock", "Register", "Saved reference" or the reference itself.
QString movementReferenceLabel(const std::optional<std::string>& reference);
// Where a movement came from: the receipt label of its sale or refund when the register holds that receipt, else
// its type for a movement of a sale not held here, else movementReferenceLabel.
QString movementSourceLabel(const StockMovement& movement, const std::optional<QString>& receiptLabel);

}  // namespace pos::stock
