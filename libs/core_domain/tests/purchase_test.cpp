/*
 * Checks the unit counts, cost total and JSON map form of a purchase, then the purchase status
 * parser and a supplier payment's method parser and map form. The purchase tests share one ordered
 * purchase of two lines and change only what they examine, so the expected numbers follow from its
 * quantities of 3 and 5. The two parsers differ on unknown text: one falls back to a value, the
 * other returns nothing.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core_domain/entities/purchase.h"
#include "core_domain/entities/supplier_payment.h"

namespace pos {
namespace {

Purchase orderWithLines() {
    Purchase p;
    p.id = "po_1";
    p.reference = "PO-17";
    p.supplierName = "Kumasi Traders";
    p.status = PurchaseStatus::ordered;
    p.purchaseDate = DateTime::utc(2024, 4, 1);
    p.lines = {PurchaseLine{.id = "l1", .purchaseId = "po_1", .productId = "p1", .productName = "Rice",
                            .quantity = 3, .unitCost = 10.1},
               PurchaseLine{.id = "l2", .purchaseId = "po_1", .productId = "p2", .productName = "Oil",
                            .quantity = 5, .unitCost = 2.5, .sellingPrice = 3.0}};
    return p;
}

TEST(PurchaseTest, UnitCountsFollowStatus) {
    struct Case { PurchaseStatus status; std::int64_t receivable, received; };
    // The same 3 + 5 = 8 units count as receivable, as received or, once cancelled, as neither;
    // totalUnits stays 8 throughout.
    const Case cases[] = {
        {PurchaseStatus::draft, 8, 0}, {PurchaseStatus::ordered, 8, 0},
        {PurchaseStatus::received, 0, 8}, {PurchaseStatus::cancelled, 0, 0},
    };
    for (const auto& c : cases) {
        const Purchase p = orderWithLines().copyWith({.status = c.status});
        EXPECT_EQ(p.totalUnits(), 8);
        EXPECT_EQ(p.receivableUnitCount(), c.receivable) << toString(c.status);
        EXPECT_EQ(p.receivedUnitCount(), c.received) << toString(c.status);
    }
    // The subtotal uses unit cost: 30.3 + 12.5 = 42.8. The selling price of 3.0 on the second line
    // must not enter it.
    EXPECT_DOUBLE_EQ(orderWithLines().subtotal(), 3 * 10.1 + 5 * 2.5);
}

TEST(PurchaseTest, MapForm) {
    Purchase p = orderWithLines();
    // Built from microseconds with the flag false, yet the map must still write the instant in UTC
    // with a "Z".
    p.dueDate = DateTime::fromMicros(DateTime::utc(2024, 5, 1).microsecondsSinceEpoch(), false);
    const JsonMap m = p.toMap();
    EXPECT_EQ(m.size(), 18u);
    EXPECT_EQ(m["status"], "ordered");
    EXPECT_EQ(m["dueDate"], "2024-05-01T00:00:00.000Z");
    // An unset time keeps its key and holds null, since a const JSON value may not be indexed by a
    // missing key.
    EXPECT_TRUE(m["receivedAt"].is_null());
    EXPECT_EQ(m["subtotal"], p.subtotal());
    ASSERT_EQ(m["lines"].size(), 2u);
    EXPECT_TRUE(m["lines"][0]["sellingPrice"].is_null());
    EXPECT_EQ(m["lines"][1]["sellingPrice"], 3.0);
    EXPECT_EQ(m["lines"][1].size(), 10u);
}

TEST(PurchaseStatusTest, TolerantParser) {
    EXPECT_EQ(purchaseStatusFromName(" Received "), PurchaseStatus::received);
    // Unknown or absent text becomes draft, the status in which nothing counts as received.
    EXPECT_EQ(purchaseStatusFromName("closed"), PurchaseStatus::draft);
    EXPECT_EQ(purchaseStatusFromName(std::nullopt), PurchaseStatus::draft);
}

TEST(SupplierPaymentTest, MethodParserAndMapForm) {
    using M = SupplierPaymentMethod;
    struct Case { std::optional<std::string> in; std::optional<M> out; };
    const Case cases[] = {
        {"Bank Transfer", M::bankTransfer}, {"bank-transfer", M::bankTransfer}, {"BANKTRANSFER", M::bankTransfer},
        {"transfer", M::bankTransfer},      {"MoMo", M::mobileMoney},           {"mobile money", M::mobileMoney},
        {"cheque", M::cheque},              {"card", std::nullopt},             {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(supplierPaymentMethodTryParse(c.in), c.out) << c.in.value_or("null");

    SupplierPayment payment;
    payment.method = M::mobileMoney;
    payment.amount = 0.125;
    payment.occurredAt = DateTime::fromMicros(DateTime::utc(2024, 4, 2, 9).microsecondsSinceEpoch(), false);
    const JsonMap m = payment.toMap();
    EXPECT_EQ(m.size(), 16u);
    EXPECT_EQ(m["method"], "mobile_money");
    // 0.125 is exact in binary, so 12.5 minor units is a true tie and rounds up to 13.
    EXPECT_EQ(m["amountMinor"], 13);
    EXPECT_EQ(m["occurredAt"], "2024-04-02T09:00:00.000Z");
}

}  // namespace
}  // namespace pos
