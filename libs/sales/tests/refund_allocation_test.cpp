/*
 * Checks how a partial refund is split in money: the share of discount and tax that goes back with
 * the returned units, the spread of that tax over its lines, and the payment methods the money
 * returns through. The allocation works in whole minor units, 1000 for 10.00, while receipts hold
 * major units, with refunds below zero. Earlier refunds come in as history, so what rounding left
 * over in one step is still there for a later one. The final flag makes a refund take all that
 * remains.
 */
#include "sales/checkout_service/refund_allocation.h"

#include <gtest/gtest.h>

#include <tuple>

#include "test_support/sale_builders.h"
#include "test_support/state_error.h"

namespace pos {
namespace {

using namespace refund_allocation;
using M = PaymentMethod;
using test::stateErrorOf;

const DateTime kRefundTime = DateTime::utc(2024, 3, 2, 10);

SaleTaxLine taxLine(const std::string& code, double rate, double amount) {
    return SaleTaxLine{.code = code, .label = code, .ratePercent = rate, .amount = amount};
}

// One product "p1" x quantity at price, with discount and tax; the tax added to the total unless inclusive.
Sale original(int quantity, double price, double discount, std::vector<SaleTaxLine> taxLines = {},
              bool inclusive = false) {
    Sale sale = test::receiptWithLines("sale_1", {{"p1", quantity, price}});
    sale.discountAmount = discount;
    sale.taxLines = std::move(taxLines);
    for (const SaleTaxLine& line : sale.taxLines) sale.taxAmount += line.amount;
    // Tax inside the price is left out here, as the subtotal already holds it: 2 x 10 with 3.00 of
    // VAT comes to 23 when the tax is added and to 20 when it is inclusive.
    sale.totalAmount = sale.subtotalAmount - discount + (inclusive ? 0 : sale.taxAmount);
    return test::withPayment(sale, M::cash, sale.totalAmount);
}

// The refund receipt the allocation gives, as history for the next one.
Sale asRefund(const RefundFinancialAllocation& a, int units, const std::string& id) {
    Sale refund = test::receiptWithLines(id, {{"p1", -units, 10}});
    refund.status = SaleStatus::refunded;
    refund.originalSaleId = "sale_1";
    refund.subtotalAmount = -a.subtotal / 100.0;
    refund.discountAmount = -a.discount / 100.0;
    refund.taxAmount = -a.tax / 100.0;
    // Copied without a minus, unlike the amounts around it, because the allocation already gives
    // its tax lines below zero.
    refund.taxLines = a.taxLines;
    refund.totalAmount = -a.total / 100.0;
    return refund;
}

TEST(RefundAllocationTest, BoundedProportionalShareRoundsHalvesAwayFromZero) {
    struct Case {
        std::int64_t part, amount, base, cap, share;
    };
    // The share is part x amount / base, held to the cap: 1000 x 25 / 2000 is 12.5 and rounds to
    // 13, unless the cap is 12. A base of 0 gives 0. In the last case the product is 8.1e31, far
    // past 64 bits, so the multiplication needs more room than its arguments have.
    for (const Case& c : {Case{1000, 100, 3000, 100, 33}, Case{1000, 25, 2000, 25, 13}, Case{1000, 25, 2000, 12, 12},
                          Case{1000, 0, 2000, 5, 0}, Case{1000, 25, 0, 5, 0}, Case{1, 1, 3, 1, 0},
                          Case{9'000'000'000'000'000, 9'000'000'000'000'000, 9'000'000'000'000'000, 1, 1}}) {
        EXPECT_EQ(boundedProportionalMinor(c.part, c.amount, c.base, c.cap), c.share)
            << c.part << " x " << c.amount << " / " << c.base;
    }
}

TEST(RefundAllocationTest, DiscountSharesAddUpToTheOriginalOneUnitAtATime) {
    const Sale sale = original(3, 10.00, 1.00);
    std::vector<Sale> history;
    struct Step {
        bool final;
        std::int64_t discount, total;
    };
    // A discount of 100 over three units is 33.33 each. The first two take 33 and the final one
    // takes what is left, 100 - 33 - 33 = 34, so the totals add up to the 2900 paid. Each result
    // joins the history before the next step, which is how the last one can know the rest.
    for (const Step& step : {Step{false, 33, 967}, Step{false, 33, 967}, Step{true, 34, 966}}) {
        const RefundFinancialAllocation a = allocatePartialRefundFinancials(step.final, sale, history, {{"p1", 1}});
        EXPECT_EQ(a.subtotal, 1000);
        EXPECT_EQ(a.discount, step.discount);
        EXPECT_EQ(a.total, step.total);
        EXPECT_TRUE(a.taxLines.empty());
        history.push_back(asRefund(a, 1, "r" + std::to_string(history.size())));
    }

    const Sale half = original(2, 10.00, 0.25);
    const RefundFinancialAllocation first = allocatePartialRefundFinancials(false, half, {}, {{"p1", 1}});
    EXPECT_EQ(first.discount, 13) << "12.5 minor units round up";
    // The first unit took 13 of the 25, so 12 is left. Rounding 12.5 afresh would give 13 again
    // and return 26.
    EXPECT_EQ(allocatePartialRefundFinancials(true, half, {asRefund(first, 1, "r1")}, {{"p1", 1}}).discount, 12);
}

TEST(RefundAllocationTest, TaxIsAddedToTheRefundOnlyWhenTheSaleAddedIt) {
    const std::vector<SaleTaxLine> vat = {taxLine("VAT", 15, 3.00)};
    // One unit of two goes back, so the tax share is 150 for both sales. They differ only in their
    // total and payment, 23 against 20, and from that the allocation has to tell whether the tax
    // goes on top of the 1000 or is already in it.
    const RefundFinancialAllocation added =
        allocatePartialRefundFinancials(false, original(2, 10, 0, vat), {}, {{"p1", 1}});
    EXPECT_EQ(added.tax, 150);
    EXPECT_EQ(added.total, 1150);
    const RefundFinancialAllocation inside =
        allocatePartialRefundFinancials(false, original(2, 10, 0, vat, true), {}, {{"p1", 1}});
    EXPECT_EQ(inside.tax, 150);
    EXPECT_EQ(inside.total, 1000);
    ASSERT_EQ(inside.taxLines.size(), 1u);
    EXPECT_EQ(inside.taxLines[0].amount, -1.50);
}

TEST(RefundAllocationTest, MerchandiseAndHistoryMustFitTheOriginal) {
    const Sale sale = original(3, 10, 0);
    EXPECT_EQ(stateErrorOf([&] {
                  allocatePartialRefundFinancials(false, sale, {}, {{"p1", 4}});
              }),
              "Refund selection has an invalid merchandise value");
    const RefundFinancialAllocation free = allocatePartialRefundFinancials(true, original(1, 0, 0), {}, {{"p1", 1}});
    EXPECT_EQ(std::tie(free.subtotal, free.discount, free.tax, free.total), std::make_tuple(0, 0, 0, 0))
        << "a free line is returned at no value";
    // The count of one unit would fit; it is the 4000 in money, against the 3000 sold, that must
    // be refused.
    Sale tooMuch = asRefund({.subtotal = 4000, .total = 4000}, 1, "r1");
    EXPECT_EQ(stateErrorOf([&] {
                  allocatePartialRefundFinancials(false, sale, {tooMuch}, {{"p1", 1}});
              }),
              "Refund history exceeds the original sale value");
    Sale odd = asRefund({.subtotal = 1000, .total = 1000}, 1, "r1");
    // Half a minor unit has no exact whole value, so such a history is refused and not rounded.
    odd.discountAmount = -0.005;
    EXPECT_EQ(stateErrorOf([&] {
                  allocatePartialRefundFinancials(false, sale, {odd}, {{"p1", 1}});
              }),
              "Prior refund discount must use supported two-decimal currency");
}

TEST(RefundAllocationTest, TaxLinesShareByLargestRemainder) {
    const std::vector<SaleTaxLine> three = {taxLine("VAT", 15, 3.00), taxLine("NHIL", 2.5, 0.50),
                                            taxLine("GETFL", 2.5, 0.50)};
    const std::vector<SaleTaxLine> twoEqual = {taxLine("A", 1, 0.50), taxLine("B", 1, 0.50)};
    struct Case {
        std::vector<SaleTaxLine> lines;
        std::int64_t tax;
        std::vector<std::pair<std::string, double>> expected;
    };
    // Each line first gets its share rounded down, then the units left over go to the largest
    // fractions, the earlier line first on a tie. A tax of 1 over 300, 50 and 50 gives 0.75, 0.125
    // and 0.125, so VAT gets it. A tax of 3 over two equal lines gives 1.5 each: one apiece, and
    // the spare one to A. Lines that get nothing are dropped.
    const std::vector<Case> cases = {
        {three, 160, {{"VAT", -1.20}, {"NHIL", -0.20}, {"GETFL", -0.20}}},
        {three, 1, {{"VAT", -0.01}}},
        {twoEqual, 1, {{"A", -0.01}}},
        {twoEqual, 3, {{"A", -0.02}, {"B", -0.01}}},
        {{}, 75, {{"TAX", -0.75}}},
        {three, 0, {}},
    };
    for (const Case& c : cases) {
        Sale sale = original(4, 10, 0, c.lines);
        // A sale with 4 of tax on 40 of goods but no line to say which tax; its refund gets one
        // general line at rate 0. The comma keeps both assignments under the if.
        if (c.lines.empty()) sale.taxAmount = 4, sale.totalAmount = 44;
        std::vector<std::pair<std::string, double>> got;
        for (const SaleTaxLine& line : partialRefundTaxLines(sale, c.tax, false, {})) {
            got.emplace_back(line.code, line.amount);
            if (c.lines.empty()) {
                EXPECT_EQ(line, (SaleTaxLine{"TAX", "Tax", 0, -0.75}));
            }
        }
        EXPECT_EQ(got, c.expected) << c.tax;
    }
}

TEST(RefundAllocationTest, TaxLinesAreCappedByEarlierRefunds) {
    const Sale sale = original(4, 10, 0, {taxLine("A", 1, 0.50), taxLine("B", 1, 0.50)});
    // A has been given back in full and Z is not on the sale, so only the 50 of B remain. Hence 30
    // goes to B alone, 51 is one too many, and 49 as the final refund would leave one behind.
    Sale earlier = asRefund({}, 1, "r1");
    earlier.taxLines = {taxLine("A", 1, -0.50), taxLine("Z", 9, -5.00)};  // unknown lines are ignored
    const std::vector<SaleTaxLine> lines = partialRefundTaxLines(sale, 30, false, {earlier});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].code, "B");
    EXPECT_EQ(lines[0].amount, -0.30);

    EXPECT_EQ(stateErrorOf([&] { partialRefundTaxLines(sale, 51, false, {earlier}); }),
              "Refund tax allocation exceeds remaining tax capacity");
    EXPECT_EQ(stateErrorOf([&] { partialRefundTaxLines(sale, 49, true, {earlier}); }),
              "Final refund must consume every remaining tax line");
    earlier.taxLines[0].amount = -0.60;
    EXPECT_EQ(stateErrorOf([&] { partialRefundTaxLines(sale, 10, false, {earlier}); }),
              "Refund tax history exceeds the original tax line");
}

TEST(RefundAllocationTest, MoneyGoesBackThroughTheMethodsThatReceivedIt) {
    Sale sale = test::receiptWithLines("sale_1", {{"p1", 1, 10}});
    sale = test::withPayment(sale, M::card, 3.33, "AUTH-1");
    sale = test::withPayment(sale, M::cash, 3.33);
    sale = test::withPayment(sale, M::mobileMoney, 3.34, "MM-1");
    struct Case {
        std::int64_t paidBack;
        std::vector<std::tuple<std::string, M, double>> expected;
    };
    // Payments come out with cash first, then mobile money, then card, not in the order they were
    // taken. Of 100 the shares are 33.3, 33.4 and 33.3, and the unit left after rounding down goes
    // to mobile money for its larger fraction. Of 2 it again gets one, and cash, level with card
    // but ahead of it, gets the other.
    const std::vector<Case> cases = {
        {100,
         {{"ref_payment_0", M::cash, -0.33},
          {"ref_payment_1", M::mobileMoney, -0.34},
          {"ref_payment_2", M::card, -0.33}}},
        {2, {{"ref_payment_0", M::cash, -0.01}, {"ref_payment_1", M::mobileMoney, -0.01}}},
        {1000,
         {{"ref_payment_0", M::cash, -3.33},
          {"ref_payment_1", M::mobileMoney, -3.34},
          {"ref_payment_2", M::card, -3.33}}},
        {0, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::tuple<std::string, M, double>> got;
        for (const Payment& p : refundPaymentsForAllocation(sale, {}, {}, kRefundTime, "ref", c.paidBack)) {
            got.emplace_back(p.id, p.method, p.amount);
            EXPECT_EQ(p.saleId, "ref");
            EXPECT_EQ(p.receivedAt, kRefundTime);
            // The card and mobile money references belong to the payments taken and are not
            // carried over to the money going back.
            EXPECT_FALSE(p.reference);
        }
        EXPECT_EQ(got, c.expected) << c.paidBack;
    }
}

TEST(RefundAllocationTest, PaybackIsBoundedByWhatEachMethodStillHolds) {
    Sale sale = test::receiptWithLines("sale_1", {{"p1", 1, 10}});
    sale = test::withPayment(sale, M::cash, 4);
    sale.receivableAmount = 6;
    const CustomerPayment settledByCard{.saleId = "sale_1", .method = CustomerPaymentMethod::card, .amount = 2};
    Sale earlier = test::withPayment(test::receiptWithLines("r1", {}), M::cash, -3);

    // A method holds what it took at the sale, plus later settlements of the debt, less earlier
    // refunds: cash 4 - 3 = 1 and card 2. The 3 minor units paid back split over 100 and 200 into
    // 1 and 2, and 301 is one more than the 300 there is.
    const std::vector<Payment> payments =
        refundPaymentsForAllocation(sale, {earlier}, {settledByCard}, kRefundTime, "ref", 3);
    ASSERT_EQ(payments.size(), 2u);
    EXPECT_EQ(payments[0].method, M::cash);
    EXPECT_EQ(payments[0].amount, -0.01);
    EXPECT_EQ(payments[1].method, M::card);
    EXPECT_EQ(payments[1].amount, -0.02);

    EXPECT_EQ(
        stateErrorOf([&] { refundPaymentsForAllocation(sale, {earlier}, {settledByCard}, kRefundTime, "r", 301); }),
        "Refund exceeds the remaining payment value");
    // A bank transfer gave back 1.00 though none came in by that method. The cash still held does
    // not make up for it: each method has to balance by itself.
    Sale overpaid = test::withPayment(earlier, M::bankTransfer, -1);
    EXPECT_EQ(stateErrorOf([&] { refundPaymentsForAllocation(sale, {overpaid}, {}, kRefundTime, "r", 1); }),
              "Refund payments exceed money actually received");
    Sale onAccount = test::receiptWithLines("sale_2", {{"p1", 1, 10}});
    EXPECT_EQ(stateErrorOf([&] { refundPaymentsForAllocation(onAccount, {}, {}, kRefundTime, "r", 1); }),
              "Refund cannot fabricate a tender when no customer money was received");
}

}  // namespace
}  // namespace pos
