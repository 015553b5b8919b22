/*
 * Checks order, scope and history with receipts saved through the repository in their final
 * status. The helper stamps the controller's scope on a sale and can place it on another register
 * of the store. The tests then read it back through the controller's ledger.
 */
#include "providers/ledger/sales_ledger.h"

#include <gtest/gtest.h>

#include "data_local/repository/pos_repository.h"
#include "providers/controller_context.h"
#include "test_support/sale_builders.h"
#include "tests/controller_fixture.h"

namespace pos {
namespace {

using test::ControllerFixture;

// A receipt of the controller's scope, or of another register of the same store.
Sale scopedSale(ControllerFixture& fixture, const std::string& id, DateTime createdAt, SaleStatus status,
                const std::string& deviceId = "") {
    const SyncContext& scope = fixture.context().syncContext;
    Sale sale = test::cashSale(id, {{.productId = "p1", .quantity = 1, .unitPrice = 5.0}}, createdAt);
    sale.tenantId = scope.tenantId;
    sale.storeId = scope.storeId;
    sale.branchId = scope.branchId;
    // An empty device id means the controller's own register.
    sale.deviceId = deviceId.empty() ? scope.deviceId : deviceId;
    sale.status = status;
    fixture.context().repository->saveSaleWithPaymentReferenceGuard(sale);
    return sale;
}

TEST(SalesLedger, OrderScopeAndHistory) {
    ControllerFixture fixture;
    const DateTime noon = DateTime::utc(2024, 3, 1, 12);
    scopedSale(fixture, "sale_a", noon, SaleStatus::completed);
    scopedSale(fixture, "sale_b", noon, SaleStatus::refunded);
    scopedSale(fixture, "sale_void", noon.addSeconds(60), SaleStatus::voided);
    // Another register's sale, a minute before noon: it must be listed last, but not left out.
    scopedSale(fixture, "sale_other_till", noon.addSeconds(-60), SaleStatus::completed, "device_other");

    SalesLedger& ledger = fixture.controller().salesLedger();
    std::vector<std::string> ids;
    for (const Sale& sale : ledger.sales()) ids.push_back(sale.id);
    // The voided sale leads as the newest, and the two at noon are ordered by descending id.
    EXPECT_EQ(ids, (std::vector<std::string>{"sale_void", "sale_b", "sale_a", "sale_other_till"}));
    ids.clear();
    for (const Sale& sale : ledger.salesHistoryLedger()) ids.push_back(sale.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"sale_b", "sale_a", "sale_other_till"}));
    EXPECT_EQ(ledger.latestSale()->id, "sale_b");
    // The device id shows that the sale came from the store-wide read, as the first read asks for
    // this register only.
    EXPECT_EQ(ledger.saleById(" sale_other_till ")->deviceId, "device_other");
    EXPECT_EQ(ledger.saleById("  "), std::nullopt);
}

TEST(SalesLedger, OnlyVoidedSalesGiveNoHistory) {
    ControllerFixture fixture;
    scopedSale(fixture, "sale_void", DateTime::utc(2024, 3, 1, 13), SaleStatus::voided);
    EXPECT_TRUE(fixture.controller().salesLedger().salesHistoryLedger().empty());
    // With a single voided sale, the latest sale is empty rather than that one.
    EXPECT_EQ(fixture.controller().salesLedger().latestSale(), std::nullopt);
}

}  // namespace
}  // namespace pos
