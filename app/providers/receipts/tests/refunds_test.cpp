/*
 * Exercises refunds end to end against a controller fixture: each test refunds part of a stored
 * receipt, then reads the effects back through the status message, the stored sales, the audit
 * events and the count of sync runs. A refund is started with a fingerprint of the receipt as the
 * operator saw it, and the refund() helper takes a fresh one on each call. Tests of a stale
 * fingerprint or a missing receipt therefore call refundSale directly. The last test uses a shop
 * made by onboarding instead of the fixture, and also checks the query plan behind the lookup of a
 * receipt's refunds.
 */
#include "providers/receipts/refunds.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/receipts/receipt_printing.h"
#include "test_support/fake_esc_pos_printer.h"
#include "test_support/run_task.h"
#include "test_support/statement_log.h"
#include "tests/controller_fixture.h"
#include "tests/controller_sales.h"
#include "tests/real_shop.h"

namespace pos {
namespace {

using test::ControllerFixture;

// The opening shared by refusals that add their own reason after a space; one test below compares
// the whole message, another only this part.
constexpr std::string_view kNotCompleted = "Refund was not completed. Review the receipt and try again.";

// A manager at the till, products A (5.00) and B (3.00), and a receipt of 3 A and 2 B; forced sync runs counted.
class RefundsTest : public ::testing::Test {
protected:
    RefundsTest() {
        test::qtApplication();
        ControllerInternals::seatOperator(ctx(), test::managerAccount());
        a = test::scopeProduct(fixture, "A", 5.0);
        b = test::scopeProduct(fixture, "B", 3.0);
        receipt = test::commitSale(fixture, "sale_ab", {{a, 3}, {b, 2}});
        // Installed after the sale is committed, so whatever the setup may have synced is not
        // counted and a test's first refund brings syncRuns from 0 to 1.
        ctx().guard().setSyncRunner([this]() -> QCoro::Task<void> {
            ++syncRuns;
            co_return;
        });
    }

    ControllerContext& ctx() { return fixture.internals(); }
    Refunds& refunds() { return fixture.controller().refunds(); }
    // Read anew and returned by value, so an earlier copy does not follow later refunds. The
    // result is dereferenced unchecked: the id must name a stored sale.
    Sale stored(const std::string& id) { return *fixture.controller().salesLedger().saleById(id); }

    // Refunds as an operator would who has just opened the receipt: the fingerprint is of this
    // moment, so any refusal seen through this helper has another cause. The clock moves one
    // second before each refund, which keeps successive refunds of one test apart in time.
    void refund(const std::string& saleId, RefundSelection quantities,
                std::optional<std::string> detail = std::nullopt) {
        const std::string fingerprint = refunds().saleRefundFingerprint(stored(saleId));
        fixture.clock().advanceSeconds(1);
        test::runTask(refunds().refundSale(saleId, fingerprint, std::move(quantities), RefundReason::damagedItem,
                                           std::move(detail)));
    }

    // Gives the details of the first event of that type, in the order auditEvents() lists them.
    // None means no such event, while an event without details gives an empty object, so a bare
    // ASSERT_TRUE on the result checks that the event was recorded.
    std::optional<JsonMap> auditDetails(const std::string& type) {
        for (const AuditEvent& event : fixture.controller().auditEvents()) {
            if (event.eventType == type) return json::parse(event.detailJson.value_or("{}"));
        }
        return std::nullopt;
    }

