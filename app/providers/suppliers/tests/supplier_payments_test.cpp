// Paying suppliers: amounts, references, drawer cash, stale balances, and the ageing of what is owed.
#include <gtest/gtest.h>

#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"
#include "providers/shifts/shifts.h"
#include "providers/suppliers/tests/supplier_shop.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {
namespace {

// Pays against one received order of 10 units at 5.00, made afresh for each test, and checks that
// a payment is either recorded in full or refused without a trace. Amounts go in as decimals and
// are compared as whole pesewas, the minor figures. An accepted payment lowers the balance,
// changes the ledger fingerprint and queues a sync task, with a cash movement ahead of it when
// drawer cash is used. Refusals are told apart by the status text after this prefix. The ageing
// test saves further orders with dates and terms of their own.
constexpr std::string_view kPaymentFailed = "Supplier payment failed: Bad state: ";

class SupplierPayments : public ::testing::Test {
protected:
    void SetUp() override { order = f.receivedRice("PO-1", 10, 5.0); }
    // order is a copy taken at receipt, yet the figure follows later payments, since these are
    // looked up in storage on each call. Tests need not read the order again after paying.
    std::int64_t outstanding() { return f.orders().supplierOutstandingMinorForPurchase(order); }
    std::size_t storedPayments() { return f.orders().supplierPaymentsForPurchase(order).size(); }

