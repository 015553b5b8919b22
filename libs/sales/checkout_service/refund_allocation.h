#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core_domain/entities/customer_payment.h"
#include "core_domain/entities/payment.h"
#include "core_domain/entities/sale.h"
#include "core_domain/entities/sale_tax_line.h"
#include "core_domain/enums/payment_method.h"
#include "core_domain/value_objects/date_time.h"
#include "sales/checkout_service.h"

// The money side of a refund, in whole minor units: proportional shares of the original, capped by what earlier
// refunds left, so that all refunds together never exceed the original and the final one takes exactly the rest.
namespace pos::refund_allocation {

// Magnitudes (never negative) in minor units; the tax lines already carry negative amounts.
struct RefundFinancialAllocation {
    std::int64_t subtotal = 0;
    std::int64_t discount = 0;
    std::int64_t tax = 0;
    std::int64_t total = 0;
    std::vector<SaleTaxLine> taxLines{};
};

// Minor units by method, in insertion order.
using MinorByMethod = std::vector<std::pair<PaymentMethod, std::int64_t>>;

// The original is a validated, stored sale; history its refund receipts; selection units by product (each >= 1).
RefundFinancialAllocation allocatePartialRefundFinancials(bool final, const Sale& original,
                                                          const std::vector<Sale>& history,
                                                          const RefundSelection& selection);

// part x amount / base rounded half away from zero, clamped to 0..cap; 0 when amount or base is 0.
std::int64_t boundedProportionalMinor(std::int64_t part, std::int64_t amount, std::int64_t base, std::int64_t cap);

// The refund tax spread over the original tax lines by largest remainder, each capped by what earlier refunds
// left of it.
std::vector<SaleTaxLine> partialRefundTaxLines(const Sale& original, std::int64_t refundTax, bool final,
                                               const std::vector<Sale>& history);

// The money paid back, split over what each method received (tenders, then settlements) less earlier refunds by
// it; one payment per method in declaration order, ids "<refund id>_payment_<index>".
std::vector<Payment> refundPaymentsForAllocation(const Sale& original, const std::vector<Sale>& history,
                                                 const std::vector<CustomerPayment>& settlements,
                                                 const DateTime& refundTime, const std::string& refundId,
                                                 std::int64_t paidBack);

// Each method's share of paidBack in proportion to what it has available, by largest remainder; methods in
// declaration order, those with a share of 0 left out.
MinorByMethod allocateMinorAcrossPaymentMethods(std::int64_t paidBack, const MinorByMethod& available);

}  // namespace pos::refund_allocation
