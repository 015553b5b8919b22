/*
 * Commits sale batches to a temporary store and checks that each is written whole or refused
 * without a trace. SetUp seeds a shop, a closed shift and the receipt sale_0; a test then builds a
 * sale, turns it into a batch against the stock read at that moment, and commits it. Commits are
 * checked by reading back receipts, stock, movements, sync tasks or hotel requests. Refusals are
 * checked by their exact message and by comparing a footprint of the store before and after. Stock
 * has to be read again after a commit, because a movement that starts from an old quantity is
 * refused.
 */
#include <functional>

#include <SQLiteCpp/Database.h>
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

using test::SaleBatch;

class SaleMutationBatch : public ::testing::Test {
protected:
    // Leaves 10 of p1 and 4 of p2, the p2 count being what remains after sale_0 took one. The
    // closed shift and the reference MM-STORED exist for the refusal cases to run into.
    void SetUp() override {
        test::openSalesShop(store());
        SessionRecord closed{.id = "shift-closed",
                             .operatorId = test::kOperator,
                             .openedAt = DateTime::utc(2024, 2, 1),
                             .closedAt = DateTime::utc(2024, 2, 2)};
        store().saveSession(closed);
        // A stored receipt: p2 paid 1.00 in cash and 2.00 by mobile money.
        Sale stored = test::withPayment(test::receiptWithLines("sale_0", {{"p2", 1, 3}}), PaymentMethod::cash, 1);
        stored = test::withPayment(stored, PaymentMethod::mobileMoney, 2, "MM-STORED");
        test::checkoutBatch(stored, stock(), 1).commitTo(store());
    }

    SqliteLocalStore& store() { return _fixture.store(); }
    // Reads the current products, so a batch built after an earlier commit starts its movements
    // from the reduced quantities.
    std::vector<Product> stock() { return test::shopStock(store()); }
    std::int64_t stockOf(const std::string& productId) { return store().getProductById(productId)->stockOnHand; }
    std::string footprint() { return test::saleRowsFootprint(store()); }
    // Returns the message of the state error raised by the commit. Failures raised by SQLite
    // itself are checked with EXPECT_THROW instead.
    std::string refusal(const SaleBatch& batch) {
        return test::stateErrorOf([&] { batch.commitTo(store()); });
    }
    // A new cash checkout of p1 x2 at 5.00 and p2 x1 at 3.00 (13.00), numbered after the stored one.
    SaleBatch checkout(const Sale& sale) { return test::checkoutBatch(sale, stock(), 10); }
    // The p1 line comes first, so the first stock movement of the batch is the one for p1, 10 ->
    // 8. Tests that commit more than one sale must pass different ids.
    Sale newSale(const std::string& id = "sale_new") {
        return test::cashSale(id, {{"p1", 2, 5}, {"p2", 1, 3}}, DateTime::utc(2024, 3, 1, 11));
    }

    // googletest constructs the fixture class anew for each test, so no receipt or stock change
    // carries over between tests.
    test::TempStore _fixture;
};

