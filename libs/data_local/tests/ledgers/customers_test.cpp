/*
 * Checks the store's rules for customers, for settlements of their credit sales and for the
 * receivable sums drawn from both, against a temporary database. Sales go in as raw rows, while
 * customers, payments and drawer movements pass through the store so that its checks run. A
 * refusal is compared by its exact text, with an empty text standing for success. The settlement
 * tests start from one sale of 100, "sale-1", and the payment helper is filled in to match it.
 * Amounts enter as doubles, and the sums come back as whole minor units.
 */
#include <cmath>
#include <functional>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include "data_local/store/sql_values.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/ledger_records.h"
#include "test_support/state_error.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

// One row for the sales table. Left alone, the defaults describe a completed credit sale to "c1";
// setting originalSaleId turns the row into a refund receipt of that sale. Callers use designated
// initializers, so the fields they name have to stay in this order.
struct SaleRow {
    std::string id;
    double receivable = 0;
    std::optional<std::string> originalSaleId{};
    std::string status = "completed";
    std::optional<std::string> branchId = test::kBranch;
    std::string customerId = "c1";
    // Settlements made by the helper below fall on 2 May at 09:00, after this moment. The "before
    // the sale" case uses 09:59:59 on 1 May, one second too early, so moving this default would
    // change what that case tests.
    DateTime createdAt = DateTime::utc(2024, 5, 1, 10);
};

// GoogleTest builds a new fixture object for each test, and with it a new TempStore, which is why
// ids such as "pay-1" and "sale-2" can be used again from one test to the next.
class CustomerStore : public ::testing::Test {
protected:
    // Receipts are written here as rows: only their receivable columns matter to these rules.
    void insertSale(const SaleRow& row) {
        // The tenant and store are written as literals here and have to agree with test::kTenant
        // and test::kStore. A payment naming another store is refused as having no credit sale, so
        // a mismatch would break the settlement tests at their first save.
        SQLite::Statement insert(store.connection(),
                                 "INSERT INTO sales (id, tenant_id, store_id, branch_id, device_id, operator_id, "
                                 "total_amount, receivable_amount, status, original_sale_id, customer_id, "
                                 "customer_name, created_at) VALUES (?, 't1', 's1', ?, 'd1', 'op-1', ?, ?, ?, ?, ?, "
                                 "'Ama Mensah', ?)");
        insert.bind(1, row.id);
        sql::bindOptionalText(insert, 2, row.branchId);
        // The same figure fills total_amount and receivable_amount, so the whole receipt is on
        // credit. A refund passes a negative figure, which lowers the debt of the sale it names.
        insert.bind(3, row.receivable);
        insert.bind(4, row.receivable);
        insert.bind(5, row.status);
        sql::bindOptionalText(insert, 6, row.originalSaleId);
        insert.bind(7, row.customerId);
        insert.bind(8, row.createdAt.toIso8601());
        insert.exec();
    }

    // Builds the argument for the sum queries and stores nothing. To ask about a stored sale, the
    // caller repeats the id and receivable it gave to insertSale.
    static Sale creditSale(const std::string& id, double receivable) {
        Sale sale;
        sale.id = id;
        sale.tenantId = test::kTenant;
        sale.storeId = test::kStore;
        sale.branchId = test::kBranch;
        sale.receivableAmount = receivable;
        sale.customerId = "c1";
        return sale;
    }

    // A payment against "sale-1" that the ledger accepts as it stands for the non-cash methods.
    // Cash carries no reference, because the ledger refuses one there; the other methods get
    // "REF-" plus the id, so payments with different ids do not collide on the unique reference. A
    // cash payment still needs its cashMovementId from the caller.
    static CustomerPayment settlement(const std::string& id, CustomerPaymentMethod method, double amount) {
        return CustomerPayment{.id = id,
                               .saleId = "sale-1",
                               .customerId = "c1",
                               .customerName = "Ama Mensah",
                               .operatorId = test::kOperator,
                               .tenantId = test::kTenant,
                               .storeId = test::kStore,
                               .branchId = test::kBranch,
                               .deviceId = test::kDevice,
                               .method = method,
                               .amount = amount,
                               .occurredAt = DateTime::utc(2024, 5, 2, 9),
                               .externalReference = method == CustomerPaymentMethod::cash
                                                        ? std::nullopt
                                                        : std::optional<std::string>("REF-" + id)};
    }

