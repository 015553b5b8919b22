/*
 * Commits refund batches to a real store and checks which are taken, what they change and with
 * what message the others are refused. The fixture records one cash sale; a test then derives a
 * refund receipt from an original, wraps it in a batch with the current stock and a fresh sequence
 * number, and commits it. The accepted paths cover partial, final, two-price and credit refunds.
 * The refusal table spoils one aspect of a batch per row and compares the stored rows before and
 * after, so the rows can share one store.
 */
#include <functional>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "core_domain/errors.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/ledger_records.h"
#include "test_support/sale_batch_builders.h"
#include "test_support/sale_builders.h"
#include "test_support/state_error.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

using test::refundReceipt;
using test::SaleBatch;

// Falls after the settlement of 1 March at 12:00 in the credit test, so the refund there comes
// once part of the debt is paid.
const DateTime kRefundDay = DateTime::utc(2024, 3, 2, 10);

// Members are public so the refusal table's builders can use them.
class RefundIntegrity : public ::testing::Test {
public:
    // Stock of p1 starts at 10 and of p2 at 5, so after this sale 7 and 4 are left; the stock
    // figures in the tests count from there.
    void SetUp() override {
        test::openSalesShop(store());
        // p1 scanned twice, p2, and the untracked service p3: 37.00 in cash.
        _original = test::cashSale("sale_1", {{"p1", 2, 10}, {"p1", 1, 10}, {"p2", 1, 5}, {"p3", 1, 2}});
        commitCheckout(_original);
    }

    SqliteLocalStore& store() { return _fixture.store(); }
    // Read anew for each batch, because a batch carries stock levels and movements that start from
    // what the store holds at that moment. A list kept from before an earlier commit would be out
    // of date.
    std::vector<Product> stock() { return test::shopStock(store()); }
    // Dereferences the lookup, so the product must exist.
    std::int64_t stockOf(const std::string& productId) { return store().getProductById(productId)->stockOnHand; }
    void commitCheckout(const Sale& sale) { test::checkoutBatch(sale, stock(), nextSequence()).commitTo(store()); }
    // `final` decides whether the batch also carries the original, marked as refunded. It is
    // separate from the flag given to refundReceipt, which lets a row build a receipt and a batch
    // that disagree.
    SaleBatch refund(const Sale& original, const Sale& receipt, bool final) {
        return test::refundBatch(original, receipt, stock(), final, nextSequence());
    }
    // Gives 10, then 20, and so on, so no two batches of a test are handed the same start.
    std::int64_t nextSequence() { return _sequence += 10; }
    std::string footprint() { return test::saleRowsFootprint(store()); }
    // Commits the batch and returns the message of the state error this raises, for comparison
    // with the exact expected text.
    std::string refusal(const SaleBatch& batch) {
        return test::stateErrorOf([&] { batch.commitTo(store()); });
    }
    // Looks the sale up without a store or tenant scope and dereferences the result, so the id
    // must be stored.
    SaleStatus statusOf(const std::string& saleId) {
        return store().getSaleById(saleId, std::nullopt, std::nullopt)->status;
    }

    test::TempStore _fixture;
    Sale _original;
    std::int64_t _sequence = 0;
};

