/*
 * Runs the shift commands against a fixture shop and checks the status line, the held shift and
 * the stored records after each. ShiftDrawer covers one manager's drawer: expected cash, close
 * verdicts, refused input and the money range. ShiftHandover follows two operators through one
 * drawer, from the cashier's sale to a manager's refund and close. Steps build on each other
 * within a test, so the order of calls matters.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "core_domain/value_objects/money.h"
#include "data_local/repository/pos_repository.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/receipts/refunds.h"
#include "providers/sell/sell_flow.h"
#include "providers/shifts/shifts.h"
#include "providers/sign_in/sign_in.h"
#include "test_support/run_task.h"
#include "tests/sell_fixture.h"

namespace pos {
namespace {

using test::SellFixture;

// Separator between the parts of the close status, spelled as UTF-8 bytes so that the comparison
// does not depend on the encoding of the source file.
const std::string kShiftBullet = " \xE2\x80\xA2 ";

// A register with a manager signed in and three products. With tax and discount off a receipt's
// total equals the product price, which lets the tests state cash figures outright.
class ShiftDrawer : public ::testing::Test {
protected:
    void SetUp() override {
        f.signInAs(UserRole::manager);
        f.changeSettings([](SystemSettings& s) {
            s.taxMode = TaxMode::off;
            s.defaultDiscountRate = 0;
        });
        f.addProduct("x", 35.50, 10, "1");
        f.addProduct("y", 14.50, 10, "2");
        f.addProduct("z", 9.00, 10, "3");
    }
    // Each command a second after the last: a record's sync tasks are told apart by their time.
    bool run(QCoro::Task<bool> task) {
        const bool result = SellFixture::run(std::move(task));
        f.clock().advanceSeconds(1);
        return result;
    }
    // Sells one unit by barcode. The ASSERT inside ends only this helper when it fails, not the
    // calling test.
    void sellOne(const std::string& code, PaymentMethod method, std::optional<std::string> reference = {}) {
        f.sell().handleBarcode(code);
        ASSERT_TRUE(SellFixture::settle(f.sell().completeCashSale(method, std::nullopt, reference)));
    }
    Shifts& shifts() { return f.controller().shifts(); }
    SellFixture f;
};

// Expected cash per round is 100.00 float + 35.50 + 14.50 cash sales - 20 paid out + 5 correction
// = 135.00. The 9.00 mobile money sale never enters the drawer and must not count. A count of
// 134.99 is therefore short by 0.01 and 136.00 over by 1.00.
TEST_F(ShiftDrawer, ExpectedCashAndTheCloseVerdict) {
    struct Case {
        double counted;
        std::string verdict;
    } cases[] = {
        {134.99, "Short GHS 0.01"},
        {136.00, "Over GHS 1.00"},
        {135.00, "Balanced"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counted);
        ASSERT_TRUE(run(shifts().openShift(std::nullopt, 100.0)));
        EXPECT_EQ(f.controller().statusMessage(), "Shift opened");
        sellOne("1", PaymentMethod::cash);
        sellOne("2", PaymentMethod::cash);
        // The counted figure goes into the reference to give each round a different one.
        sellOne("3", PaymentMethod::mobileMoney, "MOMO-" + std::to_string(c.counted));
        ASSERT_TRUE(run(shifts().recordCashMovement("bank run", CashMovementType::payOut, 20)));
        EXPECT_EQ(f.controller().statusMessage(), "Pay out recorded");
        // A correction goes through without a reason and adds its amount as given, while the pay
        // out above is entered as a positive 20 and subtracted.
        ASSERT_TRUE(run(shifts().recordCashMovement(std::nullopt, CashMovementType::drawerCorrection, 5)));
        EXPECT_DOUBLE_EQ(shifts().expectedCashForSession(*f.controller().currentSession()), 135.00);

        ASSERT_TRUE(run(shifts().closeSession(std::nullopt, c.counted)));
        EXPECT_EQ(f.controller().statusMessage(), "Shift closed" + kShiftBullet + "Counted GHS " +
                                                      money::formatAmount(c.counted) + kShiftBullet +
                                                      "Expected GHS 135.00" + kShiftBullet + c.verdict);
        // An empty current session lets the next round open a new shift instead of changing the
        // float of this one.
        EXPECT_FALSE(f.controller().currentSession());
    }
    // Three rounds but two events: the balanced close records no difference.
    EXPECT_EQ(f.auditEventsOf("shift.reconciliation_difference").size(), 2u);
}

// Starts with no shift open, so the first two refusals come from the missing shift; the later ones
// come from the values passed.
TEST_F(ShiftDrawer, RefusalsAndTheFloatOfAnOpenShift) {
    EXPECT_FALSE(run(shifts().recordCashMovement("x", CashMovementType::payIn, 5)));
    EXPECT_EQ(f.controller().statusMessage(), "Cash movement failed: Bad state: Open a shift before recording cash movement");
    EXPECT_FALSE(run(shifts().closeSession(std::nullopt, 10)));
    EXPECT_EQ(f.controller().statusMessage(), "Shift did not close. Review the latest totals and try again.");
    EXPECT_FALSE(run(shifts().openShift(std::nullopt, -1)));
    EXPECT_EQ(f.controller().statusMessage(),
              "Shift open failed: Bad state: Opening cash must be a finite amount of zero or more");

    ASSERT_TRUE(run(shifts().openShift("morning", 0)));
    const std::string id = f.controller().currentSession()->id;
    // Opening again while a shift is open changes its float from 0 to 50 and keeps its id. Notes
    // of blanks count as not given, so "morning" stays.
    ASSERT_TRUE(run(shifts().openShift("  ", 50)));
    EXPECT_EQ(f.controller().statusMessage(), "Shift opening cash updated");
    EXPECT_EQ(f.controller().currentSession()->id, id);
    EXPECT_EQ(f.controller().currentSession()->notes, "morning");
    EXPECT_DOUBLE_EQ(f.controller().currentSession()->openingFloat, 50);

    // NaN compares false with every number, so a plain "amount <= 0" test would let it through; it
    // must be refused with the same text as zero and negatives.
    for (double amount : {0.0, -3.0, std::nan("")}) {
        EXPECT_FALSE(run(shifts().recordCashMovement("x", CashMovementType::payIn, amount)));
        EXPECT_EQ(f.controller().statusMessage(),
                  "Cash movement failed: Bad state: Cash movement amount must be a finite amount greater than zero");
    }
    // A shift is open this time, so the refusal is due to the negative count.
    EXPECT_FALSE(run(shifts().closeSession(std::nullopt, -1)));
    EXPECT_EQ(f.controller().statusMessage(), "Shift did not close. Review the latest totals and try again.");

    // Mid-payment the drawer commands do nothing at all.
    f.sell().handleBarcode("1");
    ASSERT_TRUE(f.sell().beginSellPaymentEntry(PaymentMethod::cash));
    const std::string before = f.controller().statusMessage();
    EXPECT_FALSE(run(shifts().recordCashMovement("x", CashMovementType::payIn, 5)));
    EXPECT_FALSE(run(shifts().closeSession(std::nullopt, 50)));
    // An unchanged status line shows that the commands returned before reporting anything, unlike
    // the refusals above.
    EXPECT_EQ(f.controller().statusMessage(), before);
    EXPECT_TRUE(f.controller().currentSession());
    // Covers the whole test: none of the refused amounts left a movement behind either.
    EXPECT_TRUE(shifts().cashMovements().empty());
}

// The float, the drawer movements and the count a manager types stay within the money range: a figure above it is
// refused with its own reason (a close with the close's one failure text) and nothing is written.
TEST_F(ShiftDrawer, TypedAmountsStayWithinTheMoneyRange) {
    const std::string range = " is outside the supported range: at most GHS 999,999,999.99.";
    struct Case {
        bool openingCash;  // else a cash movement
        double amount;
        bool accepted;
    } cases[] = {
        {true, 999'999'999.99, true},
        {true, 1'000'000'000.00, false},
        {true, 1e300, false},
        {false, 999'999'999.99, true},
        {false, 1'000'000'000.00, false},
        {false, 99'999'999'999'999.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        const std::size_t movements = shifts().cashMovements().size();
        const double floatBefore = f.controller().currentSession() ? f.controller().currentSession()->openingFloat : 0;
        const bool done = c.openingCash ? run(shifts().openShift(std::nullopt, c.amount))
                                        : run(shifts().recordCashMovement("till top-up", CashMovementType::payIn, c.amount));
        EXPECT_EQ(done, c.accepted);
        if (c.accepted) continue;
        EXPECT_EQ(f.controller().statusMessage(),
                  c.openingCash ? "Shift open failed: Bad state: Opening cash" + range
                                : "Cash movement failed: Bad state: Cash movement amount" + range);
        // A refusal leaves both figures alone: no movement is added, and the float stays at the
        // 999,999,999.99 set by the first row.
        EXPECT_EQ(shifts().cashMovements().size(), movements);
        ASSERT_TRUE(f.controller().currentSession());
        EXPECT_DOUBLE_EQ(f.controller().currentSession()->openingFloat, floatBefore);
    }
    // A count above the range closes nothing; the close says what any failed close says.
    EXPECT_FALSE(run(shifts().closeSession(std::nullopt, 1'000'000'000.00)));
    EXPECT_EQ(f.controller().statusMessage(), "Shift did not close. Review the latest totals and try again.");
    EXPECT_TRUE(f.controller().currentSession());
}

// One drawer: a cashier's shift that only a manager may close is the one the manager sees and closes after signing
// in. A manager's refund is booked to a shift of the manager's own, and the blind count of the drawer settles both.
TEST(ShiftHandover, AManagerClosesTheCashiersShiftAndTheCountCoversTheManagersRefund) {
    SellFixture f;
    f.changeSettings([](SystemSettings& s) {
        s.taxMode = TaxMode::off;
        s.defaultDiscountRate = 0;
    });
    f.addProduct("x", 35.50, 10, "1");
    f.addStaff("cash_1", UserRole::cashier, "4004", std::nullopt, "Esi Owusu");
    f.addStaff("mgr_1", UserRole::manager, "3003", std::nullopt, "Kojo Asare");
    // Replaces the sync run with a coroutine that finishes at once, so the test exercises only
    // local records.
    f.internals().guard().setSyncRunner([]() -> QCoro::Task<void> { co_return; });
    DemoPosController& controller = f.controller();
    Shifts& shifts = controller.shifts();
    // Operator ids of the shifts still open, sorted because sessions() returns the newest opening
    // first and the checks concern who has a shift, not when it was opened.
    const auto openOnRegister = [&] {
        std::vector<std::string> open;
        for (const SessionRecord& shift : shifts.sessions()) {
            if (shift.isOpen()) open.push_back(shift.operatorId);
        }
        std::sort(open.begin(), open.end());
        return open;
    };

    f.signInWith("4004");
    const std::string cashierShift = controller.currentSession()->id;
    f.sell().handleBarcode("1");
    // The second scan makes it two units, 2 x 35.50 = 71.00 in cash, leaving one to refund and one
    // sold.
    f.sell().handleBarcode("1");
    const std::optional<Sale> sale = SellFixture::settle(f.sell().completeCashSale(PaymentMethod::cash));
    ASSERT_TRUE(sale) << controller.statusMessage();
    EXPECT_FALSE(SellFixture::run(shifts.closeSession(std::nullopt, 71.00))) << "a cashier may not close";
    controller.signIn().logout();

    f.signInWith("3003");
    ASSERT_TRUE(controller.currentSession());
    EXPECT_EQ(controller.currentSession()->id, cashierShift) << "the drawer's shift, not a second one";
    // Signing in opened nothing for the manager; their own shift comes only with the refund below.
    EXPECT_EQ(openOnRegister(), std::vector<std::string>{"cash_1"});

    f.clock().advanceSeconds(60);
    Refunds& refunds = controller.refunds();
    const Sale stored = *controller.salesLedger().saleById(sale->id);
    // Returns one of the two units, 35.50. The fingerprint is taken from the sale as stored, not
    // from the object the checkout returned.
    test::runTask(refunds.refundSale(sale->id, refunds.saleRefundFingerprint(stored), {{"x", 1}},
                                     RefundReason::damagedItem, std::nullopt));
    const auto refundReceipts = refunds.refundReceiptsForSale(sale->id);
    ASSERT_EQ(refundReceipts.size(), 1u) << controller.statusMessage();
    const std::string managerShift = refundReceipts.front().sessionId.value_or("");
    EXPECT_EQ(shifts.sessionById(managerShift)->operatorId, "mgr_1");
    // The refund opened the manager's shift while the cashier's stayed open, so the close has two
    // shifts to settle.
    EXPECT_EQ(openOnRegister(), (std::vector<std::string>{"cash_1", "mgr_1"}));

    // The drawer holds 71.00 taken by the cashier less 35.50 paid out by the manager.
    f.clock().advanceSeconds(1);
    ASSERT_TRUE(SellFixture::run(shifts.closeSession(std::nullopt, 35.00))) << controller.statusMessage();
    EXPECT_EQ(controller.statusMessage(), "Shift closed" + kShiftBullet + "Counted GHS 35.00" + kShiftBullet +
                                              "Expected GHS 35.50" + kShiftBullet + "Short GHS 0.50");
    EXPECT_TRUE(openOnRegister().empty());
    const struct {
        std::string id;
        double expected;
        double counted;
    } settled[] = {{cashierShift, 71.00, 71.00}, {managerShift, -35.50, -36.00}};
    for (const auto& row : settled) {
        SCOPED_TRACE(row.id);
        const auto shift = shifts.sessionById(row.id);
        ASSERT_TRUE(shift);
        EXPECT_FALSE(shift->isOpen());
        EXPECT_DOUBLE_EQ(shift->expectedCash, row.expected);
        EXPECT_DOUBLE_EQ(shift->closingCash, row.counted);
    }

    // With the drawer closed the next sign-in starts a fresh shift.
    controller.signIn().logout();
    f.signInWith("4004");
    ASSERT_TRUE(controller.currentSession());
    EXPECT_NE(controller.currentSession()->id, cashierShift);
    EXPECT_EQ(openOnRegister(), std::vector<std::string>{"cash_1"});
}

}  // namespace
}  // namespace pos
