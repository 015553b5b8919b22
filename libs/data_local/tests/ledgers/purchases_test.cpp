/*
 * Checks how the store keeps supplier orders, works out what is still owed on them and records
 * payments against that balance. The fixture prepares one received order worth 3000 minor units,
 * but a test has to save it before paying or crediting it. Goods sent back are stock movements
 * whose reference text names the order and line, and their credit is derived from those rows. What
 * is owed is the order total less return credits and payments. Refusals are compared by exact
 * text, with an empty text for success.
 */
#include <algorithm>
#include <functional>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "core_domain/value_objects/supplier_return_evidence.h"
#include "data_local/ledgers/supplier_order_reads.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/ledger_records.h"
#include "test_support/state_error.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

// The order lives in memory until a test saves it, so a test can first change its reference,
// branch or lines and then store the result.
class PurchaseStore : public ::testing::Test {
protected:
    // 10 x 2.50 and 4 x 1.25: 3,000 minor units.
    Purchase order = test::receivedPurchase(
        "po1", "PO-1", {test::purchaseLine("l1", "p1", 10, 2.5), test::purchaseLine("l2", "p2", 4, 1.25)});

    // Uses the order as it is at the time of the call. Tests that change the reference do so
    // before calling this, and the payment then carries evidence that matches the stored order.
    SupplierPayment payment(const std::string& id, SupplierPaymentMethod method, double amount) const {
        return test::supplierPayment(order, id, method, amount);
    }

    // A supplier return of `quantity` units of line l1, recorded as the stock batch would.
    void returnToSupplier(const std::string& id, std::int64_t quantity) {
        // The product is given the quantity left after the return, in step with the movement
        // below: returning 2 units gives 18 here, and a movement from 20 to 18 with a delta of -2.
        store.upsertProduct(test::shopProduct("p1", 20 - quantity));
        store.recordStockMovement(StockMovement{
            .id = id,
            .productId = "p1",
            .tenantId = test::kTenant,
            .storeId = test::kStore,
            .branchId = test::kBranch,
            .deviceId = test::kDevice,
            .quantityDelta = -quantity,
            .quantityBefore = 20,
            .quantityAfter = 20 - quantity,
            .type = StockMovementType::supplierReturn,
            .occurredAt = DateTime::utc(2024, 2, 3),
            .reference = SupplierReturnEvidence::build({.purchaseId = order.id,
                                                        .purchaseLineId = "l1",
                                                        .purchaseReference = order.reference,
                                                        .reason = SupplierReturnReason::damagedOnReceipt}),
            .operatorId = test::kOperator});
    }

    // Needs a payment whose cashMovementId is set, since it is dereferenced. The pay-out takes its
    // amount and time from the payment, and change can then spoil one field to provoke a mismatch.
    void payInCash(const SupplierPayment& cash, const std::function<void(CashMovement&)>& change = {}) {
        CashMovement payOut =
            test::drawerMovement(*cash.cashMovementId, CashMovementType::payOut, cash.amount, cash.occurredAt);
        if (change) change(payOut);
        // The pay-out has to be stored before the payment that binds it. If the payment is
        // refused, the shared transaction removes the pay-out as well.
        store.runInImmediateTransaction([&] {
            store.saveCashMovement(payOut);
            store.saveSupplierPayment(cash);
        });
    }

    // Must stay ahead of the reference below, which is initialised from it.
    test::TempStore fixture;
    SqliteLocalStore& store = fixture.store();
};

// --- Orders ---------------------------------------------------------------------------------------------------

