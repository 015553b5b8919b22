/*
 * Runs the checkout flow end to end against a fixture shop and checks what a cashier, the store
 * and the audit trail see afterwards. One table test calls the static tender validator directly;
 * the others ring up a basket worth 50, ask the sell flow to settle it and compare the returned
 * sale with the status message, the cue and the cart. A refused payment must return no sale and
 * keep the basket for a retry, while a failure after the commit must leave the sale in place. The
 * receipt tests at the end start with the basket already rung up and follow the sale to a fake
 * network printer.
 */
#include <gtest/gtest.h>

#include <regex>

#include "core_domain/entities/sync_task.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include <SQLiteCpp/Database.h>
#include "core_domain/services/receipt_numbers.h"
#include "providers/controller_context.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/receipts/receipt_text.h"
#include "providers/sell/sell_flow.h"
#include "test_support/fake_esc_pos_printer.h"
#include "tests/sell_fixture.h"

namespace pos {
namespace {

using test::SellFixture;

// Spelled as escaped bytes so the comparison does not depend on how the compiler reads the source
// file's encoding.
const std::string kSaleBullet = " \xE2\x80\xA2 ";

TEST(SellCheckout, TenderChecks) {
    using T = CheckoutTender;
    const auto cash = [](double amount) { return T{.method = PaymentMethod::cash, .amount = amount}; };
    // The six-tender row adds up to exactly 50, so only the count can be the reason given. 30.00 +
    // 20.01 is 50.01 against 50, one unit of the last decimal too much. 10.005 is refused for its
    // third decimal, not for failing to match 10.01. With nothing due, cash of 0 is accepted but
    // card of 0 is not.
    struct Case {
        std::vector<T> tenders;
        double due;
        // Empty means the tenders are accepted.
        std::optional<std::string> message;
    } cases[] = {
        {{cash(10), {PaymentMethod::mobileMoney, 10}, {PaymentMethod::card, 10}, {PaymentMethod::bankTransfer, 10},
          {PaymentMethod::other, 5}, {PaymentMethod::cash, 5}},
         50,
         "Payment must use between 1 and 5 tender methods."},
        {{}, 50, "Payment must use between 1 and 5 tender methods."},
        {{cash(30.00), {PaymentMethod::card, 20.01}}, 50, "Split payment amounts must exactly match the amount due."},
        {{cash(10.005)}, 10.01, "Cash amount must use at most two decimal places."},
        {{cash(-1)}, 10, "Cash amount is invalid."},
        {{cash(0), {PaymentMethod::card, 10}}, 10, "Each split payment amount must be greater than zero."},
        {{cash(5), {PaymentMethod::card, 5, std::nullopt, 5.0}}, 10,
         "Cash received can only be used on the cash part of a split payment."},
        {{{PaymentMethod::card, 0}}, 0, "A zero-value sale can only be completed as exact cash."},
        {{cash(0)}, 0, std::nullopt},
        {{cash(30.00), {PaymentMethod::card, 20.00}}, 50, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SellFlow::checkoutTenderValidationError(c.tenders, c.due), c.message)
            << c.message.value_or("accepted");
    }
}

// Tax is off and the default discount is 0, so a basket's total is the plain sum of its prices and
// the tests can use round amounts. GoogleTest builds a new fixture object for each test, so no
// sale or setting carries over.
class CheckoutFlow : public ::testing::Test {
protected:
    void SetUp() override {
        f.signInAs(UserRole::cashier);
        f.changeSettings([](SystemSettings& s) {
            s.taxMode = TaxMode::off;
            s.defaultDiscountRate = 0;
            // A method has to be listed here before a test below can count on paying with it.
            s.enabledPaymentMethods = {PaymentMethod::cash, PaymentMethod::mobileMoney, PaymentMethod::card};
        });
        f.addProduct("a", 20.0, 10, "100");
        f.addProduct("b", 30.0, 10, "200");
    }
    // One unit of each product: 20 + 30 = 50 due, on two cart lines. Later checks for two lines
    // mean this basket is still whole.
    void ringUp() {
        f.sell().handleBarcode("100");
        f.sell().handleBarcode("200");
    }
    SellFixture f;
};

TEST_F(CheckoutFlow, ACashSaleCompletesWithItsFollowUps) {
    ringUp();
    const Customer customer = f.addCustomer("c1");
    f.sell().selectCustomer(customer);
    // Moves the selection away from "default" so that the check for "default" after the sale
    // proves a reset.
    f.sell().selectSaleDiscount("none");
    std::optional<Sale> seen;
    // Keeps the sale the hook was given. If the hook did not run, this would stay empty and differ
    // from the returned sale below.
    f.sell().setCommittedSaleHooks({.renderReceipt = [&](const Sale& sale) {
        seen = sale;
        return std::string("receipt text");
    }});

    // 60 is handed over for 50 due; the sale total must stay 50 and not become the amount
    // received.
    const std::optional<Sale> sale = SellFixture::settle(f.sell().completeCashSale(PaymentMethod::cash, 60.0));
    ASSERT_TRUE(sale);
    EXPECT_DOUBLE_EQ(sale->totalAmount, 50.0);
    EXPECT_EQ(sale->customerId, "c1");
    EXPECT_EQ(seen, sale);
    // Only the six-character suffix is left open, since the test cannot know it in advance.
    const std::regex receipt("RCP-20240301-[A-Z0-9]{6}");
    const std::string status = f.controller().statusMessage();
    ASSERT_TRUE(status.starts_with("Sale completed" + kSaleBullet + "Receipt ")) << status;
    // Takes what follows the last space, which works because a receipt number holds no space. The
    // match covers the whole remainder, so a warning added to the end of the status would fail
    // here.
    EXPECT_TRUE(std::regex_match(status.substr(status.rfind(' ') + 1), receipt)) << status;
    EXPECT_EQ(f.sell().sellFlowCue().type, CashierSellFlowCueType::checkoutCompleted);
    // The cue must carry the same receipt number as the status, so the expected text is cut from
    // the status itself.
    EXPECT_EQ(f.sell().sellFlowCue().message, "Checkout completed" + kSaleBullet + status.substr(status.find("Receipt")));
    EXPECT_EQ(f.sell().sellFlowCue().methodKey, "cash");
    EXPECT_EQ(f.auditEventsOf("receipt.generated").size(), 1u);
    // The test body opens no shift, yet exactly one must be on record, and the sale must belong to
    // the current session.
    EXPECT_EQ(f.auditEventsOf("shift.opened").size(), 1u);
    ASSERT_TRUE(f.controller().currentSession());
    EXPECT_EQ(sale->sessionId, f.controller().currentSession()->id);
    // One matching task among all those stored is enough; the sale may queue others beside it.
    bool receiptEvent = false;
    for (const SyncTask& task : f.internals().store->getAllSyncTasks({}))
        receiptEvent |= task.entityType == "receipt_event";
    EXPECT_TRUE(receiptEvent);
    // A completed sale clears the basket, the customer and the discount choice together, so
    // nothing leaks into the next customer's sale.
    EXPECT_TRUE(f.sell().cart().isEmpty());
    EXPECT_FALSE(f.sell().selectedCustomerId());
    EXPECT_EQ(f.sell().saleDiscountSelection(), "default");
    EXPECT_FALSE(f.controller().isBusy());
}

// Rings up once and tries four payments on the same basket. The last can succeed only if none of
// the three refusals changed the cart.
TEST_F(CheckoutFlow, SplitPaymentsAndRefusals) {
    ringUp();
    EXPECT_FALSE(SellFixture::settle(f.sell().completeTenderedSale(
        {{PaymentMethod::cash, 30.00}, {PaymentMethod::card, 20.01, "APPROVAL1"}})));
    EXPECT_EQ(f.controller().statusMessage(), "Split payment amounts must exactly match the amount due.");
    EXPECT_EQ(f.sell().sellFlowCue().type, CashierSellFlowCueType::checkoutFailed);
    // The failure cue reports the 50 that is due, not the 50.01 that was offered.
    EXPECT_EQ(f.sell().sellFlowCue().amount, 50.0);

    // The two parts add up to 50, so the repeated method is the only thing left to refuse.
    EXPECT_FALSE(SellFixture::settle(
        f.sell().completeTenderedSale({{PaymentMethod::cash, 30.00}, {PaymentMethod::cash, 20.00}})));
    EXPECT_EQ(f.controller().statusMessage(), "Split payment cannot repeat Cash; combine it into one amount.");

    // An open payment entry blocks checkout from elsewhere, even for a tender that matches the
    // amount due exactly.
    ASSERT_TRUE(f.sell().beginSplitPaymentEntry());
    EXPECT_FALSE(SellFixture::settle(f.sell().completeTenderedSale({{PaymentMethod::cash, 50.00}})));
    EXPECT_EQ(f.controller().statusMessage(), "Finish or cancel the current payment before changing the basket.");
    // Ending the entry leaves the last status on screen, but lifts the block for the payment that
    // follows.
    f.sell().endSellPaymentEntry(false);
    EXPECT_EQ(f.controller().statusMessage(), "Finish or cancel the current payment before changing the basket.");

    const auto sale = SellFixture::settle(
        f.sell().completeTenderedSale({{PaymentMethod::cash, 30.00}, {PaymentMethod::card, 20.00, "APPROVAL1"}}));
    ASSERT_TRUE(sale);
    EXPECT_TRUE(f.sell().sellFlowCue().message.starts_with("Split payment completed" + kSaleBullet + "Receipt RCP-"));
    // With two methods in one sale the cue uses its own key instead of naming either of them.
    EXPECT_EQ(f.sell().sellFlowCue().methodKey, "split");
}

TEST_F(CheckoutFlow, AReusedMobileMoneyReferenceIsRefused) {
    ringUp();
    // No cash received is passed, as the payment is not cash; the reference is what identifies it.
    const auto first = SellFixture::settle(f.sell().completeCashSale(PaymentMethod::mobileMoney, std::nullopt, "MM-77"));
    ASSERT_TRUE(first);
    ringUp();
    // Differs from the first reference only in case and outer spaces, and must still count as the
    // same one.
    EXPECT_FALSE(SellFixture::settle(f.sell().completeCashSale(PaymentMethod::mobileMoney, std::nullopt, " mm-77 ")));
    // The message names the receipt of the first sale, so the cashier can look up where the
    // reference was used.
    EXPECT_EQ(f.controller().statusMessage(), "Mobile money reference is already recorded on receipt " +
                                                  receiptNumberForSale(*first) +
                                                  ". Verify the payment before retrying.");
    EXPECT_EQ(f.sell().cart().lines().size(), 2u);
}

// Settings may change while a basket is open. The chosen token is kept although its rule is now
// inactive, and checkout refuses it instead of quietly charging the undiscounted 50.
TEST_F(CheckoutFlow, AnInactiveRuleBlocksCheckoutUntilChosenAgain) {
    f.changeSettings([](SystemSettings& s) {
        s.discountRules = {{.id = "promo", .name = "Promo", .type = DiscountType::fixed, .value = 5}};
    });
    ringUp();
    f.sell().selectSaleDiscount("rule:promo");
    // A fixed rule of 5 on a basket of 50 takes off the full 5.00.
    EXPECT_EQ(f.controller().statusMessage(), "Promo (GHS 5.00) applied: GHS 5.00 off this basket.");
    f.changeSettings([](SystemSettings& s) { s.discountRules.front().isActive = false; });
    // The label is worked out from the current settings at each call, so it changes without a new
    // selection.
    EXPECT_EQ(f.sell().currentSaleDiscountSelectionLabel(), "Discount unavailable");
    EXPECT_FALSE(SellFixture::settle(f.sell().completeCashSale(PaymentMethod::cash)));
    EXPECT_EQ(f.controller().statusMessage(),
              "The selected saved discount is no longer active. Choose a current discount before checkout.");
    EXPECT_EQ(f.sell().cart().lines().size(), 2u);
}

TEST_F(CheckoutFlow, CreditAuthority) {
    ringUp();
    f.addCustomer("noterms", [](Customer& c) {
        c.creditEnabled = true;
        c.creditLimitAmount = 500;
        c.creditTermsDays = 30;
    });
    // A record synced from elsewhere can lack terms the editor would insist on.
    f.internals().store->connection().exec("UPDATE customers SET credit_terms_days = NULL WHERE id = 'noterms'");
    // The terms are complete here, but 12.50 of credit cannot cover the 50 due, so the limit alone
    // decides.
    f.addCustomer("small", [](Customer& c) {
        c.creditEnabled = true;
        c.creditLimitAmount = 12.50;
        c.creditTermsDays = 30;
    });
    f.addCustomer("good", [](Customer& c) {
        c.creditEnabled = true;
        c.creditLimitAmount = 500;
        c.creditTermsDays = 14;
    });
    struct Case {
        std::string customer;
        std::string status;
    } cases[] = {
        {"noterms", "Customer credit authority is incomplete."},
        {"small", "Credit limit exceeded. Available credit is GHS 12.50."},
    };
    // Both refusals leave the basket as it was; the good customer below buys the same one without
    // another scan.
    for (const Case& c : cases) {
        // Selects the customer as stored, which for the first case includes the terms blanked by
        // the SQL update.
        f.sell().selectCustomer(f.internals().repository->getCustomerById(c.customer));
        EXPECT_FALSE(SellFixture::settle(f.sell().completeCreditSale()));
        EXPECT_EQ(f.controller().statusMessage(), c.status);
    }
    f.sell().selectCustomer(f.internals().repository->getCustomerById("good"));
    EXPECT_TRUE(f.sell().canCompleteCreditSale());
    const auto sale = SellFixture::settle(f.sell().completeCreditSale());
    ASSERT_TRUE(sale);
    // Nothing is paid at the till, so the whole 50 becomes receivable.
    EXPECT_DOUBLE_EQ(sale->receivableAmount, 50.0);
    EXPECT_TRUE(f.sell().sellFlowCue().message.starts_with("Credit sale completed"));
    EXPECT_EQ(f.sell().sellFlowCue().methodKey, "credit");
}

TEST_F(CheckoutFlow, AFailedCommitLeavesTheBasketAndAFollowUpFailureLeavesTheSale) {
    ringUp();
    // Stock sold elsewhere meanwhile: the basket still shows the old figure, the checkout service refuses.
    Product a = *f.internals().repository->getProductById("a");
    // The basket was rung up while stock was 10, so the lines are already accepted when the stock
    // drops to 0.
    a.stockOnHand = 0;
    f.internals().repository->upsertProduct(a);
    // A choice other than the default shows below that a failed commit keeps the discount as well
    // as the lines.
    f.sell().selectSaleDiscount("none");
    EXPECT_FALSE(SellFixture::settle(f.sell().completeCashSale(PaymentMethod::cash)));
    EXPECT_EQ(f.controller().statusMessage(),
              "Sale was not completed. Cart is still open; retry payment or ask a manager.");
    EXPECT_EQ(f.sell().cart().lines().size(), 2u);
    EXPECT_EQ(f.sell().saleDiscountSelection(), "none");
    // The busy flag must be released on the failure path too, or the retry below would be turned
    // away.
    EXPECT_FALSE(f.controller().isBusy());

    // With 5 in stock the kept basket can be paid as it stands.
    a.stockOnHand = 5;
    f.internals().repository->upsertProduct(a);
    // This hook runs after the commit, so its exception may only add to the status. The sale is
    // still returned and the cart still emptied.
    f.sell().setCommittedSaleHooks(
        {.renderReceipt = [](const Sale&) -> std::string { throw std::runtime_error("printer gone"); }});
    const auto sale = SellFixture::settle(f.sell().completeCashSale(PaymentMethod::cash));
    ASSERT_TRUE(sale);
    EXPECT_TRUE(f.controller().statusMessage().starts_with("Sale completed" + kSaleBullet + "Receipt RCP-"));
    EXPECT_NE(f.controller().statusMessage().find("printer gone"), std::string::npos);
    EXPECT_TRUE(f.sell().cart().isEmpty());
}

TEST_F(CheckoutFlow, AnExpiredLineIsTakenOutBeforePayment) {
    // Expires one day (86,400 seconds) after the fixture's current time, so it can still be
    // scanned now.
    f.addProduct("c", 7.0, 10, "300", [&](Product& p) { p.expiryDate = f.clock().nowUtc().addSeconds(86'400); });
    ringUp();
    f.sell().handleBarcode("300");
    // Two days on, the product is a day past its expiry while already in the basket.
    f.clock().advanceSeconds(2 * 86'400);
    EXPECT_FALSE(SellFixture::settle(f.sell().completeCashSale(PaymentMethod::cash)));
    EXPECT_EQ(f.controller().statusMessage(), "Product c is expired and cannot be sold");
    // The refused payment removed the expired line and kept the other two, so simply paying again
    // succeeds.
    EXPECT_EQ(f.sell().cart().lines().size(), 2u);
    EXPECT_TRUE(SellFixture::settle(f.sell().completeCashSale(PaymentMethod::cash)));
}

// The controller as put together: the receipts family renders every committed sale's receipt and, with a network
// receipt printer chosen, prints it; a printer that fails never turns the stored sale into a failed one.
class CheckoutReceipt : public CheckoutFlow {
protected:
    // The base set-up must come first, since scanning needs the signed-in user and the products.
    // Tests in this class start with 50 due and do not ring up themselves.
    void SetUp() override {
        CheckoutFlow::SetUp();
        ringUp();
    }
    // The fake must stay alive until the sale has settled, because the settings hold only its host
    // and port.
    void usePrinter(const test::FakeEscPosPrinter& printer) {
        f.changeSettings([&](SystemSettings& s) {
            s.receiptPrinterMode = "escpos_network";
            s.receiptPrinterHost = printer.host();
            s.receiptPrinterPort = printer.port();
            s.receiptArchiveFallback = false;
        });
    }
};

// No hook is set here, so the receipt comes from the hooks the controller installs itself.
TEST_F(CheckoutReceipt, ACommittedCashSaleRendersItsReceipt) {
    const auto sale = SellFixture::settle(f.sell().completeCashSale(PaymentMethod::cash, 60.0));
    ASSERT_TRUE(sale);
    const auto& receipt = f.sell().lastCommittedReceipt();
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->sale.id, sale->id);
    // Rendering the returned sale again must give identical text, so the kept receipt describes
    // the sale as it was committed.
    EXPECT_EQ(receipt->text, f.controller().receiptText().renderSaleReceipt(*sale));
    EXPECT_NE(receipt->text.find("Product a"), std::string::npos) << receipt->text;
    EXPECT_NE(receipt->text.find(receiptNumberForSale(*sale)), std::string::npos) << receipt->text;
    // Archive mode leaves printing to the preview.
    EXPECT_TRUE(f.auditEventsOf("receipt.printed").empty());
    EXPECT_EQ(f.sell().sellFlowCue().type, CashierSellFlowCueType::checkoutCompleted);
}

TEST_F(CheckoutReceipt, ANetworkPrinterGetsTheReceiptOnce) {
    test::FakeEscPosPrinter printer;
    usePrinter(printer);
    const auto sale = SellFixture::settle(f.sell().completeCashSale(PaymentMethod::cash));
    ASSERT_TRUE(sale);
    // The job travels over a connection, so the test waits for its arrival before checking
    // anything else.
    ASSERT_TRUE(printer.waitForJobs(1));
    EXPECT_TRUE(f.controller().statusMessage().starts_with("Sale completed" + kSaleBullet + "Receipt RCP-"));
    // The cue moves on to the print result while the status keeps the sale message and receipt
    // number.
    EXPECT_EQ(f.sell().sellFlowCue().type, CashierSellFlowCueType::receiptPrintSucceeded);
    EXPECT_EQ(f.sell().sellFlowCue().saleId, sale->id);
    EXPECT_EQ(f.auditEventsOf("receipt.generated").size(), 1u);
    EXPECT_EQ(f.auditEventsOf("receipt.printed").size(), 1u);
}

TEST_F(CheckoutReceipt, APrintFailureIsReportedBesideTheCompletedSale) {
    test::FakeEscPosPrinter printer;
    // Set before the sale, so the printing that checkout triggers meets the refusal.
    printer.refuse();
    usePrinter(printer);
    const auto sale = SellFixture::settle(f.sell().completeCashSale(PaymentMethod::cash));
    ASSERT_TRUE(sale) << "the sale stands";
    EXPECT_TRUE(f.sell().cart().isEmpty());
    // Looks the sale up in the ledger, so it is known to be stored and not just returned.
    EXPECT_TRUE(f.controller().salesLedger().saleById(sale->id));
    EXPECT_EQ(f.controller().statusMessage(),
              "Sale is saved. Check the printer, then open Sales to reprint the receipt.");
    EXPECT_EQ(f.sell().sellFlowCue().type, CashierSellFlowCueType::receiptPrintFailed);
    EXPECT_EQ(f.auditEventsOf("receipt.print_failed").size(), 1u);
    // Generating and printing are audited separately: the receipt was rendered once even though
    // its print failed.
    EXPECT_EQ(f.auditEventsOf("receipt.generated").size(), 1u);
    EXPECT_FALSE(f.controller().isBusy());
}

}  // namespace
}  // namespace pos
