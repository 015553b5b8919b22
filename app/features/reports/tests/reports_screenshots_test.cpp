/*
 * Fills a small shop with sales and saves pictures of the reports and dashboard pages, plus one
 * PDF report, for a person to look at. The shop is filled before any page is built, so both pages
 * and the PDF draw on the same receipts. Apart from opening the PDF file, nothing is asserted, so
 * a pass says nothing about how the pages look.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTabBar>

#include "features/dashboard/dashboard_page.h"
#include "features/reports/report_document_service.h"
#include "features/reports/reports_page.h"
#include "test_support/sale_builders.h"
#include "tests/reports_shop.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// Pictures of the pages for a person to look at; written only when POS_SCREENSHOT_DIR names a folder.
TEST(ReportsScreenshots, PagesAtThreeSizesLightAndDark) {
    const QString folder = qEnvironmentVariable("POS_SCREENSHOT_DIR");
    // GTEST_SKIP returns from the test, so without a folder no shop is made and no file is
    // written.
    if (folder.isEmpty()) GTEST_SKIP() << "POS_SCREENSHOT_DIR not set";
    test::ReportsShop shop;
    shop.openShift(100);
    shop.addProduct("p1", 2, 5, 12.5);
    shop.addProduct("p2", 0, 3, 4);
    shop.addProduct("p3", 40, 5, 7.25);
    shop.addCustomer("c1", "Ama Mensah", "024 000 1111");
    Sale split = test::receiptWithLines("sale-split-1", {{"p1", 2, 12.5}}, shop.clock().nowUtc().addSeconds(-600));
    split.customerId = "c1";
    split.customerName = "Ama Mensah";
    split.sessionId = "shift-1";
    // The two payments cover the receipt exactly: 2 x 12.50 = 25 = 15 cash + 10 mobile money.
    shop.addSale(test::withPayment(test::withPayment(split, PaymentMethod::cash, 15), PaymentMethod::mobileMoney, 10, std::string("TX-1001")));
    Sale cash = test::cashSale("sale-cash-2", {{"p3", 3, 7.25}}, shop.clock().nowUtc().addSeconds(-300));
    cash.sessionId = "shift-1";
    const Sale stored = shop.addSale(cash);
    // One of the three p3 units comes back, built from the stored sale.
    shop.addSale(test::refundReceipt(stored, "sale-cash-2-r", {{"p3", 1}}, false, shop.clock().nowUtc()));
    shop.addSale(test::withPayment(test::receiptWithLines("sale-card-3", {{"p1", 1, 12.5}}, shop.clock().nowUtc()),
                                   PaymentMethod::card, 12.5, std::string("APP-2002")));

    {
        // The block ends the page and closes the PDF before the pictures start.
        ReportsPage page(shop.controller());
        QFile pdf(folder + QStringLiteral("/report.pdf"));
        ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
        pdf.write(ReportDocumentService::buildPdf(page.documentInput()));
    }
    ReportsPage reports(shop.controller());
    test::atTillSizes(reports, [&](QSize size, bool dark) {
        for (int tab : {0, 1, 5, 6}) {
            reports.findChild<QTabBar*>(QStringLiteral("reportTabs"))->setCurrentIndex(tab);
            test::saveShot(reports, QStringLiteral("reports_tab%1").arg(tab), size, dark);
        }
    });
    reports.hide();
    DashboardPage dashboard(shop.controller(), {});
    test::atTillSizes(dashboard, [&](QSize size, bool dark) { test::saveShot(dashboard, "dashboard", size, dark); });
}

}  // namespace
}  // namespace pos