TEST_F(PurchaseStore, InvoiceTermsMustBeCanonical) {
    struct Case {
        const char* name;
        std::optional<std::string> invoice;
        std::optional<std::int64_t> terms;
        std::optional<DateTime> due;
        const char* expected;
    };
    // Terms and due date come as a pair, and the due date is the purchase date plus the terms, at
    // midnight UTC. The order is dated 31 January 2024, so 30 days lead to 1 March, as February
    // has 29 days that year, and 0 days lead to the same date. An invoice number of blanks is
    // accepted, whereas one with padding around real text is refused.
    const std::vector<Case> cases = {
        {"thirty days", "INV-9", 30, DateTime::utc(2024, 3, 1), ""},
        {"same day", std::nullopt, 0, DateTime::utc(2024, 1, 31), ""},
        {"no terms, blank invoice", "   ", std::nullopt, std::nullopt, ""},
        {"padded invoice", " INV-9", std::nullopt, std::nullopt,
         "Supplier invoice number must be canonical trimmed text"},
        {"long invoice", std::string(81, '9'), std::nullopt, std::nullopt,
         "Supplier invoice number contains unsupported text"},
        {"control in invoice", "INV\x01", std::nullopt, std::nullopt,
         "Supplier invoice number contains unsupported text"},
        {"terms alone", std::nullopt, 30, std::nullopt,
         "Supplier payment terms and due date must be supplied together"},
        {"due alone", std::nullopt, std::nullopt, DateTime::utc(2024, 3, 1),
         "Supplier payment terms and due date must be supplied together"},
        {"too long", std::nullopt, 3651, DateTime::utc(2034, 1, 31),
         "Supplier payment terms must be between 0 and 3650 days"},
        {"negative", std::nullopt, -1, DateTime::utc(2024, 1, 30),
         "Supplier payment terms must be between 0 and 3650 days"},
        {"not midnight", std::nullopt, 30, DateTime::utc(2024, 3, 1, 0, 0, 1),
         "Supplier due date must be stored as a canonical UTC date"},
        {"a day late", std::nullopt, 30, DateTime::utc(2024, 3, 2),
         "Supplier due date must match purchase date plus payment terms"},
    };
    for (const Case& c : cases) {
        // A copy per case, so the terms of one do not leak into the next. The copies share the id
        // "po1", so an accepted one replaces the order saved before it.
        Purchase purchase = order;
        purchase.supplierInvoiceNumber = c.invoice;
        purchase.paymentTermsDays = c.terms;
        purchase.dueDate = c.due;
        EXPECT_EQ(test::stateErrorOf([&] { store.upsertPurchase(purchase); }), c.expected) << c.name;
    }
}

TEST_F(PurchaseStore, ResavingReplacesTheLinesInTheirNewOrderAndKeepsTheCreationTime) {
    // A third line, whose id sorts before the others although it comes last. This lets the test
    // tell the order of the lines from the order of their ids.
    order.lines.push_back(test::purchaseLine("l0", "p3", 1, 9.99));
    store.upsertPurchase(order);
    Purchase edited = order;
    // Puts "l0" ahead of "l1" and drops "l2", so one save tests reordering and removal together.
    edited.lines = {order.lines[2], order.lines[0]};
    // The line claims another order. The store must file it under the order being saved, and "po1"
    // is expected back.
    edited.lines[0].purchaseId = "somewhere-else";
    edited.createdAt = DateTime::utc(2030, 1, 1);
    edited.notes = "Short delivery";
    store.upsertPurchase(edited);

    const auto stored = store.getPurchaseById("po1", {.storeId = test::kStore});
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->lines.size(), 2u);
    EXPECT_EQ(stored->lines[0].id, "l0");
    EXPECT_EQ(stored->lines[0].purchaseId, "po1");
    EXPECT_EQ(stored->lines[1].id, "l1");
    EXPECT_EQ(stored->createdAt, order.createdAt);
    EXPECT_EQ(stored->notes, "Short delivery");
    // Counts the table itself: the row of the dropped line must be gone, not merely left out of
    // the order when it is read.
    EXPECT_EQ(store.connection().execAndGet("SELECT COUNT(*) FROM purchase_lines").getInt(), 2);

    // The list reads every order's lines at once: each order's own, in its own order, as the order alone reads.
    // The second order's ids are as long as those of a shop made by onboarding.
    const auto longId = [](const std::string& head) { return head + "_" + std::string(659 - head.size(), 'k'); };
    // longId pads whatever it is given to 660 characters. The lines are passed as "m1" then "m0",
    // against the order of their ids, so a read that sorted by id would differ from the saved
    // order.
    store.upsertPurchase(test::receivedPurchase(longId("po2"), "PO-2",
                                                {test::purchaseLine(longId("m1"), "p2", 1, 1.5),
                                                 test::purchaseLine(longId("m0"), "p1", 2, 1)}));
    // Saves the first order again after the second, so the order in which the two were last
    // written is not the order in which they were created.
    store.upsertPurchase(edited);
    const auto all = store.getAllPurchases({.storeId = test::kStore});
    ASSERT_EQ(all.size(), 2u);
    // Compares whole orders, lines included. The listed one is wrapped in an optional because the
    // lookup by id returns one.
    for (const Purchase& listed : all) EXPECT_EQ(std::optional(listed), store.getPurchaseById(listed.id));
    // Read in no particular order (a page sorts them itself): the same orders with the same lines.
    std::vector<Purchase> unordered =
        readPurchases(store.connection(), {.storeId = test::kStore}, PurchaseReadOrder::unordered);
    const auto byId = [](const Purchase& a, const Purchase& b) { return a.id < b.id; };
    // Both results are sorted by id because an unordered read promises nothing about which order
    // comes first. The lines inside each order are not sorted here, so they still have to arrive
    // in their saved sequence.
    std::sort(unordered.begin(), unordered.end(), byId);
    std::vector<Purchase> sorted = all;
    std::sort(sorted.begin(), sorted.end(), byId);
    EXPECT_EQ(unordered, sorted);
}