// The batches are numbered 10, 20 and 30, which leaves room for the several sync tasks of each
// one: the cash sale alone queues three.
TEST_F(SaleMutationBatch, CashSplitAndCreditCheckoutsReadBackExactly) {
    const Sale cash = newSale("sale_cash");
    checkout(cash).commitTo(store());

    // Two tenders cover the total, 12.50 + 7.50 = 20.00. The cash one carries a structured
    // reference; free text on cash is refused, as the "plain cash reference" case shows.
    Sale split = test::receiptWithLines("sale_split", {{"p1", 1, 20}}, DateTime::utc(2024, 3, 1, 12));
    split = test::withPayment(split, PaymentMethod::cash, 12.5, "nelbar-cash-v1:1500:250");
    split = test::withPayment(split, PaymentMethod::mobileMoney, 7.5, "MM-88121");
    // Built only after the cash sale is committed, so its p1 movement starts from 8. The batch is
    // kept in a variable because its movements are compared with the stored ones below.
    const SaleBatch splitBatch = test::checkoutBatch(split, stock(), 20);
    splitBatch.commitTo(store());

    const Sale credit =
        test::creditSale("sale_credit", {{"p2", 2, 50}}, 60, "customer_1", 30, DateTime::utc(2024, 3, 1, 23, 30));
    test::checkoutBatch(credit, stock(), 30).commitTo(store());

    for (const Sale& sale : {cash, split, credit}) {
        EXPECT_EQ(store().getSaleById(sale.id, test::kStore, test::kTenant), sale) << sale.id;
    }
    // p1 gave 2 to the cash sale and 1 to the split one, leaving 7. p2 gave 1 to the cash sale and
    // 2 to the credit one, leaving 1.
    EXPECT_EQ(stockOf("p1"), 10 - 2 - 1);
    EXPECT_EQ(stockOf("p2"), 4 - 1 - 2);
    // The id is padded on purpose: the lookup must ignore the surrounding spaces. An id of nothing
    // but spaces is refused at the end of this test.
    const auto movements =
        store().getStockMovementsForSale(" sale_split ", test::kStore, test::kTenant, StockMovementType::sale);
    EXPECT_EQ(movements, splitBatch.stockMovements);
    std::vector<std::string> queued;
    for (const SyncTask& task : store().getAllSyncTasks()) queued.push_back(task.id);
    // Batches come out in the order of their sequence numbers, and within a batch the receipt's
    // task precedes those of its movements.
    EXPECT_EQ(queued, (std::vector<std::string>{"task_sale_0", "task_mv_sale_0_1", "task_sale_cash",
                                                "task_mv_sale_cash_1", "task_mv_sale_cash_2", "task_sale_split",
                                                "task_mv_sale_split_1", "task_sale_credit", "task_mv_sale_credit_1"}));
    EXPECT_EQ(store().transactionDepth(), 0);
    EXPECT_EQ(test::stateErrorOf(
                  [&] { store().getStockMovementsForSale("  ", std::nullopt, std::nullopt, StockMovementType::sale); }),
              "Sale ID must not be empty");
}

// Lines and tenders are stored with ids that sort the opposite way to their positions, so a read
// ordered by id would return both lists reversed.
TEST_F(SaleMutationBatch, LinesAndTendersReadBackInTheBasketOrderWhateverTheirIds) {
    Sale sale = test::receiptWithLines("sale_order", {{"p2", 1, 3}, {"p1", 1, 5}}, DateTime::utc(2024, 3, 1, 11));
    sale = test::withPayment(sale, PaymentMethod::mobileMoney, 5, "MM-ORDER");
    sale = test::withPayment(sale, PaymentMethod::cash, 3);
    sale.lines[0].id = "line_z";
    sale.lines[1].id = "line_a";
    sale.payments[0].id = "pay_z";
    sale.payments[1].id = "pay_a";
    checkout(sale).commitTo(store());

    const std::optional<Sale> read = store().getSaleById("sale_order", std::nullopt, std::nullopt);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->lines.size(), 2u);
    EXPECT_EQ(read->lines[0].id, "line_z");
    EXPECT_EQ(read->lines[1].id, "line_a");
    ASSERT_EQ(read->payments.size(), 2u);
    EXPECT_EQ(read->payments[0].id, "pay_z");
    EXPECT_EQ(read->payments[1].id, "pay_a");
}

// A batch holds one update per product, with the quantity after its last movement, while each line
// keeps a movement of its own.
TEST_F(SaleMutationBatch, MovementsOfOneProductChain) {
    // Two lines of p1: 10 -> 8, then 8 -> 7.
    const Sale sale = test::cashSale("sale_twice", {{"p1", 2, 5}, {"p1", 1, 5}});
    SaleBatch batch = checkout(sale);
    ASSERT_EQ(batch.products.size(), 1u);
    SaleBatch stale = batch;
    // 8 is the quantity after the first movement only. The product update has to equal the end of
    // the chain, 7, so this copy is refused.
    stale.products[0].stockOnHand = 8;
    EXPECT_EQ(refusal(stale), "Sale stock movement does not match the product update");
    // The untouched batch still commits, which also shows that the refused copy moved no stock.
    batch.commitTo(store());
    EXPECT_EQ(stockOf("p1"), 7);
}

