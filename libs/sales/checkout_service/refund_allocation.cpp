/*
 * Splits a refund's value into subtotal, discount, tax and total, then into tax lines and payment
 * methods. It works in whole minor units and measures limits against the original less earlier
 * refunds. Shares are rounded down and the missing units handed out one by one, so the parts add
 * up exactly to the amount being split. A refund that takes all remaining value gets the exact
 * rest instead of a rounded share. The caller first gets the financial allocation, then passes the
 * part not cancelled as debt to the payment split.
 */
#include "sales/checkout_service/refund_allocation.h"

#include <algorithm>
#include <numeric>

#include "core_domain/enums/customer_payment_method.h"
#include "core_domain/errors.h"
#include "core_domain/value_objects/money.h"
#include "sales/checkout_service/refund_rules.h"

namespace pos::refund_allocation {

namespace {

using money::requireMinorUnits;

// Products of two amounts in minor units can pass 64 bits; the shares are exact in 128.
using Wide = __int128;

// Amounts in minor units, held as positive values whether they describe the sale, the earlier
// refunds or the difference. The order of the fields matters, as the figures are filled by
// position.
struct SaleFigures {
    std::int64_t subtotal = 0, discount = 0, tax = 0, total = 0;
};

SaleFigures priorRefundFigures(const std::vector<Sale>& history) {
    SaleFigures sum;
    for (const Sale& refund : history) {
        // Refund receipts carry negative amounts, so each is negated before it is added: receipts
        // of -300 and -200 give 500 already refunded.
        sum.subtotal = money::addMinorUnits(
            sum.subtotal, -requireMinorUnits(refund.subtotalAmount, "Prior refund subtotal"), "Prior refund subtotal");
        sum.discount = money::addMinorUnits(
            sum.discount, -requireMinorUnits(refund.discountAmount, "Prior refund discount"), "Prior refund discount");
        sum.tax = money::addMinorUnits(sum.tax, -requireMinorUnits(refund.effectiveTaxAmount(), "Prior refund tax"),
                                       "Prior refund tax");
        sum.total = money::addMinorUnits(sum.total, -requireMinorUnits(refund.totalAmount, "Prior refund total"),
                                         "Prior refund total");
    }
    return sum;
}

// Hands out the shortfall one minor unit at a time, largest remainder first (ties in the given order), skipping a
// share that reached its cap. The caps together must cover the target.
void distributeShortfall(std::vector<std::int64_t>& shares, const std::vector<std::int64_t>& caps,
                         const std::vector<Wide>& remainders, std::int64_t target) {
    // Indexes are sorted instead of the shares, so shares, caps and remainders stay aligned with
    // the caller's list.
    std::vector<std::size_t> order(shares.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return remainders[a] > remainders[b]; });
    std::int64_t shortfall = target - std::accumulate(shares.begin(), shares.end(), std::int64_t{0});
    // A pass that raises no share means all of them are at their caps. The flag then ends the
    // loop, which would otherwise run forever with a shortfall left.
    bool progressed = true;
    while (shortfall > 0 && progressed) {
        progressed = false;
        for (std::size_t i : order) {
            if (shortfall == 0) break;
            if (shares[i] >= caps[i]) continue;
            ++shares[i];
            --shortfall;
            progressed = true;
        }
    }
}

// Finds the entry for a method or appends one at zero. The reference points into the list, and a
// later append may move the entries, so it is used before the next call on the same list.
std::int64_t& unitsFor(MinorByMethod& byMethod, PaymentMethod method) {
    for (auto& [m, minor] : byMethod) {
        if (m == method) return minor;
    }
    return byMethod.emplace_back(method, 0).second;
}

}  // namespace

