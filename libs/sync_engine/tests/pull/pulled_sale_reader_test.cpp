/*
 * Checks which receipt payloads the pull reader accepts and the exact words with which it refuses
 * the others. Most tests take a valid receipt map, change one part of it and pass it through
 * refusalOf, which turns the thrown FormatException into text. A change therefore has to leave the
 * rest of the receipt consistent, or another check may answer first. The scope comes from
 * kShopSyncContext, whose tenant, store, branch and device end up in the sale.
 */
#include "sync_engine/pull/pulled_sale_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core_domain/errors.h"
#include "test_support/pull_change_items.h"
#include "test_support/sale_builders.h"
#include "test_support/sync_task_builders.h"

namespace pos {
namespace {

using test::kShopSyncContext;

// The reason the reader refuses the payload, or "" when it reads.
std::string refusalOf(const JsonMap& payload) {
    try {
        // Only FormatException counts as a refusal; another exception type escapes and fails the
        // test.
        pull::requireSaleFromPayload(payload, kShopSyncContext);
        return "";
    } catch (const FormatException& error) {
        return error.message();
    }
}

// One edit to a valid cash receipt and the refusal it must cause; an empty refusal means the
// edited payload must still read.
struct Case {
    std::string name;
    std::function<void(JsonMap&)> change;
    std::string refusal;
};

void expectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Each case starts from a fresh payload, so an edit cannot leak into the next one.
        JsonMap payload = test::cashSalePayload();
        c.change(payload);
        EXPECT_EQ(refusalOf(payload), c.refusal) << c.name;
    }
}

// Two units at 10.00 with tax 3.00, total and payment as given.
void taxedTotal(JsonMap& payload, double total, double paid) {
    // The lines still add up to 20.00, so a total of 20.00 means the 3.00 tax is inside the prices
    // and 23.00 means it comes on top. A total of 21.50 fits neither reading.
    payload["taxAmount"] = 3.0;
    payload["totalAmount"] = total;
    payload["payments"][0]["amount"] = paid;
}

TEST(PulledSaleReaderTest, ReadsTheReceiptInTheScope) {
    JsonMap payload = test::cashSalePayload();
    // The scope comes from the context: a different tenant in the payload is overridden, and the
    // erased store and device are filled in.
    payload["tenantId"] = "elsewhere";
    payload.erase("storeId");
    payload.erase("deviceId");
    const Sale sale = pull::requireSaleFromPayload(payload, kShopSyncContext);
    EXPECT_EQ(sale.tenantId, "t1");
    EXPECT_EQ(sale.storeId, "s1");
    EXPECT_EQ(sale.branchId, "b1");
    EXPECT_EQ(sale.deviceId, "d1");
    EXPECT_EQ(sale.lines.at(0).quantity, 2);
    EXPECT_EQ(sale.payments.at(0).method, PaymentMethod::cash);
    EXPECT_EQ(sale.totalAmount, 20.0);
    EXPECT_EQ(sale.createdAt.toIso8601(), "2024-03-01T10:00:00.000Z");
    // The optional-returning variant reports an unreadable payload as an empty result instead of
    // throwing.
    EXPECT_FALSE(pull::saleFromPayload(JsonMap::object(), kShopSyncContext).has_value());
}

TEST(PulledSaleReaderTest, CreatedAtMustBeACanonicalUtcInstant) {
    const auto at = [](const std::string& text) { return [text](JsonMap& p) { p["createdAt"] = text; }; };
    expectCases({
        {"whole second", at("2024-05-01T10:00:00Z"), ""},
        {"milliseconds", at("2024-05-01T10:00:00.000Z"), ""},
        {"microseconds", at("2024-05-01T10:00:00.123456Z"), ""},
        {"six digits ending in zeros", at("2024-05-01T10:00:00.120000Z"),
         "Sale created timestamp must be a real canonical UTC timestamp"},
        {"offset", at("2024-05-01T10:00:00+00:00"), "Sale created timestamp must be a canonical UTC timestamp"},
        {"blank for the T", at("2024-05-01 10:00:00Z"), "Sale created timestamp must be a canonical UTC timestamp"},
        {"no such day", at("2024-02-30T00:00:00Z"), "Sale created timestamp must be a real canonical UTC timestamp"},
        {"not text", [](JsonMap& p) { p["createdAt"] = 1714557600; },
         "Sale created timestamp must be a canonical UTC timestamp"},
    });
}

