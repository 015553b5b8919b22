#include "reports/takings.h"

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
    if (sale.payments.empty()) other += sale.totalAmount - sale.receivableAmount;
}

Takings Takings::of(std::span<const Sale> sales) {
    Takings takings;
    for (const Sale& sale : sales) takings.add(sale);
    return takings;
}

SalesHistorySummary SalesHistorySummary::fromSales(std::span<const Sale> sales) {
    SalesHistorySummary summary;
    for (const Sale& sale : sales) {
        summary.takings.add(sale);
        summary.itemCount += sale.netItems();
        if (!sale.syncedAt) ++summary.localReceiptCount;
    }
    return summary;
}

}  // namespace pos