TEST_F(SaleMutationBatch, HotelRequestsCommitWithTheSaleOrNotAtAll) {
    HotelOfflineMutation request{.id = "hotel_mut_1",
                                 .tenantId = test::kTenant,
                                 .storeId = test::kStore,
                                 .branchId = test::kBranch,
                                 .deviceId = test::kDevice,
                                 .sequenceNumber = 1,
                                 .path = "/folios/F1/charges",
                                 .permissionCode = "hotel.post_to_room",
                                 .requestJson = "{}",
                                 .idempotencyKey = "key_1",
                                 .createdAt = DateTime::utc(2024, 3, 1, 11),
                                 .updatedAt = DateTime::utc(2024, 3, 1, 11)};
    SaleBatch first = checkout(newSale("sale_room_1"));
    first.options.hotelOfflineMutations = {request};
    first.commitTo(store());
    EXPECT_EQ(store().countHotelOfflinePendingMutations(test::kBranch, test::kStore, test::kTenant), 1);

    // The same request again fails in the last write; everything before it is undone.
    const std::string before = footprint();
    // The receipt id is new and the stock is read again, so the repeated request is the only thing
    // in this batch that can collide.
    SaleBatch second = checkout(newSale("sale_room_2"));
    second.options.hotelOfflineMutations = {request};
    // The repeat is reported by the database and not by a check of the store, hence an SQLite
    // exception and no state error.
    EXPECT_THROW(second.commitTo(store()), SQLite::Exception);
    EXPECT_EQ(footprint(), before);
    EXPECT_EQ(store().transactionDepth(), 0);
}

// A batch has to own its transaction, so a commit inside an open one throws instead of becoming
// part of it. The exception also ends the outer transaction, and nothing remains.
TEST_F(SaleMutationBatch, NeverJoinsAnOpenTransaction) {
    const std::string before = footprint();
    EXPECT_THROW(store().runInImmediateTransaction([&] { checkout(newSale()).commitTo(store()); }), SQLite::Exception);
    EXPECT_EQ(footprint(), before);
}

// One row of the refusal table. The change may edit the batch directly, or edit a copy of its
// sale, which the loop then puts into the batch.
struct BatchRefusal {
    const char* name;
    std::function<void(SaleBatch&, Sale&)> change;  // the sale is rebuilt into the batch when changed
    const char* message;
};