TEST_F(RefundIntegrity, PartialThenFinalRefundOfAProductOnTwoLines) {
    const Sale partial = refundReceipt(_original, "refund_1", {{"p1", 1}}, false, kRefundDay);
    const SaleBatch partialBatch = refund(_original, partial, false);
    partialBatch.commitTo(store());
    EXPECT_EQ(store().getSaleById("refund_1", test::kStore, test::kTenant), partial);
    // The movements read back must equal those of the batch, not just add up to the right stock.
    EXPECT_EQ(store().getStockMovementsForSale("refund_1", test::kStore, test::kTenant, StockMovementType::refund),
              partialBatch.stockMovements);
    EXPECT_EQ(statusOf("sale_1"), SaleStatus::completed);
    // 10 at the start, less 3 sold, plus 1 returned.
    EXPECT_EQ(stockOf("p1"), 8);

    // The rest: two of p1 (sold on two lines), p2 and the service.
    const Sale last = refundReceipt(_original, "refund_2", {{"p1", 2}, {"p2", 1}, {"p3", 1}}, true, kRefundDay);
    refund(_original, last, true).commitTo(store());
    EXPECT_EQ(store().getSaleById("refund_2", std::nullopt, std::nullopt), last);
    // Compares the whole sale with a copy that differs in status alone, so a final refund that
    // touched another field of the original would fail here.
    EXPECT_EQ(store().getSaleById("sale_1", std::nullopt, std::nullopt),
              _original.copyWith({.status = SaleStatus::refunded}));
    EXPECT_EQ(stockOf("p1"), 10);
    EXPECT_EQ(stockOf("p2"), 5);

    // The one p2 has been returned already, so the quantity is used up too, yet the message
    // expected is the one about the original's status.
    const Sale third = refundReceipt(_original, "refund_3", {{"p2", 1}}, false, kRefundDay);
    EXPECT_EQ(refusal(refund(_original, third, false)), "Original sale is no longer refundable");
}

TEST_F(RefundIntegrity, AProductSoldAtTwoPricesRefundsLineByLine) {
    // With two prices for one product, a product id and a quantity no longer tell which sold line
    // is meant, so the refund lines below carry their price.
    const Sale original = test::cashSale("sale_2", {{"p2", 1, 5}, {"p2", 1, 4}});
    commitCheckout(original);
    const Sale back = refundReceipt(original, "refund_2", {{"p2", 1, 5}, {"p2", 1, 4}}, true, kRefundDay);
    refund(original, back, true).commitTo(store());
    EXPECT_EQ(statusOf("sale_2"), SaleStatus::refunded);
    // The same price twice would return the 5.00 unit twice.
    const Sale original3 = test::cashSale("sale_3", {{"p2", 1, 5}, {"p2", 1, 4}});
    commitCheckout(original3);
    // Counting units of p2 would not catch this, as two were sold and two come back. Only matching
    // by price does: 5 + 5 = 10 would be returned for a sale of 9.
    EXPECT_EQ(
        refusal(refund(original3, refundReceipt(original3, "refund_3", {{"p2", 1, 5}, {"p2", 1, 5}}, true, kRefundDay),
                       true)),
        "Refund line does not match the original receipt");
}

TEST_F(RefundIntegrity, ACreditRefundCancelsOnlyTheUnsettledReceivable) {
    const Sale credit = test::creditSale("sale_credit", {{"p1", 1, 50}}, 50, "customer_1");
    commitCheckout(credit);
    // Pays 20 of the 50 owed, by mobile money. From here 30 is still open to be cancelled, and 20
    // is money the customer really handed over.
    store().saveCustomerPayment(CustomerPayment{.id = "settle_1",
                                                .saleId = credit.id,
                                                .customerId = "customer_1",
                                                .customerName = "Customer customer_1",
                                                .operatorId = test::kOperator,
                                                .tenantId = test::kTenant,
                                                .storeId = test::kStore,
                                                .branchId = test::kBranch,
                                                .deviceId = test::kDevice,
                                                .method = CustomerPaymentMethod::mobileMoney,
                                                .amount = 20,
                                                .occurredAt = DateTime::utc(2024, 3, 1, 12),
                                                .externalReference = "MM-SETTLE-1"});

    // The last argument is the part of the debt to cancel. 50 is the full debt, but only 50 - 20 =
    // 30 of it remains unsettled.
    const Sale wholeDebt = refundReceipt(credit, "refund_c1", {{"p1", 1}}, true, kRefundDay, 50);
    EXPECT_EQ(refusal(refund(credit, wholeDebt, true)), "Refund cancels customer receivable that was already settled");

    // Cancels the open 30 and leaves 20 to be paid back in the receipt's single payment. Its
    // tender is refused at first, because the customer's only payment was by mobile money.
    Sale settledBack = refundReceipt(credit, "refund_c2", {{"p1", 1}}, true, kRefundDay, 30);
    ASSERT_EQ(settledBack.payments.size(), 1u);
    EXPECT_EQ(refusal(refund(credit, settledBack, true)), "Refund uses a tender the customer never paid");
    settledBack.payments[0].method = PaymentMethod::mobileMoney;
    // The same receipt id can be committed now because the refused attempt stored nothing.
    refund(credit, settledBack, true).commitTo(store());
    EXPECT_EQ(statusOf("sale_credit"), SaleStatus::refunded);
    // 50 owed, less 20 settled, less 30 cancelled.
    EXPECT_EQ(store().customerOutstandingMinorForCustomer(*store().getCustomerById("customer_1")), 0);
}