TEST(PulledSaleReaderTest, TotalsMustAgreeWithLinesTaxAndPayments) {
    expectCases({
        {"tax included in prices", [](JsonMap& p) { taxedTotal(p, 20.0, 20.0); }, ""},
        {"tax added to prices", [](JsonMap& p) { taxedTotal(p, 23.0, 23.0); }, ""},
        {"neither", [](JsonMap& p) { taxedTotal(p, 21.5, 21.5); }, "Sale total is internally inconsistent"},
        {"payments within 0.009", [](JsonMap& p) { p["payments"][0]["amount"] = 19.995; }, ""},
        {"payments a cent short", [](JsonMap& p) { p["payments"][0]["amount"] = 19.99; },
         "Sale payments plus receivable do not match total"},
        {"subtotal off the lines", [](JsonMap& p) { p["subtotalAmount"] = 19.0; },
         "Sale subtotal does not match lines"},
        {"tax lines off the tax",
         [](JsonMap& p) {
             // Total and payment are both 23.00, which agrees with added tax, so the one mismatch
             // left is the tax line of 2 against a tax of 3.
             taxedTotal(p, 23.0, 23.0);
             p["taxLines"] = JsonMap::array({{{"ratePercent", 15}, {"code", "VAT"}, {"label", "VAT"}, {"amount", 2}}});
         },
         "Sale tax lines do not match tax total"},
        {"optional amounts absent",
         [](JsonMap& p) {
             // Without these amounts the receipt still balances: two units at 10.00 give the total
             // of 20.00, and the payment covers it. The total itself has no such fallback, as the
             // next case shows.
             for (const char* key : {"subtotalAmount", "discountAmount", "taxAmount", "taxLines", "receivableAmount"}) {
                 p.erase(key);
             }
         },
         ""},
        {"total absent", [](JsonMap& p) { p.erase("totalAmount"); }, "Sale total must be a finite number"},
    });
}

TEST(PulledSaleReaderTest, LineQuantitiesAreWholeAndBounded) {
    // The totals stay at 20.00, so a quantity of 2.5 or 0 also upsets the sums. The quantity
    // messages expected below show that lines are checked before totals.
    const auto quantity = [](JsonMap value) {
        return [value](JsonMap& p) {
            p["lines"][0]["quantity"] = value;
            p["lines"][0]["unitPrice"] = 10.0;
        };
    };
    JsonMap whole = test::cashSalePayload();
    // JSON does not separate 2.0 from 2 by meaning, so a floating value without a fraction is
    // accepted as a whole quantity.
    whole["lines"][0]["quantity"] = 2.0;
    EXPECT_EQ(pull::requireSaleFromPayload(whole, kShopSyncContext).lines.at(0).quantity, 2);
    expectCases({
        {"fraction", quantity(2.5), "Sale line quantity must be a finite integer"},
        {"zero", quantity(0), "Sale line quantity is outside range"},
        {"a million", quantity(1000000), "Sale line quantity is outside range"},
        {"text", quantity("2"), "Sale line quantity must be a finite integer"},
        {"repeated line", [](JsonMap& p) { p["lines"].push_back(p["lines"][0]); }, "Sale line identity is repeated"},
        {"line of another receipt", [](JsonMap& p) { p["lines"][0]["saleId"] = "sale-2"; },
         "Sale line parent does not match receipt"},
        {"padded id", [](JsonMap& p) { p["id"] = " sale-1"; }, "Sale ID must be a canonical non-empty string"},
        {"control character", [](JsonMap& p) { p["operatorId"] = "op\x01"; },
         "Sale operator ID contains unsupported characters"},
        {"no lines",
         [](JsonMap& p) {
             // Every amount is set to zero so that the sums agree with an empty line list and the
             // missing lines are what gets refused.
             p["lines"] = JsonMap::array();
             p["subtotalAmount"] = p["totalAmount"] = p["payments"][0]["amount"] = 0.0;
         },
         "Materialized receipt requires a complete line ledger"},
        {"draft", [](JsonMap& p) { p["status"] = "draft"; }, "Materialized receipt cannot be a draft"},
        {"status in capitals", [](JsonMap& p) { p["status"] = "Completed"; }, "Sale status is unsupported"},
        {"method with a blank", [](JsonMap& p) { p["payments"][0]["method"] = "cash "; },
         "Payment method must be canonical"},
    });
}

