/*
 * Checks the figures drawn from reports, catalogues and receipts: top and unsold products, stock
 * counts, a day's takings and two kinds of label. Inputs are small enough to add up by eye. Where
 * a function is tested with both Product and CatalogueEntry lists, the two forms hold the same
 * goods and must agree.
 */
#include "reports/report_figures.h"

#include <gtest/gtest.h>

#include <tuple>

#include "test_support/ledger_records.h"
#include "test_support/sale_builders.h"

namespace pos {
namespace {

using namespace report_figures;

Product named(const std::string& id, const std::string& name, std::int64_t stock = 10, std::int64_t reorder = 0) {
    Product product = test::shopProduct(id, stock);
    product.name = name;
    product.reorderLevel = reorder;
    return product;
}

std::vector<std::string> idsOf(const std::vector<Product>& products) {
    std::vector<std::string> ids;
    for (const auto& product : products) ids.push_back(product.id);
    return ids;
}

// Free has units but no revenue, so it stays off the top list and still counts as sold. Back has a
// net quantity of -1, so it is neither top nor sold and ends up as the one unsold product.
TEST(ReportFigures, TopProductsNeedQuantityAndRevenueButZeroRevenueStillCountsAsSold) {
    SalesReportSummary report;
    report.productPerformance = {{.productId = "free", .productName = "Free", .quantity = 2, .revenue = 0},
                                 {.productId = "paid", .productName = "Paid", .quantity = 1, .revenue = 4},
                                 {.productId = "back", .productName = "Back", .quantity = -1, .revenue = -4}};
    ASSERT_EQ(topProducts(report).size(), 1u);
    EXPECT_EQ(topProducts(report)[0].productId, "paid");
    const std::vector<Product> catalogue{named("free", "Free"), named("paid", "Paid"), named("back", "Back")};
    EXPECT_EQ(idsOf(unsoldProducts(report, catalogue)), std::vector<std::string>{"back"});
}

TEST(ReportFigures, UnsoldMatchesNamelessLinesOnlyByAUniqueNameKeyAndListsAtMostEight) {
    SalesReportSummary report;
    // These lines carry no productId, so only the name can link them to goods. Case and extra
    // spaces are ignored: the first line fits both t1 and t2, and since it cannot say which was
    // sold, both stay unsold. The second fits only o, which counts as sold.
    report.productPerformance = {{.productName = "  TWIN   soap ", .quantity = 1, .revenue = 1},
                                 {.productName = "only  one", .quantity = 1, .revenue = 1}};
    std::vector<Product> catalogue{named("t1", "Twin Soap"), named("t2", "twin soap"), named("o", "Only One")};
    EXPECT_EQ(idsOf(unsoldProducts(report, catalogue)), (std::vector<std::string>{"t1", "t2"}));

    // Twelve more goods share three names, making 14 unsold, of which eight are listed. The result
    // is grouped by name, so z3, also called Zed 0, follows z0 even though z1 and z2 come earlier
    // in the catalogue.
    for (int i = 0; i < 12; ++i) catalogue.push_back(named("z" + std::to_string(i), "Zed " + std::to_string(i % 3)));
    const auto unsold = unsoldProducts(report, catalogue);
    ASSERT_EQ(unsold.size(), 8u);
    // The catalogue as the screens hold it lists the same, as products.
    const std::vector<CatalogueEntry> entries(catalogue.begin(), catalogue.end());
    std::vector<std::string> fromEntries;
    for (const Product& product : unsoldProducts(report, entries))
        fromEntries.push_back(product.name + "/" + product.id);
    std::vector<std::string> fromProducts;
    for (const Product& product : unsold) fromProducts.push_back(product.name + "/" + product.id);
    EXPECT_EQ(fromEntries, fromProducts);
    EXPECT_EQ(unsold[0].id, "t1");
    EXPECT_EQ(unsold[2].name, "Zed 0");
    EXPECT_EQ(unsold[2].id, "z0");
    EXPECT_EQ(unsold[3].id, "z3");
}

TEST(ReportFigures, StockSummaryCountsOnlyTrackedGoods) {
    const DateTime now = DateTime::local(2024, 3, 10, 12);
    Product out = named("out", "Out", 0, 5);
    Product low = named("low", "Low", 3, 3);
    low.imageUrl = "low.png";
    Product expired = named("exp", "Expired", 10, 0);
    expired.expiryDate = DateTime::local(2024, 3, 9);
    expired.imageUrl = "a.png";
    Product soon = named("soon", "Soon", -2, 0);
    soon.expiryDate = DateTime::local(2024, 3, 20);
    soon.isAvailable = false;
    soon.imageUrl = "  ";
    // The service and the untracked item have stock 0, below a reorder level of 5, and the service
    // is off sale too; counting either would raise the totals below.
    Product service = named("svc", "Service", 0, 5);
    service.unitType = ProductUnitType::service;
    service.isAvailable = false;
    Product untracked = named("loose", "Loose", 0, 5);
    untracked.isStockTracked = false;
    for (auto* product : {&out, &low, &expired, &soon}) product->unitPrice = 2;

    const std::vector<Product> products{out, low, expired, soon, service, untracked};
    const auto summary = StockSummary::fromProducts(products, now, 30);
    // The catalogue as the screens hold it counts the same.
    const std::vector<CatalogueEntry> entries(products.begin(), products.end());
    const auto fromEntries = StockSummary::fromProducts(entries, now, 30);
    EXPECT_EQ(std::tie(fromEntries.outOfStockCount, fromEntries.lowStockCount, fromEntries.expiredCount,
                       fromEntries.expiringCount, fromEntries.missingPhotoCount, fromEntries.offSaleCount),
              std::tie(summary.outOfStockCount, summary.lowStockCount, summary.expiredCount, summary.expiringCount,
                       summary.missingPhotoCount, summary.offSaleCount));
    EXPECT_DOUBLE_EQ(fromEntries.shelfValue, summary.shelfValue);
    EXPECT_EQ(summary.outOfStockCount, 2);
    EXPECT_EQ(summary.lowStockCount, 1);
    EXPECT_EQ(summary.expiredCount, 1);
    // 20 March is within 30 days of 10 March; the item that expired on the 9th is not counted here
    // again.
    EXPECT_EQ(summary.expiringCount, 1);
    // Out has no image and Soon has only spaces, which count as missing.
    EXPECT_EQ(summary.missingPhotoCount, 2);
    EXPECT_EQ(summary.offSaleCount, 1);
    // Negative stock lowers the value: 2 x 11 = 22.
    EXPECT_DOUBLE_EQ(summary.shelfValue, 2 * (0 + 3 + 10 - 2));
}

TEST(ReportFigures, PaymentLabels) {
    const Sale base = test::receiptWithLines("r", {{"p1", 1, 10}});
    struct Case {
        std::vector<PaymentMethod> methods;
        std::string label;
    };
    // Methods appear once each, in order of first use: card, cash, card gives Card/POS + Cash, and
    // two cash payments are no split.
    const std::vector<Case> cases = {
        {{}, "Payment not recorded"},
        {{PaymentMethod::cash, PaymentMethod::cash}, "Cash"},
        {{PaymentMethod::cash, PaymentMethod::mobileMoney}, "Split payment: Cash + Mobile money"},
        {{PaymentMethod::card, PaymentMethod::cash, PaymentMethod::card}, "Split payment: Card/POS + Cash"},
    };
    for (const auto& c : cases) {
        Sale sale = base;
        for (const auto method : c.methods) sale = test::withPayment(sale, method, 5);
        EXPECT_EQ(paymentLabel(sale), c.label);
    }
}

TEST(ReportFigures, SalesOnDayFollowsTheLocalCalendarAndRefundsLowerIt) {
    const DateTime now = DateTime::local(2024, 3, 2, 15);
    // Two seconds separate this sale from the one at 23:59:59 the day before, with local midnight
    // between them. Both are passed in as UTC, so the day must be worked out in local time.
    Sale today = test::cashSale("t", {{"p1", 1, 20}}, DateTime::local(2024, 3, 2, 0, 0, 1).toUtc());
    Sale refund = test::refundReceipt(today, "t-r", {{"p1", 1}}, true, DateTime::local(2024, 3, 2, 9).toUtc());
    Sale lateYesterday = test::cashSale("y", {{"p1", 1, 7}}, DateTime::local(2024, 3, 1, 23, 59, 59).toUtc());
    EXPECT_DOUBLE_EQ(takingsOnDay(std::vector<Sale>{today, lateYesterday}, now).sold(), 20);
    EXPECT_DOUBLE_EQ(takingsOnDay(std::vector<Sale>{today, refund, lateYesterday}, now).sold(), 0);
}

TEST(ReportFigures, ShortReceiptLabelIsTheTrimmedIdCutToTwelve) {
    struct Case {
        const char* id;
        const char* label;
    };
    // Trimming comes before the cut, so leading spaces use up none of the twelve places, and the #
    // is added on top. The cut counts characters rather than bytes: é takes two bytes in UTF-8,
    // yet twelve characters remain. It also keeps its lower case.
    for (const Case& c : {Case{" sale_ab ", "#SALE_AB"}, Case{"sale-cash-12", "#SALE-CASH-12"},
                          Case{"sale_local_tenant_offline_first_1797", "#SALE_LOCAL_T"},
                          Case{"  refund_9f2c1d7e8a  ", "#REFUND_9F2C1"}, Case{"vente_été_0042", "#VENTE_éTé_00"}}) {
        EXPECT_EQ(shortReceiptLabel(c.id), c.label) << c.id;
    }
}

}  // namespace
}  // namespace pos