TEST_F(PurchaseStore, LookupsAdmitSharedRowsAndFoldTheReferenceCase) {
    order.reference = "PO-ABC";
    // Without a branch or device the order is shared within the store. That is why it is found
    // below from "b9" and "d9", and why it appears in the list of a particular branch.
    order.branchId.reset();
    order.deviceId.reset();
    store.upsertPurchase(order);
    Purchase newer = test::receivedPurchase("po2", "PO-2", {});
    // Dated later than the first order, which puts it at the head of the list.
    newer.purchaseDate = DateTime::utc(2024, 2, 10);
    store.upsertPurchase(newer);

    EXPECT_TRUE(store.getPurchaseById("po1", {.branchId = "b9", .deviceId = "d9", .storeId = test::kStore}));
    EXPECT_FALSE(store.getPurchaseById("po1", {.tenantId = "t2"}));
    // The reference is trimmed and compared without case, so this finds "PO-ABC". Store scope
    // still applies: the same text asked for in "s2" finds nothing.
    EXPECT_EQ(store.findPurchaseByReference("  po-abc ", test::kTenant, test::kStore, test::kBranch)->id, "po1");
    EXPECT_FALSE(store.findPurchaseByReference("po-abc", test::kTenant, "s2", std::nullopt));
    const auto all = store.getAllPurchases({.branchId = test::kBranch});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, "po2");
    EXPECT_EQ(all[1].lines.size(), 2u);
}

// --- Payables -------------------------------------------------------------------------------------------------

TEST_F(PurchaseStore, OutstandingFallsWithReturnsAndPaymentsInExactMinorUnits) {
    store.upsertPurchase(order);
    // 10 x 250 plus 4 x 125 gives 3000.
    EXPECT_EQ(store.supplierOutstandingMinorForPurchase(order), 3000);
    // Two units of "l1" at 2.50 earn a credit of 500, which brings the balance from 3000 to 2500.
    returnToSupplier("ret-1", 2);
    EXPECT_EQ(store.supplierReturnCreditMinorForPurchase(order), 500);
    EXPECT_EQ(store.supplierOutstandingMinorForPurchase(order), 2500);

    // Evidence naming the order's reference in another case belongs to no order of this shop.
    store.connection().exec(
        "INSERT INTO stock_movements (id, product_id, tenant_id, store_id, branch_id, quantity_delta, type, "
        "occurred_at, reference) SELECT 'ret-x', product_id, tenant_id, store_id, branch_id, -4, type, occurred_at, "
        "replace(reference, 'PO-1', 'po-1') FROM stock_movements WHERE id = 'ret-1'");
    // The copied movement returns 4 units and would add 1000 if its reference matched. The credit
    // stays at 500, so this match respects case, unlike the search for an order by reference.
    EXPECT_EQ(store.supplierReturnCreditMinorForPurchase(order), 500);

    store.saveSupplierPayment(payment("pay-1", SupplierPaymentMethod::bankTransfer, 20));
    EXPECT_EQ(store.supplierPaidMinorForPurchase(order), 2000);
    // 3000 less 500 returned and 2000 paid leaves 500. The payment of 5.01 below is therefore one
    // minor unit too much, while 5 settles the order exactly.
    EXPECT_EQ(store.supplierOutstandingMinorForPurchase(order), 500);
    EXPECT_EQ(test::stateErrorOf(
                  [&] { store.saveSupplierPayment(payment("pay-2", SupplierPaymentMethod::bankTransfer, 5.01)); }),
              "Supplier payment exceeds the remaining purchase balance");
    store.saveSupplierPayment(payment("pay-2", SupplierPaymentMethod::cheque, 5));
    EXPECT_EQ(store.supplierOutstandingMinorForPurchase(order), 0);

    // This copy is not saved, so the failure shows that the sum takes unit costs from the order
    // passed in and not from the stored lines. A cost of 1.255 has no exact value in minor units
    // and is refused, not rounded.
    Purchase thirdDecimal = order;
    thirdDecimal.lines[1].unitCost = 1.255;
    EXPECT_EQ(test::stateErrorOf([&] { store.supplierOutstandingMinorForPurchase(thirdDecimal); }),
              "Purchase unit cost must use supported two-decimal currency");
}

