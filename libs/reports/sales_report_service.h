#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core_domain/entities/cash_movement.h"
#include "core_domain/entities/customer.h"
#include "core_domain/entities/product.h"
#include "core_domain/entities/sale.h"
#include "core_domain/entities/sale_tax_line.h"
#include "core_domain/entities/session_record.h"
#include "core_domain/enums/payment_method.h"
#include "core_domain/value_objects/date_time.h"
#include "data_local/sales/sale_line_sums.h"
#include "reports/sales_report_summary.h"

namespace pos {

// What the report is built from. The receipts are taken by value so a caller that hands over its ledger with
// std::move pays for no copy; the other lists are only read and must outlive the call.
struct SalesReportInput {
    std::vector<Sale> sales{};
    std::span<const Product> products{};
    std::span<const Customer> customers{};
    std::span<const SessionRecord> sessions{};
    std::span<const CashMovement> cashMovements{};
};

// A null or blank filter and a null bound restrict nothing. Bounds are inclusive instants.
struct SalesReportFilters {
    std::optional<DateTime> start{};
    std::optional<DateTime> end{};
    std::optional<PaymentMethod> paymentMethod{};
    std::optional<std::string> customerId{};
    std::optional<std::string> sessionId{};
    bool operator==(const SalesReportFilters&) const = default;
};

// The sales report and its CSV documents: pure computations over the lists given, reading and writing nothing.
// Drafts and voided receipts never enter a report.
// Sums the lines of the receipts given, in that order (SqliteLocalStore::sumSaleLines over the query they were
// read with).
using SaleLinesSummer = std::function<SaleLineSums(const std::vector<Sale>& receipts)>;

class SalesReportService {
public:
    static SalesReportSummary buildSalesReport(SalesReportInput input, const SalesReportFilters& filters = {});
    // The same figures from receipts read without their lines (readReportReceipts), the line
    // figures summed by `sumLines` for the receipts the report keeps. The report's receipts come without lines.
    static SalesReportSummary buildSalesReport(SalesReportInput input, const SaleLinesSummer& sumLines,
                                               const SalesReportFilters& filters = {});

    // The tax lines a report counts for a receipt: its stored lines of at least 0.01, else one "TAX"/"Tax" line
    // at rate 0 carrying the receipt's effective tax when that is at least 0.01, else none.
    static std::vector<SaleTaxLine> reportTaxLines(const Sale& sale);
    // The same over line totals given for the receipt (SalesReportSummary::saleLines) instead of its own lines.
    static std::vector<SaleTaxLine> reportTaxLines(const Sale& sale, const Sale::LineTotals& lines);

    // Report documents: every cell quoted and formula-guarded, rows joined by LF, no LF after the last row.
    static std::string buildSummaryCsv(const SalesReportSummary& summary);
    static std::string buildShiftReportCsv(const SalesReportSummary& summary);
    static std::string buildCustomerReportCsv(const SalesReportSummary& summary);
    static std::string buildTaxBreakdownCsv(const SalesReportSummary& summary);
    static std::string buildPaymentBreakdownCsv(const SalesReportSummary& summary);
    static std::string buildProductPerformanceCsv(const SalesReportSummary& summary);
    // A cash payment whose tender reference does not fit its amount is written without received and change,
    // so one damaged record cannot block the file.
    static std::string buildDetailedSalesCsv(const SalesReportSummary& summary);

    // "15" for a whole rate, else two decimals without trailing zeros: "2.5", "12.25".
    static std::string formatRate(double ratePercent);
    // "VAT (15%)"; the label alone at rate 0.
    static std::string taxComponentLabel(const std::string& label, double ratePercent);
    // The receipt's reportTaxLines, each as "VAT 15% on 100.00 = 15.00" (no rate part at rate 0) over its
    // Sale::taxableAmount, joined by " | "; empty for a receipt without tax. Every sales CSV writes this text.
    static std::string taxBreakdownText(const Sale& sale);
    static std::string taxBreakdownText(const Sale& sale, const Sale::LineTotals& lines);
    // "SHIFT-" + the UTC opening date (or "LOCAL" at or before the epoch) + "-" + four characters of the id.
    static std::string shiftLabel(const ShiftReportTotal& shift);
};

}  // namespace pos