// Computes part * amount / base, rounded to the nearest unit and held between 0 and cap. For part
// 335, amount 100 and base 1000 the quotient is 33 with remainder 500, which rounds up to 34; part
// 333 leaves 300 and stays at 33. With a cap of 30 both give 30.
std::int64_t boundedProportionalMinor(std::int64_t part, std::int64_t amount, std::int64_t base, std::int64_t cap) {
    if (amount == 0 || base == 0) return 0;
    const Wide numerator = Wide{part} * amount;
    // Sign and size are handled apart because integer division truncates towards zero and its
    // remainder takes the sign of the dividend, which would upset the rounding test below.
    const bool negative = (numerator < 0) != (base < 0);
    const Wide n = numerator < 0 ? -numerator : numerator;
    const Wide d = base < 0 ? -Wide{base} : Wide{base};
    Wide quotient = n / d;
    if (2 * (n % d) >= d) ++quotient;  // halves away from zero
    const Wide share = negative ? -quotient : quotient;
    // A negative cap is raised to 0 first, since clamp needs a lower bound no greater than the
    // upper one. A negative share becomes 0.
    return static_cast<std::int64_t>(std::clamp<Wide>(share, 0, std::max<std::int64_t>(cap, 0)));
}

// Prices the selected units, then either takes all that is left or a proportional share. It throws
// when the history or the selection goes beyond the original sale.
RefundFinancialAllocation allocatePartialRefundFinancials(bool final, const Sale& original,
                                                          const std::vector<Sale>& history,
                                                          const RefundSelection& selection) {
    const SaleFigures sold{requireMinorUnits(original.subtotalAmount, "Original sale subtotal"),
                           requireMinorUnits(original.discountAmount, "Original sale discount"),
                           requireMinorUnits(original.effectiveTaxAmount(), "Original sale tax"),
                           requireMinorUnits(original.totalAmount, "Original sale total")};
    const SaleFigures prior = priorRefundFigures(history);
    // What is left is the sale less the refunds so far, figure by figure: a subtotal of 1000 with
    // 400 refunded leaves 600.
    const SaleFigures left{sold.subtotal - prior.subtotal, sold.discount - prior.discount, sold.tax - prior.tax,
                           sold.total - prior.total};
    if (left.subtotal < 0 || left.discount < 0 || left.tax < 0 || left.total < 0) {
        throw StateError("Refund history exceeds the original sale value");
    }

    // The value comes from the original's unit prices before discount, which makes it comparable
    // with the sale's subtotal.
    std::int64_t merchandise = 0;
    for (const SaleLine& line : original.lines) {
        const std::int64_t units = checkout::unitsOf(selection, line.productId);
        if (units <= 0) continue;
        merchandise = money::addMinorUnits(
            merchandise, requireMinorUnits(line.unitPrice * static_cast<double>(units), "Refund line subtotal"),
            "Refund line subtotal");
    }
    // Free goods are worth nothing: returning them, even as all that is left, is a refund of zero.
    if (merchandise < 0 || merchandise > left.subtotal) {
        throw StateError("Refund selection has an invalid merchandise value");
    }

    // Whether tax was added is read from the sale's own figures. With subtotal 1000, discount 100
    // and tax 90, a total of 990 means it was added, and a total of 900 means it was already in
    // the prices.
    RefundFinancialAllocation allocation;
    // Tax-inclusive prices already hold the tax: it is recorded but not added.
    const bool taxAdded = sold.total == sold.subtotal - sold.discount + sold.tax;
    // Taking all the value left (only free goods stay behind) settles the money as the final refund would, so
    // no share rounded on the way is left over for a refund of goods worth nothing.
    const bool takesTheRest = final || merchandise == left.subtotal;
    // Three equal units worth 300 with a discount of 100 show why: the first two refunds get 33
    // each, and the last takes the remaining 34 instead of another 33.
    if (takesTheRest) {
        allocation.subtotal = left.subtotal;
        allocation.discount = left.discount;
        allocation.tax = left.tax;
        allocation.total = left.total;
    } else {
        // Shares are measured against the sale as sold, not what is left, so equal returns get
        // equal shares until the cap of the remaining amount applies.
        allocation.subtotal = merchandise;
        allocation.discount = boundedProportionalMinor(merchandise, sold.discount, sold.subtotal, left.discount);
        allocation.tax = boundedProportionalMinor(merchandise, sold.tax, sold.subtotal, left.tax);
        allocation.total = allocation.subtotal + (taxAdded ? allocation.tax : 0) - allocation.discount;
    }
    // Discount and tax are rounded separately, so their combined total needs its own check even
    // though each is within its cap.
    if (allocation.total < 0 || allocation.total > left.total) {
        throw StateError("Refund financial allocation exceeds the remaining sale");
    }
    // The wider condition is passed on, not the caller's flag: when all remaining tax is taken,
    // the tax lines must be used up too.
    allocation.taxLines = partialRefundTaxLines(original, allocation.tax, takesTheRest, history);
    return allocation;
}

