/*
 * Adds receipts up into amounts per payment method and credit, plus item and unsynced counts.
 * Takings::add is the one place where a receipt's payments are sorted; Takings::of and both
 * SalesHistorySummary::fromSales overloads reach it in a single pass over the receipts. The
 * overloads differ in whether line totals are read from each sale or passed in.
 */
#include "reports/takings.h"

#include "core_domain/errors.h"

namespace pos {

void Takings::add(const Sale& sale) {
    for (const Payment& payment : sale.payments) {
        switch (payment.method) {
            case PaymentMethod::cash:
                cash += payment.amount;
                break;
            case PaymentMethod::mobileMoney:
                mobileMoney += payment.amount;
                break;
            case PaymentMethod::card:
                card += payment.amount;
                break;
            case PaymentMethod::bankTransfer:
            case PaymentMethod::other:
                other += payment.amount;
                break;
        }
    }
    // A receipt wholly on account (or a return that only cancels credit) takes nothing. What a receipt without
    // payments leaves unexplained by its credit stays under other takings rather than vanishing.
    onAccount += sale.receivableAmount;
    // With no payments, a total of 50 with 30 on credit puts 30 in onAccount and 20 in other, so
    // sold() still gives 50.
    if (sale.payments.empty()) other += sale.totalAmount - sale.receivableAmount;
}

Takings Takings::of(std::span<const Sale> sales) {
    Takings takings;
    for (const Sale& sale : sales) takings.add(sale);
    return takings;
}

namespace {

void addReceipt(SalesHistorySummary& summary, const Sale& sale, const Sale::LineTotals& lines) {
    summary.takings.add(sale);
    summary.itemCount += lines.netItems;
    if (!sale.syncedAt) ++summary.localReceiptCount;
}

}  // namespace

SalesHistorySummary SalesHistorySummary::fromSales(std::span<const Sale> sales) {
    SalesHistorySummary summary;
    for (const Sale& sale : sales) addReceipt(summary, sale, sale.lineTotals());
    return summary;
}

SalesHistorySummary SalesHistorySummary::fromSales(std::span<const Sale> sales,
                                                   std::span<const Sale::LineTotals> lines) {
    // Checked before the loop, since lines[i] is read without a bounds check; equal sizes do not
    // prove that the order matches.
    if (lines.size() != sales.size()) throw StateError("The line totals do not match the receipts");
    SalesHistorySummary summary;
    for (std::size_t i = 0; i < sales.size(); ++i) addReceipt(summary, sales[i], lines[i]);
    return summary;
}

}  // namespace pos