    ControllerFixture fixture;
    Product a, b;
    Sale receipt;
    int syncRuns = 0;
};

// Takes the receipt from 5 items to none: one A goes first (5.00 back, 4 items left), then the
// other 4, and a third attempt must be refused without a trace.
TEST_F(RefundsTest, PartialThenFinalRefund) {
    // A detail of nothing but spaces counts as no detail, so the audit event below must lack the
    // reasonDetail key altogether.
    refund("sale_ab", {{"A", 1}}, std::string("   "));
    EXPECT_EQ(ctx().statusMessage().rfind("Partial refund recorded \xE2\x80\xA2 Original receipt RCP-", 0), 0u)
        << ctx().statusMessage();
    // {A: 2, B: 2}, in the receipt's own line order.
    RefundSelection expected;
    // 3 - 1 = 2 of A and 2 - 0 = 2 of B, so one number serves both lines. The size check below
    // rules out two empty lists passing as equal.
    for (const SaleLine& line : stored("sale_ab").lines) expected.emplace_back(line.productId, 2);
    EXPECT_EQ(refunds().refundableQuantitiesForSale(stored("sale_ab")), expected);
    EXPECT_EQ(expected.size(), 2u);
    EXPECT_DOUBLE_EQ(refunds().refundedAmountForSale(stored("sale_ab")), 5.0);
    const auto partial = auditDetails("sale.partially_refunded");
    ASSERT_TRUE(partial);
    EXPECT_EQ((*partial)["remainingItems"], 4);
    EXPECT_FALSE(partial->contains("reasonDetail"));
    EXPECT_EQ(syncRuns, 1);
    // The busy flag must be released once the refund ends; left set, it would have the next refund
    // refused as paused.
    EXPECT_FALSE(ctx().isBusy());

    refund("sale_ab", {{"A", 2}, {"B", 2}}, std::string(" box torn "));
    EXPECT_EQ(stored("sale_ab").status, SaleStatus::refunded);
    const auto final = auditDetails("sale.refunded");
    ASSERT_TRUE(final);
    std::vector<std::string> keys;
    // The expected keys are not in alphabetical order, so this pins the order they were written in
    // as well as their names, and relies on a JSON map that keeps it.
    for (const auto& [key, value] : final->items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"refundSaleId", "amount", "returnedItems", "remainingItems", "sessionId",
                                              "originalDeviceId", "refundDeviceId", "reasonCode", "reasonLabel",
                                              "reasonDetail"}));
    EXPECT_EQ((*final)["remainingItems"], 0);
    // Counts the units of this refund alone, 2 A + 2 B = 4, not the 5 returned over both refunds.
    EXPECT_EQ((*final)["returnedItems"], 4);
    EXPECT_EQ((*final)["reasonDetail"], "box torn");
    EXPECT_TRUE(refunds().refundableQuantitiesForSale(stored("sale_ab")).empty());
    ASSERT_EQ(refunds().refundReceiptsForSale("sale_ab").size(), 2u);

    refund("sale_ab", {{"A", 1}});
    EXPECT_EQ(ctx().statusMessage(), "Receipt is already refunded.");
    EXPECT_EQ(refunds().refundReceiptsForSale("sale_ab").size(), 2u);
    EXPECT_EQ(syncRuns, 2);
}

TEST_F(RefundsTest, ARefundAddedElsewhereInvalidatesTheDialogButASyncStampDoesNot) {
    // Held for the whole test, like a dialog left open while the receipt changes underneath it.
    const std::string opened = refunds().saleRefundFingerprint(stored("sale_ab"));

    // A sync acknowledgement stamps the receipt while the dialog is open.
    ctx().store->markSaleSynced("sale_ab", ctx().clock.nowUtc());
    // Without this check the comparison below would also pass if the stamp had never reached the
    // stored receipt.
    ASSERT_TRUE(stored("sale_ab").syncedAt);
    EXPECT_EQ(refunds().saleRefundFingerprint(stored("sale_ab")), opened);

    // Another register refunds one B meanwhile.
    refund("sale_ab", {{"B", 1}});
    const auto refundsBefore = refunds().refundReceiptsForSale("sale_ab").size();
    // Passes the old fingerprint, which refund() would have replaced. All 3 A are still
    // refundable, so the quantity gives no ground for refusal and only the fingerprint does.
    test::runTask(refunds().refundSale("sale_ab", opened, {{"A", 1}}, RefundReason::wrongItem, std::nullopt));
    EXPECT_EQ(ctx().statusMessage(), "Receipt changed before the refund started. Review it again.");
    EXPECT_EQ(refunds().refundReceiptsForSale("sale_ab").size(), refundsBefore);
}