    // The pay-in a cash settlement binds, written first in the same transaction.
    void settleInCash(const CustomerPayment& payment, const std::function<void(CashMovement&)>& change = {}) {
        // The movement id is dereferenced, so the payment must have one before this is called.
        // Amount and time are copied from the payment because the ledger compares both with the
        // pay-in.
        CashMovement payIn =
            test::drawerMovement(*payment.cashMovementId, CashMovementType::payIn, payment.amount, payment.occurredAt);
        // Reason and notes are evidence too: the first has to name the sale and the second the
        // customer. Changing either wording here makes the payment fail as not matching its
        // pay-in.
        payIn.reason = "Customer receivable payment " + payment.saleId;
        payIn.notes = "Customer: Ama Mensah";
        // Runs last, so a test can spoil one field of a pay-in that is otherwise right. The
        // default argument is an empty function, which tests false and leaves the pay-in alone.
        if (change) change(payIn);
        // The payment looks for a stored movement, so the pay-in has to come first. With both in
        // one transaction, a refused payment also takes its pay-in back out.
        store.runInImmediateTransaction([&] {
            store.saveCashMovement(payIn);
            store.saveCustomerPayment(payment);
        });
    }

    // Declared before the reference below, since members are initialised in declaration order and
    // store is taken from this object.
    test::TempStore fixture;
    SqliteLocalStore& store = fixture.store();
};

// --- Customers ------------------------------------------------------------------------------------------------

TEST_F(CustomerStore, CreditSettingsMustBeConsistent) {
    struct Case {
        bool enabled;
        double limit;
        std::optional<int> terms;
        const char* expected;
    };
    // The accepted rows mark the edges: a limit from 0.01 to 999,999,999.99 and terms from 0 to
    // 3650 days. With credit disabled, terms of 0 are still refused, because a present zero is not
    // the same as no terms. The messages differ by cause: a limit of 0 is "not positive", -1 is
    // "outside the range", 1.005 has a third decimal, and infinity is reported as not finite.
    const std::vector<Case> cases = {
        {false, 0, std::nullopt, ""},
        {true, 0.01, 0, ""},
        {true, 999'999'999.99, 3650, ""},
        {false, 0, 0, "Customer credit limit/terms must be empty when credit is disabled"},
        {false, 5, std::nullopt, "Customer credit limit/terms must be empty when credit is disabled"},
        {true, 0, 30, "Credit-enabled customer requires a positive limit and 0-3650 day terms"},
        {true, 10, std::nullopt, "Credit-enabled customer requires a positive limit and 0-3650 day terms"},
        {true, 10, 3651, "Credit-enabled customer requires a positive limit and 0-3650 day terms"},
        {true, 10, -1, "Credit-enabled customer requires a positive limit and 0-3650 day terms"},
        {true, 1'000'000'000.00, 30, "Customer credit limit is outside the supported range"},
        {true, -1, 30, "Customer credit limit is outside the supported range"},
        {true, 1.005, 30, "Customer credit limit must use supported two-decimal currency"},
        {true, INFINITY, 30, "Customer credit limit must be finite"},
    };
    for (const Case& c : cases) {
        const Customer customer{.id = "c1",
                                .storeId = test::kStore,
                                .name = "Ama",
                                .creditEnabled = c.enabled,
                                .creditLimitAmount = c.limit,
                                .creditTermsDays = c.terms};
        // An empty expected text means that the save went through. The accepted rows share the id
        // "c1", so they update one customer instead of adding more.
        EXPECT_EQ(test::stateErrorOf([&] { store.upsertCustomer(customer); }), c.expected)
            << c.enabled << " " << c.limit;
    }
}

// Saves "c1" twice, with "c2" in between, to show which fields a second save replaces and which it
// keeps.
TEST_F(CustomerStore, UpsertKeepsTheFirstCreationTimeAndListsNamesWithoutCase) {
    Customer ama{.id = "c1",
                 .tenantId = test::kTenant,
                 .storeId = test::kStore,
                 .branchId = test::kBranch,
                 .name = "ama",
                 .phone = "024",
                 .creditEnabled = true,
                 .creditLimitAmount = 250.5,
                 .creditTermsDays = 30,
                 .createdAt = DateTime::utc(2024, 1, 1),
                 .updatedAt = DateTime::utc(2024, 1, 1)};
    store.upsertCustomer(ama);
    Customer kojo = ama;
    kojo.id = "c2";
    kojo.name = "Kojo";
    // Kojo is tied to a device while ama is given none. The scope checks at the end of the test
    // depend on this difference.
    kojo.deviceId = test::kDevice;
    store.upsertCustomer(kojo);
    // The second save claims a creation time in June. The store must keep January for createdAt
    // and still take June for updatedAt.
    ama.createdAt = DateTime::utc(2024, 6, 1);
    ama.updatedAt = DateTime::utc(2024, 6, 1);
    // Clearing the phone must reach the stored row; an update that skipped absent values would
    // leave "024" behind.
    ama.phone.reset();
    store.upsertCustomer(ama);

    // The row has no device of its own, yet a lookup that names one still finds it.
    const auto stored = store.getCustomerById("c1", {.deviceId = test::kDevice, .storeId = test::kStore});
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->createdAt, DateTime::utc(2024, 1, 1));
    EXPECT_EQ(stored->updatedAt, DateTime::utc(2024, 6, 1));
    EXPECT_FALSE(stored->phone);
    EXPECT_EQ(stored->creditLimitAmount, 250.5);
    EXPECT_EQ(stored->creditTermsDays, 30);
    // This customer belongs to test::kDevice, so a lookup from "d2" comes back empty although the
    // id exists.
    EXPECT_FALSE(store.getCustomerById("c2", {.deviceId = "d2"}));
    const auto all = store.getAllCustomers({.branchId = test::kBranch});
    ASSERT_EQ(all.size(), 2u);
    // Plain byte order would put "Kojo" first, as capital letters sort before small ones. Finding
    // "ama" in front shows that case is ignored.
    EXPECT_EQ(all[0].id, "c1");
    // Unlike the lookup by id, the list filtered by device leaves out the customer that was given
    // none, so one of the two remains.
    EXPECT_EQ(store.getAllCustomers({.deviceId = test::kDevice}).size(), 1u);
}