// Each row starts from a valid checkout and breaks it in one way, keeping the other values
// consistent where needed, so that the expected message comes from the intended check.
TEST_F(SaleMutationBatch, RefusalsLeaveNoRowBehind) {
    const auto onSale = [](std::function<void(Sale&)> f) { return [f](SaleBatch& batch, Sale& sale) { f(sale); }; };
    const auto onBatch = [](std::function<void(SaleBatch&)> f) { return [f](SaleBatch& batch, Sale&) { f(batch); }; };
    // Edits the p1 movement, which goes from 10 to 8. Setting only its end to 9 therefore
    // contradicts the delta of -2.
    const auto onMovement = [](std::function<void(StockMovement&)> f) {
        return [f](SaleBatch& batch, Sale&) { f(batch.stockMovements[0]); };
    };
    // Replaces the sale by a credit sale with the same basket and id. Terms of 30 are the ones the
    // customer has; 14 is refused.
    const auto credit = [](double receivable, int terms) {
        return [receivable, terms](SaleBatch&, Sale& sale) {
            sale = test::creditSale(sale.id, {{"p1", 2, 5}, {"p2", 1, 3}}, receivable, "customer_1", terms);
        };
    };
    const std::vector<BatchRefusal> refusals = {
        // Identities of the new receipts.
        {"blank new id", onBatch([](SaleBatch& b) { b.newSaleIds = {" "}; }),
         "New sale ID must be a canonical non-empty identity"},
        {"new id without receipt", onBatch([](SaleBatch& b) { b.newSaleIds = {"ghost"}; }),
         "New sale identity is missing from its mutation batch: ghost"},
        {"no shift", onSale([](Sale& s) { s.sessionId.reset(); }), "Sale session ID must not be null"},
        {"repeated line id", onSale([](Sale& s) { s.lines[1].id = s.lines[0].id; }),
         "Sale line ID is repeated inside one receipt"},
        {"foreign line", onSale([](Sale& s) { s.lines[1].saleId = "sale_0"; }),
         "Sale line belongs to a different receipt"},
        {"repeated payment id", onSale([](Sale& s) {
             // Lowering the first tender to 10 makes room for the second one of 3. The sum stays
             // 13.00, so the repeated id is all that is wrong.
             s.payments[0].amount = 10;
             s = test::withPayment(s, PaymentMethod::cash, 3);
             s.payments[1].id = s.payments[0].id;
         }),
         "Payment ID is repeated inside one receipt"},
        {"foreign payment", onSale([](Sale& s) { s.payments[0].saleId = "sale_0"; }),
         "Payment belongs to a different receipt"},
        // Money, in the new-receipt form.
        {"subtotal off its lines", onSale([](Sale& s) { s.subtotalAmount = 13.5; }),
         "Sale subtotal does not match its lines"},
        {"plain cash reference", onSale([](Sale& s) { s.payments[0].reference = "till 2"; }),
         "Payment reference is unsafe: Cash tender reference is not canonical"},
        {"card without reference", onSale([](Sale& s) { s.payments[0].method = PaymentMethod::card; }),
         "Sale payment is invalid: Card/POS terminal reference is required"},
        {"credit for an unknown customer",
         [credit](SaleBatch& b, Sale& s) {
             credit(13, 30)(b, s);
             s.customerId = "customer_9";
         },
         "Credit sale must bind one durable customer"},
        {"credit on other terms", credit(13, 14), "Credit sale does not match the customer credit authority"},
        {"credit beyond the limit",
         [](SaleBatch&, Sale& s) {
             // 2 x 500.005 gives 1000.01, one cent above the customer's limit of 1000.00.
             s = test::creditSale(s.id, {{"p1", 2, 500.005}}, 1000.01, "customer_1", 30);
         },
         "Credit sale exceeds the customer credit limit"},
        // The batch against itself and the store.
        {"receipt twice", onBatch([](SaleBatch& b) { b.sales.push_back(b.sales[0]); }),
         "Sale ID appears more than once in one batch: sale_new"},
        {"no new ids still checks the batch", onBatch([](SaleBatch& b) {
             // Although no receipt is declared new and the shift is missing, the repeated sale is
             // what gets reported.
             b.newSaleIds.clear();
             b.sales[0].sessionId.reset();
             b.sales.push_back(b.sales[0]);
         }),
         "Sale ID appears more than once in one batch: sale_new"},
        {"stored id",
         [](SaleBatch&, Sale& s) {
             // The loop also declares sale_0 as the new id, so the batch agrees with itself and
             // only the stored receipt stands in the way.
             s = test::cashSale("sale_0", {{"p1", 2, 5}, {"p2", 1, 3}});
         },
         "Sale ID is already recorded: sale_0"},
        {"unknown shift", onSale([](Sale& s) { s.sessionId = "shift-9"; }), "Sale shift is not recorded: shift-9"},
        {"closed shift", onSale([](Sale& s) { s.sessionId = "shift-closed"; }),
         "Sale shift is already closed: shift-closed"},
        {"other operator", onSale([](Sale& s) { s.operatorId = "op-2"; }),
         "Sale shift belongs to a different operator"},
        {"other branch", onSale([](Sale& s) { s.branchId = "b2"; }),
         "Sale shift does not match the receipt shop and terminal boundary"},
        {"reference stored on another receipt", onSale([](Sale& s) {
             // 10 + 3 keeps the total at 13.00. The reference differs from the stored MM-STORED
             // only in case, and still counts as the same.
             s.payments[0].amount = 10;
             s = test::withPayment(s, PaymentMethod::mobileMoney, 3, "mm-stored");
         }),
         "Payment reference is already recorded on sale sale_0"},
        {"reference twice in the batch",
         [](SaleBatch& b, Sale& s) {
             s.payments[0].amount = 10;
             s = test::withPayment(s, PaymentMethod::mobileMoney, 3, "MM-TWICE");
             Sale other = test::withPayment(test::receiptWithLines("sale_other", {{"p1", 1, 3}}),
                                            PaymentMethod::mobileMoney, 3, "mm-twice");
             // The second receipt is declared new as well, so that the shared reference, again
             // differing only in case, is what the batch is refused for.
             b.sales.push_back(other);
             b.newSaleIds.push_back(other.id);
         },
         "Payment reference is repeated within the sale batch"},
        // Stock arithmetic.
        {"product twice", onBatch([](SaleBatch& b) { b.products.push_back(b.products[0]); }),
         "Product appears more than once in one sale batch: p1"},
        {"movement without quantities", onMovement([](StockMovement& m) { m.quantityAfter.reset(); }),
         "Sale stock movement is missing its before/after quantities"},
        {"movement off its delta", onMovement([](StockMovement& m) { m.quantityAfter = 9; }),
         "Sale stock movement quantities are inconsistent"},
        {"unknown product", onMovement([](StockMovement& m) { m.productId = "p9"; }),
         "Cannot apply stock movement. Product not found: p9"},
        {"stock moved meanwhile", onMovement([](StockMovement& m) {
             // 11 -> 9 still fits the delta of -2. Only the comparison with the stored quantity,
             // 10, can catch it.
             m.quantityBefore = 11;
             m.quantityAfter = 9;
         }),
         "Product stock changed before the sale mutation could commit"},
        {"product not updated", onBatch([](SaleBatch& b) { b.products[0].stockOnHand = 10; }),
         "Sale stock movement does not match the product update"},
        // A refusal of a later write undoes the products and movements already written.
        {"sync task refused by the outbox", onBatch([](SaleBatch& b) { b.syncTasks.back().entityType = " "; }),
         "Sync entity type must be a canonical non-empty identity"},
    };
    // One snapshot serves all rows, since no refused batch may change anything.
    const std::string before = footprint();
    for (const BatchRefusal& r : refusals) {
        Sale sale = newSale();
        SaleBatch batch = checkout(sale);
        Sale changed = sale;
        r.change(batch, changed);
        // Must be skipped when only the batch was edited: it would overwrite a blanked new id, and
        // after newSaleIds.clear() it would index an empty vector.
        if (!(changed == sale)) {
            const SaleBatch rebuilt = checkout(changed);
            batch.sales[0] = changed;
            batch.newSaleIds[0] = changed.id;
            // The first task is the receipt's own and has to describe the changed sale. Movements
            // and products stay those of the first batch.
            batch.syncTasks[0] = rebuilt.syncTasks[0];
        }
        EXPECT_EQ(refusal(batch), r.message) << r.name;
        EXPECT_EQ(footprint(), before) << r.name;
    }
    EXPECT_EQ(store().transactionDepth(), 0);
}

// The limit is 1000.00 and what the customer already owes counts towards it, leaving exactly
// 200.00 for the next credit sale.
TEST_F(SaleMutationBatch, ACreditSaleMayReachTheLimitExactly) {
    // 800.00 outstanding already.
    test::checkoutBatch(test::creditSale("sale_debt", {{"p1", 1, 800}}, 800, "customer_1"), stock(), 10)
        .commitTo(store());
    // 800.00 + 200.01 is one cent too much.
    EXPECT_EQ(refusal(test::checkoutBatch(test::creditSale("sale_over", {{"p1", 1, 200.01}}, 200.01, "customer_1"),
                                          stock(), 20)),
              "Credit sale exceeds the customer credit limit");
    // Sequence number 20 can be used again because the refused batch left no task behind.
    test::checkoutBatch(test::creditSale("sale_limit", {{"p1", 1, 200}}, 200, "customer_1"), stock(), 20)
        .commitTo(store());
    // The amount is in minor units: 100000 is 1000.00.
    EXPECT_EQ(store().customerOutstandingMinorForCustomer(*store().getCustomerById("customer_1")), 100000);
}

}  // namespace
}  // namespace pos
