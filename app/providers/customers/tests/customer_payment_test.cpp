// Payments against credit sales through the controller: the amount and text rules, which receipts can be paid,
// who may take a payment, the drawer pay-in of a cash settlement and what the payment's sync task carries.
#include <gtest/gtest.h>

#include "data_local/repository/pos_repository.h"
#include "providers/controller_context.h"
#include "providers/customers/tests/credit_shop.h"
#include "providers/shifts/shifts.h"

namespace pos {
namespace {

// Starts the status text of a refused payment. The busy refusal at the end of the file does not
// carry it.
constexpr std::string_view kPaymentFailed = "Customer payment failed: Bad state: ";

// Each test starts with one customer who owes 50.00 on sale credit-1. Payments go through the
// controller, and their effect is read back from the book, the sync tasks, the audits and, for
// cash, the shift's movements. Amounts go in as decimal currency but are stored and compared in
// minor units, so 50 becomes 5000.
class CustomerPayments : public ::testing::Test {
protected:
    void SetUp() override {
        ama = f.creditCustomer("ama", "Ama Owusu");
        credit = f.creditSale("credit-1", ama, 5, 50);
    }
    const std::string& status() { return f.controller().statusMessage(); }
    // Asks the book each time, because the Sale kept by the fixture was made before the payments
    // and does not change with them.
    std::int64_t open() { return f.book().customerOutstandingMinorForSale(credit); }
    // Opens the manager's shift as sign-in would.
    void openShift() { f.controller().shifts().ensureSession(); }