// --- Settlements ----------------------------------------------------------------------------------------------

class CustomerSettlements : public CustomerStore {
protected:
    // A debt of 100, or 10000 minor units, on which the amounts in the tests below are based.
    void SetUp() override { insertSale({.id = "sale-1", .receivable = 100}); }
};

// Starts from a valid card payment and spoils it in one way per case, so that the message can be
// put down to that change.
TEST_F(CustomerSettlements, RefusesSettlementsThatBreakTheLedgerRules) {
    // Has an original sale, which makes it a refund receipt. The "refund receipt" case tries to
    // pay against it and gets the same answer as for an unknown sale.
    insertSale({.id = "refund-1", .receivable = 0, .originalSaleId = std::string("sale-1"), .status = "refunded"});
    insertSale({.id = "other-branch", .receivable = 10, .branchId = std::string("b2")});
    struct Case {
        const char* name;
        std::function<void(CustomerPayment&)> change;
        const char* expected;
    };
    // Ids have to arrive already trimmed, and a padded one is refused, not repaired. Lengths are
    // tried one past the limit, such as 121 characters for a name that may have 120. A reference
    // of blanks counts as missing, which is why the card case with two spaces is told to supply
    // one.
    const std::vector<Case> cases = {
        {"blank id", [](CustomerPayment& p) { p.id = ""; },
         "Customer payment identity must contain 1-1024 normal-text characters"},
        {"padded id", [](CustomerPayment& p) { p.id = "pay-1 "; },
         "Customer payment identity must already be canonical without surrounding whitespace"},
        {"control in sale id", [](CustomerPayment& p) { p.saleId = "sale\n1"; },
         "Customer payment sale identity must contain 1-1024 normal-text characters"},
        {"padded customer", [](CustomerPayment& p) { p.customerId = " c1"; },
         "Customer payment customer identity must already be canonical without surrounding whitespace"},
        {"long name", [](CustomerPayment& p) { p.customerName = std::string(121, 'a'); },
         "Customer payment customer name must contain 1-120 normal-text characters"},
        {"padded operator", [](CustomerPayment& p) { p.operatorId = "op-1\t"; },
         "Customer payment operator must already be canonical without surrounding whitespace"},
        {"nan", [](CustomerPayment& p) { p.amount = std::nan(""); }, "Customer payment amount must be finite"},
        {"zero", [](CustomerPayment& p) { p.amount = 0; }, "Customer payment amount must be greater than zero"},
        {"long reference", [](CustomerPayment& p) { p.externalReference = std::string(81, 'r'); },
         "Customer payment reference must contain 1-80 normal-text characters"},
        {"long notes", [](CustomerPayment& p) { p.notes = std::string(161, 'n'); },
         "Customer payment notes must contain 1-160 normal-text characters"},
        {"padded movement", [](CustomerPayment& p) { p.cashMovementId = " cm-1"; },
         "Customer payment cash movement identity must already be canonical without surrounding whitespace"},
        {"card without reference", [](CustomerPayment& p) { p.externalReference = "  "; },
         "Card/POS customer payment requires a transaction/reference number"},
        {"card binding a movement", [](CustomerPayment& p) { p.cashMovementId = "cm-1"; },
         "Non-cash customer payment must not bind a drawer cash movement"},
        {"cash with reference", [](CustomerPayment& p) { p.method = CustomerPaymentMethod::cash; },
         "Cash customer payment must not claim an external transaction reference"},
        {"cash without movement",
         [](CustomerPayment& p) {
             p.method = CustomerPaymentMethod::cash;
             // The card reference has to go as well. If it stayed, the payment would stop at the
             // rule from the case before, that cash carries no reference, and the movement rule
             // would not be reached.
             p.externalReference.reset();
             // An empty movement id counts as no movement, so the answer is the missing pay-in and
             // not a complaint about the text of the id.
             p.cashMovementId = "";
         },
         "Cash customer payment must bind its drawer pay-in movement"},
        {"local time", [](CustomerPayment& p) { p.occurredAt = p.occurredAt.toLocal(); },
         "Customer payment timestamp must be UTC"},
        {"unknown sale", [](CustomerPayment& p) { p.saleId = "sale-9"; },
         "Customer payment must bind one original credit sale"},
        {"refund receipt", [](CustomerPayment& p) { p.saleId = "refund-1"; },
         "Customer payment must bind one original credit sale"},
        {"other store", [](CustomerPayment& p) { p.storeId = "s2"; },
         "Customer payment must bind one original credit sale"},
        {"other customer", [](CustomerPayment& p) { p.customerId = "c2"; },
         "Customer payment customer evidence does not match the credit sale"},
        {"other name", [](CustomerPayment& p) { p.customerName = "ama mensah"; },
         "Customer payment customer evidence does not match the credit sale"},
        {"before the sale", [](CustomerPayment& p) { p.occurredAt = DateTime::utc(2024, 5, 1, 9, 59, 59); },
         "Customer payment cannot predate its original credit sale"},
        {"other branch", [](CustomerPayment& p) { p.branchId.reset(); },
         "Customer payment must remain inside the credit sale branch"},
        {"over the balance", [](CustomerPayment& p) { p.amount = 100.01; },
         "Customer payment exceeds the remaining receivable balance"},
    };
    for (const Case& c : cases) {
        // Built afresh for each case so that no change carries over. The id "pay-1" can be
        // repeated because a refused payment leaves no row; had one been stored, later cases would
        // run into the rule that rows are immutable.
        CustomerPayment payment = settlement("pay-1", CustomerPaymentMethod::card, 10);
        c.change(payment);
        EXPECT_EQ(test::stateErrorOf([&] { store.saveCustomerPayment(payment); }), c.expected) << c.name;
    }
    EXPECT_TRUE(store.getCustomerPayments(std::nullopt, std::nullopt, std::nullopt, std::nullopt).empty());
}