struct RefundRefusal {
    const char* name;
    // Builds the refused batch; may first record an original of its own.
    std::function<SaleBatch(RefundIntegrity&)> batch;
    const char* message;
};

// A partial refund of one p1 unit of sale_1, changed before its batch is built.
std::function<SaleBatch(RefundIntegrity&)> refundOfOne(std::function<void(Sale&)> change) {
    return [change](RefundIntegrity& t) {
        Sale receipt = refundReceipt(t._original, "refund_1", {{"p1", 1}}, false, kRefundDay);
        change(receipt);
        return t.refund(t._original, receipt, false);
    };
}

// Builds the batch from a sound receipt and alters it afterwards, so nothing else in the batch
// follows the change. A row that needs several parts to agree has to change each of them.
std::function<SaleBatch(RefundIntegrity&)> refundOfOneBatch(std::function<void(SaleBatch&)> change) {
    return [change](RefundIntegrity& t) {
        SaleBatch batch =
            t.refund(t._original, refundReceipt(t._original, "refund_1", {{"p1", 1}}, false, kRefundDay), false);
        change(batch);
        return batch;
    };
}

std::function<void(Sale&)> refundNotesOf(std::string text) {
    return [text](Sale& s) { s.notes = text; };
}

// Opens with a line break, so notes ending in it have two lines: one names the original, the other
// gives the reason code and its label. A bullet sets off further detail. With 161 x the notes come
// to 25 + 42 + 3 + 161 = 231 characters and the limit of 160 on the detail refuses them; with 480
// x they come to 550 and are refused for their whole length, although the detail is too long as
// well.
const std::string kReasonLine = "\nReturn reason [damagedItem]: Damaged item";