TEST_F(RefundsTest, RefusalsWriteNothing) {
    // One real refund supplies a refund receipt to try to refund again; it is also the single
    // receipt expected at the end.
    refund("sale_ab", {{"A", 1}});
    const std::string refundId = refunds().refundReceiptsForSale("sale_ab").front().id;
    const auto syncsBefore = syncRuns;

    refund(refundId, {{"A", 1}});
    EXPECT_EQ(ctx().statusMessage(), "Refund receipts cannot be refunded again.");
    // Called directly because stored() needs an existing sale. The message also shows that a
    // missing receipt is reported before the made-up fingerprint matters.
    test::runTask(refunds().refundSale("sale_gone", "x", {{"A", 1}}, RefundReason::other, std::nullopt));
    EXPECT_EQ(ctx().statusMessage(), "Refund unavailable: receipt no longer exists.");
    // Asks for 9 A when 3 - 1 = 2 are left.
    refund("sale_ab", {{"A", 9}});
    EXPECT_TRUE(text::startsWith(ctx().statusMessage(), std::string(kNotCompleted) + " ")) << ctx().statusMessage();

    // The same request would be valid otherwise, with 2 A left, so the refusal comes from the busy
    // flag.
    ctx().setBusy(true);
    refund("sale_ab", {{"A", 1}});
    EXPECT_EQ(ctx().statusMessage(), "Refund paused while another action finishes.");
    ctx().setBusy(false);

    EXPECT_EQ(refunds().refundReceiptsForSale("sale_ab").size(), 1u);
    EXPECT_EQ(syncRuns, syncsBefore);
}

TEST_F(RefundsTest, ACashierIsRefusedAndTheRefusalIsAudited) {
    ControllerInternals::seatOperator(ctx(), test::cashierAccount());
    EXPECT_EQ(refunds().refundActionBlockedReason(), "Your operator account does not have Refund permission.");
    // Goes ahead despite the blocked reason above, to show that refundSale itself refuses and does
    // not depend on a screen hiding the button.
    refund("sale_ab", {{"A", 1}});
    EXPECT_EQ(ctx().statusMessage(),
              std::string(kNotCompleted) + " Refund requires Refund permission");
    const auto denied = auditDetails("access.denied");
    ASSERT_TRUE(denied);
    EXPECT_EQ((*denied)["requiredPermission"], "refund");
    EXPECT_TRUE(refunds().refundReceiptsForSale("sale_ab").empty());

    // The reason follows whoever is seated now, so the same controller allows the refund again.
    ControllerInternals::seatOperator(ctx(), test::managerAccount());
    EXPECT_EQ(refunds().refundActionBlockedReason(), std::nullopt);
}

TEST_F(RefundsTest, ARecordedRefundSyncsEvenWhenItsReceiptDidNotPrint) {
    test::FakeEscPosPrinter printer;
    printer.refuse();
    // Must succeed, or the refund would have no refusing printer to fail at and the test would
    // prove nothing.
    ASSERT_TRUE(fixture.controller().receiptPrinting().updateReceiptPrinterSettings(
        {.connectionType = "ethernet", .host = printer.host(), .mode = "escpos_network", .port = printer.port()}));

    refund("sale_ab", {{"B", 2}});
    EXPECT_EQ(ctx().statusMessage(), "Refund is saved. Check the printer, then open Sales to reprint the receipt.");
    EXPECT_EQ(refunds().refundReceiptsForSale("sale_ab").size(), 1u);
    EXPECT_TRUE(auditDetails("sale.partially_refunded"));
    EXPECT_EQ(syncRuns, 1);
}

TEST_F(RefundsTest, ARefundWithoutAnOpenShiftOpensOne) {
    const SyncContext& scope = ctx().syncContext;
    ControllerInternals::seatOperator(ctx(), test::managerAccount("op_late", "Ama Late"));
    // Confirms the starting point: this operator has no open shift, so the one found after the
    // refund was opened by it.
    ASSERT_FALSE(
        ctx().repository->getCurrentSession(scope.deviceId, std::string("op_late"), scope.storeId, scope.tenantId));
    refund("sale_ab", {{"A", 1}});
    const auto shift =
        ctx().repository->getCurrentSession(scope.deviceId, std::string("op_late"), scope.storeId, scope.tenantId);
    ASSERT_TRUE(shift);
    EXPECT_EQ(refunds().refundReceiptsForSale("sale_ab").front().sessionId, shift->id);
}

