/*
 * Plays random sales and refunds against the checkout and keeps its own books beside it in whole
 * minor units. For each basket the test draws prices, discount, tax, receivable and tenders,
 * completes the sale, perhaps settles part of the debt in cash, then refunds random quantities
 * until all units are back. Running sums of what each refund returned are held against what the
 * sale took, as upper bounds after each step and as equalities at the end. All draws come from one
 * generator with a fixed seed, so adding or removing a draw changes every basket after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "sales/tests/checkout_fixture.h"

// Random baskets sold and then refunded in random steps until nothing remains: every step stays within what the
// sale took per tender, per line and per tax line, and the last step returns every remaining cent.
namespace pos {
namespace {

using test::kStore;
using test::kTenant;

constexpr int kBaskets = 30;
constexpr int kProducts = 6;  // the last one is a service

// Adds a catalogue and random helpers to the checkout fixture. GoogleTest builds a new fixture for
// each test, so each test starts again from the same seed.
class CheckoutPropertyTest : public test::CheckoutTest {
protected:
    CheckoutPropertyTest() {
        Customer customer = *store().getCustomerById("customer_1");
        // A basket can reach 4 lines x 6 units x 50.00 = 1200.00 before tax, above the fixture's
        // limit of 1000.00; the raised limit keeps credit refusals out of the run.
        customer.creditLimitAmount = 999'999'999;
        store().upsertCustomer(customer);
        for (int i = 0; i < kProducts; ++i) {
            // Stock is ample too: 30 baskets of at most 6 units take no more than 180 of one
            // product.
            Product item = product("item_" + std::to_string(i), 1, 1'000'000);
            if (i == kProducts - 1) item.unitType = ProductUnitType::service;
            // product() has already saved the record, but before the service type was set, so it
            // is saved again.
            store().upsertProduct(item);
            catalogue.push_back(item);
        }
    }

    std::int64_t pick(std::int64_t low, std::int64_t high) {
        // Both ends are included, so pick(0, 3) == 0 holds for about one draw in four. low must
        // not exceed high: with high = low - 1 the divisor would be 0.
        return low + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(high - low + 1));
    }
    // `count` parts of at least 1 that add up to `total` (count <= total).
    std::vector<std::int64_t> split(std::int64_t total, std::size_t count) {
        // Chooses distinct cut points and returns the gaps: split(10, 3) with cuts 7 and 4 sorts
        // to 0, 4, 7, 10 and gives 4, 3, 3. Repeated cuts are drawn again, which keeps each part
        // at 1 or more. A count above total would loop for ever, since only total - 1 inner cuts
        // exist. With count 1 nothing is drawn, so a total of 1 is fine.
        std::vector<std::int64_t> cuts{0, total};
        while (cuts.size() < count + 1) {
            const std::int64_t cut = pick(1, total - 1);
            if (std::find(cuts.begin(), cuts.end(), cut) == cuts.end()) cuts.push_back(cut);
        }
        std::sort(cuts.begin(), cuts.end());
        std::vector<std::int64_t> parts;
        for (std::size_t i = 1; i < cuts.size(); ++i) parts.push_back(cuts[i] - cuts[i - 1]);
        return parts;
    }
    // Fisher-Yates on the fixed generator, the same on every standard library.
    template <class T>
    void shuffle(std::vector<T>& items) {
        for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[pick(0, std::int64_t(i) - 1)]);
    }
    static std::int64_t minor(double amount) { return money::roundedMinorUnits(amount); }

    std::mt19937_64 rng{20240301};
    std::vector<Product> catalogue;
};

TEST_F(CheckoutPropertyTest, RefundsStayWithinTheSaleAndTheLastReturnsEveryCent) {
    for (int basket = 0; basket < kBaskets; ++basket) {
        const std::string saleId = "sale_" + std::to_string(basket);
        SCOPED_TRACE(saleId);

        // The basket and its figures, all in whole minor units.
        Cart cart;
        std::vector<Product> shuffled = catalogue;
        shuffle(shuffled);
        std::int64_t subtotal = 0;
        for (int i = 0, lines = static_cast<int>(pick(1, 4)); i < lines; ++i) {
            Product item = shuffled[i];
            // Only the cart's copy gets this price; the stored product stays at 1.
            item.unitPrice = money::fromMinorUnits(pick(0, 3) == 0 ? 0 : pick(1, 5000));  // some goods are free
            const std::int64_t quantity = pick(1, 6);
            cart.addProduct(item, quantity);
            subtotal += minor(item.unitPrice) * quantity;
        }
        SaleCompletionRequest request = saleOf(saleId, cart);
        // At most a third of the subtotal, so the total cannot go below zero. A basket of free
        // goods gives pick(0, 0), which is 0.
        const std::int64_t discount = pick(0, 2) == 0 ? 0 : pick(0, subtotal / 3);
        const int taxMode = static_cast<int>(pick(0, 2));  // none, added at checkout, inside the prices
        std::int64_t tax = 0;
        for (int i = 0, lines = taxMode == 0 ? 0 : static_cast<int>(pick(1, 3)); i < lines; ++i) {
            // The amount is drawn on its own and not worked out from ratePercent. The lower bound
            // of 1 lets a basket with a subtotal under 5 cents still carry some tax.
            const std::int64_t amount = pick(0, std::max<std::int64_t>(subtotal / 5, 1));
            request.taxLines.push_back({.code = "T" + std::to_string(i),
                                        .label = "Tax " + std::to_string(i),
                                        .ratePercent = static_cast<double>(pick(1, 20)),
                                        .amount = money::fromMinorUnits(amount)});
            tax += amount;
        }
        // With subtotal 1000, discount 100 and tax 150 the total is 1050 when tax is added at
        // checkout and 900 when the prices contain it; taxAmount is 150 either way.
        const std::int64_t total = subtotal - discount + (taxMode == 1 ? tax : 0);
        // The receivable may equal the total, which leaves nothing to tender.
        const std::int64_t receivable = pick(0, 3) == 0 ? pick(0, total) : 0;
        request.discountAmount = money::fromMinorUnits(discount);
        request.taxAmount = money::fromMinorUnits(tax);
        request.totalAmount = money::fromMinorUnits(total);
        request.receivableAmount = money::fromMinorUnits(receivable);
        if (receivable > 0) {
            request.customerId = "customer_1";
            request.customerName = "Customer customer_1";
            request.creditTermsDays = 30;
        }

        // One to five tenders of distinct methods covering what is due.
        const std::int64_t due = total - receivable;
        std::vector<PaymentMethod> methods(kAllPaymentMethods.begin(), kAllPaymentMethods.end());
        shuffle(methods);
        std::vector<CheckoutTender> tenders;
        if (due > 0) {
            // Each tender needs at least one cent, so 3 cents due allow three tenders at most.
            const auto count = static_cast<std::size_t>(std::min<std::int64_t>(pick(1, 5), due));
            const std::vector<std::int64_t> amounts = split(due, count);
            for (std::size_t i = 0; i < count; ++i) {
                CheckoutTender tender{.method = methods[i], .amount = money::fromMinorUnits(amounts[i])};
                if (tender.method == PaymentMethod::cash && pick(0, 1) == 1) {
                    // Cash handed over is never below the tender amount; the excess of up to 20.00
                    // is the change.
                    tender.cashReceivedAmount = money::fromMinorUnits(amounts[i] + pick(0, 2000));
                } else if (tender.method != PaymentMethod::cash) {
                    // Sale id and index make the reference unique over the whole run, so no sale
                    // is refused for repeating one.
                    tender.paymentReference = "REF-" + saleId + "-" + std::to_string(i);
                }
                tenders.push_back(tender);
            }
        } else if (receivable == 0) {
            // With a total of 0 and no receivable the sale carries a single cash tender of 0. When
            // the receivable covers everything, the tender list stays empty.
            tenders.push_back({.method = PaymentMethod::cash, .amount = 0});
        }
        request.paymentTenders = tenders;
        fixture.clock().advanceSeconds(1);
        const Sale sale = complete(cart, request);

        // What the customer paid by method, a later cash settlement included.
        std::map<PaymentMethod, std::int64_t> received;
        for (const Payment& payment : sale.payments) received[payment.method] += minor(payment.amount);
        std::int64_t settled = 0;
        if (receivable > 1 && pick(0, 1) == 1) {
            // At least one cent of debt stays open, and the receivable > 1 condition keeps this
            // range valid.
            settled = pick(1, receivable - 1);
            fixture.clock().advanceSeconds(1);
            test::settleInCash(store(), sale, "settle_" + std::to_string(basket), money::fromMinorUnits(settled),
                               fixture.clock().nowUtc());
            // Money from the settlement raises the cash that refunds may pay back, even if the
            // sale itself took no cash.
            received[PaymentMethod::cash] += settled;
        }
        std::map<std::string, std::int64_t> sold, taxSold;
        for (const SaleLine& line : sale.lines) sold[line.productId] += line.quantity;
        for (const SaleTaxLine& line : sale.taxLines) taxSold[line.code] += minor(line.amount);

        // Refunds in random steps until nothing is left.
        std::map<PaymentMethod, std::int64_t> paidBack;
        std::map<std::string, std::int64_t> returned, taxBack;
        std::int64_t subtotalBack = 0, discountBack = 0, taxTotalBack = 0, totalBack = 0, cancelled = 0;
        for (int step = 0;; ++step) {
            RefundSelection selection;
            for (const SaleLine& line : sale.lines) {
                const std::int64_t left = sold[line.productId] - returned[line.productId];
                if (left > 0 && pick(0, 1) == 1) selection.emplace_back(line.productId, pick(1, left));
            }
            // Nothing was picked, so draw again. The step number still advances, leaving gaps in
            // the refund ids but no repeats. The loop ends because each refund lowers the units
            // left.
            if (selection.empty()) continue;
            const std::string refundId = saleId + "_refund_" + std::to_string(step);
            const Sale refunded = refund(refundOf(saleId, refundId, selection));

            // Refund records carry negative quantities and amounts; subtracting them gives
            // positive running sums.
            for (const SaleLine& line : refunded.lines) returned[line.productId] -= line.quantity;
            for (const SaleTaxLine& line : refunded.taxLines) taxBack[line.code] -= minor(line.amount);
            std::int64_t paidNow = 0;
            for (const Payment& payment : refunded.payments) {
                paidBack[payment.method] -= minor(payment.amount);
                paidNow -= minor(payment.amount);
            }
            subtotalBack -= minor(refunded.subtotalAmount);
            discountBack -= minor(refunded.discountAmount);
            taxTotalBack -= minor(refunded.taxAmount);
            totalBack -= minor(refunded.totalAmount);
            cancelled -= minor(refunded.receivableAmount);
            // Each refund splits into money paid out and debt cancelled: a total of -900 with a
            // receivable of -200 must pay back 700.
            EXPECT_EQ(paidNow - minor(refunded.receivableAmount), -minor(refunded.totalAmount)) << refundId;

            // received[method] yields 0 for a method the sale never took, so paying back through
            // such a method fails here.
            for (const auto& [method, amount] : paidBack) EXPECT_LE(amount, received[method]) << refundId;
            for (const auto& [productId, units] : returned) EXPECT_LE(units, sold[productId]) << refundId;
            for (const auto& [code, amount] : taxBack) EXPECT_LE(amount, taxSold[code]) << refundId;
            EXPECT_LE(totalBack, total) << refundId;
            // Only the unsettled part of the debt can be cancelled; the settled part has to come
            // back as money.
            EXPECT_LE(cancelled, receivable - settled) << refundId;

            // The selection loop has entered every sold product into returned, if only as 0, so
            // the maps are equal exactly when all units are back.
            const bool final = returned == sold;
            EXPECT_EQ(store().getSaleById(saleId, kStore, kTenant)->status,
                      final ? SaleStatus::refunded : SaleStatus::completed)
                << refundId;
            if (final) break;
        }
        // Equality, not a bound: whatever rounding the partial refunds did, the sums must end on
        // the sale's own figures.
        EXPECT_EQ(subtotalBack, subtotal);
        EXPECT_EQ(discountBack, discount);
        EXPECT_EQ(taxTotalBack, tax);
        EXPECT_EQ(totalBack, total);
        EXPECT_EQ(cancelled, receivable - settled);
        // Lookups above leave zero entries for keys that only one map of a pair really has; they
        // would make equal books compare as different.
        const auto dropZeros = [](auto& byKey) { std::erase_if(byKey, [](const auto& e) { return e.second == 0; }); };
        dropZeros(taxBack);
        dropZeros(taxSold);
        dropZeros(received);
        dropZeros(paidBack);
        EXPECT_EQ(taxBack, taxSold);
        EXPECT_EQ(paidBack, received);
        // EXPECT failures do not stop a test, so this keeps the output to the first basket that
        // went wrong.
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
}  // namespace pos