TEST_F(RefundIntegrity, RefusalsLeaveNoRowBehind) {
    // Rows run in this order on one store, and most reuse the id refund_1, which works only while
    // each refusal stores nothing. Rows that record a sale of their own do leave it behind, and
    // they draw on p2: 4 are left after SetUp, then 3, 2, 1 and 0 after sale_split, sale_taxed,
    // sale_short and sale_odd. Another row selling p2 would find none left.
    const std::vector<RefundRefusal> refusals = {
        // The refund map.
        {"blank original id", refundOfOneBatch([](SaleBatch& b) {
             b.options.refundSaleIdsByOriginalSaleId = {{" ", "refund_1"}};
         }),
         "Original sale ID must be a canonical non-empty identity"},
        {"refund replacing its original", refundOfOneBatch([](SaleBatch& b) {
             b.options.refundSaleIdsByOriginalSaleId = {{"sale_1", "sale_1"}};
         }),
         "A refund receipt cannot replace its original sale"},
        {"one original refunded twice",
         [](RefundIntegrity& t) {
             // Each receipt returns the three p1 sold, so either could stand alone. The map is a
             // list of pairs, which is what allows sale_1 to be named twice.
             SaleBatch b = t.refund(t._original, refundReceipt(t._original, "refund_1", {{"p1", 3}}, false, kRefundDay),
                                    false);
             const Sale again = refundReceipt(t._original, "refund_2", {{"p1", 3}}, false, kRefundDay);
             b.sales.push_back(again);
             b.newSaleIds.push_back(again.id);
             b.options.refundSaleIdsByOriginalSaleId.emplace_back("sale_1", "refund_2");
             return b;
         },
         "Refund batch names original sale sale_1 more than once"},
        {"no matching receipt", refundOfOneBatch([](SaleBatch& b) {
             b.options.refundSaleIdsByOriginalSaleId = {{"sale_1", "refund_9"}};
         }),
         "Refund batch must include a matching refund receipt"},
        {"unknown original", refundOfOneBatch([](SaleBatch& b) {
             // The receipt's link, its notes and the map move to sale_9 together, so the refusal
             // is about a sale that is not stored and not about these three disagreeing.
             b.sales[0].originalSaleId = "sale_9";
             b.sales[0].notes = "Partial refund for sale_9" + kReasonLine;
             b.options.refundSaleIdsByOriginalSaleId = {{"sale_9", "refund_1"}};
         }),
         "Original sale is not recorded: sale_9"},
        // Reason evidence.
        {"evidence too long",
         refundOfOne(refundNotesOf("Partial refund for sale_1" + kReasonLine + " \u2022 " + std::string(480, 'x'))),
         "Refund receipt reason evidence is too long"},
        {"one line", refundOfOne(refundNotesOf("Partial refund for sale_1")),
         "Refund receipt must preserve original-sale custody"},
        {"another original named", refundOfOne(refundNotesOf("Final refund for sale_2" + kReasonLine)),
         "Refund receipt must preserve original-sale custody"},
        {"no return reason", refundOfOne(refundNotesOf("Partial refund for sale_1\nBecause")),
         "Refund receipt must record a return reason"},
        {"empty reason code", refundOfOne(refundNotesOf("Partial refund for sale_1\nReturn reason []: Damaged item")),
         "Refund receipt return reason is malformed"},
        {"unknown reason code", refundOfOne(refundNotesOf("Partial refund for sale_1\nReturn reason [broken]: Broken")),
         "Refund receipt return reason is unsupported"},
        {"label of another reason",
         refundOfOne(refundNotesOf("Partial refund for sale_1\nReturn reason [damagedItem]: Wrong item")),
         "Refund receipt return reason label is inconsistent"},
        {"detail too long",
         refundOfOne(refundNotesOf("Partial refund for sale_1" + kReasonLine + " \u2022 " + std::string(161, 'x'))),
         "Refund receipt reason detail must be 160 characters or fewer without control characters"},
        {"other without detail", refundOfOne(refundNotesOf("Partial refund for sale_1\nReturn reason [other]: Other")),
         "Refund receipt Other reason requires detail"},
        // Custody of the original.
        {"another store", refundOfOne([](Sale& s) { s.storeId = "s2"; }),
         "Refund receipt must remain inside the original sale shop boundary"},
        {"blank operator", refundOfOne([](Sale& s) { s.operatorId = " "; }),
         "Refund receipt must identify its operator and active shift"},
        {"another customer", refundOfOne([](Sale& s) { s.customerName = "Kofi"; }),
         "Refund receipt does not preserve original sale custody"},
        {"before the sale", refundOfOne([](Sale& s) { s.createdAt = DateTime::utc(2024, 2, 1); }),
         "Refund receipt does not preserve original sale custody"},
        {"no lines", refundOfOne([](Sale& s) {
             // Payments and totals are cleared along with the lines, so the empty receipt still
             // adds up to zero and is refused for being empty.
             s.lines.clear();
             s.payments.clear();
             s.subtotalAmount = s.totalAmount = 0;
         }),
         "Refund receipt must contain a negative reversal graph"},
        // Lines, quantities and money against the original.
        {"price off by a pesewa", refundOfOne([](Sale& s) {
             // Refund amounts are negative while the unit price stays positive. The totals and the
             // payment follow the new price, so the receipt agrees with itself and differs only
             // from the sold price of 10.
             s.lines[0].unitPrice = 10.01;
             s.subtotalAmount = s.totalAmount = s.payments[0].amount = -10.01;
         }),
         "Refund line does not match the original receipt"},
        {"product not sold",
         [](RefundIntegrity& t) {
             return t.refund(t._original, refundReceipt(t._original, "refund_1", {{"p9", 1, 1}}, false, kRefundDay),
                             false);
         },
         "Refund line does not match the original receipt"},
        {"more than sold",
         [](RefundIntegrity& t) {
             return t.refund(t._original, refundReceipt(t._original, "refund_1", {{"p1", 4}}, false, kRefundDay),
                             false);
         },
         "Refund quantity exceeds the original receipt"},
        {"tax never charged", refundOfOne([](Sale& s) {
             // The total and the payment take in the extra 1, so 10 + 1 = 11 adds up. The original
             // carries no tax, which leaves nothing to return it from.
             s.taxAmount = -1;
             s.totalAmount = s.payments[0].amount = -11;
         }),
         "Cumulative refund exceeds the original sale value"},
        {"tender never paid", refundOfOne([](Sale& s) { s.payments[0].method = PaymentMethod::mobileMoney; }),
         "Refund uses a tender the customer never paid"},
        {"more cash than was paid",
         [](RefundIntegrity& t) {
             // 35 was paid as 20 in cash and 15 by mobile money. Cash is thus a tender the
             // customer did use, but returning 35 in it goes beyond the 20 received that way.
             Sale split =
                 test::withPayment(test::receiptWithLines("sale_split", {{"p2", 1, 35}}), PaymentMethod::cash, 20);
             split = test::withPayment(split, PaymentMethod::mobileMoney, 15, "MM-SPLIT");
             t.commitCheckout(split);
             return t.refund(split, refundReceipt(split, "refund_1", {{"p2", 1}}, true, kRefundDay), true);
         },
         "Refund exceeds money actually received from the customer"},
        // The original's status.
        {"final without the original",
         [](RefundIntegrity& t) {
             // Returns all that was sold, so the receipt is final, but the batch is built as
             // partial and lacks the original with its new status.
             const Sale all =
                 refundReceipt(t._original, "refund_1", {{"p1", 3}, {"p2", 1}, {"p3", 1}}, true, kRefundDay);
             return t.refund(t._original, all, false);
         },
         "Final refund batch must mark the original sale as refunded"},
        {"partial marking the original", refundOfOneBatch([](SaleBatch& b) {
             // Repeats the lines of the recorded sale, so that the added original differs from the
             // stored one in its status.
             b.sales.insert(b.sales.begin(),
                            test::cashSale("sale_1", {{"p1", 2, 10}, {"p1", 1, 10}, {"p2", 1, 5}, {"p3", 1, 2}})
                                .copyWith({.status = SaleStatus::refunded}));
         }),
         "Partial refund must not mutate the original receipt status"},
        {"final rewriting the original",
         [](RefundIntegrity& t) {
             SaleBatch b = t.refund(
                 t._original,
                 refundReceipt(t._original, "refund_1", {{"p1", 3}, {"p2", 1}, {"p3", 1}}, true, kRefundDay), true);
             // In a final batch the original comes first and the receipt after it; in a partial
             // batch, as in the rows using refundOfOneBatch, sales[0] is the receipt.
             b.sales[0].notes = "Rewritten";
             return b;
         },
         "Refund batch may only change the original receipt status"},
        {"final short by one pesewa",
         [](RefundIntegrity& t) {
             // Tax of 0.01 on top of 10.00; a refund read as tax-inclusive returns 10.00 only.
             Sale taxed = test::receiptWithLines("sale_taxed", {{"p2", 1, 10}});
             taxed.taxAmount = 0.01;
             taxed.taxLines = {SaleTaxLine{.code = "VAT", .label = "VAT", .ratePercent = 0.1, .amount = 0.01}};
             taxed.totalAmount = 10.01;
             taxed = test::withPayment(taxed, PaymentMethod::cash, 10.01);
             t.commitCheckout(taxed);
             Sale back = refundReceipt(taxed, "refund_1", {{"p2", 1}}, true, kRefundDay);
             // The tax is entered, but total and payment stay as they were built. 10.01 was paid
             // and 10.00 goes back, so 0.01 would remain on a sale marked as refunded.
             back.taxAmount = -0.01;
             back.taxLines = {SaleTaxLine{.code = "VAT", .label = "VAT", .ratePercent = 0.1, .amount = -0.01}};
             return t.refund(taxed, back, true);
         },
         "Final refund must consume the exact remaining original value"},
        // Stock restoration.
        {"movement of another sale",
         refundOfOneBatch([](SaleBatch& b) { b.stockMovements[0].reference = "Refund of sale_9"; }),
         "Refund stock movement does not belong to the refund receipt"},
        {"movement of another operator",
         refundOfOneBatch([](SaleBatch& b) { b.stockMovements[0].operatorId = "op-2"; }),
         "Refund stock movement does not belong to the refund receipt"},
        {"movement restoring more", refundOfOneBatch([](SaleBatch& b) {
             // The movement's delta, its closing quantity and the product's stock all rise by one,
             // so they agree with each other. Only the receipt, which returns a single unit,
             // contradicts them.
             b.stockMovements[0].quantityDelta = 2;
             *b.stockMovements[0].quantityAfter += 1;
             b.products[0].stockOnHand += 1;
         }),
         "Refund stock movement does not match the returned inventory quantity"},
        {"movement for the service",
         [](RefundIntegrity& t) {
             SaleBatch b =
                 t.refund(t._original, refundReceipt(t._original, "refund_1", {{"p3", 1}}, false, kRefundDay), false);
             // Sale id, reference, operator and shop all fit the refund, so the movement passes as
             // its own. It is refused because p3 is untracked and its sale took nothing from
             // stock.
             b.stockMovements.push_back(StockMovement{.id = "mv_p3",
                                                      .productId = "p3",
                                                      .tenantId = test::kTenant,
                                                      .storeId = test::kStore,
                                                      .branchId = test::kBranch,
                                                      .deviceId = test::kDevice,
                                                      .quantityDelta = 1,
                                                      .quantityBefore = 0,
                                                      .quantityAfter = 1,
                                                      .type = StockMovementType::refund,
                                                      .occurredAt = kRefundDay,
                                                      .saleId = "refund_1",
                                                      .reference = "Refund of sale_1",
                                                      .operatorId = test::kOperator});
             return b;
         },
         "Refund restores stock that the sale did not decrement"},
        {"sale ledger short of the receipt",
         [](RefundIntegrity& t) {
             // Records a sale of two units whose movement takes out only one. Delta, closing
             // quantity and product stock are shifted together so that the checkout itself is
             // accepted; the refund then restores 2 against a ledger of 1.
             const Sale sale = test::cashSale("sale_short", {{"p2", 2, 5}});
             SaleBatch checkout = test::checkoutBatch(sale, t.stock(), t.nextSequence());
             checkout.stockMovements[0].quantityDelta = -1;
             *checkout.stockMovements[0].quantityAfter += 1;
             checkout.products[0].stockOnHand += 1;
             checkout.commitTo(t.store());
             return t.refund(sale, refundReceipt(sale, "refund_1", {{"p2", 2}}, true, kRefundDay), true);
         },
         "Cumulative stock restoration does not match the original sale ledger"},
        {"sale ledger adding stock",
         [](RefundIntegrity& t) {
             const Sale sale = test::cashSale("sale_odd", {{"p2", 1, 5}});
             t.commitCheckout(sale);
             // Turns the recorded movement from -1 to 1 directly in the table, after an ordinary
             // checkout. A sale that added stock has no decrement for a refund to reverse.
             SQLite::Statement flip(t.store().connection(),
                                    "UPDATE stock_movements SET quantity_delta = 1 WHERE sale_id = 'sale_odd'");
             flip.exec();
             return t.refund(sale, refundReceipt(sale, "refund_1", {{"p2", 1}}, true, kRefundDay), true);
         },
         "Original sale stock ledger is not reversible"},
    };
    for (const RefundRefusal& r : refusals) {
        // Build the batch before taking the footprint: some rows commit their own original while
        // building, and those rows must count as already there.
        const SaleBatch batch = r.batch(*this);
        const std::string before = footprint();
        // Both checks let the loop go on after a failure, and the row's name tells which case it
        // was.
        EXPECT_EQ(refusal(batch), r.message) << r.name;
        EXPECT_EQ(footprint(), before) << r.name;
    }
}

}  // namespace
}  // namespace pos