// In a shop made by onboarding (receipt ids of some 300 characters), each receipt's refunds are its own, oldest
// first, however the refunds of two receipts interleave; they are found by their index, not by reading the
// shop's whole history.
TEST(RefundsRealShop, EachReceiptFindsItsOwnRefundsByTheirIndex) {
    test::RealShop shop;
    shop.addProduct("Kente Tea", 12.0, 50, std::string("600100"));
    // Two units on the first receipt, so it is refunded in two steps around the second receipt's refund.
    shop.sell().handleBarcode("600100");
    const std::optional<Sale> first = shop.sellScannedForCash("600100");
    const std::optional<Sale> second = shop.sellScannedForCash("600100");
    ASSERT_TRUE(first && second);
    // Guards the premise of the test: with short ids it would no longer cover the long ones
    // onboarding produces.
    ASSERT_GT(first->id.size(), 100u);
    Refunds& refunds = shop.controller().refunds();
    const SalesLedger& ledger = shop.controller().salesLedger();
    const std::string product = first->lines.front().productId;
    // Takes the fingerprint inside, since the first receipt's earlier refund has changed it by the
    // time of its second.
    const auto refundOne = [&](const std::string& saleId) {
        const std::string fingerprint = refunds.saleRefundFingerprint(*ledger.saleById(saleId));
        test::runTask(refunds.refundSale(saleId, fingerprint, {{product, 1}}, RefundReason::damagedItem, std::nullopt));
    };
    refundOne(first->id);
    refundOne(second->id);
    refundOne(first->id);
    const std::vector<Sale> ofFirst = refunds.refundReceiptsForSale(first->id);
    const std::vector<Sale> ofSecond = refunds.refundReceiptsForSale(second->id);
    ASSERT_EQ(ofFirst.size(), 2u);
    ASSERT_EQ(ofSecond.size(), 1u);
    // Together the three strict comparisons prove the order first, second, first again, so the
    // refunds really interleave and the list of the first receipt is oldest first.
    EXPECT_LT(ofFirst[0].createdAt, ofFirst[1].createdAt);
    EXPECT_LT(ofFirst[0].createdAt, ofSecond[0].createdAt);
    EXPECT_LT(ofSecond[0].createdAt, ofFirst[1].createdAt);
    for (const Sale& refund : ofFirst) EXPECT_EQ(refund.originalSaleId, first->id);
    EXPECT_EQ(ofSecond[0].originalSaleId, second->id);
    EXPECT_EQ(ledger.saleById(first->id)->status, SaleStatus::refunded);
    EXPECT_TRUE(refunds.refundableQuantitiesForSale(*ledger.saleById(first->id)).empty());
    // Two units at 12.00, refunded one at a time: 12.00 + 12.00 = 24.00.
    EXPECT_DOUBLE_EQ(refunds.refundedAmountForSale(*ledger.saleById(first->id)), 24.0);

    SQLite::Database& db = shop.internals().store->connection();
    // Started only now, so the sales and refunds above are not in the log and the search below
    // meets the lookup's own statement.
    test::StatementLog log(db);
    refunds.refundReceiptsForSale(first->id);
    const auto read = std::find_if(log.statements().begin(), log.statements().end(), [](const std::string& sql) {
        return sql.find("original_sale_id") != std::string::npos;
    });
    ASSERT_NE(read, log.statements().end());
    std::string plan;
    for (const std::string& line : test::queryPlan(db, *read)) plan += line + "\n";
    // A scan of the whole table would return the same receipts, so only the plan can tell whether
    // the index was used.
    EXPECT_NE(plan.find("idx_sales_original_status"), std::string::npos) << plan;
}

}  // namespace
}  // namespace pos
