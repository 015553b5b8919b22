/*
 * Pins the wording and arithmetic of rendered receipts. Sales are built in memory with chosen
 * amounts, rendered by the controller's ReceiptText, and compared as a whole text or as complete
 * lines. The fixture sets the store and terminal profile and starts with tax off; tests change
 * settings on top of that and render again. Several cases rely on a receipt taking its figures
 * from the stored sale, so that a later copy still matches the first print.
 */
#include "providers/receipts/receipt_text.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core_domain/services/cash_tender_evidence_policy.h"
#include "core_domain/text.h"
#include "platform/host_platform.h"
#include "providers/back_office/back_office.h"
#include "providers/controller_context.h"
#include "test_support/sale_builders.h"
#include "tests/controller_fixture.h"
#include "tests/controller_sales.h"

namespace pos {
namespace {

using test::ControllerFixture;

// The rule between receipt blocks. Several expected texts are exact, so a different length in the
// renderer fails them.
const std::string kSeparator(30, '-');

// Receipts print local time, so the expected value is converted on the same machine and the tests
// hold in any time zone.
std::string localDateTime(const DateTime& at) {
    const DateTime::Fields f = at.toLocal().fields();
    return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}", f.year, f.month, f.day, f.hour, f.minute);
}

// A piece after the last line break is dropped: "a\nb" gives just "a". Receipts end with a line
// break, so nothing is lost there. Blank lines are kept and count towards the indexes.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    return lines;
}

