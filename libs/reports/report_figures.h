#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core_domain/entities/catalogue_entry.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/sale.h"
#include "core_domain/value_objects/date_time.h"
#include "reports/sales_report_summary.h"
#include "reports/takings.h"

// The figures the reports page and the dashboard work out themselves from the report and the catalogue.
namespace pos::report_figures {

// Product lines with quantity and revenue above 0, in report order.
std::vector<ProductPerformance> topProducts(const SalesReportSummary& report);

// At most `limit` catalogue products with no sale in the report, by lower-case name then id. A line without a
// product id counts as selling the one catalogue product whose name key it shares, and none when several do.
std::vector<Product> unsoldProducts(const SalesReportSummary& report, std::span<const Product> catalogue,
                                    std::size_t limit = 8);
// The same over the catalogue as its screens hold it, the few listed made whole products (CatalogueEntry::product).
std::vector<Product> unsoldProducts(const SalesReportSummary& report, std::span<const CatalogueEntry> catalogue,
                                    std::size_t limit = 8);

// Stock-tracked goods only; out of stock and low exclude each other, as do expired and expiring.
struct StockSummary {
    std::int64_t lowStockCount = 0;
    std::int64_t outOfStockCount = 0;
    std::int64_t expiringCount = 0;
    std::int64_t expiredCount = 0;
    std::int64_t missingPhotoCount = 0;
    std::int64_t offSaleCount = 0;
    double shelfValue = 0;

    static StockSummary fromProducts(std::span<const Product> products, const DateTime& now, int warningDays);
    static StockSummary fromProducts(std::span<const CatalogueEntry> products, const DateTime& now, int warningDays);
};

// "Payment not recorded", one method label, or "Split payment: " and the labels (first use order) joined " + ".
std::string paymentLabel(const Sale& sale);

// The takings of the receipts created on the local calendar day of `now`; their sold() is the day's signed totals.
Takings takingsOnDay(std::span<const Sale> ledger, const DateTime& now);

// "#" + the sale id trimmed, cut to its first 12 characters and upper-cased. Not the receipt number.
std::string shortReceiptLabel(const std::string& saleId);

}  // namespace pos::report_figures