// Walks the balance of 100 down to nothing: 60 is taken, 40.01 is refused as one minor unit too
// much, 40 is taken, and then even 0.01 is refused.
TEST_F(CustomerSettlements, SettlesUpToTheWholeBalanceAndNoFurther) {
    CustomerPayment first = settlement("pay-1", CustomerPaymentMethod::mobileMoney, 60);
    // Padding around a name is trimmed before it is compared with the sale, and notes of blanks
    // are stored as no notes. Both are checked on the stored row below.
    first.customerName = "  Ama Mensah ";
    first.notes = "  ";
    store.saveCustomerPayment(first);
    EXPECT_EQ(
        test::stateErrorOf([&] { store.saveCustomerPayment(settlement("pay-2", CustomerPaymentMethod::card, 40.01)); }),
        "Customer payment exceeds the remaining receivable balance");
    // Uses the id and reference of the attempt just refused, which works because that attempt
    // recorded neither.
    store.saveCustomerPayment(settlement("pay-2", CustomerPaymentMethod::card, 40));
    EXPECT_EQ(
        test::stateErrorOf([&] { store.saveCustomerPayment(settlement("pay-3", CustomerPaymentMethod::card, 0.01)); }),
        "Customer payment exceeds the remaining receivable balance");

    const auto stored = store.getCustomerPayments("sale-1", test::kTenant, test::kStore, test::kBranch);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].customerName, "Ama Mensah");
    EXPECT_FALSE(stored[0].notes);
    EXPECT_EQ(stored[0].method, CustomerPaymentMethod::mobileMoney);
    EXPECT_EQ(store.customerOutstandingMinorForSale(creditSale("sale-1", 100)), 0);
}

