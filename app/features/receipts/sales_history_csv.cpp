/*
 * Turns sales into receipts-history CSV text. The whole export writes the header and then builds
 * each line through the same row function that streaming writers call, so both give identical
 * rows. Quoting, formula guarding and joining are left to the csv helpers.
 */
#include "features/receipts/sales_history_csv.h"

#include <array>
#include <cmath>

#include "core_domain/csv/csv_cells.h"
#include "core_domain/services/receipt_numbers.h"
#include "core_domain/value_objects/money.h"
#include "reports/sales_report_service.h"

namespace pos {
namespace {

std::string paymentCodes(const Sale& sale) {
    // A split tender lists its codes in payment order, such as "cash|card", and a method used
    // twice appears twice.
    if (sale.payments.empty()) return "unspecified";
    std::string codes;
    for (const Payment& payment : sale.payments) {
        if (!codes.empty()) codes += "|";
        codes += name(payment.method);
    }
    return codes;
}

}  // namespace

std::string salesHistoryCsvRow(const Sale& sale, const std::function<std::string(const std::string&)>& operatorName) {
    // Cell order must follow the column names in kSalesHistoryCsvHeader. The compiler rejects a
    // fifteenth cell but not a swapped or dropped one, since a short list leaves empty strings at
    // the end.
    const std::array<std::string, 14> cells = {
        receiptNumberForSale(sale),
        sale.createdAt.toIso8601(),
        sale.customerId.value_or(""),
        sale.customerName.value_or(""),
        paymentCodes(sale),
        std::to_string(sale.totalItems()),
        money::formatAmount(sale.effectiveSubtotalAmount()),
        money::formatAmount(sale.discountAmount),
        money::formatAmount(sale.effectiveTaxAmount()),
        SalesReportService::taxBreakdownText(sale),
        money::formatAmount(sale.totalAmount),
        std::string(name(sale.status)),
        sale.syncedAt ? "synced" : "local",
        operatorName(sale.operatorId),
    };
    return csv::joinRow(cells, csv::Quoting::always, csv::FormulaGuard::on);
}

std::string salesHistoryCsv(const std::vector<Sale>& sales,
                            const std::function<std::string(const std::string&)>& operatorName) {
    std::string text = std::string(kSalesHistoryCsvHeader) + "\n";
    for (const Sale& sale : sales) text += salesHistoryCsvRow(sale, operatorName) + "\n";
    return text;
}

}  // namespace pos