// The due date is the creation day at midnight UTC plus the terms. A sale made on May 1 at 23:30
// with 30 days falls due on May 31 at 00:00; the time of day is dropped, so May 31 at 23:30 is
// refused.
TEST(PulledSaleReaderTest, CreditSalesNeedTheirDueDateAtMidnightPlusTheTerms) {
    const Sale credit =
        test::creditSale("sale-1", {{"p1", 2, 10.0}}, 20.0, "cust-1", 30, DateTime::utc(2024, 5, 1, 23, 30));
    const auto due = [&](std::string text) {
        JsonMap payload = credit.toMap();
        payload["dueDate"] = text;
        return refusalOf(payload);
    };
    EXPECT_EQ(credit.toMap()["dueDate"], "2024-05-31T00:00:00.000Z");
    EXPECT_EQ(due("2024-05-31T00:00:00.000Z"), "");
    // The instant is compared, not its spelling, so leaving out the milliseconds makes no
    // difference.
    EXPECT_EQ(due("2024-05-31T00:00:00Z"), "");
    EXPECT_EQ(due("2024-05-30T00:00:00.000Z"), "Materialized credit due date is inconsistent");
    EXPECT_EQ(due("2024-05-31T23:30:00.000Z"), "Materialized credit due date is inconsistent");

    JsonMap anonymous = credit.toMap();
    // A name of blanks counts as missing, and a credit sale must name its customer.
    anonymous["customerName"] = "  ";
    EXPECT_EQ(refusalOf(anonymous), "Materialized credit sale custody is incomplete");
    JsonMap cash = test::cashSalePayload();
    cash["creditTermsDays"] = 30;
    EXPECT_EQ(refusalOf(cash), "Materialized non-credit sale must not carry credit terms");
}

TEST(PulledSaleReaderTest, PaymentReferencesMustBeSafeAndPresentWhereRequired) {
    // Builds a balanced receipt of one unit at 10.00, so the method and reference alone decide the
    // outcome.
    const auto paidBy = [](PaymentMethod method, std::optional<std::string> reference) {
        return test::withPayment(test::receiptWithLines("sale-1", {{"p1", 1, 10.0}}), method, 10.0, reference).toMap();
    };
    // Sixteen digits in card-number form are refused even with spaces between them, while a
    // six-digit approval code passes. The message joins the receipt's prefix to the reason given
    // by the reference check.
    EXPECT_EQ(refusalOf(paidBy(PaymentMethod::card, "4111 1111 1111 1111")),
              "Materialized payment reference is unsafe: Card/POS reference must be a terminal approval or trace "
              "reference, never a card number, CVV, PIN, or OTP");
    EXPECT_EQ(refusalOf(paidBy(PaymentMethod::card, "APPROVAL 123456")), "");
    EXPECT_EQ(refusalOf(paidBy(PaymentMethod::mobileMoney, std::nullopt)),
              "Materialized mobile money payment requires a reference");
    EXPECT_EQ(refusalOf(paidBy(PaymentMethod::mobileMoney, " MM-1")),
              "Materialized payment reference must be canonical");
    EXPECT_EQ(refusalOf(paidBy(PaymentMethod::bankTransfer, "TX\t1")),
              "Materialized payment reference is unsafe: Payment reference contains unsupported characters");

    // Two card payments of 10.00 cover two units, so the receipt balances and the repeated
    // reference is what gets refused. AUTH-1 and auth-1 count as the same because references are
    // compared without regard to case.
    Sale twice =
        test::withPayment(test::receiptWithLines("sale-1", {{"p1", 2, 10.0}}), PaymentMethod::card, 10.0, "AUTH-1");
    twice = test::withPayment(twice, PaymentMethod::card, 10.0, "auth-1");
    EXPECT_EQ(refusalOf(twice.toMap()), "Materialized receipt repeats an external payment reference");
    // The key joins tenant, store, method and lower-cased reference with zero bytes. The length is
    // given because a string built from the bare literal would stop at the first zero byte: 2 + 1
    // + 2 + 1 + 4 + 1 + 6 = 17.
    EXPECT_EQ(pull::paymentReferenceKeys(twice).at(0), std::string("t1\0s1\0card\0auth-1", 17));
}

TEST(PulledSaleReaderTest, RefundReceiptsAreNonPositiveReversals) {
    const Sale original = test::cashSale("sale-1", {{"p1", 1, 10.0}});
    const Sale refund = test::refundReceipt(original, "refund-1", {{"p1", 1, 10.0}}, true);
    EXPECT_EQ(refusalOf(refund.toMap()), "");

    // The positive figures agree with each other, one unit at 10.00 paid with 10.00, so just the
    // sign is at odds with a refund.
    JsonMap positive = refund.toMap();
    positive["lines"][0]["quantity"] = 1;
    positive["subtotalAmount"] = 10.0;
    positive["totalAmount"] = 10.0;
    positive["payments"][0]["amount"] = 10.0;
    EXPECT_EQ(refusalOf(positive), "Materialized refund receipt must be a non-positive reversal graph");

    // Refunds turn the reference rule around: a mobile money sale needs a reference, but a mobile
    // money refund reads without one and is refused when it carries one.
    JsonMap mobile = refund.toMap();
    mobile["payments"][0]["method"] = "mobileMoney";
    EXPECT_EQ(refusalOf(mobile), "");
    mobile["payments"][0]["reference"] = "MM-1";
    EXPECT_EQ(refusalOf(mobile), "Materialized refund payment cannot reuse an external reference");
}

}  // namespace
}  // namespace pos