// Shares the refund's tax among the original tax lines in proportion to their amounts, with no
// line exceeding what it has left. The returned amounts are negative.
std::vector<SaleTaxLine> partialRefundTaxLines(const Sale& original, std::int64_t refundTax, bool final,
                                               const std::vector<Sale>& history) {
    if (refundTax == 0) return {};
    if (original.taxLines.empty()) {
        // A sale that recorded tax without a breakdown gets one general line, so the refunded tax
        // still appears on the receipt.
        return {
            SaleTaxLine{.code = "TAX", .label = "Tax", .ratePercent = 0, .amount = money::fromMinorUnits(-refundTax)}};
    }
    const std::size_t count = original.taxLines.size();
    std::vector<std::int64_t> refunded(count, 0);
    for (const Sale& refund : history) {
        for (const SaleTaxLine& line : refund.taxLines) {
            for (std::size_t i = 0; i < count; ++i) {
                const SaleTaxLine& sold = original.taxLines[i];
                // Refund lines are copies of the original ones with a new amount, so code, label
                // and rate together find the line they came from. The rate is compared exactly for
                // that reason.
                if (sold.code != line.code || sold.label != line.label || sold.ratePercent != line.ratePercent) {
                    continue;
                }
                refunded[i] = money::addMinorUnits(
                    refunded[i], -requireMinorUnits(line.amount, "Prior refund tax line"), "Prior refund tax line");
                break;
            }
        }
    }
    std::vector<std::int64_t> base(count), caps(count);
    std::int64_t baseSum = 0, capSum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        base[i] = requireMinorUnits(original.taxLines[i].amount, "Original tax line");
        // A line of 60 with 25 already refunded can give at most 35 more.
        caps[i] = base[i] - refunded[i];
        if (base[i] < 0 || caps[i] < 0) throw StateError("Refund tax history exceeds the original tax line");
        baseSum = money::addMinorUnits(baseSum, base[i], "Original tax line");
        capSum = money::addMinorUnits(capSum, caps[i], "Original tax line");
    }
    // This also meets the condition of distributeShortfall that the caps cover the target.
    if (refundTax > capSum) throw StateError("Refund tax allocation exceeds remaining tax capacity");

    std::vector<std::int64_t> shares(count, 0);
    std::vector<Wide> remainders(count, 0);
    // A refund tax of 10 over lines of 60 and 45 gives 600 / 105 = 5, remainder 75, and 450 / 105
    // = 4, remainder 30. The missing unit goes to the larger remainder, so the result is 6 and 4.
    // The test on baseSum keeps the division from running with zero.
    for (std::size_t i = 0; i < count && baseSum > 0; ++i) {
        const Wide product = Wide{refundTax} * base[i];
        shares[i] = static_cast<std::int64_t>(std::clamp<Wide>(product / baseSum, 0, caps[i]));
        remainders[i] = product % baseSum;
    }
    distributeShortfall(shares, caps, remainders, refundTax);
    if (final && shares != caps) throw StateError("Final refund must consume every remaining tax line");

    std::vector<SaleTaxLine> lines;
    for (std::size_t i = 0; i < count; ++i) {
        if (shares[i] == 0) continue;
        SaleTaxLine line = original.taxLines[i];
        line.amount = money::fromMinorUnits(-shares[i]);
        lines.push_back(line);
    }
    return lines;
}

