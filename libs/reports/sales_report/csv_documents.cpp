/*
 * Turns a finished report into CSV texts, one builder per table, and holds the label helpers they
 * use. A builder opens a document with its header, adds rows in the order the report already has,
 * and moves the text out. Cells are matched to columns by position alone, so a header and its rows
 * must change together. Receipt rows use the line totals stored in the report, since its receipts
 * may come without their lines.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core_domain/csv/csv_cells.h"
#include "core_domain/errors.h"
#include "core_domain/services/cash_tender_evidence_policy.h"
#include "core_domain/services/receipt_numbers.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/money.h"
#include "reports/sales_report/report_scope.h"
#include "reports/sales_report_service.h"

namespace pos {
namespace {

using sales_report::trimmedOrEmpty;

// Rows joined by LF with none after the last; every cell quoted and guarded against formulas.
class CsvDocument {
public:
    // The header goes in as the first row, so a table with no entries still gives a one-line file.
    explicit CsvDocument(const std::vector<std::string>& header) { row(header); }

    void row(const std::vector<std::string>& cells) {
        if (!_text.empty()) _text.push_back('\n');
        _text += csv::joinRow(cells, csv::Quoting::always, csv::FormulaGuard::on);
    }
    std::string take() { return std::move(_text); }

private:
    std::string _text;
};

std::string amount(double value) { return money::formatAmount(value); }
// No value gives an empty cell, which keeps an unknown amount apart from a zero.
std::string amount(const std::optional<double>& value) { return value ? amount(*value) : std::string(); }
std::string count(std::int64_t value) { return std::to_string(value); }
std::string isoUtc(const DateTime& value) { return value.toUtc().toIso8601(); }

// The refund test comes first: a receipt that points to an original sale, or has a negative total,
// is a refund receipt whatever its status. The status then separates a sale later refunded from a
// plain one.
std::string recordType(const Sale& sale) {
    if (!text::isBlankOrNull(sale.originalSaleId) || sale.totalAmount < 0) return "refund_receipt";
    return sale.status == SaleStatus::refunded ? "refunded_sale" : "sale";
}

// A cash reference that does not fit its payment reads as no evidence: the row is written without received and
// change rather than the whole file failing.
std::optional<CashTenderEvidence> cashEvidence(const std::string& reference, double paymentAmount) {
    try {
        // A refund's payment can be negative, so the reference is checked against the size of the
        // payment. Exceptions of other types still pass through.
        return CashTenderEvidencePolicy::decode(reference, std::fabs(paymentAmount));
    } catch (const StateError&) {
        return std::nullopt;
    } catch (const FormatException&) {
        return std::nullopt;
    }
}

// Readable cash evidence replaces the reference: 7.50 paid from 10.00 reads "cash:7.50 received
// 10.00 change 2.50". Other payments, and cash without such evidence, fall to the general form
// below.
std::string paymentLabel(const Payment& payment) {
    const std::string reference = trimmedOrEmpty(payment.reference);
    const std::string paid = amount(payment.amount);
    if (payment.method == PaymentMethod::cash) {
        if (const auto evidence = cashEvidence(reference, payment.amount)) {
            return "cash:" + paid + " received " + amount(evidence->receivedAmount) + " change " +
                   amount(evidence->changeAmount);
        }
    }
    std::string label = std::string(name(payment.method)) + ":" + paid;
    // An encoded cash reference that could not be read is left out rather than shown raw. A plain
    // "A|7" appears as "ref A/7".
    if (!reference.empty() && !CashTenderEvidencePolicy::isEncodedReference(reference)) {
        std::string shown = reference;
        std::replace(shown.begin(), shown.end(), '|', '/');  // "|" separates the payments of the cell
        label += " ref " + shown;
    }
    return label;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// The 17 cells follow the header in buildDetailedSalesCsv one for one. Methods and payments are
// gathered in the same pass, so the nth method belongs to the nth payment, and a method used twice
// is listed twice.
std::vector<std::string> detailedRow(const Sale& sale, const Sale::LineTotals& lines) {
    std::vector<std::string> methods;
    std::vector<std::string> payments;
    for (const Payment& payment : sale.payments) {
        methods.emplace_back(name(payment.method));
        payments.push_back(paymentLabel(payment));
    }
    return {receiptNumberForSale(sale),
            sale.id,
            isoUtc(sale.createdAt),
            sale.customerId.value_or(""),
            sale.customerName.value_or(""),
            sale.sessionId.value_or(""),
            std::string(name(sale.status)),
            recordType(sale),
            sale.originalSaleId.value_or(""),
            joined(methods, "|"),
            joined(payments, " | "),
            count(lines.totalItems),
            amount(sale.effectiveSubtotalAmount(lines)),
            amount(sale.discountAmount),
            amount(sale.effectiveTaxAmount(lines)),
            SalesReportService::taxBreakdownText(sale, lines),
            amount(sale.totalAmount)};
}

}  // namespace

std::string SalesReportService::formatRate(double ratePercent) {
    // The rate column's two decimals with the trailing zeros dropped, so a label never rounds a rate otherwise.
    std::string text = amount(ratePercent);
    // Without a point the zeros are part of the number: trimming "10" would leave "1".
    if (text.find('.') == std::string::npos) return text;
    // 16.00 becomes "16." and then "16"; 7.50 becomes "7.5".
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

// A rate of 0 or less adds nothing, as with the plain "Tax" entry a report uses for a receipt that
// has tax but no tax lines to count. A rate of 16 on "VAT" gives "VAT (16%)".
std::string SalesReportService::taxComponentLabel(const std::string& label, double ratePercent) {
    if (ratePercent <= 0) return label;
    return label + " (" + formatRate(ratePercent) + "%)";
}

// Totals are worked out from the sale's own lines, so a receipt loaded without them needs the
// overload that takes the totals.
std::string SalesReportService::taxBreakdownText(const Sale& sale) { return taxBreakdownText(sale, sale.lineTotals()); }

std::string SalesReportService::taxBreakdownText(const Sale& sale, const Sale::LineTotals& lines) {
    // The base is the whole receipt's taxable amount, repeated for each tax: two taxes on 100.00
    // both read "on 100.00". A receipt with no tax to report gives an empty text.
    const std::string base = amount(sale.taxableAmount(lines));
    std::vector<std::string> parts;
    for (const SaleTaxLine& line : reportTaxLines(sale, lines)) {
        std::string part = line.label;
        if (line.ratePercent > 0) part += " " + formatRate(line.ratePercent) + "%";
        parts.push_back(part + " on " + base + " = " + amount(line.amount));
    }
    return joined(parts, " | ");
}

std::string SalesReportService::shiftLabel(const ShiftReportTotal& shift) {
    std::string date = "LOCAL";
    // An opening time at or before the epoch counts as unset. The date is taken in UTC, so the
    // label is the same on machines in different time zones.
    if (shift.openedAt.microsecondsSinceEpoch() > 0) {
        const DateTime::Fields f = shift.openedAt.toUtc().fields();
        date = fmt::format("{:04d}{:02d}{:02d}", f.year, f.month, f.day);
    }
    return "SHIFT-" + date + "-" + text::shortIdSuffix(shift.sessionId, 4);
}

std::string SalesReportService::buildSummaryCsv(const SalesReportSummary& summary) {
    CsvDocument csv({"section", "metric", "value"});
    csv.row({"Sales", "grossSales", amount(summary.grossSales)});
    csv.row({"Sales", "subtotalSales", amount(summary.subtotalSales)});
    csv.row({"Sales", "discounts", amount(summary.discounts)});
    csv.row({"Sales", "tax", amount(summary.tax)});
    // The number of tax rows varies, so the metrics after them have no fixed row and are found by
    // name.
    for (const TaxBreakdown& tax : summary.taxBreakdown) {
        csv.row({"Tax", taxComponentLabel(tax.label, tax.ratePercent), amount(tax.taxAmount)});
    }
    csv.row({"Sales", "netSales", amount(summary.netSales)});
    csv.row({"Sales", "refunds", amount(summary.refunds)});
    csv.row({"Sales", "costOfGoodsSold", amount(summary.costOfGoodsSold)});
    csv.row({"Sales", "profit", amount(summary.profit)});
    csv.row({"Sales", "averageSaleValue", amount(summary.averageSaleValue())});
    csv.row({"Sales", "itemCount", count(summary.itemCount)});
    csv.row({"Sales", "transactionCount", count(static_cast<std::int64_t>(summary.transactionCount()))});
    return csv.take();
}

std::string SalesReportService::buildShiftReportCsv(const SalesReportSummary& summary) {
    // onAccountSales comes last so the columns before it keep their places.
    CsvDocument csv({"shiftLabel", "internalShiftId", "operatorId", "openedAt", "closedAt", "status", "openingCash",
                     "cashSales", "mobileMoneySales", "cardSales", "otherSales", "refunds", "cashMovements",
                     "expectedCash", "countedCash", "difference", "salesDuringShift", "onAccountSales"});
    for (const ShiftReportTotal& shift : summary.shiftTotals) {
        csv.row({shiftLabel(shift), shift.sessionId, shift.operatorId, isoUtc(shift.openedAt),
                 shift.closedAt ? isoUtc(*shift.closedAt) : "", shift.isClosed() ? "closed" : "open",
                 amount(shift.openingCash), amount(shift.cashSales), amount(shift.mobileMoneySales),
                 amount(shift.cardSales), amount(shift.otherSales), amount(shift.refunds), amount(shift.cashMovements),
                 amount(shift.expectedCash), amount(shift.countedCash), amount(shift.difference),
                 amount(shift.salesDuringShift), amount(shift.onAccountSales)});
    }
    return csv.take();
}

std::string SalesReportService::buildCustomerReportCsv(const SalesReportSummary& summary) {
    CsvDocument csv({"customerId", "customerName", "netSales", "transactionCount"});
    for (const CustomerReportTotal& customer : summary.customerTotals) {
        // Customers grouped by name and the walk-in group have no id, so their first cell is
        // empty.
        csv.row({customer.customerId.value_or(""), customer.customerName, amount(customer.netSales),
                 count(static_cast<std::int64_t>(customer.transactionCount()))});
    }
    return csv.take();
}

std::string SalesReportService::buildTaxBreakdownCsv(const SalesReportSummary& summary) {
    CsvDocument csv({"code", "label", "ratePercent", "taxableSales", "taxAmount", "transactionCount"});
    // A receipt with two taxes adds its full taxable amount to both entries, so the taxableSales
    // column can add up to more than was sold.
    for (const TaxBreakdown& tax : summary.taxBreakdown) {
        csv.row({tax.code, tax.label, amount(tax.ratePercent), amount(tax.taxableSales), amount(tax.taxAmount),
                 count(static_cast<std::int64_t>(tax.transactionCount()))});
    }
    return csv.take();
}

std::string SalesReportService::buildPaymentBreakdownCsv(const SalesReportSummary& summary) {
    CsvDocument csv({"method", "label", "amount", "transactionCount"});
    // A split receipt counts once under each method it used, so the transaction counts can add up
    // to more than the number of receipts.
    for (const PaymentBreakdown& payment : summary.paymentBreakdown) {
        csv.row({std::string(name(payment.method)), std::string(label(payment.method)), amount(payment.amount),
                 count(static_cast<std::int64_t>(payment.transactionCount()))});
    }
    return csv.take();
}

std::string SalesReportService::buildProductPerformanceCsv(const SalesReportSummary& summary) {
    CsvDocument csv({"productId", "sku", "productName", "quantity", "revenue", "cost", "profit"});
    // Unlike topProducts, this keeps lines with zero or negative quantity or revenue, so returns
    // show here.
    for (const ProductPerformance& product : summary.productPerformance) {
        csv.row({product.productId, product.sku.value_or(""), product.productName, count(product.quantity),
                 amount(product.revenue), amount(product.cost), amount(product.profit())});
    }
    return csv.take();
}

std::string SalesReportService::buildDetailedSalesCsv(const SalesReportSummary& summary) {
    CsvDocument csv({"receiptNumber", "internalSaleId", "createdAt", "customerId", "customerName", "sessionId",
                     "status", "recordType", "originalSaleId", "paymentMethods", "paymentBreakdown", "items",
                     "subtotalAmount", "discountAmount", "taxAmount", "taxBreakdown", "totalAmount"});
    for (std::size_t i = 0; i < summary.sales.size(); ++i) {
        // Totals are matched to receipts by position, so both lists must keep the same order and
        // length; at() throws std::out_of_range when there are too few totals.
        csv.row(detailedRow(summary.sales[i], summary.saleLines.at(i)));
    }
    return csv.take();
}

}  // namespace pos
