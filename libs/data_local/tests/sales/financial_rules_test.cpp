/*
 * Runs a table of receipts through the store's guarded save and compares the resulting error
 * message with the expected one. Four base builders make receipts meant to pass: a small cash
 * sale, a taxed sale with two payments, a credit sale and a refund. Most rows take one of them and
 * change a field or a few, so the message shows which rule answered first. The test then gives
 * each receipt its own ids and shop and saves it into one shared temporary database.
 */
#include <cmath>
#include <functional>
#include <limits>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include "core_domain/errors.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/sale_builders.h"
#include "test_support/state_error.h"
#include "test_support/temp_store.h"

// The money rules every receipt passes, here in their replay form; the new-receipt form's own rows are in the
// sale mutation batch tests.
namespace pos {
namespace {

using test::receiptWithLines;
using test::withPayment;

// A comparison such as <, > or == with NaN is false, so a limit check written that way could let
// it by. The rows that use it expect the messages about finite values.
constexpr double kGraphNaN = std::numeric_limits<double>::quiet_NaN();

// Lines 2 x 1.10 and 1 x 0.80, paid 3.00 in cash.
Sale graphSmallSale() {
    return withPayment(receiptWithLines("s", {{"p1", 2, 1.10}, {"p2", 1, 0.80}}), PaymentMethod::cash, 3);
}

// Subtotal 100, discount 10, tax 13.5 in two lines, total 103.5: 60 in cash and 43.5 by mobile money.
Sale graphTaxedSale() {
    Sale sale = receiptWithLines("s", {{"p1", 4, 25}});
    sale.discountAmount = 10;
    sale.taxAmount = 13.5;
    // Both rates apply to the subtotal of 100, not to the 90 left after the discount: 12% gives 12
    // and 1.5% gives 1.5, together the 13.5 of taxAmount.
    sale.taxLines = {SaleTaxLine{.code = "VAT", .label = "VAT", .ratePercent = 12, .amount = 12},
                     SaleTaxLine{.code = "NHIL", .label = "NHIL", .ratePercent = 1.5, .amount = 1.5}};
    // 100 - 10 + 13.5 = 103.5, which the two payments of 60 and 43.5 cover exactly.
    sale.totalAmount = 103.5;
    sale = withPayment(sale, PaymentMethod::cash, 60);
    return withPayment(sale, PaymentMethod::mobileMoney, 43.5, "MM-4471");
}

// 50.00 on account for the customer, nothing paid; created 1 March 23:30 UTC with 30 days of terms.
Sale graphCreditSale() {
    Sale sale = receiptWithLines("s", {{"p1", 1, 50}}, DateTime::utc(2024, 3, 1, 23, 30));
    sale.receivableAmount = 50;
    sale.creditTermsDays = 30;
    // Midnight UTC of the sale's day plus the terms: 1 March and 30 days give 31 March, and the
    // 23:30 is dropped. The rows that move it to 10:00 or turn it into local time are refused.
    sale.dueDate = DateTime::utc(2024, 3, 31);
    sale.customerId = "customer_1";
    sale.customerName = "Ama";
    return sale;
}

// One unit at 10 returned in cash.
Sale graphRefundReceipt() {
    // The quantity carries the minus sign and the price stays positive: -1 x 10 = -10, the same as
    // the cash payment. A negative price is refused by a rule of its own.
    Sale refund = receiptWithLines("s", {{"p1", -1, 10}});
    refund.originalSaleId = "original";
    // A refund must have this status, and its cash payment may carry no reference, though a plain
    // one such as "till 2" is accepted on a sale.
    refund.status = SaleStatus::refunded;
    return withPayment(refund, PaymentMethod::cash, -10);
}

// One row of the table. The receipt is held as a function, so it is built only when the row runs,
// and name is printed when the expectation fails.
struct GraphCase {
    const char* name;
    std::function<Sale()> build;
    const char* message;  // empty: accepted
};

// Wraps a base builder and a change into one builder. Both are captured by value, because the
// returned function outlives this call, and each run starts from a fresh receipt, so no row sees
// another's change. F is a template parameter because each lambda has its own type.
template <class F>
std::function<Sale()> graphFrom(Sale (*base)(), F change) {
    return [base, change] {
        Sale sale = base();
        change(sale);
        return sale;
    };
}

// The order of the rules shows in the messages, so a row has to keep the earlier rules satisfied
// to reach its own. For example, a quantity of -999,999 passes the range check, which refuses 0
// and 1,000,000, and fails only at the subtotal. A subtotal of 3.008 against lines of 3.00 is
// accepted and 3.01 is not. Twice the largest double overflows to infinity, which gives the line
// total message.
const std::vector<GraphCase>& graphReplayFormCases() {
    static const std::vector<GraphCase> cases = {
        {"subtotal within tolerance", graphFrom(graphSmallSale, [](Sale& s) { s.subtotalAmount = 3.008; }), ""},
        {"subtotal off by a pesewa", graphFrom(graphSmallSale, [](Sale& s) { s.subtotalAmount = 3.01; }),
         "Sale subtotal does not match its lines"},
        {"quantity of a million", graphFrom(graphSmallSale, [](Sale& s) { s.lines[0].quantity = 1'000'000; }),
         "Sale line quantity is outside range"},
        {"quantity zero", graphFrom(graphSmallSale, [](Sale& s) { s.lines[0].quantity = 0; }),
         "Sale line quantity is outside range"},
        {"lowest quantity passes the range", graphFrom(graphSmallSale, [](Sale& s) { s.lines[0].quantity = -999'999; }),
         "Sale subtotal does not match its lines"},
        {"negative price", graphFrom(graphSmallSale, [](Sale& s) { s.lines[0].unitPrice = -1.10; }),
         "Sale line price must be finite and non-negative"},
        {"infinite line total",
         graphFrom(graphSmallSale, [](Sale& s) { s.lines[0].unitPrice = std::numeric_limits<double>::max(); }),
         "Sale line total must be finite"},
        {"non-finite discount", graphFrom(graphSmallSale, [](Sale& s) { s.discountAmount = kGraphNaN; }),
         "Sale receipt contains non-finite money"},
        {"taxed sale", graphTaxedSale, ""},
        {"tax-inclusive total",
         graphFrom(graphTaxedSale,
                   [](Sale& s) {
                       // 100 - 10 = 90, with the 13.5 of tax taken as contained in the prices. A
                       // total may be this or 103.5 with tax added; the 95 of the next row is
                       // neither.
                       s.totalAmount = 90;
                       // Lowered with the total, 60 + 30 = 90, as otherwise the payments would no
                       // longer match it.
                       s.payments[1].amount = 30;
                   }),
         ""},
        {"inconsistent total", graphFrom(graphTaxedSale, [](Sale& s) { s.totalAmount = 95; }),
         "Sale total is internally inconsistent"},
        {"blank tax label", graphFrom(graphTaxedSale, [](Sale& s) { s.taxLines[0].label = " "; }),
         "Replayed tax label must not be empty"},
        {"negative tax rate", graphFrom(graphTaxedSale, [](Sale& s) { s.taxLines[0].ratePercent = -1; }),
         "Sale receipt contains an invalid tax line"},
        {"tax lines off the tax total", graphFrom(graphTaxedSale, [](Sale& s) { s.taxAmount = 13.51; }),
         "Sale tax lines do not match its tax total"},
        {"non-finite payment", graphFrom(graphSmallSale, [](Sale& s) { s.payments[0].amount = kGraphNaN; }),
         "Payment amount must be finite"},
        {"padded reference", graphFrom(graphTaxedSale, [](Sale& s) { s.payments[1].reference = " MM-4471"; }),
         "Payment reference must use canonical whitespace"},
        {"empty reference", graphFrom(graphTaxedSale, [](Sale& s) { s.payments[1].reference = ""; }),
         "Payment reference must not be empty"},
        {"card number as reference",
         graphFrom(graphTaxedSale,
                   [](Sale& s) {
                       s.payments[1].method = PaymentMethod::card;
                       // The blanks between the groups of digits do not keep this from being
                       // recognised as a card number.
                       s.payments[1].reference = "4111 1111 1111 1111";
                   }),
         "Replayed payment reference is unsafe: Card/POS reference must be a terminal approval or trace reference, "
         "never a card number, CVV, PIN, or OTP"},
        {"cash evidence off the amount",
         graphFrom(graphSmallSale, [](Sale& s) { s.payments[0].reference = "nelbar-cash-v1:500:100"; }),
         "Replayed payment reference is unsafe: Cash tender evidence does not match the payment amount"},
        {"plain cash reference", graphFrom(graphSmallSale, [](Sale& s) { s.payments[0].reference = "till 2"; }), ""},
        {"references differing in case",
         graphFrom(graphTaxedSale,
                   [](Sale& s) {
                       // Replaces the cash payment but keeps its 60, so the amounts still add up.
                       // Both payments are now mobile money and their references differ only in
                       // case, which counts as a repeat.
                       s.payments[0] = {.id = "s_pay_1",
                                        .saleId = "s",
                                        .method = PaymentMethod::mobileMoney,
                                        .amount = 60,
                                        .reference = "mm-4471"};
                   }),
         "Sale receipt repeats an external payment reference"},
        {"same reference on card and mobile money",
         graphFrom(graphTaxedSale,
                   [](Sale& s) {
                       // The same reference under two different methods is no repeat, so the
                       // method is part of what is compared.
                       s.payments[0] = {.id = "s_pay_1",
                                        .saleId = "s",
                                        .method = PaymentMethod::card,
                                        .amount = 60,
                                        .reference = "MM-4471"};
                   }),
         ""},
        {"non-finite receivable", graphFrom(graphSmallSale, [](Sale& s) { s.receivableAmount = kGraphNaN; }),
         "Sale receivable amount must be finite"},
        {"half-pesewa payment",
         graphFrom(graphSmallSale,
                   [](Sale& s) {
                       // Line, subtotal, total and payment all become 10.005, so they agree with
                       // each other and only the two-decimal rule is left to refuse the receipt.
                       s.lines = {{"s_line_1", "s", "p1", "P1", 1, 10.005}};
                       s.subtotalAmount = 10.005;
                       s.totalAmount = 10.005;
                       s.payments[0].amount = 10.005;
                   }),
         "Sale payment total must use supported two-decimal currency"},
        {"short payment", graphFrom(graphSmallSale, [](Sale& s) { s.payments[0].amount = 2.99; }),
         "Sale payments plus receivable do not match its total"},
        {"negative line on a sale",
         graphFrom(graphSmallSale,
                   [](Sale& s) {
                       // At price 0 the line adds -1 x 0 = 0, so the subtotal still matches and
                       // the refusal comes from the negative quantity.
                       s.lines.push_back({"s_line_3", "s", "p3", "P3", -1, 0});
                   }),
         "Sale receipt contains an invalid financial graph"},
        {"discount above subtotal",
         graphFrom(graphSmallSale,
                   [](Sale& s) {
                       // 3.00 - 3.50 = -0.50. Total and payment follow, so the sums hold and the
                       // refusal comes from the discount being larger than the subtotal.
                       s.discountAmount = 3.5;
                       s.totalAmount = -0.5;
                       s.payments[0].amount = -0.5;
                   }),
         "Sale receipt contains an invalid financial graph"},
        {"credit sale", graphCreditSale, ""},
        {"credit without customer", graphFrom(graphCreditSale, [](Sale& s) { s.customerName = " "; }),
         "Credit sale requires a durable customer identity"},
        {"credit without terms", graphFrom(graphCreditSale, [](Sale& s) { s.creditTermsDays.reset(); }),
         "Credit sale requires valid payment terms and due date"},
        {"credit terms too long", graphFrom(graphCreditSale, [](Sale& s) { s.creditTermsDays = 3651; }),
         "Credit sale requires valid payment terms and due date"},
        {"due date not at midnight",
         graphFrom(graphCreditSale, [](Sale& s) { s.dueDate = DateTime::utc(2024, 3, 31, 10); }),
         "Credit sale due date must equal sale date plus payment terms"},
        {"due date in local time", graphFrom(graphCreditSale, [](Sale& s) { s.dueDate = s.dueDate->toLocal(); }),
         "Credit sale due date must equal sale date plus payment terms"},
        {"terms without receivable", graphFrom(graphSmallSale, [](Sale& s) { s.creditTermsDays = 7; }),
         "Non-credit sale must not carry receivable terms"},
        {"card without reference",
         graphFrom(graphTaxedSale,
                   [](Sale& s) {
                       s.payments[1].method = PaymentMethod::card;
                       // A card payment may go without a reference; the row after this one shows
                       // that mobile money may not.
                       s.payments[1].reference.reset();
                   }),
         ""},
        {"mobile money without reference", graphFrom(graphTaxedSale, [](Sale& s) { s.payments[1].reference.reset(); }),
         "Mobile money payment requires a reference"},
        {"refund receipt", graphRefundReceipt, ""},
        {"refund still completed", graphFrom(graphRefundReceipt, [](Sale& s) { s.status = SaleStatus::completed; }),
         "Refund receipt must be an exact negative reversal"},
        {"refund paying a reference", graphFrom(graphRefundReceipt, [](Sale& s) { s.payments[0].reference = "till"; }),
         "Refund receipt must be an exact negative reversal"},
        {"refund with terms", graphFrom(graphRefundReceipt, [](Sale& s) { s.creditTermsDays = 1; }),
         "Refund receipt must be an exact negative reversal"},
    };
    return cases;
}

TEST(SaleFinancialGraph, ReplayForm) {
    test::TempStore fixture;
    int n = 0;
    for (const GraphCase& c : graphReplayFormCases()) {
        Sale sale = c.build();
        // Each receipt under its own id and shop, so accepted rows never meet each other.
        const std::string id = "sale_" + std::to_string(++n);
        sale.id = id;
        // Several accepted rows carry the reference MM-4471, so with a shared shop one row could
        // be refused because of another.
        sale.storeId = "store_" + std::to_string(n);
        for (SaleLine& line : sale.lines) {
            // The builders reuse the same child ids, so they get the receipt's id in front:
            // s_line_1 becomes sale_1_s_line_1 in the first receipt. The saleId has to change
            // along with it, or the line would still point at the old receipt id.
            line.id = id + "_" + line.id;
            line.saleId = id;
        }
        for (Payment& payment : sale.payments) {
            payment.id = id + "_" + payment.id;
            payment.saleId = id;
        }
        // An accepted receipt must give an empty message. The check does not stop the loop, so one
        // failing row leaves the others to run.
        EXPECT_EQ(test::stateErrorOf([&] { fixture.store().saveSaleWithPaymentReferenceGuard(sale); }), c.message)
            << c.name;
    }
}

}  // namespace
}  // namespace pos