// Pays money back through the methods it came in by. For each method it takes the original
// payments plus later settlements, subtracts earlier refunds, and splits the amount over what
// remains.
std::vector<Payment> refundPaymentsForAllocation(const Sale& original, const std::vector<Sale>& history,
                                                 const std::vector<CustomerPayment>& settlements,
                                                 const DateTime& refundTime, const std::string& refundId,
                                                 std::int64_t paidBack) {
    if (paidBack == 0) return {};
    MinorByMethod received;
    for (const Payment& payment : original.payments) {
        std::int64_t& minor = unitsFor(received, payment.method);
        minor = money::addMinorUnits(minor, requireMinorUnits(payment.amount, "Original payment"), "Original payment");
    }
    for (const CustomerPayment& settlement : settlements) {
        // Settlement methods are mapped to payment methods, so a debt paid later joins the same
        // entry as money paid at the sale.
        std::int64_t& minor = unitsFor(received, paymentMethodFor(settlement.method));
        minor = money::addMinorUnits(minor, requireMinorUnits(settlement.amount, "Customer settlement amount"),
                                     "Customer settlement amount");
    }
    MinorByMethod refunded;
    for (const Sale& refund : history) {
        for (const Payment& payment : refund.payments) {
            std::int64_t& minor = unitsFor(refunded, payment.method);
            minor = money::addMinorUnits(minor, -requireMinorUnits(payment.amount, "Prior refund payment"),
                                         "Prior refund payment");
        }
    }
    // Money paid back by a method the customer never used counts against it as well.
    for (const auto& [method, minor] : refunded) unitsFor(received, method);

    MinorByMethod available;
    for (const auto& [method, minor] : received) {
        // The lookup may append a zero entry to refunded, which does not disturb this loop over
        // received. A method with refunds but nothing received gives a negative rest and is
        // refused.
        const std::int64_t left = minor - unitsFor(refunded, method);
        if (left < 0) throw StateError("Refund payments exceed money actually received");
        if (left > 0) available.emplace_back(method, left);
    }
    if (available.empty()) throw StateError("Refund cannot fabricate a tender when no customer money was received");

    std::vector<Payment> payments;
    for (const auto& [method, share] : allocateMinorAcrossPaymentMethods(paidBack, available)) {
        // The list's size before the new entry serves as the suffix, so payment IDs count up from
        // 0 within the refund.
        payments.push_back(Payment{.id = refundId + "_payment_" + std::to_string(payments.size()),
                                   .saleId = refundId,
                                   .method = method,
                                   .amount = money::fromMinorUnits(-share),
                                   .receivedAt = refundTime});
    }
    return payments;
}

// Splits the amount in proportion to what each method has left. Paying back 100 over 200 and 100
// gives 66 and 33 with remainders 200 and 100, so the missing unit makes it 67 and 33.
MinorByMethod allocateMinorAcrossPaymentMethods(std::int64_t paidBack, const MinorByMethod& available) {
    std::int64_t total = 0;
    for (const auto& [method, minor] : available) total = money::addMinorUnits(total, minor, "Refund payment value");
    if (paidBack > total) throw StateError("Refund exceeds the remaining payment value");
    if (total <= 0) return {};

    MinorByMethod methods = available;
    // Sorting by method makes ties between equal remainders depend on the method, not on the order
    // in which payments were recorded.
    std::stable_sort(methods.begin(), methods.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::int64_t> shares, caps;
    std::vector<Wide> remainders;
    for (const auto& [method, minor] : methods) {
        const Wide product = Wide{paidBack} * minor;
        // As the amount is at most the total, the rounded-down share cannot pass the method's own
        // amount, so no clamp is needed here.
        shares.push_back(static_cast<std::int64_t>(product / total));
        caps.push_back(minor);
        remainders.push_back(product % total);
    }
    distributeShortfall(shares, caps, remainders, paidBack);

    MinorByMethod allocated;
    for (std::size_t i = 0; i < methods.size(); ++i) {
        // Small refunds can leave a method with a zero share; it is dropped so that no empty
        // payment is recorded.
        if (shares[i] > 0) allocated.emplace_back(methods[i].first, shares[i]);
    }
    return allocated;
}

}  // namespace pos::refund_allocation
