#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core_domain/entities/sale.h"
#include "core_domain/enums/refund_reason.h"
#include "core_domain/value_objects/date_time.h"
#include "test_support/ledger_records.h"

// Receipts for store tests in the shop scope of ledger_records.h (kTenant, kStore, kBranch, kDevice, kOperator),
// ids derived from the receipt id, money that adds up.
namespace pos::test {

// The open shift every receipt names.
inline constexpr const char* kShift = "shift-1";

struct SaleLineInput {
    std::string productId;
    int quantity = 1;
    double unitPrice = 0;
};

// "Product <id>", the name every builder gives a product.
std::string productNameFor(const std::string& productId);

// A completed receipt in the shop scope, in shift kShift, without payments: lines "<id>_line_<n>", subtotal and total
// the lines' sum, no discount or tax.
Sale receiptWithLines(const std::string& id, const std::vector<SaleLineInput>& lines,
                      DateTime createdAt = DateTime::utc(2024, 3, 1, 10));
// The receipt with one more payment "<id>_pay_<n>".
Sale withPayment(Sale sale, PaymentMethod method, double amount,
                 const std::optional<std::string>& reference = std::nullopt);
// The receipt with one more payment of `each` in every method, in declaration order; all but cash with a reference.
Sale withEveryPaymentMethod(Sale sale, double each);
// A receipt paid in full in cash, without a tender reference.
Sale cashSale(const std::string& id, const std::vector<SaleLineInput>& lines,
              DateTime createdAt = DateTime::utc(2024, 3, 1, 10));
// Part of the total left on the customer's account with the terms the store requires (due at midnight UTC of
// the sale day plus the terms); the rest, when any, paid in cash.
Sale creditSale(const std::string& id, const std::vector<SaleLineInput>& lines, double receivable,
                const std::string& customerId, int termsDays = 30, DateTime createdAt = DateTime::utc(2024, 3, 1, 10));

// "Partial refund for <id>\nReturn reason [<code>]: <label>" with " • <detail>" when given.
std::string refundNotes(const std::string& originalSaleId, bool final, RefundReason reason = RefundReason::damagedItem,
                        const std::optional<std::string>& detail = std::nullopt);
// A refund receipt returning the given quantities (positive counts) of the original's products at their
// original prices, paid back in cash unless cancelled receivable is given.
Sale refundReceipt(const Sale& original, const std::string& refundId, const std::vector<SaleLineInput>& returned,
                   bool final, DateTime createdAt = DateTime::utc(2024, 3, 2, 10), double cancelledReceivable = 0);

// The receipt as the store reads it for a report (readReportReceipts): no lines, scope, credit
// terms, due date or notes, and of each payment only its method, amount and reference.
Sale asReadForReport(Sale sale);

// The receipts' ids in list order, to compare a list's content and order at once.
std::vector<std::string> idsOf(const std::vector<Sale>& sales);

}  // namespace pos::test