    test::SupplierShop f;
    Purchase order;
};

TEST_F(SupplierPayments, AmountsMustBeWholePesewasWithinTheBalance) {
    EXPECT_FALSE(f.pay(order, 12.345));
    EXPECT_EQ(f.status(), std::string(kPaymentFailed) + "Supplier payment amount must use at most two decimal places.");
    EXPECT_FALSE(f.pay(order, 0));
    EXPECT_EQ(f.status(), std::string(kPaymentFailed) + "Supplier payment amount must be greater than zero.");
    // Too large is said as such, not as a fraction of a pesewa.
    EXPECT_FALSE(f.pay(order, 99'999'999'999'999.0));
    EXPECT_EQ(f.status(), std::string(kPaymentFailed) +
                              "Supplier payment amount is outside the supported range: at most GHS 999,999,999.99.");

    // 50.00 - 12.30 leaves 37.70, held as 1230 paid and 3770 owed, so the limit tested next is
    // exact to the pesewa.
    ASSERT_TRUE(f.pay(order, 12.3)) << f.status();
    EXPECT_EQ(f.orders().supplierPaidMinorForPurchase(order), 1230);
    EXPECT_EQ(f.status(), "Supplier payment recorded \u2022 GHS 12.30 \u2022 balance GHS 37.70");

    // One pesewa over the balance. The cheque carries a reference, so the amount is the only thing
    // to refuse.
    EXPECT_FALSE(f.pay(order, 37.71, SupplierPaymentMethod::cheque, "CHQ-2"));
    EXPECT_EQ(f.status(), std::string(kPaymentFailed) + "Supplier payment exceeds the remaining balance of GHS 37.70.");
    EXPECT_EQ(storedPayments(), 1u);
}

TEST_F(SupplierPayments, PayingTheExactBalanceLeavesTheOrderPaid) {
    ASSERT_TRUE(f.pay(order, 50)) << f.status();
    EXPECT_EQ(f.status(), "Supplier payment recorded \u2022 GHS 50.00 \u2022 balance GHS 0.00");
    // The order has no payment terms, so without the payment it would read "Terms not set"; being
    // settled takes precedence over that.
    EXPECT_EQ(f.orders().supplierPayableAgingLabel(order), "Paid");
    EXPECT_EQ(f.orders().supplierPayableAgingBucket(order), "Paid");
    // At a balance of zero the refusal has its own wording and does not speak of an amount
    // exceeding what remains.
    EXPECT_FALSE(f.pay(order, 1, SupplierPaymentMethod::bankTransfer, "TRF-2"));
    EXPECT_EQ(f.status(), std::string(kPaymentFailed) + "This supplier order has no outstanding balance.");

    const auto tasks = f.tasksOf("supplier_payment");
    ASSERT_EQ(tasks.size(), 1u);
    const JsonMap payload = test::SupplierShop::payload(tasks[0]);
    EXPECT_EQ(payload["grossPurchaseMinor"], 5000);
    EXPECT_EQ(payload["paidAfterMinor"], 5000);
    EXPECT_EQ(payload["outstandingAfterMinor"], 0);
}

TEST_F(SupplierPayments, ReferencesFollowTheMethod) {
    // A reference of blanks counts as none.
    EXPECT_FALSE(f.pay(order, 5, SupplierPaymentMethod::mobileMoney, "   "));
    EXPECT_EQ(f.status(),
              std::string(kPaymentFailed) + "Mobile money supplier payment requires a transaction/reference number.");
    // With a shift open, a missing shift cannot be the reason the cash payment is refused.
    f.controller().shifts().ensureSession();
    EXPECT_FALSE(f.pay(order, 5, SupplierPaymentMethod::cash, "CASH-1"));
    EXPECT_EQ(f.status(), std::string(kPaymentFailed) + "Cash supplier payment must not claim an external reference.");
    // A control character is refused with the same message as a reference that is too long.
    EXPECT_FALSE(f.pay(order, 5, SupplierPaymentMethod::bankTransfer, "TRF\t9"));
    EXPECT_EQ(f.status(),
              std::string(kPaymentFailed) + "Supplier payment reference must be 80 normal-text characters or fewer.");
    EXPECT_EQ(storedPayments(), 0u);
}

TEST_F(SupplierPayments, CashNeedsAnOpenShiftAndBecomesAPayOutQueuedFirst) {
    // No shift is open yet. The refusal must leave neither half behind: no payment and no cash
    // movement.
    EXPECT_FALSE(f.pay(order, 20, SupplierPaymentMethod::cash, std::nullopt));
    EXPECT_EQ(f.status(), std::string(kPaymentFailed) + "Open a shift before paying a supplier from drawer cash.");
    EXPECT_EQ(storedPayments(), 0u);
    EXPECT_TRUE(f.tasksOf("cash_movement").empty());

    f.controller().shifts().ensureSession();
    const std::string shiftId = f.internals().currentSession()->id;
    // Read after the shift is opened, so that tasks queued by opening it are not counted with
    // those of the payment.
    const std::int64_t firstSequence = f.internals().syncCoordinator->nextPendingSequenceNumber();
    ASSERT_TRUE(f.pay(order, 20, SupplierPaymentMethod::cash, std::nullopt)) << f.status();

    const auto payments = f.orders().supplierPaymentsForPurchase(order);
    ASSERT_EQ(payments.size(), 1u);
    const auto tasks = f.tasksFrom(firstSequence);
    ASSERT_EQ(tasks.size(), 2u);
    // The payment refers to the cash movement by id, so the movement has to be queued before the
    // payment that names it.
    EXPECT_EQ(tasks[0].entityType, "cash_movement");
    EXPECT_EQ(tasks[0].entityId, payments[0].cashMovementId);
    EXPECT_EQ(tasks[1].entityType, "supplier_payment");
    const JsonMap payOut = test::SupplierShop::payload(tasks[0]);
    EXPECT_EQ(payOut["reason"], "Supplier payment PO-1");
    EXPECT_EQ(payOut["sessionId"], shiftId);
    EXPECT_EQ(outstanding(), 3000);
}

TEST_F(SupplierPayments, AStaleFingerprintIsRefusedAndEveryPaymentChangesIt) {
    // Taken before the payment below, this plays the part of a payment window that was left open.
    const std::string opened = f.orders().supplierPaymentLedgerFingerprint(order);
    ASSERT_TRUE(f.pay(order, 10)) << f.status();
    EXPECT_NE(f.orders().supplierPaymentLedgerFingerprint(order), opened);
    // 5.00 fits the remaining 40.00 and the reference is given, so the old fingerprint is the only
    // cause for refusal.
    EXPECT_FALSE(test::ControllerFixture::run(f.orders().recordSupplierPayment(
        order.id, {.method = SupplierPaymentMethod::cheque, .amount = 5, .ledgerFingerprint = opened,
                   .externalReference = "CHQ-9"})));
    EXPECT_EQ(f.status(), std::string(kPaymentFailed) +
                              "Supplier balance changed while the payment window was open. Refresh Suppliers and review "
                              "the current balance.");
    EXPECT_EQ(storedPayments(), 1u);
}

TEST_F(SupplierPayments, OrdersOnlyAgeWithTermsAndOutstandingBalance) {
    struct Case {
        int daysAgo;
        // Zero and nullopt differ: 0 makes the order due on its purchase date, nullopt gives it no
        // due date at all.
        std::optional<std::int64_t> terms;
        std::string label;
        std::string bucket;
    };
    // Days overdue are daysAgo minus terms. The rows sit on the edges of the buckets: 31 opens
    // 31-60, 90 still belongs to 61-90 and 91 is the first of 90+.
    const std::vector<Case> cases = {
        {0, 0, "Due today", "Current"},
        {0, 1, "Due tomorrow", "Current"},
        {0, 5, "Due in 5 days", "Current"},
        {1, 0, "Overdue 1 day", "1-30 days"},
        {31, 0, "Overdue 31 days", "31-60 days"},
        {90, 0, "Overdue 90 days", "61-90 days"},
        {91, 0, "Overdue 91 days", "90+ days"},
        {3, std::nullopt, "Terms not set", "No terms"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case saves an order of its own, from AGE-1 to AGE-8, and finds it again by this
        // reference.
        const std::string reference = "AGE-" + std::to_string(++n);
        PurchaseSaveRequest request = f.request(reference, {{f.rice, 1, 5.0}});
        request.purchaseDate = f.clock().nowUtc().addSeconds(-86'400LL * c.daysAgo);
        request.paymentTermsDays = c.terms;
        // The order is saved but not received: ageing runs from the purchase date and does not
        // wait for receipt.
        ASSERT_TRUE(f.save(request)) << f.status();
        const Purchase aged = f.order(reference);
        EXPECT_EQ(f.orders().supplierPayableAgingLabel(aged), c.label);
        EXPECT_EQ(f.orders().supplierPayableAgingBucket(aged), c.bucket);
    }
}

}  // namespace
}  // namespace pos