TEST_F(PurchaseStore, AnOrderWithAReferenceLongerThanReturnEvidenceCarriesCanBePaidAndCredited) {
    // 73 characters in all, set before the order is saved so that the return and the payment are
    // both built from the long reference.
    order.reference = "PO-" + std::string(70, '8');
    store.upsertPurchase(order);
    returnToSupplier("ret-1", 2);
    EXPECT_EQ(store.supplierReturnCreditMinorForPurchase(order), 500);
    // After the credit of 500, 2500 is left, so 25 is accepted only if the return was matched to
    // this order; the balance of 0 below confirms it.
    store.saveSupplierPayment(payment("pay-1", SupplierPaymentMethod::mobileMoney, 25));
    EXPECT_EQ(store.supplierOutstandingMinorForPurchase(order), 0);
    // The payment keeps the whole reference, not a shortened one.
    EXPECT_EQ(store.getSupplierPayments("po1").at(0).purchaseReference, order.reference);
}

// --- Supplier payments ----------------------------------------------------------------------------------------

TEST_F(PurchaseStore, RefusesPaymentsThatBreakTheLedgerRules) {
    store.upsertPurchase(order);
    // A line worth 100 gives this order ample balance for a payment of 10, so its status is left
    // as the reason for the refusal.
    Purchase ordered = test::receivedPurchase("po2", "PO-2", {test::purchaseLine("l9", "p1", 1, 100)});
    ordered.status = PurchaseStatus::ordered;
    store.upsertPurchase(ordered);
    struct Case {
        const char* name;
        std::function<void(SupplierPayment&)> change;
        const char* expected;
    };
    // The base is a valid cheque payment for 10, spoiled in one way per case. Text is checked
    // before the rules of the method: a blank movement id on a cheque is reported as bad text, not
    // as a movement bound to a non-cash payment. Supplier names must match in case, and 30.01 is
    // one minor unit over the 3000 owed.
    const std::vector<Case> cases = {
        {"blank id", [](SupplierPayment& p) { p.id = " "; },
         "Supplier payment identity must contain 1-1024 normal-text characters"},
        {"control in order id", [](SupplierPayment& p) { p.purchaseId = "po\x7f"; },
         "Supplier payment purchase identity must contain 1-1024 normal-text characters"},
        {"huge reference", [](SupplierPayment& p) { p.purchaseReference = std::string(1025, 'R'); },
         "Supplier payment purchase reference must contain 1-1024 normal-text characters"},
        {"long supplier", [](SupplierPayment& p) { p.supplierName = std::string(121, 's'); },
         "Supplier payment supplier name must contain 1-120 normal-text characters"},
        {"no operator", [](SupplierPayment& p) { p.operatorId = ""; },
         "Supplier payment operator must contain 1-1024 normal-text characters"},
        {"negative", [](SupplierPayment& p) { p.amount = -1; }, "Supplier payment amount must be greater than zero"},
        {"third decimal", [](SupplierPayment& p) { p.amount = 1.001; },
         "Supplier payment amount must use supported two-decimal currency"},
        {"long reference", [](SupplierPayment& p) { p.externalReference = std::string(81, 'x'); },
         "Supplier payment reference must contain 1-80 normal-text characters"},
        {"long notes", [](SupplierPayment& p) { p.notes = std::string(161, 'n'); },
         "Supplier payment notes must contain 1-160 normal-text characters"},
        {"cheque without reference", [](SupplierPayment& p) { p.externalReference.reset(); },
         "Cheque supplier payment requires a transaction/reference number"},
        {"cheque binding a movement", [](SupplierPayment& p) { p.cashMovementId = "cm-1"; },
         "Non-cash supplier payment must not bind a drawer cash movement"},
        // A movement id is matched as stored, never repaired: a padded one would bind no movement.
        {"padded movement",
         [](SupplierPayment& p) {
             p.method = SupplierPaymentMethod::cash;
             // Cash may not carry a reference, so the one from the cheque is removed to let the
             // check reach the padded movement id.
             p.externalReference.reset();
             p.cashMovementId = "cm-1 ";
         },
         "Supplier payment cash movement identity must already be canonical without surrounding whitespace"},
        {"blank movement", [](SupplierPayment& p) { p.cashMovementId = "  "; },
         "Supplier payment cash movement identity must contain 1-1024 normal-text characters"},
        {"cash with reference", [](SupplierPayment& p) { p.method = SupplierPaymentMethod::cash; },
         "Cash supplier payment must not claim an external transaction reference"},
        {"cash without movement",
         [](SupplierPayment& p) {
             p.method = SupplierPaymentMethod::cash;
             // A blank reference counts as none. The payment therefore passes the rule against
             // references on cash and stops at the missing pay-out.
             p.externalReference = " ";
         },
         "Cash supplier payment must bind its drawer pay-out movement"},
        {"local time", [](SupplierPayment& p) { p.occurredAt = p.occurredAt.toLocal(); },
         "Supplier payment timestamp must be UTC"},
        {"unknown order", [](SupplierPayment& p) { p.purchaseId = "po9"; },
         "Supplier payment must bind one received purchase"},
        {"order not received",
         [](SupplierPayment& p) {
             p.purchaseId = "po2";
             // The reference changes along with the id. Otherwise the payment would disagree with
             // "po2" on two points, and the status would not be the one thing wrong.
             p.purchaseReference = "PO-2";
         },
         "Supplier payment must bind one received purchase"},
        {"other shop", [](SupplierPayment& p) { p.storeId = "s2"; },
         "Supplier payment must bind one received purchase"},
        {"supplier in another case", [](SupplierPayment& p) { p.supplierName = "KOFI SUPPLIES"; },
         "Supplier payment purchase/supplier evidence does not match the durable purchase"},
        {"other reference", [](SupplierPayment& p) { p.purchaseReference = "PO-2"; },
         "Supplier payment purchase/supplier evidence does not match the durable purchase"},
        {"over the balance", [](SupplierPayment& p) { p.amount = 30.01; },
         "Supplier payment exceeds the remaining purchase balance"},
    };
    for (const Case& c : cases) {
        // Made new for each case. Reusing "pay-1" works because refused payments are not stored,
        // as the empty list after the loop confirms.
        SupplierPayment p = payment("pay-1", SupplierPaymentMethod::cheque, 10);
        c.change(p);
        EXPECT_EQ(test::stateErrorOf([&] { store.saveSupplierPayment(p); }), c.expected) << c.name;
    }
    EXPECT_TRUE(store.getSupplierPayments(std::nullopt).empty());
}