// Compares complete lines, leading blanks included. "Payment: Cash GHS 6.00" is therefore not
// found in a receipt that has "Payment 2: Cash GHS 6.00".
bool hasLine(const std::string& text, const std::string& line) {
    const auto lines = linesOf(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Gives the store profile values that exercise clean-up: the phone number has outer blanks to be
// trimmed, and the empty address must not leave a line behind.
class ReceiptTextTest : public ::testing::Test {
protected:
    ReceiptTextTest() {
        ControllerContext& ctx = fixture.internals();
        ctx.storeProfile.name = "Adom Provisions";
        ctx.storeProfile.phone = " 0302 123 456 ";
        ctx.storeProfile.address = "";
        ctx.storeProfile.receiptFooter = "Thank you";
        ctx.terminalProfile.deviceLabel = "Till 1";
        setSettings({.taxMode = TaxMode::off});
    }

    // Lays the changes over the current settings, so what an earlier call set stays in force until
    // it is named again.
    void setSettings(const SystemSettings::Changes& changes) {
        BackOffice& office = fixture.controller().backOffice();
        fixture.clock().advanceSeconds(1);  // each save is a sync task of its own
        office.saveSystemSettings(office.systemSettings().copyWith(changes), JsonMap::object(), "test.settings");
    }

    ReceiptText& text() { return fixture.controller().receiptText(); }

    // 2 x 5.00 paid in cash with 20.00 handed over.
    static Sale cashSaleWithChange() {
        // The id contains 20240501, while the receipt number expected below contains 20240301, so
        // the date in the number is not read from the id.
        Sale sale =
            test::receiptWithLines("sale_20240501_ab12", {{.productId = "p1", .quantity = 2, .unitPrice = 5.0}});
        sale.lines[0].productName = "Sugar 1kg";
        sale.operatorId = "op_kofi";
        sale.sessionId = std::nullopt;
        // The amount paid and the cash handed over travel encoded in the reference of the payment.
        // From 10.00 and 20.00 the receipt works out 10.00 change.
        return test::withPayment(sale, PaymentMethod::cash, 10.0, CashTenderEvidencePolicy::encode(10.0, 20.0));
    }

    ControllerFixture fixture;
};

TEST_F(ReceiptTextTest, CashSaleReceiptIsExactText) {
    const Sale sale = cashSaleWithChange();
    const std::string date = localDateTime(sale.createdAt);
    // Besides the wording this fixes the fallbacks: the operator op_kofi appears as a short staff
    // reference, a sale without a session as no active shift, and one without a customer as
    // walk-in. Date and Served both show the creation time.
    const std::string expected = "Adom Provisions\n" + kSeparator +
                                 "\n"
                                 "SALE RECEIPT\n"
                                 "Receipt: RCP-20240301-000012\n"
                                 "Date: " +
                                 date +
                                 "\n"
                                 "Cashier: Staff #OPKOFI\n"
                                 "Terminal: Till 1\n"
                                 "Shift: No active shift\n"
                                 "Customer: Walk-in\n" +
                                 kSeparator +
                                 "\n"
                                 "Tel: 0302 123 456\n" +
                                 kSeparator +
                                 "\n"
                                 "ITEMS\n"
                                 "Sugar 1kg\n"
                                 "  2 x GHS 5.00    GHS 10.00\n" +
                                 kSeparator +
                                 "\n"
                                 "SUMMARY\n"
                                 "Subtotal: GHS 10.00\n" +
                                 kSeparator +
                                 "\n"
                                 "Total: GHS 10.00\n"
                                 "Payment: Cash GHS 10.00\n"
                                 "Cash received: GHS 20.00\n"
                                 "Change: GHS 10.00\n"
                                 "Printer: USB / " +
                                 std::string(platform::hostPlatformName()) +
                                 " default printer\n"
                                 "Served: " +
                                 date + "\n" + kSeparator + "\nThank you\n" + kSeparator + "\n";
    EXPECT_EQ(text().renderSaleReceipt(sale), expected);
}

TEST_F(ReceiptTextTest, PaymentBlocks) {
    const std::vector<test::SaleLineInput> lines = {{.productId = "p1", .quantity = 2, .unitPrice = 5.0}};
    // A receivable equal to the total of 10.00 is a sale on account. One of 6.00 leaves 4.00 in
    // cash, which is printed as a normal cash payment followed by the rest on account.
    const Sale credit = test::creditSale("sale_credit", lines, 10.0, "cust_1");
    const Sale partCredit = test::creditSale("sale_part", lines, 6.0, "cust_1");
    // Two payments are numbered in the order they were added. The outer blanks of the mobile money
    // reference are trimmed, and its slash is kept.
    const Sale split = test::withPayment(
        test::withPayment(test::receiptWithLines("sale_split", lines), PaymentMethod::mobileMoney, 4.0, " 0551/7788 "),
        PaymentMethod::cash, 6.0);
    const Sale unpaid = test::receiptWithLines("sale_free", lines);
    // The first ten characters of the formatted time are the date, since the due line shows no
    // hour.
    const std::string due = "Credit due: " + localDateTime(*credit.dueDate).substr(0, 10);

    struct Case {
        const Sale* sale;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {&credit, {"Payment: ON ACCOUNT", "Amount on account: GHS 10.00", due}, {"On account: GHS 10.00"}},
        {&partCredit,
         {"Payment: Cash GHS 4.00", "Cash received: GHS 4.00", "Change: GHS 0.00", "On account: GHS 6.00", due},
         {"Payment: ON ACCOUNT"}},
        {&split,
         {"Payment 1: Mobile money GHS 4.00 \xC2\xB7 Ref 0551/7788", "Payment 2: Cash GHS 6.00"},
         {"Payment: Cash GHS 6.00"}},
        {&unpaid, {"Payment: Unspecified"}, {}},
    };
    for (const Case& c : cases) {
        const std::string receipt = text().renderSaleReceipt(*c.sale);
        for (const auto& line : c.present) EXPECT_TRUE(hasLine(receipt, line)) << c.sale->id << ": " << line;
        for (const auto& line : c.absent) EXPECT_FALSE(hasLine(receipt, line)) << c.sale->id << ": " << line;
    }
}

TEST_F(ReceiptTextTest, StoredTaxLinesPrintWithTheirRates) {
    setSettings({.taxMode = TaxMode::ghana, .taxPriceMode = TaxPriceMode::exclusive});
    Sale sale = test::receiptWithLines("sale_tax", {{.productId = "p1", .quantity = 1, .unitPrice = 10.0}});
    // The three lines add up to the stored tax, 1.50 + 0.25 + 0.25 = 2.00, and 10.00 + 2.00 is the
    // total of 12.00. Nothing is left over for an adjustment line.
    sale.taxAmount = 2.0;
    sale.taxLines = {{.code = "VAT", .label = "VAT", .ratePercent = 15.0, .amount = 1.5},
                     {.code = "NHIL", .label = "NHIL", .ratePercent = 2.5, .amount = 0.25},
                     {.code = "GETFL", .label = "GETFund", .ratePercent = 2.5, .amount = 0.25}};
    sale.totalAmount = 12.0;
    const std::string receipt = text().renderSaleReceipt(sale);
    EXPECT_TRUE(hasLine(receipt, "VAT (15%): GHS 1.50"));
    EXPECT_TRUE(hasLine(receipt, "NHIL (2.5%): GHS 0.25"));
    EXPECT_TRUE(hasLine(receipt, "GETFund (2.5%): GHS 0.25"));
    EXPECT_EQ(receipt.find("Adjustment"), std::string::npos);

    // Receipt tax display off hides the lines of a sale, never those of a refund.
    setSettings({.showTaxOnReceipts = false});
    EXPECT_EQ(text().renderSaleReceipt(sale).find("VAT ("), std::string::npos);
    Sale refund = sale;
    refund.id = "refund_tax";
    refund.originalSaleId = sale.id;
    refund.totalAmount = -12.0;
    // A refund stores its tax as negative amounts, but the receipt prints them as positive ones
    // after the word "refunded".
    for (auto& tax : refund.taxLines) tax.amount = -tax.amount;
    EXPECT_TRUE(hasLine(text().renderSaleReceipt(refund), "VAT refunded: GHS 1.50"));
}

TEST_F(ReceiptTextTest, ACopyShowsWhatTheOriginalShowedAfterTaxSettingsChange) {
    // An exclusive-price sale stored without tax lines (an older record): 100 + 20 levies = 120.
    setSettings({.taxMode = TaxMode::ghana, .taxPriceMode = TaxPriceMode::exclusive});
    // The levies follow from the amounts: 20.00 on 100.00 is 20%, which splits into 15% VAT and
    // twice 2.5%, or 15.00, 2.50 and 2.50.
    Sale sale = test::receiptWithLines("sale_old", {{.productId = "p1", .quantity = 1, .unitPrice = 100.0}});
    sale.taxAmount = 20.0;
    sale.totalAmount = 120.0;
    sale = test::withPayment(sale, PaymentMethod::other, 120.0);
    const std::string first = text().renderSaleReceipt(sale);
    EXPECT_TRUE(hasLine(first, "VAT (15%): GHS 15.00"));
    EXPECT_TRUE(hasLine(first, "GETFund (2.5%): GHS 2.50"));

    // Mode, price mode and rate all change, so a renderer that read the current settings would
    // print other tax lines or an adjustment.
    setSettings({.defaultTaxRate = 12.5, .taxMode = TaxMode::generic, .taxPriceMode = TaxPriceMode::inclusive});
    const std::string later = text().renderSaleReceipt(sale);
    EXPECT_EQ(later, first);
    EXPECT_EQ(later.find("Adjustment"), std::string::npos);

    // A genuine difference between the stored figures still shows.
    Sale rounded = sale;
    // 100.00 + 20.00 is 120.00, half a unit more than the stored total, and that gap is printed as
    // a discount. The payment is lowered too, so it still covers the total.
    rounded.totalAmount = 119.5;
    rounded.payments[0].amount = 119.5;
    EXPECT_TRUE(hasLine(text().renderSaleReceipt(rounded), "Adjustment discount: GHS 0.50"));
}

TEST_F(ReceiptTextTest, RecordsWithoutTaxLinesGetLinesFromTheirOwnAmounts) {
    // This name labels the tax when the amounts do not fit the three levies; its outer blanks are
    // trimmed. Tax mode is off throughout, so the lines cannot come from the settings.
    fixture.internals().storeProfile.taxDisplayName = " Levy ";
    // Builds one line of quantity 1 at the subtotal and then sets the stored figures directly,
    // which allows combinations the current tax settings would not produce.
    const auto taxed = [](const std::string& id, double subtotal, double discount, double tax, double total) {
        Sale sale = test::receiptWithLines(id, {{.productId = "p1", .quantity = 1, .unitPrice = subtotal}});
        sale.discountAmount = discount;
        sale.taxAmount = tax;
        sale.totalAmount = total;
        return sale;
    };
    // After the discount -90.00 is left, and 18.00 on 90.00 is again 20%. The shares are 13.50,
    // 2.25 and 2.25.
    Sale refund = taxed("refund_old", -100.0, -10.0, -18.0, -108.0);
    // A refund line has a negative quantity and a positive price, so the minus sign moves from one
    // to the other and the line still comes to -100.00.
    refund.lines[0].quantity = -1;
    refund.lines[0].unitPrice = 100.0;
    refund.originalSaleId = "sale_old";
    // In the first case 12.50 on 100.00 is 12.5%, which gives one line under the store's own name.
    // In the second the subtotal already equals the total, so the 20.00 lies inside it: the net is
    // 100.00 and the rate 20%.
    struct {
        Sale sale;
        std::vector<std::string> lines;
    } cases[] = {
        {taxed("sale_generic", 100.0, 0.0, 12.5, 112.5), {"Levy (12.5%): GHS 12.50"}},
        {taxed("sale_inclusive", 120.0, 0.0, 20.0, 120.0),
         {"VAT (15%): GHS 15.00", "NHIL (2.5%): GHS 2.50", "GETFund (2.5%): GHS 2.50"}},
        {refund, {"VAT refunded: GHS 13.50", "NHIL refunded: GHS 2.25", "GETFund refunded: GHS 2.25"}},
    };
    for (const auto& c : cases) {
        const std::string receipt = text().renderSaleReceipt(c.sale);
        for (const auto& line : c.lines) EXPECT_TRUE(hasLine(receipt, line)) << c.sale.id << ": " << line;
        EXPECT_EQ(receipt.find("Adjustment"), std::string::npos) << c.sale.id;
    }
}

TEST_F(ReceiptTextTest, DamagedCashEvidenceLeavesOutOnlyTheTenderLines) {
    Sale sale = cashSaleWithChange();
    sale.payments[0].reference = CashTenderEvidencePolicy::encode(7.0, 20.0);  // fits another amount
    std::string receipt;
    ASSERT_NO_THROW(receipt = text().renderSaleReceipt(sale));
    EXPECT_TRUE(hasLine(receipt, "Payment: Cash GHS 10.00"));
    EXPECT_EQ(receipt.find("Cash received"), std::string::npos);
    // Evidence that cannot be used must not be printed as if it were an ordinary payment reference
    // either.
    EXPECT_EQ(receipt.find("nelbar-cash"), std::string::npos);
    EXPECT_TRUE(hasLine(receipt, "Total: GHS 10.00"));
}

TEST_F(ReceiptTextTest, RefundReceipts) {
    const std::vector<test::SaleLineInput> lines = {{.productId = "p1", .quantity = 2, .unitPrice = 5.0}};
    const Sale original = test::creditSale("sale_credit", lines, 10.0, "cust_1");
    // Half of a sale on account comes back. No cash is paid out; the 5.00 is taken off what the
    // customer owes, so the receipt names a cancelled receivable and no refund method.
    const Sale cancel =
        test::refundReceipt(original, "refund_cancel", {{.productId = "p1", .quantity = 1, .unitPrice = 5.0}}, false,
                            DateTime::utc(2024, 3, 2, 10), 5.0);
    const std::string withOriginal = text().renderSaleReceipt(cancel, original);
    const auto all = linesOf(withOriginal);
    // Index 2 is the title, after the store name and the separator.
    EXPECT_EQ(all.at(2), "REFUND RECEIPT");
    EXPECT_TRUE(hasLine(withOriginal, "Original: RCP-20240301-CREDIT"));
    // The item keeps a positive quantity and price, and the line amount carries the minus sign.
    // The totals below are positive because their labels already say refund.
    EXPECT_TRUE(hasLine(withOriginal, "  1 x GHS 5.00    -GHS 5.00"));
    EXPECT_TRUE(hasLine(withOriginal, "Refund total: GHS 5.00"));
    EXPECT_TRUE(hasLine(withOriginal, "Receivable cancelled: GHS 5.00"));
    EXPECT_FALSE(hasLine(withOriginal, "Refund method: Unspecified"));
    EXPECT_EQ(withOriginal.find("Printer:"), std::string::npos);
    // Without the original sale there is no receipt number to show, so its raw id is printed.
    EXPECT_TRUE(hasLine(text().renderSaleReceipt(cancel), "Original: sale_credit"));

    const Sale cash = test::refundReceipt(test::cashSale("sale_cash", lines), "refund_cash",
                                          {{.productId = "p1", .quantity = 2, .unitPrice = 5.0}}, true);
    const std::string paidBack = text().renderSaleReceipt(cash);
    EXPECT_TRUE(hasLine(paidBack, "Refund method: Cash GHS 10.00"));
    // Money handed back has no tender and no change, so those lines belong to sales.
    EXPECT_EQ(paidBack.find("Cash received"), std::string::npos);
}

TEST_F(ReceiptTextTest, NotesKeepAtMostOneBlankLine) {
    Sale sale = cashSaleWithChange();
    sale.notes = "Deliver Monday\n\n\n\nCall first";
    const std::string receipt = text().renderSaleReceipt(sale);
    // Four line breaks in a row become two, which leaves one blank line. The check after this one
    // covers the whole receipt, not just the notes.
    EXPECT_NE(receipt.find("Notes: Deliver Monday\n\nCall first\n"), std::string::npos);
    EXPECT_EQ(receipt.find("\n\n\n"), std::string::npos);
}

TEST_F(ReceiptTextTest, ReprintCopyMarksFollowTheStoreNameAndSeparator) {
    ControllerInternals::seatOperator(fixture.internals(), test::managerAccount("op_mgr", "  Esi Manager "));
    const Sale sale = cashSaleWithChange();
    const DateTime at = DateTime::utc(2024, 3, 5, 14, 30);
    const std::string original = text().renderSaleReceipt(sale);
    const auto copy = linesOf(text().renderSaleReceiptCopy(sale, at));
    // Stops the test before the fixed indexes below could read past the end.
    ASSERT_GT(copy.size(), 6u);
    EXPECT_EQ(copy[0], "Adom Provisions");
    EXPECT_EQ(copy[1], kSeparator);
    EXPECT_EQ(copy[2], "*** REPRINT COPY - NOT ORIGINAL ***");
    EXPECT_EQ(copy[3], "Reprinted: " + localDateTime(at));
    EXPECT_EQ(copy[4], "Reprinted by: Esi Manager");
    EXPECT_EQ(copy[5], kSeparator);
    EXPECT_EQ(copy[6], "SALE RECEIPT");
    // The copy adds four lines: the mark, the time, the operator and one more separator. The rest
    // of the receipt must keep its length.
    EXPECT_EQ(copy.size(), linesOf(original).size() + 4);

    // A copy can be rendered with nobody seated; a general label then stands in for the name.
    ControllerInternals::seatOperator(fixture.internals(), std::nullopt);
    EXPECT_TRUE(hasLine(text().renderSaleReceiptCopy(sale, at), "Reprinted by: Authenticated operator"));
}

TEST(ReceiptTextLabels, ShortReferenceAndRate) {
    // The reference is made of the last six letters or digits in capitals, other characters being
    // skipped. Shorter values are filled with zeros in front, and a value without a letter or
    // digit becomes #LOCAL.
    struct {
        std::string value, expected;
    } references[] = {{"dev-7f3a9c21", "#3A9C21"}, {"ab", "#0000AB"}, {"--", "#LOCAL"}, {"", "#LOCAL"}};
    for (const auto& c : references) EXPECT_EQ(ReceiptText::shortReceiptReference(c.value), c.expected) << c.value;
    // A whole rate loses its decimals, while 2.5 keeps the one it needs.
    EXPECT_EQ(ReceiptText::formatReceiptRate(15.0), "15");
    EXPECT_EQ(ReceiptText::formatReceiptRate(2.5), "2.5");
    EXPECT_EQ(ReceiptText::collapseBlankRuns("a\n\n\n\nb\n"), "a\n\nb\n");
}

TEST_F(ReceiptTextTest, ShiftAndTerminalLabels) {
    ControllerContext& ctx = fixture.internals();
    // A label of blanks counts as missing, so the terminal is named after the device id.
    ctx.terminalProfile.deviceLabel = "  ";
    EXPECT_EQ(text().terminalLabel(), "POS terminal " + ReceiptText::shortReceiptReference(ctx.syncContext.deviceId));

    Sale sale = cashSaleWithChange();
    // A session id of blanks is treated like none.
    sale.sessionId = "  ";
    EXPECT_EQ(text().shiftLabel(sale), "No active shift");
    // No shift with this id exists, so the label falls back to the short reference: the letters
    // and digits of the id end in gone42.
    sale.sessionId = "shift_gone_42";
    EXPECT_EQ(text().shiftLabel(sale), "Shift #GONE42");
    ControllerInternals::seatOperator(ctx, test::managerAccount());
    // Unlike the sales above, this one is committed and belongs to a shift that can be found. Its
    // label starts with the opening time, of which only the first word is checked.
    const Sale committed = test::commitSale(fixture, "sale_in_shift", {{test::scopeProduct(fixture, "p1", 5.0), 1}});
    EXPECT_TRUE(text::startsWith(text().shiftLabel(committed), "Opened ")) << text().shiftLabel(committed);
}

}  // namespace
}  // namespace pos