TEST_F(CustomerSettlements, AnIdenticalRepeatIsANoOpAndAnyDifferenceIsRefused) {
    const CustomerPayment payment = settlement("pay-1", CustomerPaymentMethod::bankTransfer, 25);
    store.saveCustomerPayment(payment);
    // Differs from the first payment by surrounding blanks alone. Both sides are compared after
    // trimming, so the second save is accepted as a repeat and changes nothing.
    CustomerPayment repeat = payment;
    repeat.externalReference = " REF-pay-1 ";
    repeat.customerName = "Ama Mensah  ";
    store.saveCustomerPayment(repeat);

    CustomerPayment changed = payment;
    changed.amount = 25.01;
    EXPECT_EQ(test::stateErrorOf([&] { store.saveCustomerPayment(changed); }),
              "Customer payment ledger rows are immutable once recorded");
    changed = payment;
    // One second is enough to make it a different payment, so a retry has to send the time of the
    // first attempt and not the current one.
    changed.occurredAt = payment.occurredAt.addSeconds(1);
    EXPECT_EQ(test::stateErrorOf([&] { store.saveCustomerPayment(changed); }),
              "Customer payment ledger rows are immutable once recorded");
    // The repeat did not count twice: 25.00 gives 2500, where two rows would give 5000.
    EXPECT_EQ(store.customerSettledMinorForSale(creditSale("sale-1", 100)), 2500);
}

TEST_F(CustomerSettlements, ANonCashReferenceIsUniquePerMethodAndStoreWhateverItsCase) {
    CustomerPayment first = settlement("pay-1", CustomerPaymentMethod::mobileMoney, 10);
    first.externalReference = "MM-778";
    store.saveCustomerPayment(first);

    CustomerPayment again = settlement("pay-2", CustomerPaymentMethod::mobileMoney, 10);
    // Trimmed and compared without case, this equals "MM-778".
    again.externalReference = "  mm-778 ";
    EXPECT_EQ(test::stateErrorOf([&] { store.saveCustomerPayment(again); }),
              "Customer payment reference is already recorded");
    // The method is part of the unique key, so the same reference passes as a card payment. The
    // stored text keeps its own small letters; case is dropped for the comparison alone.
    again.method = CustomerPaymentMethod::card;
    store.saveCustomerPayment(again);
    EXPECT_EQ(store.getCustomerPayments("sale-1", std::nullopt, std::nullopt, std::nullopt).at(1).externalReference,
              "mm-778");
}