TEST_F(PurchaseStore, PaymentsAreStoredTrimmedAndAnIdenticalRepeatIsANoOp) {
    store.upsertPurchase(order);
    // Supplier payment ids are trimmed on the way in, unlike customer payment ids, where padding
    // is refused. The row is read back below as "pay-1".
    SupplierPayment first = payment(" pay-1 ", SupplierPaymentMethod::mobileMoney, 10);
    first.supplierName = " Kofi Supplies";
    first.notes = "   ";
    store.saveSupplierPayment(first);
    SupplierPayment repeat = first;
    // The same payment with its id already trimmed. It has to be recognised as the stored row, so
    // one payment is expected and no error.
    repeat.id = "pay-1";
    repeat.externalReference = "TX- pay-1 ";  // stored trimmed as "TX- pay-1"
    store.saveSupplierPayment(repeat);

    const auto stored = store.getSupplierPayments("po1", {.deviceId = test::kDevice});
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, "pay-1");
    EXPECT_EQ(stored[0].supplierName, "Kofi Supplies");
    EXPECT_FALSE(stored[0].notes);
    EXPECT_EQ(stored[0].method, SupplierPaymentMethod::mobileMoney);

    SupplierPayment changed = repeat;
    // Even adding notes, which move no money, counts as changing a recorded row and is refused.
    changed.notes = "Second instalment";
    EXPECT_EQ(test::stateErrorOf([&] { store.saveSupplierPayment(changed); }),
              "Supplier payment ledger rows are immutable once recorded");
}

