/*
 * Pins the texts printed on a receipt: its number, status, payment summary, tax summary and refund
 * reason. Each is computed from a Sale alone, so the tests build a small sale, alter the fields
 * that matter and compare the exact string. Several cases guard the boundary between a sale that
 * was refunded and the separate refund receipt made from it.
 */
#include "core_domain/services/receipt_numbers.h"

#include <gtest/gtest.h>

#include "test_support/sale_builders.h"

namespace pos {
namespace {

Sale saleWithId(const std::string& id, DateTime createdAt = DateTime::utc(2026, 3, 5, 10)) {
    return test::cashSale(id, {{"p1", 1, 5.0}}, createdAt);
}

// The rate is the same for each line because the expected summaries show only labels and amounts.
SaleTaxLine taxLine(const std::string& label, double amount) {
    return SaleTaxLine{.code = label, .label = label, .ratePercent = 2.5, .amount = amount};
}

TEST(ReceiptNumberTest, DateAndSixCharactersOfTheId) {
    struct Case {
        const char* saleId;
        const char* number;
    };
    // An id ending in digits gives up to six of those last digits, padded with zeros:
    // "sale-9f2c-17" ends in 17 and becomes 000017. An id ending in a letter gives its last six
    // letters and digits in upper case, so "ab.c" loses the dot and becomes 000ABC. With no letter
    // or digit left, the number ends in LOCAL.
    for (const Case& c : {Case{"sale_20260305_000123", "RCP-20260305-000123"}, Case{"x-9", "RCP-20260305-000009"},
                          Case{"ab.c", "RCP-20260305-000ABC"}, Case{"9f2c1d7e8a", "RCP-20260305-1D7E8A"},
                          Case{"-._/ ", "RCP-20260305-LOCAL"}, Case{"sale_12345678", "RCP-20260305-345678"},
                          Case{"sale-9f2c-17", "RCP-20260305-000017"}}) {
        EXPECT_EQ(receiptNumberForSale(saleWithId(c.saleId)), c.number) << c.saleId;
    }
    EXPECT_EQ(receiptLabelFor(saleWithId("x-9")), "Receipt RCP-20260305-000009");
}

TEST(ReceiptNumberTest, DateIsTheUtcDayWhateverTheZoneTheSaleWasRecordedIn) {
    // In a zone one hour ahead of UTC this sale reads 00:30 on 1 January 2026, but the number must
    // still carry 20251231.
    const DateTime lateOnNewYearsEve = DateTime::utc(2025, 12, 31, 23, 30);
    EXPECT_EQ(receiptNumberForSale(saleWithId("s1", lateOnNewYearsEve.toLocal())), "RCP-20251231-000001");
}

TEST(ReceiptLabelsTest, StatusLabels) {
    Sale sale = saleWithId("s1");
    EXPECT_EQ(receiptStatusLabelFor(sale), "Completed");
    EXPECT_EQ(receiptStatusLabelFor(sale.copyWith({.status = SaleStatus::refunded})), "Refunded sale");
    EXPECT_EQ(receiptStatusLabelFor(sale.copyWith({.status = SaleStatus::voided})), "Voided");
    EXPECT_EQ(receiptStatusLabelFor(sale.copyWith({.status = SaleStatus::draft})), "Draft");
    // The original marked refunded reads "Refunded sale", while the receipt that records the
    // refund has its own label.
    EXPECT_EQ(receiptStatusLabelFor(test::refundReceipt(sale, "r1", {{"p1", 1}}, true)), "Refund receipt");
}

TEST(ReceiptLabelsTest, PaymentSummaryNamesEachMethodOnceInPaymentOrder) {
    Sale sale = test::receiptWithLines("s1", {{"p1", 1, 9.0}});
    EXPECT_EQ(paymentSummaryLabelFor(sale), "Unspecified");
    sale = test::withPayment(sale, PaymentMethod::cash, 3);
    EXPECT_EQ(paymentSummaryLabelFor(sale), "Cash");
    // The sale now holds cash, cash and card. The repeated cash adds no second name, and "Split"
    // appears only once two different methods are present.
    sale = test::withPayment(test::withPayment(sale, PaymentMethod::cash, 3), PaymentMethod::card, 3);
    EXPECT_EQ(paymentSummaryLabelFor(sale), "Split: Cash + Card/POS");
}

TEST(ReceiptLabelsTest, TaxSummary) {
    Sale sale = saleWithId("s1");
    EXPECT_EQ(taxSummaryLabelFor(sale), "No tax on this sale");

    Sale withZeroLine = sale;
    // A tax line is enough to leave the "No tax" text, even when its amount rounds to 0.00.
    withZeroLine.taxLines = {taxLine("VAT", 0.004)};
    EXPECT_EQ(taxSummaryLabelFor(withZeroLine), "Tax GHS 0.00");

    Sale oneLine = sale;
    oneLine.taxAmount = 1.5;
    oneLine.taxLines = {taxLine("VAT", 1.5)};
    EXPECT_EQ(taxSummaryLabelFor(oneLine), "Tax GHS 1.50");

    Sale ghana = sale;
    ghana.taxAmount = 2.0;
    // Several lines join their labels with slashes and show the total of 2.00, where a single line
    // reads just "Tax".
    ghana.taxLines = {taxLine("VAT", 1.5), taxLine("NHIL", 0.25), taxLine("GETFund", 0.25)};
    EXPECT_EQ(taxSummaryLabelFor(ghana), "VAT/NHIL/GETFund GHS 2.00");

    Sale refund = test::refundReceipt(sale, "r1", {{"p1", 1}}, true);
    // The minus sign turns into the word "reversed", and the amount is printed without it.
    refund.taxAmount = -1.5;
    EXPECT_EQ(taxSummaryLabelFor(refund), "Tax reversed GHS 1.50");
}

TEST(ReceiptLabelsTest, RefundReasonComesFromTheFirstReasonLineOnly) {
    const Sale original = saleWithId("s1");
    Sale refund = test::refundReceipt(original, "r1", {{"p1", 1}}, true);
    struct Case {
        std::optional<std::string> notes;
        std::optional<std::string> summary;
    };
    // The bracketed name must be a known reason and agree with the label after the colon, so
    // damagedItem with "Wrong item" yields nothing. In the two-line case the first reason line
    // lacks its colon, and the valid second line is not used in its place.
    for (const Case& c : {
             Case{test::refundNotes("s1", true, RefundReason::damagedItem, "cracked lid"),
                  "Damaged item \u2022 cracked lid"},
             Case{"  Return reason [wrongItem]: Wrong item  ", "Wrong item"},
             Case{"Return reason []: Other", std::nullopt},
             Case{"Return reason [broken]: Damaged item", std::nullopt},
             Case{"Return reason [damagedItem]: Wrong item", std::nullopt},
             Case{"Return reason [damagedItem] Damaged item\nReturn reason [other]: Other", std::nullopt},
             Case{"   ", std::nullopt},
             Case{std::nullopt, std::nullopt},
         }) {
        refund.notes = c.notes;
        EXPECT_EQ(refundReasonSummaryForSale(refund), c.summary) << c.notes.value_or("(none)");
    }
    // The same note that gives "Wrong item" on a refund gives nothing on an ordinary sale.
    Sale notARefund = original;
    notARefund.notes = "Return reason [wrongItem]: Wrong item";
    EXPECT_EQ(refundReasonSummaryForSale(notARefund), std::nullopt);
}

}  // namespace
}  // namespace pos