TEST_F(CustomerSettlements, ACashSettlementBindsThePayInWrittenFirst) {
    CustomerPayment cash = settlement("pay-1", CustomerPaymentMethod::cash, 30);
    cash.cashMovementId = "cm-1";
    settleInCash(cash);
    EXPECT_EQ(store.getCustomerPayments(std::nullopt, std::nullopt, std::nullopt, std::nullopt).size(), 1u);

    struct Case {
        const char* name;
        std::function<void(CashMovement&)> change;
        const char* expected;
    };
    // Each case alters one field of the pay-in and leaves the payment valid. The match is exact: a
    // second's difference or 29.99 against 30 is enough to refuse it.
    const std::vector<Case> cases = {
        {"other customer", [](CashMovement& m) { m.notes = "Customer: Kojo"; },
         "Customer cash payment does not match its drawer pay-in evidence"},
        {"a second later", [](CashMovement& m) { m.occurredAt = m.occurredAt.addSeconds(1); },
         "Customer cash payment does not match its drawer pay-in evidence"},
        {"pay-out", [](CashMovement& m) { m.type = CashMovementType::payOut; },
         "Customer cash payment does not match its drawer pay-in evidence"},
        {"other amount", [](CashMovement& m) { m.amount = 29.99; },
         "Customer cash payment does not match its drawer pay-in evidence"},
        {"other sale", [](CashMovement& m) { m.reason = "Customer receivable payment sale-2"; },
         "Customer cash payment does not match its drawer pay-in evidence"},
    };
    // "pay-1" and "cm-1" are taken, and n is raised before it is used, so the five cases run from
    // "pay-2" with "cm-2" to "pay-6" with "cm-6". New movement ids keep the rule about a pay-in
    // already bound from answering first.
    int n = 1;
    for (const Case& c : cases) {
        CustomerPayment next = settlement("pay-" + std::to_string(++n), CustomerPaymentMethod::cash, 30);
        next.cashMovementId = "cm-" + std::to_string(n);
        EXPECT_EQ(test::stateErrorOf([&] { settleInCash(next, c.change); }), c.expected) << c.name;
    }
    // Saved directly and not through settleInCash, because "cm-1" is already in the drawer. Its
    // evidence would fit this payment too, so what stops it is that a pay-in serves one payment.
    CustomerPayment rebinding = settlement("pay-9", CustomerPaymentMethod::cash, 30);
    rebinding.cashMovementId = "cm-1";
    EXPECT_EQ(test::stateErrorOf([&] { store.saveCustomerPayment(rebinding); }),
              "Customer cash drawer pay-in is already bound to another customer payment");
    rebinding.cashMovementId = "cm-missing";
    EXPECT_EQ(test::stateErrorOf([&] { store.saveCustomerPayment(rebinding); }),
              "Cash customer payment must bind one durable drawer movement");
    // Each refusal rolled back its pay-in with it.
    EXPECT_EQ(store.getCashMovements().size(), 1u);
}

// --- Receivable sums ------------------------------------------------------------------------------------------

TEST_F(CustomerSettlements, OutstandingIsTheDebtLessSettlementsAndRefundsInExactMinorUnits) {
    store.saveCustomerPayment(settlement("pay-1", CustomerPaymentMethod::card, 30));
    insertSale({.id = "refund-1", .receivable = -20, .originalSaleId = std::string("sale-1"), .status = "refunded"});
    // A draft refund must not lower the debt. Counting it would cancel 7000 instead of 2000 and
    // leave nothing outstanding.
    insertSale({.id = "refund-draft", .receivable = -50, .originalSaleId = std::string("sale-1"), .status = "draft"});
    const Sale sale = creditSale("sale-1", 100);
    EXPECT_EQ(store.customerSettledMinorForSale(sale), 3000);
    EXPECT_EQ(store.customerReceivableCancelledMinorForSale(sale), 2000);
    // 10000 owed, less 3000 settled and 2000 refunded, leaves 5000.
    EXPECT_EQ(store.customerOutstandingMinorForSale(sale), 5000);

    // Tenths that do not add up exactly as doubles still settle a debt exactly.
    insertSale({.id = "sale-2", .receivable = 0.3, .createdAt = DateTime::utc(2024, 5, 1, 11)});
    CustomerPayment tenth = settlement("pay-2", CustomerPaymentMethod::card, 0.1);
    tenth.saleId = "sale-2";
    CustomerPayment fifth = settlement("pay-3", CustomerPaymentMethod::card, 0.2);
    fifth.saleId = "sale-2";
    store.saveCustomerPayment(tenth);
    // As doubles, 0.1 + 0.2 comes out slightly above 0.3, so this payment would seem to exceed the
    // balance. In minor units it is 10 + 20 = 30, exactly the debt.
    store.saveCustomerPayment(fifth);
    EXPECT_EQ(store.customerOutstandingMinorForSale(creditSale("sale-2", 0.3)), 0);

    insertSale({.id = "sale-3", .receivable = 12.34, .createdAt = DateTime::utc(2024, 5, 1, 12)});
    // Belongs to another customer, so its 99 must stay out of the total for "c1".
    insertSale({.id = "sale-other", .receivable = 99, .customerId = "c2"});
    const Customer ama{.id = "c1", .tenantId = test::kTenant, .storeId = test::kStore, .branchId = test::kBranch};
    // "sale-1" still owes 5000, "sale-2" is settled and adds 0, and "sale-3" adds 1234, which
    // makes 6234.
    EXPECT_EQ(store.customerOutstandingMinorForCustomer(ama), 5000 + 1234);

    // A refund or a receipt that is no credit sale owes nothing.
    EXPECT_EQ(store.customerOutstandingMinorForSale(creditSale("refund-1", -20)), 0);
    // This receipt is not in the database and its receivable is positive, so naming an original
    // sale is what brings the result to 0.
    Sale refundReceipt = creditSale("x", 10);
    refundReceipt.originalSaleId = "sale-1";
    EXPECT_EQ(store.customerOutstandingMinorForSale(refundReceipt), 0);
}

