/*
 * Checks a sale's JSON map form, the amounts it derives when fields are unset, its refund counts
 * and its copies, then the strict reader of a tax line. The sale tests take a fresh copy of one
 * sale from the fixture and change fields directly before asking for a result. Key order, null
 * keys and time formats are compared exactly, so a change to the stored form shows up here.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core_domain/entities/sale.h"
#include "core_domain/errors.h"
#include "core_domain/json_text.h"

namespace pos {
namespace {

class SaleTest : public ::testing::Test {
protected:
    // The figures agree with each other: 2 x 5.0 + 1 x 2.5 = 12.5, which is both the total and the
    // payment. Subtotal, discount and tax are left unset so that tests can watch the fallbacks.
    // The creation time carries 250 microseconds to show that the map form keeps them.
    Sale sale() const {
        return Sale{
            .id = "sale_1",
            .storeId = "store_1",
            .operatorId = "user_1",
            .lines = {{.id = "l1", .saleId = "sale_1", .productId = "p1", .productName = "Milwani", .quantity = 2,
                       .unitPrice = 5.0},
                      {.id = "l2", .saleId = "sale_1", .productId = "p2", .productName = "Bread", .quantity = 1,
                       .unitPrice = 2.5}},
            .payments = {{.id = "pay_1", .saleId = "sale_1", .method = PaymentMethod::mobileMoney, .amount = 12.5,
                          .reference = "MM123", .receivedAt = DateTime::utc(2024, 3, 1, 9, 30)}},
            .totalAmount = 12.5,
            .createdAt = DateTime::utc(2024, 3, 1, 9, 30, 0, 0, 250),
            .status = SaleStatus::completed,
        };
    }
};

TEST_F(SaleTest, MapHasEveryKeyInOrderWithNullsAndMinorCompanion) {
    Sale s = sale();
    s.receivableAmount = 0.125;
    // Both times are made local, but the map treats them differently: the due date is turned back
    // into UTC and the sync time is written as it stands.
    s.dueDate = DateTime::utc(2024, 3, 31).toLocal();
    s.syncedAt = DateTime::utc(2024, 3, 1, 10).toLocal();
    const JsonMap map = s.toMap();
    std::vector<std::string> keys;
    // Keys are gathered in the map's own order, so a JSON type that sorts its keys would fail the
    // comparison.
    for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "id", "tenantId", "storeId", "branchId", "deviceId", "operatorId", "lines", "payments",
                        "subtotalAmount", "discountAmount", "taxAmount", "taxLines", "totalAmount",
                        "receivableAmount", "receivableMinor", "creditTermsDays", "dueDate", "createdAt", "status",
                        "sessionId", "originalSaleId", "customerId", "customerName", "notes", "syncedAt"}));
    EXPECT_EQ(map["receivableMinor"], 13);
    EXPECT_TRUE(map["tenantId"].is_null());
    EXPECT_EQ(map["dueDate"], "2024-03-31T00:00:00.000Z");
    EXPECT_EQ(map["createdAt"], "2024-03-01T09:30:00.000250Z");
    EXPECT_EQ(map["syncedAt"], s.syncedAt->toIso8601());  // as held: local, no "Z"
    EXPECT_EQ(map["status"], "completed");
    // Comparing the compact text also fixes the key order and number format inside nested records.
    EXPECT_EQ(json::compact(map["payments"][0]),
              R"({"id":"pay_1","saleId":"sale_1","method":"mobileMoney","amount":12.5,"reference":"MM123",)"
              R"("receivedAt":"2024-03-01T09:30:00.000Z"})");
    EXPECT_EQ(json::compact(map["lines"][1]),
              R"({"id":"l2","saleId":"sale_1","productId":"p2","productName":"Bread","quantity":1,"unitPrice":2.5})");
}

TEST_F(SaleTest, ReceivableMinorRoundsHalfAwayFromZero) {
    // 0.125 and -0.125 are exact ties that move away from zero, to 13 and -13. 19.99 has no exact
    // binary form, so cutting off the fraction instead of rounding could give 1998.
    for (auto [amount, minor] : {std::pair{0.125, 13}, {-0.125, -13}, {0.0, 0}, {19.99, 1999}}) {
        Sale s = sale();
        s.receivableAmount = amount;
        EXPECT_EQ(s.toMap()["receivableMinor"], minor) << amount;
    }
}

TEST_F(SaleTest, DerivedAmountsFallBackOnLinesTaxLinesAndTotals) {
    Sale s = sale();
    // No subtotal is stored yet, so this comes from the lines.
    EXPECT_DOUBLE_EQ(s.effectiveSubtotalAmount(), 12.5);
    s.subtotalAmount = 100;
    s.totalAmount = 110;
    s.discountAmount = 5;
    EXPECT_DOUBLE_EQ(s.effectiveSubtotalAmount(), 100);
    // With neither a tax amount nor tax lines, the tax is what the total holds beyond the
    // discounted subtotal: 110 - (100 - 5) = 15.
    EXPECT_DOUBLE_EQ(s.effectiveTaxAmount(), 15);
    s.taxLines = {{.code = "VAT", .label = "VAT", .ratePercent = 15, .amount = 1.5},
                  {.code = "NHIL", .label = "NHIL", .ratePercent = 2.5, .amount = 0.25}};
    // Tax lines take precedence over that difference: 1.5 + 0.25 = 1.75.
    EXPECT_DOUBLE_EQ(s.effectiveTaxAmount(), 1.75);
    s.taxAmount = 3;
    // A stored tax amount takes precedence over both.
    EXPECT_DOUBLE_EQ(s.effectiveTaxAmount(), 3);

    Sale empty = sale();
    empty.lines.clear();
    // The total is still 12.5 here, but it does not stand in for a missing subtotal.
    EXPECT_DOUBLE_EQ(empty.effectiveSubtotalAmount(), 0);
}

TEST_F(SaleTest, RefundCountsItemsWithoutSign) {
    Sale refund = sale();
    refund.lines[0].quantity = -2;
    refund.lines[1].quantity = -1;
    // A refund stores negative quantities. The item count drops the sign for display, while
    // netItems and the line subtotal keep it: -2 x 5.0 - 1 x 2.5 = -12.5.
    EXPECT_EQ(refund.totalItems(), 3);
    EXPECT_EQ(refund.netItems(), -3);
    EXPECT_DOUBLE_EQ(refund.lineSubtotal(), -12.5);
}

// 28.00 with the levies (20%) inside the prices holds 4.67 of tax on 23.33; added on top, it is charged on 28.00.
TEST_F(SaleTest, TaxableAmountLeavesOutTaxThatThePricesHeld) {
    struct Case {
        const char* name;
        double subtotal, discount, tax, total, taxable;
    };
    // In each row the taxable amount equals total less tax: 28 - 4.67 = 23.33 with tax inside,
    // 33.6 - 5.6 = 28 with tax added. Refund rows mirror this with both signs reversed.
    for (const Case& c : {Case{"tax inside the prices", 28, 0, 4.67, 28, 23.33},
                          Case{"tax added at checkout", 28, 0, 5.6, 33.6, 28},
                          Case{"discounted, tax inside", 30, 2, 4.67, 28, 23.33},
                          Case{"no tax", 28, 1, 0, 27, 27},
                          Case{"refund of tax inside the prices", -28, 0, -4.67, -28, -23.33},
                          Case{"refund of tax added", -28, 0, -5.6, -33.6, -28}}) {
        Sale s = sale();
        s.subtotalAmount = c.subtotal, s.discountAmount = c.discount, s.taxAmount = c.tax, s.totalAmount = c.total;
        EXPECT_NEAR(s.taxableAmount(), c.taxable, 1e-9) << c.name;
    }
}

TEST_F(SaleTest, CopyWithChangesOnlyStatusAndSyncTime) {
    Sale s = sale();
    // Set beforehand so that a copy that changes only the status would be caught losing the sync
    // time.
    s.syncedAt = DateTime::utc(2024, 3, 2);
    EXPECT_EQ(s.copyWith(), s);
    const Sale refunded = s.copyWith({.status = SaleStatus::refunded});
    EXPECT_EQ(refunded.status, SaleStatus::refunded);
    EXPECT_EQ(refunded.syncedAt, s.syncedAt);
    EXPECT_EQ(s.copyWith({.syncedAt = DateTime::utc(2024, 3, 5)}).syncedAt, DateTime::utc(2024, 3, 5));
}

TEST(SaleTaxLineTest, FromMapRequiresEveryKeyWithItsType) {
    // The rate is a JSON integer on purpose: a whole number must be read as the double 15.0.
    const JsonMap good = {{"code", "VAT"}, {"label", "VAT"}, {"ratePercent", 15}, {"amount", 1.5}};
    const SaleTaxLine line = SaleTaxLine::fromMap(good);
    EXPECT_EQ(line, (SaleTaxLine{.code = "VAT", .label = "VAT", .ratePercent = 15.0, .amount = 1.5}));
    EXPECT_EQ(SaleTaxLine::fromMap(line.toMap()), line);

    JsonMap missing = good;
    missing.erase("amount");
    JsonMap wrongType = good;
    wrongType["code"] = 7;
    EXPECT_THROW(SaleTaxLine::fromMap(missing), FormatException);
    EXPECT_THROW(SaleTaxLine::fromMap(wrongType), FormatException);
    // A value that is not an object must fail with the same FormatException, not with the JSON
    // library's own error.
    EXPECT_THROW(SaleTaxLine::fromMap(JsonMap::array()), FormatException);
}

}  // namespace
}  // namespace pos