    test::CreditShop f;
    Customer ama;
    Sale credit;
};

TEST_F(CustomerPayments, APaymentSettlesPartOfTheSaleAndReportsWhatIsLeft) {
    // The blanks around reference and note are there to be trimmed; the stored values below have
    // none.
    EXPECT_TRUE(f.pay("credit-1", 20, CustomerPaymentMethod::mobileMoney, " MM-778 ", " first part "));
    EXPECT_EQ(status(), "Customer payment recorded \u2022 GHS 20.00 \u2022 balance GHS 30.00");
    EXPECT_FALSE(f.internals().isBusy());
    EXPECT_EQ(open(), 3000);

    const auto payments = f.book().customerPaymentsForCustomer(ama);
    ASSERT_EQ(payments.size(), 1u);
    EXPECT_EQ(payments[0].externalReference, "MM-778");
    EXPECT_EQ(payments[0].notes, "first part");
    EXPECT_EQ(payments[0].operatorId, f.internals().currentOperator()->id);
    // Mobile money does not pass through the drawer, so there is no cash movement, and the payment
    // works without an open shift.
    EXPECT_FALSE(payments[0].cashMovementId);

    const auto tasks = f.tasksOf("customer_payment");
    ASSERT_EQ(tasks.size(), 1u);
    // The payload carries the whole sum, not just the new amount: original 5000 less cancelled 0
    // gives 5000 open before, and less the 2000 settled afterwards gives 3000.
    const JsonMap payload = test::CreditShop::payload(tasks[0]);
    EXPECT_EQ(payload["id"], payments[0].id);
    EXPECT_EQ(payload["amountMinor"], 2000);
    EXPECT_EQ(payload["ledgerVersion"], 1);
    EXPECT_EQ(payload["originalReceivableMinor"], 5000);
    EXPECT_EQ(payload["receivableCancelledMinor"], 0);
    EXPECT_EQ(payload["settledBeforeMinor"], 0);
    EXPECT_EQ(payload["settledAfterMinor"], 2000);
    EXPECT_EQ(payload["outstandingBeforeMinor"], 5000);
    EXPECT_EQ(payload["outstandingAfterMinor"], 3000);

    const auto audits = f.audits("customer.receivable_payment_recorded");
    ASSERT_EQ(audits.size(), 1u);
    EXPECT_EQ(audits[0].entityId, "credit-1");
    const JsonMap details = test::CreditShop::details(audits[0]);
    EXPECT_EQ(details["method"], "mobile_money");
    EXPECT_EQ(details["outstandingAfterMinor"], 3000);
    EXPECT_EQ(details["externalReference"], "MM-778");
    // The key is present with a null value for a payment without cash.
    EXPECT_TRUE(details["cashMovementId"].is_null());
}

TEST_F(CustomerPayments, PayingWhatIsOpenClosesTheSaleAndASecondPaymentIsRefused) {
    // 30 and 20 add up to the full 50, so the second payment meets the balance exactly, which is
    // still allowed.
    ASSERT_TRUE(f.pay("credit-1", 30, CustomerPaymentMethod::card, "CARD-1"));
    ASSERT_TRUE(f.pay("credit-1", 20, CustomerPaymentMethod::bankTransfer, "BT-1"));
    EXPECT_EQ(status(), "Customer payment recorded \u2022 GHS 20.00 \u2022 balance GHS 0.00");
    // The last task belongs to the second payment: 3000 was settled before it, and nothing is open
    // after it.
    EXPECT_EQ(test::CreditShop::payload(f.tasksOf("customer_payment").back())["outstandingAfterMinor"], 0);
    EXPECT_EQ(test::CreditShop::payload(f.tasksOf("customer_payment").back())["settledBeforeMinor"], 3000);

    // One minor unit is the smallest amount that can be paid, so this finds the limit right at a
    // balance of zero.
    EXPECT_FALSE(f.pay("credit-1", 0.01, CustomerPaymentMethod::card, "CARD-2"));
    EXPECT_EQ(status(), std::string(kPaymentFailed) + "Customer payment exceeds the remaining receivable balance.");
    EXPECT_EQ(f.tasksOf("customer_payment").size(), 2u);
}

TEST_F(CustomerPayments, RefusalsNameTheirRuleAndWriteNothing) {
    // Three sales of the same customer for the table below: one paid at the till has no debt to
    // settle, and a refund is not an original sale even when it belongs to a credit sale.
    const Sale paidAtTill = f.namedSale("cash-sale", ama.id, ama.name);
    const Sale partlyOnCredit = f.creditSale("credit-2", ama, 2, 5);
    const Sale returned = f.refund("refund-1", partlyOnCredit, 1);
    // One character over the 160 allowed.
    const std::string longNote(161, 'n');
    struct Case {
        std::string saleId;
        double amount;
        CustomerPaymentMethod method;
        std::optional<std::string> reference;
        std::optional<std::string> note;
        std::string reason;
    } cases[] = {
        {"credit-1",
         10.005,
         CustomerPaymentMethod::cash,
         {},
         {},
         "Customer payment amount must use at most two decimal places."},
        {"credit-1", 0, CustomerPaymentMethod::cash, {}, {}, "Customer payment amount must be greater than zero."},
        {"credit-1", -5, CustomerPaymentMethod::cash, {}, {}, "Customer payment amount must be greater than zero."},
        {"credit-1",
         50.01,
         CustomerPaymentMethod::card,
         "C1",
         {},
         "Customer payment exceeds the remaining receivable balance."},
        {"credit-1",
         5,
         CustomerPaymentMethod::mobileMoney,
         "   ",
         {},
         "Mobile money customer payment requires a transaction/reference number."},
        {"credit-1",
         5,
         CustomerPaymentMethod::card,
         {},
         {},
         "Card/POS customer payment requires a transaction/reference number."},
        {"credit-1",
         5,
         CustomerPaymentMethod::cash,
         "R-1",
         {},
         "Cash customer payment must not claim an external reference."},
        {"credit-1", 5, CustomerPaymentMethod::card, "C1", "first\nsecond",
         "Customer payment note must be 160 normal-text characters or fewer."},
        {"credit-1", 5, CustomerPaymentMethod::card, "C1", longNote,
         "Customer payment note must be 160 normal-text characters or fewer."},
        {"credit-1",
         5,
         CustomerPaymentMethod::card,
         std::string(81, 'r'),
         {},
         "Customer payment reference must be 80 normal-text characters or fewer."},
        {"credit-1",
         5,
         CustomerPaymentMethod::card,
         "C\t1",
         {},
         "Customer payment reference must be 80 normal-text characters or fewer."},
        {returned.id, 1, CustomerPaymentMethod::card, "C1", {}, "Select an original credit sale."},
        {paidAtTill.id, 1, CustomerPaymentMethod::card, "C1", {}, "Select an original credit sale."},
        {"no-such-sale", 1, CustomerPaymentMethod::card, "C1", {}, "Select an original credit sale."},
    };
    // The cases sit close to their limits: 50.01 is one minor unit over the debt, and an
    // 81-character reference is one too long. A reference of blanks counts as none. No shift is
    // open, so the cash cases also show that the amount and reference rules answer before the
    // open-shift rule does.
    for (const Case& c : cases) {
        EXPECT_FALSE(f.pay(c.saleId, c.amount, c.method, c.reference, c.note)) << c.reason;
        EXPECT_EQ(status(), std::string(kPaymentFailed) + c.reason);
    }
    // Looked at after the whole table, so anything written by one of the refusals would be found
    // here.
    EXPECT_TRUE(f.tasksOf("customer_payment").empty());
    EXPECT_TRUE(f.book().customerPaymentsForCustomer(ama).empty());
    EXPECT_TRUE(f.audits("customer.receivable_payment_recorded").empty());
}

TEST_F(CustomerPayments, TwoDecimalAmountsAreTakenExactly) {
    // 10.10 has no exact binary form, so a conversion that cut off digits could give 1009. It must
    // become 1010, which leaves 5000 - 1010 = 3990.
    ASSERT_TRUE(f.pay("credit-1", 10.10, CustomerPaymentMethod::other, "CHQ-1"));
    EXPECT_EQ(test::CreditShop::payload(f.tasksOf("customer_payment")[0])["amountMinor"], 1010);
    EXPECT_EQ(open(), 3990);
}

TEST_F(CustomerPayments, APaymentNeedsTheSellPermission) {
    // Shift management alone is not enough; taking a payment of any method depends on the sell
    // permission.
    f.signInAs(UserRole::cashier, std::set<StaffPermission>{StaffPermission::shiftManagement});
    EXPECT_FALSE(f.pay("credit-1", 5, CustomerPaymentMethod::card, "C1"));
    EXPECT_EQ(status(), std::string(kPaymentFailed) + "Customer receivable payment requires Sell permission");
    // The refused payment itself writes nothing, but the denied attempt is put on record under the
    // name of the action.
    const auto denied = f.audits("access.denied");
    ASSERT_EQ(denied.size(), 1u);
    EXPECT_EQ(denied[0].entityId, "customer_receivable_payment");
    EXPECT_TRUE(f.tasksOf("customer_payment").empty());
}

TEST_F(CustomerPayments, CashGoesIntoTheOpenShiftsDrawerAsAPayIn) {
    // Cash needs a shift to go into. Both task lists must stay empty, since a pay-in without its
    // payment, or the reverse, would leave drawer and debt in disagreement.
    EXPECT_FALSE(f.pay("credit-1", 20));
    EXPECT_EQ(status(), std::string(kPaymentFailed) + "Open a shift before receiving customer debt in cash.");
    EXPECT_TRUE(f.tasksOf("cash_movement").empty());
    EXPECT_TRUE(f.tasksOf("customer_payment").empty());

    // The shift is opened first so that its absence cannot be the reason for the refusal; what is
    // missing now is only the second permission.
    f.signInAs(UserRole::cashier, std::set<StaffPermission>{StaffPermission::sell});
    openShift();
    EXPECT_FALSE(f.pay("credit-1", 20));
    EXPECT_EQ(status(), std::string(kPaymentFailed) + "Cash customer payment requires Shift management permission");

    f.signInAs(UserRole::manager);
    openShift();
    // Taken before the payment, because the movements are looked up by this shift.
    const std::string shiftId = f.internals().currentSession()->id;
    ASSERT_TRUE(f.pay("credit-1", 20)) << status();
    EXPECT_EQ(status(), "Customer payment recorded \u2022 GHS 20.00 \u2022 balance GHS 30.00");

    const auto movements = f.controller().shifts().cashMovementsForSession(shiftId);
    // One movement only, so the earlier refusals put nothing into this drawer.
    ASSERT_EQ(movements.size(), 1u);
    const CashMovement& payIn = movements[0];
    EXPECT_EQ(payIn.type, CashMovementType::payIn);
    EXPECT_DOUBLE_EQ(payIn.amount, 20);
    EXPECT_EQ(payIn.reason, "Customer receivable payment credit-1");
    EXPECT_EQ(payIn.notes, "Customer: Ama Owusu");
    const auto payment = f.book().customerPaymentsForCustomer(ama).at(0);
    // Payment and pay-in are tied by id and share one moment, so the two records can be matched
    // from either side.
    EXPECT_EQ(payment.cashMovementId, payIn.id);
    EXPECT_TRUE(payment.occurredAt.isAtSameMomentAs(payIn.occurredAt));

    // The pay-in's task is numbered just before the payment's.
    const auto cashTasks = f.tasksOf("cash_movement");
    const auto paymentTasks = f.tasksOf("customer_payment");
    ASSERT_EQ(cashTasks.size(), 1u);
    ASSERT_EQ(paymentTasks.size(), 1u);
    EXPECT_EQ(cashTasks[0].entityId, payIn.id);
    EXPECT_EQ(*paymentTasks[0].sequenceNumber, *cashTasks[0].sequenceNumber + 1);
    EXPECT_EQ(test::CreditShop::details(f.audits("customer.receivable_payment_recorded")[0])["cashMovementId"],
              payIn.id);
}

TEST_F(CustomerPayments, WhileAnotherCommandRunsThePaymentSaysSoAndTakesNothing) {
    // An old success message is planted first. If the busy refusal left the status alone, the
    // operator would read it as the result of this payment.
    f.internals().setStatus("Customer payment recorded \u2022 GHS 1.00 \u2022 balance GHS 49.00");
    f.internals().setBusy(true);
    EXPECT_FALSE(f.pay("credit-1", 5, CustomerPaymentMethod::card, "C1"));
    EXPECT_EQ(status(), "Customer receivable payment paused while another action finishes.");
    f.internals().setBusy(false);
    EXPECT_TRUE(f.tasksOf("customer_payment").empty());
}

}  // namespace
}  // namespace pos