TEST_F(CustomerSettlements, InconsistentLedgersMakeEverySumFail) {
    // A refund with a positive receivable would add to the debt. The sums refuse such a ledger
    // instead of returning a figure, and so does a new payment, since it needs the balance first.
    insertSale({.id = "refund-1", .receivable = 5, .originalSaleId = std::string("sale-1"), .status = "refunded"});
    const Sale sale = creditSale("sale-1", 100);
    const Customer ama{.id = "c1", .tenantId = test::kTenant, .storeId = test::kStore};
    for (const auto& sum : std::vector<std::function<void()>>{
             [&] { store.customerReceivableCancelledMinorForSale(sale); },
             [&] { store.customerOutstandingMinorForSale(sale); },
             [&] { store.customerOutstandingMinorForCustomer(ama); },
             [&] { store.saveCustomerPayment(settlement("pay-1", CustomerPaymentMethod::card, 1)); }}) {
        EXPECT_EQ(test::stateErrorOf(sum), "Refund receipt cannot create new customer receivable");
    }

    // With the sign put right, the refund cancels 3000 and is valid again, leaving 7000 for the
    // payment below to overrun.
    store.connection().exec("UPDATE sales SET receivable_amount = -30 WHERE id = 'refund-1'");
    // Written as raw SQL because the store would refuse 80 against a balance of 70. Together with
    // the refund that makes 11000 against a debt of 10000, and the query fails instead of
    // returning a negative balance.
    store.connection().exec(
        "INSERT INTO customer_payments (id, sale_id, customer_id, customer_name, operator_id, tenant_id, store_id, "
        "branch_id, method, amount, occurred_at) VALUES ('raw', 'sale-1', 'c1', 'Ama Mensah', 'op-1', 't1', 's1', "
        "'b1', 'card', 80, '2024-05-02T00:00:00.000Z')");
    EXPECT_EQ(test::stateErrorOf([&] { store.customerOutstandingMinorForSale(sale); }),
              "Customer receivable ledger exceeds the original debt");
}

TEST_F(CustomerSettlements, PaymentsOfOneCustomerAreListedAcrossSalesOldestFirst) {
    insertSale({.id = "sale-2", .receivable = 50});
    // Has the lower id and is saved first, yet occurs on 3 May, after the other payment on 2 May.
    // Ordering by id or by insertion would therefore put it first, and the check below would
    // notice.
    CustomerPayment later = settlement("pay-a", CustomerPaymentMethod::card, 5);
    later.occurredAt = DateTime::utc(2024, 5, 3);
    CustomerPayment earlier = settlement("pay-b", CustomerPaymentMethod::card, 5);
    earlier.saleId = "sale-2";
    store.saveCustomerPayment(later);
    store.saveCustomerPayment(earlier);
    // The four empty arguments leave sale, tenant, store and branch open, so the customer in the
    // last one is the sole filter and payments of both sales come back.
    const auto listed = store.getCustomerPayments(std::nullopt, std::nullopt, std::nullopt, std::nullopt, "c1");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, "pay-b");
    EXPECT_TRUE(store.getCustomerPayments(std::nullopt, std::nullopt, std::nullopt, std::nullopt, "c2").empty());
}

}  // namespace
}  // namespace pos
