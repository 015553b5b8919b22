/*
 * Builds receipts in memory, starting from one base receipt whose subtotal and total are computed
 * from its lines. Payments, credit terms and refund details are layered on top by functions that
 * take a receipt and return the changed one, so calls can be chained. Amounts follow the sign of
 * the quantities: a refund is the same base receipt with negative quantities, which makes its
 * total and its payment negative too. Lines have to be in place before payments are worked out, as
 * those are derived from the total.
 */
#include "test_support/sale_builders.h"

#include "core_domain/value_objects/money.h"

namespace pos::test {

std::string productNameFor(const std::string& productId) { return "Product " + productId; }

Sale receiptWithLines(const std::string& id, const std::vector<SaleLineInput>& lines, DateTime createdAt) {
    Sale sale{.id = id,
              .tenantId = kTenant,
              .storeId = kStore,
              .branchId = kBranch,
              .deviceId = kDevice,
              .operatorId = kOperator,
              .createdAt = createdAt,
              .status = SaleStatus::completed,
              .sessionId = kShift};
    for (const SaleLineInput& input : lines) {
        // The number comes from the lines already added, so ids start at "_line_1" and follow the
        // input order, even when a product occurs twice.
        sale.lines.push_back(SaleLine{.id = id + "_line_" + std::to_string(sale.lines.size() + 1),
                                      .saleId = id,
                                      .productId = input.productId,
                                      .productName = productNameFor(input.productId),
                                      .quantity = input.quantity,
                                      .unitPrice = input.unitPrice});
    }
    // Rounded once over the whole sum, so that later comparisons with payments and receivables
    // work on whole cents.
    sale.subtotalAmount = money::roundToCents(sale.lineSubtotal());
    sale.totalAmount = sale.subtotalAmount;
    return sale;
}

// Takes its own copy, so the strings can be moved out without touching the caller's receipt.
// Whatever is not named here keeps its default value, which is how the left-out fields are
// dropped; a field the report starts to read has to be added to this list.
Sale asReadForReport(Sale sale) {
    Sale read{.id = std::move(sale.id),
              .operatorId = std::move(sale.operatorId),
              .subtotalAmount = sale.subtotalAmount,
              .discountAmount = sale.discountAmount,
              .taxAmount = sale.taxAmount,
              .taxLines = std::move(sale.taxLines),
              .totalAmount = sale.totalAmount,
              .receivableAmount = sale.receivableAmount,
              .createdAt = sale.createdAt,
              .status = sale.status,
              .sessionId = std::move(sale.sessionId),
              .originalSaleId = std::move(sale.originalSaleId),
              .customerId = std::move(sale.customerId),
              .customerName = std::move(sale.customerName),
              .syncedAt = sale.syncedAt};
    for (Payment& payment : sale.payments) {
        // The payment's id, sale id and time of receipt stay at their defaults.
        read.payments.push_back(
            Payment{.method = payment.method, .amount = payment.amount, .reference = std::move(payment.reference)});
    }
    return read;
}

Sale withPayment(Sale sale, PaymentMethod method, double amount, const std::optional<std::string>& reference) {
    // Numbered from the payments already present, so repeated calls give "_pay_1", "_pay_2" and so
    // on. The receipt's total is left alone, and the payment is dated at the receipt's creation.
    sale.payments.push_back(Payment{.id = sale.id + "_pay_" + std::to_string(sale.payments.size() + 1),
                                    .saleId = sale.id,
                                    .method = method,
                                    .amount = amount,
                                    .reference = reference,
                                    .receivedAt = sale.createdAt});
    return sale;
}

Sale withEveryPaymentMethod(Sale sale, double each) {
    // The payments add up to `each` times the number of methods, whatever the receipt's total is;
    // a caller who needs them to match picks the lines accordingly.
    for (PaymentMethod method : kAllPaymentMethods) {
        const bool cash = method == PaymentMethod::cash;
        sale = withPayment(std::move(sale), method, each, cash ? std::nullopt : std::optional<std::string>("REF-1"));
    }
    return sale;
}

Sale cashSale(const std::string& id, const std::vector<SaleLineInput>& lines, DateTime createdAt) {
    const Sale sale = receiptWithLines(id, lines, createdAt);
    // The sale is copied and not moved here, because its total is read in the same call.
    return withPayment(sale, PaymentMethod::cash, sale.totalAmount);
}

Sale creditSale(const std::string& id, const std::vector<SaleLineInput>& lines, double receivable,
                const std::string& customerId, int termsDays, DateTime createdAt) {
    Sale sale = receiptWithLines(id, lines, createdAt);
    // The day is taken in UTC, so a sale near local midnight may count from the neighbouring date.
    const DateTime::Fields day = createdAt.toUtc().fields();
    sale.receivableAmount = receivable;
    sale.creditTermsDays = termsDays;
    // The time of day is dropped before the terms are added: a sale on 1 March 2024 at 10:00 UTC
    // with 30 days falls due on 31 March at 00:00 UTC. The factor is 64-bit so that long terms do
    // not overflow an int.
    sale.dueDate = DateTime::utc(day.year, day.month, day.day).addSeconds(std::int64_t{86'400} * termsDays);
    sale.customerId = customerId;
    sale.customerName = "Customer " + customerId;
    // Rounding removes floating-point residue, so a sale wholly on account gets no stray payment.
    // A total of 50 with 20 receivable gives 30 in cash; with 50 receivable it gives no payment at
    // all.
    const double paid = money::roundToCents(sale.totalAmount - receivable);
    return paid > 0 ? withPayment(sale, PaymentMethod::cash, paid) : sale;
}

std::string refundNotes(const std::string& originalSaleId, bool final, RefundReason reason,
                        const std::optional<std::string>& detail) {
    std::string notes = std::string(final ? "Final refund for " : "Partial refund for ") + originalSaleId +
                        "\nReturn reason [" + std::string(name(reason)) + "]: " + std::string(label(reason));
    if (detail) notes += " \u2022 " + *detail;
    return notes;
}

Sale refundReceipt(const Sale& original, const std::string& refundId, const std::vector<SaleLineInput>& returned,
                   bool final, DateTime createdAt, double cancelledReceivable) {
    std::vector<SaleLineInput> negative;
    for (const SaleLineInput& input : returned) {
        // A unit price of 0 stands for "use the original's price"; another value is kept as given.
        // If the original has several lines of the product, the last one's price is taken, and a
        // product it lacks stays at 0.
        double price = input.unitPrice;
        for (const SaleLine& line : original.lines) {
            if (line.productId == input.productId && input.unitPrice == 0) price = line.unitPrice;
        }
        negative.push_back({input.productId, -input.quantity, price});
    }
    Sale refund = receiptWithLines(refundId, negative, createdAt);
    // The base receipt was filled with the shop constants, so the original's scope, operator and
    // shift replace them here.
    refund.tenantId = original.tenantId;
    refund.storeId = original.storeId;
    refund.branchId = original.branchId;
    refund.deviceId = original.deviceId;
    refund.operatorId = original.operatorId;
    refund.sessionId = original.sessionId;
    refund.customerId = original.customerId;
    refund.customerName = original.customerName;
    refund.status = SaleStatus::refunded;
    refund.originalSaleId = original.id;
    refund.notes = refundNotes(original.id, final);
    refund.receivableAmount = -cancelledReceivable;
    // The total is negative, so adding the cancelled debt leaves what goes back in cash. Returning
    // 30 with 10 cancelled gives -30 + 10 = -20, a cash payment of -20; with 30 cancelled the
    // result is 0 and no payment is added.
    const double paidBack = money::roundToCents(refund.totalAmount + cancelledReceivable);
    if (paidBack < 0) refund = withPayment(refund, PaymentMethod::cash, paidBack);
    return refund;
}

std::vector<std::string> idsOf(const std::vector<Sale>& sales) {
    std::vector<std::string> ids;
    for (const Sale& sale : sales) ids.push_back(sale.id);
    return ids;
}

}  // namespace pos::test
