#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/sale.h"
#include "core_domain/enums/payment_method.h"
#include "core_domain/value_objects/date_time.h"

// The figures of one sales report: totals, refunds, tax, cost and profit of the receipts in a period, and their
// breakdowns by payment method, tax component, product, customer and shift. Money is a double in major units,
// summed as stored and never rounded here; documents round when they print.
namespace pos {

// Receipt ids of a breakdown entry, in report order (newest first), each once.
using ReportSaleIds = std::vector<std::string>;

struct PaymentBreakdown {
    PaymentMethod method = PaymentMethod::cash;
    double amount = 0;  // the payments of the method as stored (refunds negative)
    ReportSaleIds saleIds{};

    std::size_t transactionCount() const { return saleIds.size(); }
    bool operator==(const PaymentBreakdown&) const = default;
};

struct TaxBreakdown {
    std::string code{};
    std::string label{};
    double ratePercent = 0;
    double taxableSales = 0;  // each receipt's Sale::taxableAmount, once per tax line
    double taxAmount = 0;
    ReportSaleIds saleIds{};

    std::size_t transactionCount() const { return saleIds.size(); }
    bool operator==(const TaxBreakdown&) const = default;
};

struct ProductPerformance {
    std::string productId{};  // trimmed; empty when the lines had none
    std::string productName{};
    std::optional<std::string> sku{};  // null when the product is not in the catalogue
    std::int64_t quantity = 0;         // refund receipts subtract
    double revenue = 0;
    double cost = 0;

    double profit() const { return revenue - cost; }
    bool operator==(const ProductPerformance&) const = default;
};

struct CustomerReportTotal {
    std::optional<std::string> customerId{};  // null for the groups formed by name and for walk-in receipts
    std::string customerName{};
    double netSales = 0;
    ReportSaleIds saleIds{};

    std::size_t transactionCount() const { return saleIds.size(); }
    bool operator==(const CustomerReportTotal&) const = default;
};

struct ShiftReportTotal {
    std::string sessionId{};
    std::string operatorId{};
    DateTime openedAt{};
    std::optional<DateTime> closedAt{};
    double openingCash = 0;
    double cashSales = 0;
    double mobileMoneySales = 0;
    double cardSales = 0;
    double otherSales = 0;  // bank transfers, other tenders, and receipts with no payment and no credit
    // Left on customers' accounts (credit given less credit cancelled by returns): sold, but not money taken.
    double onAccountSales = 0;
    double refunds = 0;
    double expectedCash = 0;
    std::optional<double> countedCash{};  // settled shifts only
    std::optional<double> difference{};   // counted less expected, settled shifts only
    double cashMovements = 0;
    double salesDuringShift = 0;

    bool isClosed() const { return closedAt.has_value(); }
    bool operator==(const ShiftReportTotal&) const = default;
};

struct SalesReportSummary {
    // The receipts of the report, newest first; built from the store's sums they come as readReportReceipts reads
    // them, without lines, so what a receipt's lines add up to is read from saleLines, never from its own lines.
    std::vector<Sale> sales{};
    std::vector<Sale::LineTotals> saleLines{};  // one per receipt of `sales`, in the same order
    double grossSales = 0;
    double netSales = 0;
    double refunds = 0;
    double subtotalSales = 0;
    double discounts = 0;
    double tax = 0;
    double costOfGoodsSold = 0;
    double profit = 0;
    std::int64_t itemCount = 0;
    std::vector<PaymentBreakdown> paymentBreakdown{};
    std::vector<TaxBreakdown> taxBreakdown{};
    std::vector<ProductPerformance> productPerformance{};
    std::vector<CustomerReportTotal> customerTotals{};
    std::vector<ShiftReportTotal> shiftTotals{};

    std::size_t transactionCount() const { return sales.size(); }
    // Net sales per receipt, refund receipts counted as receipts; 0 without receipts.
    double averageSaleValue() const;
    bool operator==(const SalesReportSummary&) const = default;
};

}  // namespace pos
