/*
 * Feeds hand-built pull items for sales, customer payments and purchases through a hydrator and
 * compares its report with what the repository then holds. Each test gets its own fixture object,
 * so its own store, and the steps inside a test build on the records that earlier steps wrote. A
 * record already stored sets the limits: a later copy may be taken, taken in part or rejected,
 * depending on the stored state. Checks on the report alone show the decision, while the reads
 * through the repository show whether the stored record really changed.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "test_support/pull_change_items.h"
#include "sync_engine/pull/pos_materialized_pull_hydrator.h"
#include "test_support/ledger_records.h"
#include "test_support/sale_builders.h"
#include "test_support/sync_task_builders.h"
#include "test_support/temp_store.h"

namespace pos {
namespace {

using test::changeItem;
using test::kShopSyncContext;

class PullHydratorLedgersTest : public ::testing::Test {
protected:
    PosMaterializedPullReport apply(const std::vector<JsonMap>& items) { return hydrator.applyItems(items, true); }
    // Looks the sale up in the same store and tenant as the pulled items; the tests dereference
    // the result without a check, so they call it only for a sale that an earlier step applied.
    std::optional<Sale> storedSale(const std::string& id) { return fixture.repository().getSaleById(id, "s1", "t1"); }

    test::TempStore fixture;
    PosMaterializedPullHydrator hydrator{fixture.repository(), kShopSyncContext, fixture.clock()};
};

TEST_F(PullHydratorLedgersTest, SalesOfOnePageMustNotShareIdsOrExternalReferences) {
    // The two references differ only in letter case, and the ids differ, so the rejection below
    // can come only from comparing references without regard to case.
    const Sale upper = test::cardSale("sale-1", "AUTH-77");
    const Sale lower = test::cardSale("sale-2", "auth-77");
    // Both sales are rejected, not just the second: neither is favoured for standing first in the
    // page. Nothing is written, which is why sale-1 can still be applied as a new receipt further
    // down.
    EXPECT_EQ(apply({test::saleItem(upper), test::saleItem(lower)}),
              (PosMaterializedPullReport{.appliedCount = 0, .rejectedCount = 2, .blocked = true}));
    EXPECT_EQ(apply({test::saleItem(upper), test::saleItem(upper)}).rejectedCount, 2);

    // Cash tendered is not an external reference: equal values recur.
    Sale cashA = test::withPayment(test::receiptWithLines("sale-3", {{"p1", 1, 10.0}}), PaymentMethod::cash, 10.0,
                                   "nelbar-cash-v1:2000:1000");
    Sale cashB = cashA;
    cashB.id = "sale-4";
    // The copied lines and payments get the new sale's ids as well, so the payment reference is
    // the one value that both receipts share.
    for (SaleLine& line : cashB.lines) line.saleId = "sale-4", line.id = "sale-4_line_1";
    for (Payment& payment : cashB.payments) payment.saleId = "sale-4", payment.id = "sale-4_pay_1";
    EXPECT_EQ(apply({test::saleItem(cashA), test::saleItem(cashB)}).appliedCount, 2);

    EXPECT_EQ(apply({test::saleItem(upper)}).appliedCount, 1);
    EXPECT_EQ(apply({test::saleItem(lower)}).rejectedCount, 1) << "a stored receipt already holds the reference";
    JsonMap misnamed = test::saleItem(test::cardSale("sale-5", "AUTH-78"));
    // The item names sale-6 while its payload says sale-5; the two ids have to agree, even when
    // the reference is new.
    misnamed["entityId"] = "sale-6";
    EXPECT_EQ(apply({misnamed}).rejectedCount, 1);
}

TEST_F(PullHydratorLedgersTest, AStoredReceiptOnlyMovesItsStatusForward) {
    const Sale sale = test::cashSale("sale-1", {{"p1", 2, 10.0}});
    ASSERT_EQ(apply({test::saleItem(sale)}).appliedCount, 1);

    Sale refunded = sale;
    refunded.status = SaleStatus::refunded;
    EXPECT_EQ(apply({test::saleItem(refunded)}).appliedCount, 1);
    EXPECT_EQ(storedSale("sale-1")->status, SaleStatus::refunded);

    // The store holds the sale as refunded by now, and a pulled draft is refused instead of
    // replacing it.
    JsonMap draft = sale.toMap();
    draft["status"] = "draft";
    EXPECT_EQ(apply({changeItem("sale", "sale-1", draft)}).rejectedCount, 1);
    Sale completedAgain = sale;
    EXPECT_EQ(apply({test::saleItem(completedAgain)}).rejectedCount, 1) << "refunded cannot move back";

    const Sale other = test::cashSale("sale-2", {{"p1", 2, 10.0}});
    ASSERT_EQ(apply({test::saleItem(other)}).appliedCount, 1);
    // The status change from completed to refunded would pass by itself, as it did for sale-1. The
    // unit price of 11.0 against the stored 10.0 makes the whole item fail, so neither the price
    // nor the status is taken.
    Sale repriced = test::cashSale("sale-2", {{"p1", 2, 11.0}});
    repriced.status = SaleStatus::refunded;
    EXPECT_EQ(apply({test::saleItem(repriced)}).rejectedCount, 1);
    EXPECT_EQ(storedSale("sale-2")->status, SaleStatus::completed);
    EXPECT_EQ(storedSale("sale-2")->lines.at(0).unitPrice, 10.0);
}

TEST_F(PullHydratorLedgersTest, ACustomerPaymentIsWrittenInWholePesewas) {
    // The payment below names this sale, so the sale is stored first: 2 x 10.0, all 20.0 of it on
    // credit for cust-1.
    const Sale credit = test::creditSale("credit-1", {{"p1", 2, 10.0}}, 20.0, "cust-1");
    fixture.repository().saveSaleWithPaymentReferenceGuard(credit);
    const JsonMap payment{{"id", "cpay-1"},
                          {"saleId", "credit-1"},
                          {"customerId", "cust-1"},
                          {"customerName", "Customer cust-1"},
                          {"operatorId", "op-1"},
                          {"method", "mobile_money"},
                          {"amount", 12.345},
                          {"externalReference", "MM-77"},
                          {"occurredAt", "2024-03-02T10:00:00.000Z"}};
    // The wrongly named item goes first, while no payment is stored, so the single row found later
    // can come only from the matching item.
    JsonMap misnamed = changeItem("customer_payment", "cpay-2", payment);
    EXPECT_EQ(apply({misnamed}).rejectedCount, 1);
    EXPECT_EQ(apply({changeItem("customer_payment", "cpay-1", payment)}).appliedCount, 1);
    const std::vector<CustomerPayment> written = fixture.repository().listCustomerPayments("b1", "s1", "t1");
    ASSERT_EQ(written.size(), 1u);
    // The pulled 12.345 is stored rounded to two decimals, as 12.35.
    EXPECT_EQ(written[0].amount, 12.35);
    // The repeat still carries 12.345 while the stored row says 12.35. It counts as applied and
    // adds no second row, so the rounding does not turn a repeat into a conflict.
    EXPECT_EQ(apply({changeItem("customer_payment", "cpay-1", payment)}).appliedCount, 1) << "an identical repeat";
    EXPECT_EQ(fixture.repository().listCustomerPayments("b1", "s1", "t1").size(), 1u);
}

TEST_F(PullHydratorLedgersTest, APulledCopyNeverMovesASettledOrderBack) {
    Purchase received = test::receivedPurchase("po-1", "PO-0001", {test::purchaseLine("po-1_l1", "p1", 12, 2.5)});
    fixture.repository().upsertPurchase(received);
    const auto pulledAs = [&](const std::string& status, const std::string& notes) {
        JsonMap payload = received.toMap();
        payload["status"] = status;
        payload["notes"] = notes;
        // The lines are cut down to one fragment with quantity 1 and no product. Finding p1 with
        // quantity 12 afterwards proves that the stored lines were kept and not rebuilt from the
        // payload.
        payload["lines"] = JsonMap::array({JsonMap{{"quantity", 1}}});
        return changeItem("purchase", "po-1", payload);
    };
    // A stale copy counts as applied although it changes neither status nor notes; a rejection
    // here would block the page.
    EXPECT_EQ(apply({pulledAs("draft", "stale copy")}).appliedCount, 1);
    Purchase stored = *fixture.repository().getPurchaseById("po-1");
    EXPECT_EQ(stored.status, PurchaseStatus::received);
    EXPECT_EQ(stored.notes, received.notes);
    ASSERT_EQ(stored.lines.size(), 1u);
    EXPECT_EQ(stored.lines[0].productId, "p1");
    EXPECT_EQ(stored.lines[0].quantity, 12);

    // With the status equal to the stored one, the notes are taken, but the lines of the received
    // order still stay as they were.
    EXPECT_EQ(apply({pulledAs("received", "invoice filed")}).appliedCount, 1);
    stored = *fixture.repository().getPurchaseById("po-1");
    EXPECT_EQ(stored.notes, "invoice filed");
    EXPECT_EQ(stored.lines.at(0).quantity, 12);

    // An order still open takes what the other register did with it, lines included.
    Purchase ordered = received;
    ordered.id = "po-2";
    ordered.reference = "PO-0002";
    ordered.status = PurchaseStatus::ordered;
    // An order that has not arrived has no receipt time; the pulled copy below brings the time
    // together with the received status.
    ordered.receivedAt.reset();
    ordered.lines = {test::purchaseLine("po-2_l1", "p1", 5, 2.5)};
    fixture.repository().upsertPurchase(ordered);
    JsonMap receivedThere = ordered.toMap();
    receivedThere["status"] = "received";
    receivedThere["receivedAt"] = "2024-02-01T10:00:00.000Z";
    // Ordered 5, received 6: the differing quantity shows that the pulled lines replace the stored
    // ones while the order is open.
    receivedThere["lines"][0]["quantity"] = 6;
    EXPECT_EQ(apply({changeItem("purchase", "po-2", receivedThere)}).appliedCount, 1);
    stored = *fixture.repository().getPurchaseById("po-2");
    EXPECT_EQ(stored.status, PurchaseStatus::received);
    EXPECT_EQ(stored.lines.at(0).quantity, 6);
}

}  // namespace
}  // namespace pos
