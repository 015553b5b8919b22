/*
 * Derives side figures from a finished sales report, the catalogue and a list of receipts, without
 * changing them. The catalogue work is written once as templates in the unnamed namespace, and the
 * public overloads for whole products and for catalogue entries forward to them. The unsold list
 * first gathers sold ids from the report's lines, then orders what is left of the catalogue. Stock
 * counts take one pass over the products, and the receipt functions give short labels or a day's
 * takings.
 */
#include "reports/report_figures.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_set>

#include "core_domain/text.h"

namespace pos::report_figures {

// Filters without sorting, so the ranking is the one the report was built with: revenue falling,
// then quantity. A line with 3 sold and revenue 0 drops out, as does one whose refunds outweigh
// its sales.
std::vector<ProductPerformance> topProducts(const SalesReportSummary& report) {
    std::vector<ProductPerformance> lines;
    for (const auto& line : report.productPerformance) {
        if (line.quantity > 0 && line.revenue > 0) lines.push_back(line);
    }
    return lines;
}

namespace {

// As the texts compare once ASCII lower-cased, without making the lower-cased copies.
bool asciiLowerLess(std::string_view a, std::string_view b) {
    // Unsigned values keep bytes above 127 after the ASCII letters on platforms where char is
    // signed; they pass through unfolded.
    const auto lower = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
    };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return lower(x) < lower(y); });
}

template <class Item>
std::vector<Product> unsoldOf(const SalesReportSummary& report, std::span<const Item> catalogue, std::size_t limit) {
    // A sold line without a product id names its product only by a name no other product bears: the catalogue's
    // names are keyed only when such a line is there.
    std::optional<std::map<std::string, std::pair<int, std::string>>> byNameKey;  // key -> (count, last id seen)
    const auto namesKeyed = [&]() -> const auto& {
        if (!byNameKey) {
            byNameKey.emplace();
            for (const auto& product : catalogue) {
                const auto key = text::nameKey(product.name);
                if (key.empty()) continue;
                // Two products with one key leave a count of 2, which the lookup below takes as
                // ambiguous; the id beside it is used just when the count is 1.
                auto& entry = (*byNameKey)[key];
                ++entry.first;
                entry.second = product.id;
            }
        }
        return *byNameKey;
    };
    std::unordered_set<std::string> sold;
    for (const auto& line : report.productPerformance) {
        // A line whose returns match or outweigh its sales does not mark its product as sold.
        if (line.quantity <= 0) continue;
        const auto id = text::trim(line.productId);
        if (!id.empty()) {
            sold.insert(id);
            continue;
        }
        const auto& names = namesKeyed();
        const auto found = names.find(text::nameKey(line.productName));
        if (found != names.end() && found->second.first == 1) sold.insert(found->second.second);
    }
    // Only the first `limit` are put in order and copied, their names compared without lower-cased copies: the
    // page shows a few of a catalogue that may hold tens of thousands.
    std::vector<const Item*> candidates;
    candidates.reserve(catalogue.size());
    for (const auto& product : catalogue) {
        if (!sold.contains(product.id)) candidates.push_back(&product);
    }
    // Keeps the sort's middle iterator within the range: a limit of 8 with 3 candidates keeps 3,
    // and a limit of 0 gives an empty list.
    const std::size_t kept = std::min(limit, candidates.size());
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(kept), candidates.end(),
                      [](const Item* a, const Item* b) {
                          if (asciiLowerLess(a->name, b->name)) return true;
                          if (asciiLowerLess(b->name, a->name)) return false;
                          return a->id < b->id;
                      });
    std::vector<Product> unsold;
    unsold.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        // Decided at compile time, so the conversion call is not instantiated for Product, which
        // is copied as it is.
        if constexpr (std::is_same_v<Item, Product>) {
            unsold.push_back(*candidates[i]);
        } else {
            unsold.push_back(candidates[i]->product());
        }
    }
    return unsold;
}

template <class Item>
StockSummary stockSummaryOf(std::span<const Item> products, const DateTime& now, int warningDays) {
    StockSummary summary;
    for (const auto& product : products) {
        if (!product.affectsInventory()) continue;
        // Stock level and expiry are tested apart: a product can be both out of stock and expired,
        // and then counts under both.
        if (product.isOutOfStock()) {
            ++summary.outOfStockCount;
        } else if (product.isLowStock()) {
            ++summary.lowStockCount;
        }
        if (product.isExpired(now)) {
            ++summary.expiredCount;
        } else if (product.isExpiringWithin(now, warningDays)) {
            ++summary.expiringCount;
        }
        if (!text::trimToNull(product.imageUrl)) ++summary.missingPhotoCount;
        if (!product.isAvailable) ++summary.offSaleCount;
        summary.shelfValue += product.unitPrice * static_cast<double>(product.stockOnHand);
    }
    return summary;
}

}  // namespace

std::vector<Product> unsoldProducts(const SalesReportSummary& report, std::span<const Product> catalogue,
                                    std::size_t limit) {
    return unsoldOf(report, catalogue, limit);
}

std::vector<Product> unsoldProducts(const SalesReportSummary& report, std::span<const CatalogueEntry> catalogue,
                                    std::size_t limit) {
    return unsoldOf(report, catalogue, limit);
}

StockSummary StockSummary::fromProducts(std::span<const Product> products, const DateTime& now, int warningDays) {
    return stockSummaryOf(products, now, warningDays);
}

StockSummary StockSummary::fromProducts(std::span<const CatalogueEntry> products, const DateTime& now,
                                        int warningDays) {
    return stockSummaryOf(products, now, warningDays);
}

std::string paymentLabel(const Sale& sale) {
    if (sale.payments.empty()) return "Payment not recorded";
    std::vector<std::string> labels;
    // Repeated methods collapse before the labels are counted, so two cash payments read as plain
    // cash rather than a split.
    for (const auto& payment : sale.payments) {
        std::string text(label(payment.method));
        if (std::find(labels.begin(), labels.end(), text) == labels.end()) labels.push_back(std::move(text));
    }
    if (labels.size() == 1) return labels.front();
    std::string joined;
    for (const auto& text : labels) joined += (joined.empty() ? "" : " + ") + text;
    return "Split payment: " + joined;
}

Takings takingsOnDay(std::span<const Sale> ledger, const DateTime& now) {
    // Both sides go to local time before the date is compared. At three hours ahead of UTC, a sale
    // at 22:30 UTC belongs to the next day's takings.
    const auto today = now.toLocal().fields();
    Takings takings;
    for (const auto& sale : ledger) {
        const auto day = sale.createdAt.toLocal().fields();
        if (day.year == today.year && day.month == today.month && day.day == today.day) takings.add(sale);
    }
    return takings;
}

std::string shortReceiptLabel(const std::string& saleId) {
    // Trimming comes first so outer spaces use none of the 12 places: " ab12cd34ef5678" gives
    // "#AB12CD34EF56". A blank id leaves just "#".
    return "#" + text::asciiUpper(text::truncateUtf16(text::trim(saleId), 12));
}

}  // namespace pos::report_figures
