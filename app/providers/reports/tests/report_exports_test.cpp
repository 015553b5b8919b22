#include "providers/reports/report_exports.h"

#include <gtest/gtest.h>

#include "core_domain/errors.h"
#include "providers/controller_context.h"
#include "providers/receipts/refunds.h"
#include "test_support/run_task.h"
#include "tests/controller_fixture.h"
#include "tests/controller_sales.h"

namespace pos {
namespace {

using test::ControllerFixture;

class ReportExportsTest : public ::testing::Test {
protected:
    ReportExportsTest() {
        test::qtApplication();
        fixture.context().currentOperator = test::managerAccount();
    }
    ReportExports& reports() { return fixture.controller().reports(); }
    ControllerFixture fixture;
};

TEST_F(ReportExportsTest, SaleAndRefundOfTheScope) {
    const Product item = test::scopeProduct(fixture, "p1", 10.0);
    const Sale sale = test::commitSale(fixture, "sale_100", {{item, 10}});
    Refunds& refunds = fixture.controller().refunds();
    fixture.clock().advanceSeconds(1);
    test::runTask(refunds.refundSale(sale.id, refunds.saleRefundFingerprint(sale), {{"p1", 3}},
                                     RefundReason::damagedItem, std::nullopt));

    const SalesReportSummary summary = reports().buildSalesReport();
    EXPECT_DOUBLE_EQ(summary.grossSales, 100.0);
    EXPECT_DOUBLE_EQ(summary.refunds, 30.0);
    EXPECT_DOUBLE_EQ(summary.netSales, 70.0);
    EXPECT_EQ(summary.transactionCount(), 2u);
    EXPECT_EQ(reports().buildSalesSummaryCsv(summary), SalesReportService::buildSummaryCsv(summary));
    EXPECT_NE(reports().buildDetailedSalesReportCsv(summary).find("sale_100"), std::string::npos);
}

TEST_F(ReportExportsTest, EveryEntryPointNeedsTheReportsPermission) {
    fixture.context().currentOperator = test::cashierAccount();
    const SalesReportSummary empty{};
    using Export = std::string (ReportExports::*)(const SalesReportSummary&);
    const Export exports[] = {
        &ReportExports::buildSalesSummaryCsv,           &ReportExports::buildShiftReportCsv,
        &ReportExports::buildCustomerReportCsv,         &ReportExports::buildTaxBreakdownReportCsv,
        &ReportExports::buildPaymentBreakdownReportCsv, &ReportExports::buildProductPerformanceReportCsv,
        &ReportExports::buildDetailedSalesReportCsv};
    EXPECT_THROW(reports().buildSalesReport(), StateError);
    for (const Export build : exports) EXPECT_THROW((reports().*build)(empty), StateError);
    std::size_t denied = 0;
    for (const AuditEvent& event : fixture.controller().auditEvents()) denied += event.eventType == "access.denied";
    EXPECT_EQ(denied, 1u + std::size(exports));
}

TEST_F(ReportExportsTest, AnotherTenantsStoreProfileStopsTheReportBeforeAnyFigure) {
    fixture.context().storeProfile.tenantId = "tenant_elsewhere";
    try {
        reports().buildSalesReport();
        FAIL() << "expected the tenant check to refuse";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), "Tenant boundary mismatch for current store context.");
    }
}

}  // namespace
}  // namespace pos