TEST_F(PurchaseStore, ANonCashReferenceIsUniquePerMethodAndStoreWhateverItsCase) {
    store.upsertPurchase(order);
    SupplierPayment first = payment("pay-1", SupplierPaymentMethod::bankTransfer, 10);
    first.externalReference = "GCB-5521";
    store.saveSupplierPayment(first);
    SupplierPayment again = payment("pay-2", SupplierPaymentMethod::bankTransfer, 10);
    // Equal to "GCB-5521" once trimmed and compared without case, so it is a duplicate for this
    // method.
    again.externalReference = " gcb-5521";
    EXPECT_EQ(test::stateErrorOf([&] { store.saveSupplierPayment(again); }),
              "Supplier payment reference is already recorded");
    // Under another method the same reference is free. The two payments of 10 stay within the 30
    // owed, so the balance does not interfere.
    again.method = SupplierPaymentMethod::cheque;
    store.saveSupplierPayment(again);
}

TEST_F(PurchaseStore, ACashPaymentBindsOnePayOutWrittenFirst) {
    store.upsertPurchase(order);
    SupplierPayment cash = payment("pay-1", SupplierPaymentMethod::cash, 10);
    cash.cashMovementId = "cm-1";
    payInCash(cash);

    SupplierPayment reuse = payment("pay-2", SupplierPaymentMethod::cash, 10);
    reuse.cashMovementId = "cm-1";
    // No new pay-out is written here, as "cm-1" is already stored. The payment would match it in
    // amount and time, but a pay-out can be bound once.
    EXPECT_EQ(test::stateErrorOf([&] { store.saveSupplierPayment(reuse); }),
              "Supplier cash drawer pay-out is already bound to another supplier payment");
    reuse.cashMovementId = "cm-missing";
    EXPECT_EQ(test::stateErrorOf([&] { store.saveSupplierPayment(reuse); }),
              "Cash supplier payment must bind one durable drawer movement");

    // Type, amount, operator and device are each part of the evidence. An expense is not accepted
    // in place of a pay-out, and 9.99 does not stand for 10.
    const std::vector<std::function<void(CashMovement&)>> mismatches = {
        [](CashMovement& m) { m.type = CashMovementType::expense; },
        [](CashMovement& m) { m.amount = 9.99; },
        [](CashMovement& m) { m.operatorId = "op-2"; },
        [](CashMovement& m) { m.deviceId = "d2"; },
    };
    int n = 1;
    for (const auto& change : mismatches) {
        // The movement ids run from "cm-2" to "cm-5", clear of the bound "cm-1". The payment id
        // stays "pay-2" throughout, since each refused attempt leaves no payment behind.
        reuse.cashMovementId = "cm-" + std::to_string(++n);
        EXPECT_EQ(test::stateErrorOf([&] { payInCash(reuse, change); }),
                  "Supplier cash payment does not match its drawer pay-out evidence");
    }
    // Four pay-outs were written and taken back with their payments, which leaves "cm-1" alone in
    // the drawer and 1000 paid on the order.
    EXPECT_EQ(store.getCashMovements().size(), 1u);
    EXPECT_EQ(store.supplierPaidMinorForPurchase(order), 1000);
}

}  // namespace
}  // namespace pos
