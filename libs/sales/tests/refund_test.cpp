/*
 * Runs refunds through the checkout against a store: a sale is completed, refunds of it follow,
 * and the tests read back receipts, stock, sync tasks and the status of the original. A refund is
 * a sale record of its own, with negative amounts and a pointer to the original, which stays
 * completed until nothing is left to return and then turns refunded. Each refund works on what the
 * earlier ones left, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core_domain/services/scoped_id_factory.h"
#include "sales/tests/checkout_fixture.h"

namespace pos {
namespace {

using test::kBranch;
using test::kDevice;
using test::kStore;
using test::kTenant;

class RefundTest : public test::CheckoutTest {
protected:
    RefundTest() {
        // Copies taken before any sale. Their stock figures do not follow the store, so tests that
        // check stock ask the store again.
        a = *store().getProductById("p1");
        b = *store().getProductById("p2");
    }
    Sale stored(const std::string& id) { return *store().getSaleById(id, kStore, kTenant); }
    // Tasks are found by the id of the record they carry, so a refund receipt and its stock
    // movement are looked up separately.
    std::vector<SyncTask> tasksOf(const std::string& entityId) {
        std::vector<SyncTask> found;
        for (const SyncTask& task : store().getAllSyncTasks()) {
            if (task.entityId == entityId) found.push_back(task);
        }
        return found;
    }
    // A sale of the cart with the receivable left on customer_1's account and the rest in the given tenders.
    Sale sellOnCredit(const std::string& saleId, Cart& cart, double receivable, std::vector<CheckoutTender> tenders) {
        SaleCompletionRequest request = saleOf(saleId, cart);
        request.receivableAmount = receivable;
        // Replaces whatever tenders saleOf put in. Callers pass a receivable and tenders that
        // together make the cart's total, such as 30 on account and 20 in cash for a cart of 50.
        request.paymentTenders = std::move(tenders);
        request.customerId = "customer_1";
        request.customerName = "Customer customer_1";
        request.creditTermsDays = 30;
        // Moves time on so that sales made one after another do not share a timestamp.
        fixture.clock().advanceSeconds(1);
        return complete(cart, request);
    }

    Product a, b;
};

TEST_F(RefundTest, PartialRefundsLeaveTheOriginalUntilTheFinalOne) {
    sell("sale_1", {{a, 2}, {b, 1}});

    const Sale partial = refund(refundOf("sale_1", "refund_1", {{"p2", 1}}));
    // Two units of p1 are still out, so the original keeps its status for now.
    EXPECT_EQ(stored("sale_1").status, SaleStatus::completed);
    EXPECT_EQ(partial.status, SaleStatus::refunded);
    EXPECT_EQ(partial.originalSaleId, "sale_1");
    EXPECT_EQ(partial.notes, "Partial refund for sale_1\nReturn reason [damagedItem]: Damaged item");
    EXPECT_EQ(partial.totalAmount, -5.0);
    EXPECT_EQ(partial.subtotalAmount, -5.0);
    EXPECT_EQ(partial.receivableAmount, 0.0);
    ASSERT_EQ(partial.lines.size(), 1u);
    EXPECT_EQ(partial.lines[0].quantity, -1);
    // The id of a refund line is built from the position in the stored lines, so that position is
    // looked up here and not taken from the order given to sell.
    const std::vector<SaleLine> sold = stored("sale_1").lines;
    const auto index = std::find_if(sold.begin(), sold.end(), [](const SaleLine& l) { return l.productId == "p2"; });
    EXPECT_EQ(partial.lines[0].id, ScopedIdFactory::createEvidenceBound(
                                       "refund_line", kTenant, kStore, kBranch, kDevice,
                                       {"refund_1", std::to_string(index - sold.begin()), "p2"}, partial.createdAt))
        << "the index is the line's position in the original as recorded";
    ASSERT_EQ(partial.payments.size(), 1u);
    EXPECT_EQ(partial.payments[0].id, "refund_1_payment_0");
    EXPECT_EQ(partial.payments[0].amount, -5.0);
    EXPECT_EQ(stored("refund_1"), partial);

    EXPECT_EQ(store().getProductById("p2")->stockOnHand, 5);
    const auto restored = store().getStockMovementsForSale("refund_1", kStore, kTenant, StockMovementType::refund);
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].reference, "Refund of sale_1");
    EXPECT_EQ(restored[0].quantityDelta, 1);
    EXPECT_EQ(*restored[0].quantityBefore + 1, *restored[0].quantityAfter);

    const std::vector<SyncTask> refundTasks = tasksOf("refund_1");
    ASSERT_EQ(refundTasks.size(), 1u);
    const std::vector<SyncTask> moveTasks = tasksOf(restored[0].id);
    ASSERT_EQ(moveTasks.size(), 1u);
    // The stock movement's task takes the number right after the refund's, so the receipt comes
    // first for whoever handles the tasks in sequence.
    EXPECT_EQ(moveTasks[0].sequenceNumber, *refundTasks[0].sequenceNumber + 1);

    // B is spent, so the two units of A are everything that remains.
    const Sale final = refund(refundOf("sale_1", "refund_2", {{"p1", 2}}));
    EXPECT_EQ(final.notes, "Final refund for sale_1\nReturn reason [damagedItem]: Damaged item");
    EXPECT_EQ(stored("sale_1").status, SaleStatus::refunded);
    EXPECT_EQ(store().getProductById("p1")->stockOnHand, 10);
    EXPECT_EQ(tasksOf("sale_1").size(), 1u) << "the status change of the original queues nothing";

    // One refusal for two causes: sale_1 has nothing left to return, and refund_1 is itself a
    // refund, which cannot be refunded in turn.
    EXPECT_EQ(refundRefusalOf(refundOf("sale_1", "refund_3", {{"p1", 1}})), "Original sale is no longer refundable");
    EXPECT_EQ(refundRefusalOf(refundOf("refund_1", "refund_3", {{"p2", 1}})), "Original sale is no longer refundable");
}

TEST_F(RefundTest, RefundsAreRefusedWithTheirSentenceAndWriteNothing) {
    sell("sale_1", {{a, 2}, {b, 1}});
    refund(refundOf("sale_1", "refund_1", {{"p2", 1}}));
    // Taken after one good refund, so that p2 has no unit left to return and refund_1 is an id in
    // use; cases below rest on both.
    const std::string footprint = test::saleRowsFootprint(store());

    struct Case {
        const char* name;
        std::function<void(RefundRequest&)> change;
        const char* refusal;
    };
    const std::vector<Case> cases = {
        {"nothing selected", [](auto& r) { r.quantities = {}; }, "Select at least one item to refund"},
        {"count of 0",
         [](auto& r) {
             r.quantities = {{"p1", 0}};
         },
         "Refund quantity exceeds the remaining sale quantity"},
        {"more than sold",
         [](auto& r) {
             r.quantities = {{"p1", 3}};
         },
         "Refund quantity exceeds the remaining sale quantity"},
        {"already refunded",
         [](auto& r) {
             r.quantities = {{"p2", 1}};
         },
         "Refund quantity exceeds the remaining sale quantity"},
        {"product not sold",
         [](auto& r) {
             r.quantities = {{"p9", 1}};
         },
         "Refund selection contains an unknown sale product"},
        {"product twice",
         [](auto& r) {
             // Together the entries ask for the two units that are still there, so the refusal is
             // for naming p1 twice and not for the count.
             r.quantities = {{"p1", 1}, {"p1", 1}};
         },
         "Refund selection repeats a sale product"},
        {"padded product id",
         [](auto& r) {
             r.quantities = {{" p1", 1}};
         },
         "Refund product ID must be a canonical non-empty identity"},
        {"other without detail", [](auto& r) { r.reason = RefundReason::other, r.reasonDetail = "  "; },
         "Refund reason detail is required when Other is selected"},
        {"detail too long", [](auto& r) { r.reasonDetail = std::string(161, 'x'); },
         "Refund reason detail must be 160 characters or fewer without control characters"},
        {"detail with a tab", [](auto& r) { r.reasonDetail = "torn\tbox"; },
         "Refund reason detail must be 160 characters or fewer without control characters"},
        {"refund id of the original", [](auto& r) { r.refundSaleId = "sale_1"; },
         "A refund receipt cannot replace its original sale"},
        {"padded refund id", [](auto& r) { r.refundSaleId = "refund_9 "; },
         "Refund sale ID must be a canonical non-empty identity"},
        {"blank original id", [](auto& r) { r.originalSaleId = ""; },
         "Original sale ID must be a canonical non-empty identity"},
        {"unknown original", [](auto& r) { r.originalSaleId = "sale_9"; }, "Original sale is not recorded"},
        {"reused refund id", [](auto& r) { r.refundSaleId = "refund_1"; }, "Sale ID is already recorded: refund_1"},
        {"no operator", [](auto& r) { r.operatorId = " "; }, "Refund operator must not be empty"},
        {"no shift", [](auto& r) { r.sessionId = ""; }, "Refund session must not be empty"},
        {"another operator", [](auto& r) { r.operatorId = "op-2"; }, "Sale shift belongs to a different operator"},
    };
    // Each request would pass but for its one change, since p1 still has units to return. The
    // footprint is compared every time; as nothing may be written, refund_2 stays free for the
    // next case.
    for (const Case& c : cases) {
        RefundRequest request = refundOf("sale_1", "refund_2", {{"p1", 1}});
        c.change(request);
        EXPECT_EQ(refundRefusalOf(request), c.refusal) << c.name;
        EXPECT_EQ(test::saleRowsFootprint(store()), footprint) << c.name;
    }
}

TEST_F(RefundTest, ReasonDetailIsOptionalExceptForOther) {
    sell("sale_1", {{a, 3}});
    struct Case {
        RefundReason reason;
        std::optional<std::string> detail;
        const char* notes;
    };
    // The cases share one sale of three units and return one each, so the third is the final
    // refund. The detail is trimmed, and a blank one counts as none: the bullet is then left out
    // as well.
    const Case cases[] = {
        {RefundReason::wrongItem, " Size 42 sent ",
         "Partial refund for sale_1\nReturn reason [wrongItem]: Wrong item \u2022 Size 42 sent"},
        {RefundReason::wrongItem, "  ", "Partial refund for sale_1\nReturn reason [wrongItem]: Wrong item"},
        {RefundReason::other, "Gift returned",
         "Final refund for sale_1\nReturn reason [other]: Other \u2022 Gift returned"},
    };
    int n = 0;
    for (const Case& c : cases) {
        RefundRequest request = refundOf("sale_1", "refund_" + std::to_string(++n), {{"p1", 1}});
        request.reason = c.reason;
        request.reasonDetail = c.detail;
        EXPECT_EQ(refund(request).notes, c.notes);
    }
}

TEST_F(RefundTest, ServicesAreRefundedInMoneyOnly) {
    Product fitting = product("svc", 12);
    fitting.unitType = ProductUnitType::service;
    store().upsertProduct(fitting);
    sell("sale_1", {{fitting, 1}, {a, 1}});

    const Sale refunded = refund(refundOf("sale_1", "refund_1", {{"svc", 1}}));
    EXPECT_EQ(refunded.totalAmount, -12.0);
    // A service has no stock to put back, so no movement is written, but the refund receipt is
    // still queued once.
    EXPECT_TRUE(store().getStockMovementsForSale("refund_1", kStore, kTenant, StockMovementType::refund).empty());
    EXPECT_EQ(tasksOf("refund_1").size(), 1u);
}

// Free goods (a gift, a sample) are returned like any other line, in any order, and the sale still closes: the
// step that takes the last paid goods settles every pesewa left, so the gifts after it go back at zero.
TEST_F(RefundTest, FreeItemsAreReturnedAtZeroAndStillCompleteTheRefund) {
    const Product gift = product("gift", 0.00);
    struct Step {
        RefundSelection quantities;
        double total;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<Product, std::int64_t>> sold;
        double discount;
        std::vector<Step> steps;
    };
    // In the last case 1.00 off three items at 5.00 is shared as 0.33, 0.33 and 0.34, which gives
    // 4.67, 4.67 and 4.66, or 14.00 in all. The third refund already takes the larger rest
    // although the gift is still out.
    const std::vector<Case> cases = {
        {"the free items left last", {{a, 1}, {gift, 2}}, 0, {{{{"p1", 1}}, -5.0}, {{{"gift", 2}}, 0.0}}},
        {"the free items returned first",
         {{a, 1}, {gift, 2}},
         0,
         {{{{"gift", 1}}, 0.0}, {{{"p1", 1}, {"gift", 1}}, -5.0}}},
        {"a sale of free items only", {{gift, 3}}, 0, {{{{"gift", 3}}, 0.0}}},
        {"discount shares rounded on the way",
         {{a, 3}, {gift, 1}},
         1.00,
         {{{{"p1", 1}}, -4.67}, {{{"p1", 1}}, -4.67}, {{{"p1", 1}}, -4.66}, {{{"gift", 1}}, 0.0}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string saleId = "sale_" + std::to_string(++n);
        Cart cart;
        for (const auto& [item, quantity] : c.sold) cart.addProduct(item, quantity);
        SaleCompletionRequest request = saleOf(saleId, cart);
        request.discountAmount = c.discount;
        // The total has to fall with the discount: 15.00 of goods less 1.00 is 14.00 to pay.
        request.totalAmount -= c.discount;
        fixture.clock().advanceSeconds(1);
        complete(cart, request);
        // Read after the sale and afresh for each case, because the cases share one store and
        // earlier ones have already moved the gift's stock.
        const std::int64_t giftsBefore = store().getProductById("gift")->stockOnHand;
        std::int64_t giftsBack = 0;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            const std::string refundId = saleId + "_refund_" + std::to_string(i);
            // This call performs the refund, and an empty sentence means it went through. It is an
            // ASSERT because stored() reads the receipt next and needs it to be there.
            ASSERT_EQ(refundRefusalOf(refundOf(saleId, refundId, step.quantities)), "") << c.name << ", step " << i;
            const Sale refunded = stored(refundId);
            EXPECT_EQ(refunded.totalAmount, step.total) << c.name << ", step " << i;
            // With nothing to pay back there is no payment at all, not one of 0.
            if (step.total == 0) {
                EXPECT_TRUE(refunded.payments.empty()) << c.name << ", step " << i;
            }
            for (const auto& [productId, units] : step.quantities) giftsBack += productId == "gift" ? units : 0;
            const bool last = i + 1 == c.steps.size();
            // Only the last step may close the sale. A free item still out keeps it open even when
            // all the money has gone back.
            EXPECT_EQ(stored(saleId).status, last ? SaleStatus::refunded : SaleStatus::completed) << c.name;
        }
        EXPECT_EQ(store().getProductById("gift")->stockOnHand, giftsBefore + giftsBack) << c.name;
    }
}

TEST_F(RefundTest, DiscountIsGivenBackInSharesThatAddUpToTheOriginal) {
    Product ten = product("p10", 10.00);
    Cart cart;
    cart.addProduct(ten, 3);
    SaleCompletionRequest request = saleOf("sale_1", cart);
    request.discountAmount = 1.00;
    // Set by hand to match the discount: 3 x 10.00 less 1.00.
    request.totalAmount = 29.00;
    complete(cart, request);

    struct Step {
        double discount, total;
    };
    int n = 0;
    // The refunds return 9.67 + 9.67 + 9.66 = 29.00, just what was paid, and each one's single
    // payment equals its total. Three equal shares of 0.33 would leave 0.01 of the discount over,
    // so the last takes 0.34.
    for (const Step& step : {Step{-0.33, -9.67}, Step{-0.33, -9.67}, Step{-0.34, -9.66}}) {
        const Sale refunded = refund(refundOf("sale_1", "refund_" + std::to_string(++n), {{"p10", 1}}));
        EXPECT_EQ(refunded.discountAmount, step.discount) << n;
        EXPECT_EQ(refunded.totalAmount, step.total) << n;
        ASSERT_EQ(refunded.payments.size(), 1u);
        EXPECT_EQ(refunded.payments[0].amount, step.total) << n;
    }
    EXPECT_EQ(stored("sale_1").status, SaleStatus::refunded);
}

TEST_F(RefundTest, OutstandingReceivableIsCancelledBeforeMoneyIsPaidBack) {
    const Product fifty = product("p50", 50.00);
    Cart cart;
    cart.addProduct(fifty);
    const Sale credit = sellOnCredit("credit_1", cart, 50, {});
    // Puts the settlement later in time than the sale it pays off.
    fixture.clock().advanceSeconds(60);
    test::settleInCash(store(), credit, "settle_1", 20, fixture.clock().nowUtc());

    // 20 of the 50 has been settled, so 30 is still owed. The refund first cancels that 30, and
    // only the other 20 is paid out, in cash as it came in. The total still shows the full 50.
    const Sale full = refund(refundOf("credit_1", "refund_1", {{"p50", 1}}));
    EXPECT_EQ(full.receivableAmount, -30.0);
    EXPECT_EQ(full.totalAmount, -50.0);
    ASSERT_EQ(full.payments.size(), 1u);
    EXPECT_EQ(full.payments[0].method, PaymentMethod::cash);
    EXPECT_EQ(full.payments[0].amount, -20.0);
    EXPECT_EQ(full.customerId, "customer_1");
    EXPECT_EQ(stored("credit_1").status, SaleStatus::refunded);

    // Ten of fifty owed back before any settlement: all of it cancels receivable.
    Product ten = product("p10", 10.00);
    // The cart is used again, and the 50 put on account next is the price of these five items
    // alone, so this counts on the finished sale having left the cart empty.
    cart.addProduct(ten, 5);
    sellOnCredit("credit_2", cart, 50, {});
    const Sale first = refund(refundOf("credit_2", "refund_2", {{"p10", 1}}));
    EXPECT_EQ(first.receivableAmount, -10.0);
    EXPECT_TRUE(first.payments.empty());
}

TEST_F(RefundTest, ASalePaidPartlyOnCreditIsRefundable) {
    Product ten = product("p10", 10.00);
    Cart cart;
    cart.addProduct(ten, 5);
    sellOnCredit("credit_1", cart, 30, {{.method = PaymentMethod::cash, .amount = 20}});

    // 40 goes back while 30 is owed: the debt drops to 0 and the other 10 is paid in cash. The
    // last unit finds no debt left, so its 10 is all cash. That makes 20 paid out, as much as the
    // customer had handed over.
    const Sale first = refund(refundOf("credit_1", "refund_1", {{"p10", 4}}));
    EXPECT_EQ(first.receivableAmount, -30.0);
    ASSERT_EQ(first.payments.size(), 1u);
    EXPECT_EQ(first.payments[0].amount, -10.0);
    const Sale last = refund(refundOf("credit_1", "refund_2", {{"p10", 1}}));
    EXPECT_EQ(last.receivableAmount, 0.0);
    ASSERT_EQ(last.payments.size(), 1u);
    EXPECT_EQ(last.payments[0].amount, -10.0);
}

}  // namespace
}  // namespace pos
