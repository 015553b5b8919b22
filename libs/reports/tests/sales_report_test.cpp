/*
 * Feeds SalesReportService small ledgers built in memory and compares the summary it returns with
 * fixed figures. Receipts, products, customers, shift records and drawer movements go in with
 * optional filters; totals come back along with lists whose order is checked as strictly as their
 * amounts. The ShiftTotals fixture keeps shift records and movements in members, so its tests fill
 * those before they call report(). Plain equality on doubles works because the sums compared that
 * way, such as 37.5 or 55.5, are exact in binary.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "reports/sales_report_service.h"
#include "test_support/ledger_records.h"
#include "test_support/sale_builders.h"

namespace pos {
namespace {

using test::cashSale;
using test::receiptWithLines;
using test::withPayment;

// March 2024; receipts of the builders fall on 1 March at 10:00 UTC unless given a time.
const DateTime kStart = DateTime::utc(2024, 3, 1);
// The end bound is inclusive to the microsecond, so a receipt half a second after this moment
// would already fall outside the period.
const DateTime kEnd = DateTime::utc(2024, 3, 31, 23, 59, 59);

// Keeps the report's own order, so comparing the result checks the sorting as well as the
// filtering.
std::vector<std::string> idsOf(const std::vector<Sale>& sales) {
    std::vector<std::string> ids;
    for (const Sale& sale : sales) ids.push_back(sale.id);
    return ids;
}

// The cost price drives the cost and profit figures: 3 units sold of a product costed at 15 give a
// cost of 45.
Product costed(const std::string& id, double costPrice) {
    Product product = test::shopProduct(id);
    product.costPrice = costPrice;
    return product;
}

// Without a closing time the shift counts as still open. The fixed operator lets a test see that a
// total took its operator from the shift record.
SessionRecord shift(const std::string& id, DateTime openedAt, std::optional<DateTime> closedAt = std::nullopt,
                    double openingFloat = 0, double closingCash = 0, double expectedCash = 0) {
    return SessionRecord{.id = id,
                         .operatorId = "op-shift",
                         .openedAt = openedAt,
                         .closedAt = closedAt,
                         .openingFloat = openingFloat,
                         .closingCash = closingCash,
                         .expectedCash = expectedCash};
}

// Works on its own copy, so the receipt passed in keeps its shift. The id is stored untrimmed,
// which the filter test uses to check that blanks around it are ignored.
Sale inShift(Sale sale, const std::string& sessionId) {
    sale.sessionId = sessionId;
    return sale;
}

// The reference points into the report, so pass a named report that outlives it; a temporary would
// leave it dangling. A missing shift throws, which fails the test instead of reading past the end
// of the list.
const ShiftReportTotal& shiftOf(const SalesReportSummary& report, const std::string& id) {
    const auto it = std::find_if(report.shiftTotals.begin(), report.shiftTotals.end(),
                                 [&](const ShiftReportTotal& total) { return total.sessionId == id; });
    if (it == report.shiftTotals.end()) throw std::runtime_error("no shift " + id);
    return *it;
}

TEST(SalesReport, WithoutReceiptsEverythingIsZeroButShiftsInRangeStillShow) {
    // Against a period of March, the first shift began in February but never closed, so it still
    // reaches in. The second ended before the period and the third begins after it, so neither is
    // reported.
    const std::vector<SessionRecord> sessions{
        shift("open-shift", DateTime::utc(2024, 2, 28)),
        shift("closed-before", DateTime::utc(2024, 2, 1), DateTime::utc(2024, 2, 1, 18)),
        shift("opens-after", DateTime::utc(2024, 4, 2))};
    const std::vector<CashMovement> movements{
        test::drawerMovement("m1", CashMovementType::payIn, 20, DateTime::utc(2024, 3, 5)), [] {
            auto blank = test::drawerMovement("m2", CashMovementType::payIn, 99, DateTime::utc(2024, 3, 5));
            // A blank session id names no shift: this 99 must neither create a third total nor
            // swell the 20 of shift-1.
            blank.sessionId = "  ";
            return blank;
        }()};
    const SalesReportSummary report = SalesReportService::buildSalesReport(
        {.sessions = sessions, .cashMovements = movements}, {.start = kStart, .end = kEnd});

    EXPECT_TRUE(report.sales.empty());
    // The average is in the list because it divides by the number of receipts: with none it has to
    // be 0, and a NaN from 0 / 0 would fail the comparison.
    for (double figure : {report.grossSales, report.netSales, report.refunds, report.subtotalSales, report.discounts,
                          report.tax, report.costOfGoodsSold, report.profit, report.averageSaleValue()}) {
        EXPECT_EQ(figure, 0);
    }
    EXPECT_EQ(report.itemCount, 0);
    EXPECT_TRUE(report.paymentBreakdown.empty());
    EXPECT_TRUE(report.taxBreakdown.empty());
    EXPECT_TRUE(report.productPerformance.empty());
    EXPECT_TRUE(report.customerTotals.empty());
    ASSERT_EQ(report.shiftTotals.size(), 2u);  // the open shift, and shift-1 known from its pay-in
    // Shifts are listed newest opening first. Without a record, shift-1 is taken to open at its
    // pay-in on 5 March, which puts it ahead of the shift opened on 28 February.
    EXPECT_EQ(report.shiftTotals[0].sessionId, "shift-1");
    EXPECT_EQ(report.shiftTotals[0].cashMovements, 20);
    EXPECT_EQ(report.shiftTotals[1].sessionId, "open-shift");
}

TEST(SalesReport, ARefundReceiptCountsAsAReceiptAndTakesBackItsItems) {
    const Sale sale = cashSale("sale-1", {{"p1", 4, 25}});
    // The 0 in the refund's line is not the price given back: the unit comes back at the 25 it was
    // sold for.
    const Sale refund = test::refundReceipt(sale, "refund-1", {{"p1", 1, 0}}, false, DateTime::utc(2024, 3, 2));
    const std::vector<Product> products{costed("p1", 15)};
    const auto report = SalesReportService::buildSalesReport({.sales = {sale, refund}, .products = products});

    EXPECT_EQ(report.grossSales, 100);
    EXPECT_EQ(report.refunds, 25);  // one unit back at 25
    EXPECT_EQ(report.netSales, 75);
    // The refund receipt also counts in the divisor: (100 - 25) / 2 receipts = 37.5.
    EXPECT_EQ(report.averageSaleValue(), 37.5);
    EXPECT_EQ(report.transactionCount(), 2u);
    EXPECT_EQ(report.itemCount, 3);
    EXPECT_EQ(report.subtotalSales, 75);
    // The returned unit takes its cost back too: (4 - 1) x 15 = 45, which leaves a profit of 75 -
    // 45 = 30.
    EXPECT_EQ(report.costOfGoodsSold, 45);
    EXPECT_EQ(report.profit, 30);
    ASSERT_EQ(report.productPerformance.size(), 1u);
    EXPECT_EQ(report.productPerformance[0], (ProductPerformance{.productId = "p1",
                                                                .productName = "Product p1",
                                                                .sku = "SKU-p1",
                                                                .quantity = 3,
                                                                .revenue = 75,
                                                                .cost = 45}));
    ASSERT_EQ(report.paymentBreakdown.size(), 1u);
    EXPECT_EQ(report.paymentBreakdown[0].amount, 75);
    // The refund is dated a day after the sale, and receipt ids are listed newest first.
    EXPECT_EQ(report.paymentBreakdown[0].saleIds, (ReportSaleIds{"refund-1", "sale-1"}));
}

TEST(SalesReport, ASaleOf100AndARefundOf30) {
    // A refund receipt carries negative figures, here a quantity of -1 at 30 and a payment of -30,
    // while the report gives refunds as a positive amount.
    Sale refund = withPayment(receiptWithLines("r", {{"p1", -1, 30}}), PaymentMethod::cash, -30);
    refund.status = SaleStatus::refunded;
    refund.originalSaleId = "s";
    const auto report = SalesReportService::buildSalesReport({.sales = {cashSale("s", {{"p1", 1, 100}}), refund}});
    EXPECT_EQ(report.grossSales, 100);
    EXPECT_EQ(report.refunds, 30);
    EXPECT_EQ(report.netSales, 70);
    // Net sales over both receipts: (100 - 30) / 2 = 35.
    EXPECT_EQ(report.averageSaleValue(), 35);
    EXPECT_EQ(report.transactionCount(), 2u);
}

TEST(SalesReport, FiltersKeepOnlyMatchingCompletedAndRefundedReceiptsNewestFirst) {
    const auto at = [](int day, int hour = 10) { return DateTime::utc(2024, 3, day, hour); };
    auto momo = withPayment(receiptWithLines("momo", {{"p1", 1, 5}}, at(3)), PaymentMethod::mobileMoney, 5, "R1");
    // The blanks here and in the filter values differ on purpose of the cases below: ids match
    // only when both the stored one and the wanted one are trimmed.
    momo.customerId = " cust-1 ";
    auto other = inShift(cashSale("other-shift", {{"p1", 1, 5}}, at(4)), " shift-2 ");
    auto draft = cashSale("draft", {{"p1", 1, 5}}, at(5));
    // Drafts and voided receipts are left out whatever the filters say, so the case without
    // filters expects 8 of the 10 receipts.
    draft.status = SaleStatus::draft;
    auto voided = cashSale("voided", {{"p1", 1, 5}}, at(5));
    voided.status = SaleStatus::voided;
    // Two receipts sit exactly on the bounds of the period tested below and two lie one
    // microsecond outside them, so a bound that became exclusive, or was rounded to seconds, would
    // show. tie-a and tie-b share one time to pin down the order of equals.
    const std::vector<Sale> ledger{cashSale("at-start", {{"p1", 1, 5}}, at(1, 0)),
                                   cashSale("at-end", {{"p1", 1, 5}}, at(9, 0)),
                                   cashSale("after-end", {{"p1", 1, 5}}, at(9, 0).addMicros(1)),
                                   cashSale("before-start", {{"p1", 1, 5}}, at(1, 0).addMicros(-1)),
                                   cashSale("tie-a", {{"p1", 1, 5}}, at(6)),
                                   cashSale("tie-b", {{"p1", 1, 5}}, at(6)),
                                   momo,
                                   other,
                                   draft,
                                   voided};
    struct Case {
        const char* name;
        SalesReportFilters filters;
        std::vector<std::string> ids;
    };
    // The ids are the full expected result in order. In the blank customer case start and end are
    // the same instant, 4 March at 10:00, and the receipt of that instant is still found because
    // both ends are inclusive.
    const std::vector<Case> cases{
        {"no filters",
         {},
         {"after-end", "at-end", "tie-b", "tie-a", "other-shift", "momo", "at-start", "before-start"}},
        {"inclusive bounds",
         {.start = at(1, 0), .end = at(9, 0)},
         {"at-end", "tie-b", "tie-a", "other-shift", "momo", "at-start"}},
        {"payment method", {.paymentMethod = PaymentMethod::mobileMoney}, {"momo"}},
        {"customer, trimmed", {.customerId = "  cust-1\t"}, {"momo"}},
        {"blank customer restricts nothing", {.start = at(4), .end = at(4), .customerId = "  "}, {"other-shift"}},
        {"shift, trimmed", {.sessionId = "shift-2 "}, {"other-shift"}},
    };
    for (const Case& c : cases) {
        const auto report = SalesReportService::buildSalesReport({.sales = ledger}, c.filters);
        // The case name is printed on failure, since all cases share this one line.
        EXPECT_EQ(idsOf(report.sales), c.ids) << c.name;
    }
}

// The group key is the trimmed customer id; failing that the name with case and spacing evened
// out; failing that one common walk-in group. Groups are listed by net sales, largest first.
TEST(SalesReport, CustomerGroupsByIdElseByFoldedNameElseWalkIn) {
    const auto named = [](const std::string& id, double total, std::optional<std::string> customerId,
                          std::optional<std::string> customerName) {
        Sale sale = cashSale(id, {{"p1", 1, total}});
        sale.customerId = std::move(customerId);
        sale.customerName = std::move(customerName);
        return sale;
    };
    // The record's id has blanks around it and still has to be found for c1. Its name then wins
    // over the one typed on receipt s1.
    const std::vector<Customer> customers{Customer{.id = " c1 ", .name = "Ama Mensah (record)"}};
    // s1 and s2 make 10 + 5 = 15 for c1. s3 and s4 make 7 + 8 = 15 under one name, as the blank id
    // of s4 counts as none. s5 and s6 have neither id nor name and make 3 + 3 = 6. s7 and s8 have
    // ids without a customer record.
    const std::vector<Sale> sales{named("s1", 10, "c1", "Ama at the till"),
                                  named("s2", 5, " c1", std::nullopt),
                                  named("s3", 7, std::nullopt, "Kofi  BOATENG"),
                                  named("s4", 8, "  ", " kofi boateng "),
                                  named("s5", 3, std::nullopt, "  "),
                                  named("s6", 3, std::nullopt, std::nullopt),
                                  named("s7", 20, "c9", "Yaw"),
                                  named("s8", 1, "c10", std::nullopt)};
    const auto report = SalesReportService::buildSalesReport({.sales = sales, .customers = customers});

    ASSERT_EQ(report.customerTotals.size(), 5u);
    EXPECT_EQ(report.customerTotals[0],
              (CustomerReportTotal{.customerId = "c9", .customerName = "Yaw", .netSales = 20, .saleIds = {"s7"}}));
    EXPECT_EQ(report.customerTotals[1],
              (CustomerReportTotal{
                  .customerId = "c1", .customerName = "Ama Mensah (record)", .netSales = 15, .saleIds = {"s2", "s1"}}));
    // The group shows the name as s4 has it, trimmed; s4 is the receipt listed first.
    EXPECT_EQ(report.customerTotals[2],
              (CustomerReportTotal{.customerName = "kofi boateng", .netSales = 15, .saleIds = {"s4", "s3"}}));
    EXPECT_EQ(report.customerTotals[3],
              (CustomerReportTotal{.customerName = "Walk-in", .netSales = 6, .saleIds = {"s6", "s5"}}));
    // With no record and no name on the receipt, the id itself stands in as the name.
    EXPECT_EQ(report.customerTotals[4],
              (CustomerReportTotal{.customerId = "c10", .customerName = "c10", .netSales = 1, .saleIds = {"s8"}}));
}

// Stored tax lines are used when there are some; otherwise the tax is what the total holds beyond
// subtotal less discount. Amounts under 0.01 are dropped on either path.
TEST(SalesReport, TaxLinesOfAReceipt) {
    struct Case {
        const char* name;
        double subtotal, discount, tax, total;
        std::vector<SaleTaxLine> stored;
        std::vector<SaleTaxLine> expected;
    };
    const SaleTaxLine vat{.code = "VAT", .label = "VAT", .ratePercent = 15, .amount = 15};
    const SaleTaxLine tiny{.code = "NHIL", .label = "NHIL", .ratePercent = 2.5, .amount = 0.004};
    // In the implied case 10.5 - (10 - 1) = 1.5 becomes a line, although the receipt's own tax
    // amount is 0. In binary 10.01 - 10 comes out slightly below 0.01, so a bare comparison with
    // 0.01 would lose that line; the case guards the tolerance.
    const std::vector<Case> cases{
        {"stored lines, tiny ones dropped", 100, 0, 15, 115, {vat, tiny}, {vat}},
        {"implied by the totals", 10, 1, 0, 10.5, {}, {{.code = "TAX", .label = "Tax", .amount = 1.5}}},
        {"below a pesewa", 10, 0, 0, 10.004, {}, {}},
        {"one pesewa despite binary error", 10, 0, 0, 10.01, {}, {{.code = "TAX", .label = "Tax", .amount = 0.01}}},
        {"only tiny stored lines", 10, 0, 0.004, 10.004, {tiny}, {}},
        {"untaxed", 10, 0, 0, 10, {}, {}},
    };
    for (const Case& c : cases) {
        Sale sale = receiptWithLines("s", {{"p1", 1, c.subtotal}});
        sale.discountAmount = c.discount;
        sale.taxAmount = c.tax;
        sale.totalAmount = c.total;
        sale.taxLines = c.stored;
        const auto lines = SalesReportService::reportTaxLines(sale);
        // Has to stop the test on a mismatch, because the loop below indexes the expected lines by
        // the size of the actual ones.
        ASSERT_EQ(lines.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].code, c.expected[i].code) << c.name;
            EXPECT_EQ(lines[i].label, c.expected[i].label) << c.name;
            EXPECT_EQ(lines[i].ratePercent, c.expected[i].ratePercent) << c.name;
            // Implied amounts come from a subtraction and carry its binary error, so exact
            // equality would fail for 10.01 - 10.
            EXPECT_NEAR(lines[i].amount, c.expected[i].amount, 1e-9) << c.name;
        }
    }
}

TEST(SalesReport, TaxBreakdownByCodeLabelAndRateWithEachReceiptsTaxableSales) {
    // Builds a receipt whose figures agree with each other: the tax amount is the sum of its
    // lines, and the total includes that tax on top unless insidePrices says the prices already
    // hold it.
    const auto taxed = [](const std::string& id, double subtotal, double discount, std::vector<SaleTaxLine> lines,
                          bool insidePrices = false) {
        Sale sale = receiptWithLines(id, {{"p1", 1, subtotal}});
        sale.discountAmount = discount;
        sale.taxLines = std::move(lines);
        for (const SaleTaxLine& line : sale.taxLines) sale.taxAmount += line.amount;
        // For receipt a this gives 110 - 10 + 17.5 = 117.5, for d 130 - 10 = 120. Total less tax
        // is 100 for both, which is the taxable figure the report has to reach either way.
        sale.totalAmount = subtotal - discount + (insidePrices ? 0 : sale.taxAmount);
        return sale;
    };
    const SaleTaxLine vat{.code = "VAT", .label = "VAT", .ratePercent = 15, .amount = 15};
    const SaleTaxLine nhil{.code = "NHIL", .label = "NHIL", .ratePercent = 2.5, .amount = 2.5};
    const SaleTaxLine vat3{.code = "VAT", .label = "VAT", .ratePercent = 3, .amount = 3};
    const SaleTaxLine levy{.code = "LEVY", .label = "Levy", .ratePercent = 20, .amount = 20};
    const auto report = SalesReportService::buildSalesReport(
        {.sales = {taxed("a", 110, 10, {vat, nhil}), taxed("b", 100, 0, {vat}), taxed("c", 100, 0, {vat3}),
                   taxed("d", 130, 10, {levy}, true)}});

    // Entries are ordered by code and then by rate, so VAT at 3 comes before VAT at 15; the rate
    // is part of the key and keeps the two apart.
    ASSERT_EQ(report.taxBreakdown.size(), 4u);
    // 120.00 after the discount held its 20.00 of tax: charged on 100.00, not on the gross.
    EXPECT_EQ(report.taxBreakdown[0], (TaxBreakdown{.code = "LEVY",
                                                    .label = "Levy",
                                                    .ratePercent = 20,
                                                    .taxableSales = 100,
                                                    .taxAmount = 20,
                                                    .saleIds = {"d"}}));
    // Receipt a carries two taxes and its 100 counts as taxable under both, so the taxable figures
    // of the entries do not add up to the sales.
    EXPECT_EQ(report.taxBreakdown[1], (TaxBreakdown{.code = "NHIL",
                                                    .label = "NHIL",
                                                    .ratePercent = 2.5,
                                                    .taxableSales = 100,
                                                    .taxAmount = 2.5,
                                                    .saleIds = {"a"}}));
    EXPECT_EQ(
        report.taxBreakdown[2],
        (TaxBreakdown{
            .code = "VAT", .label = "VAT", .ratePercent = 3, .taxableSales = 100, .taxAmount = 3, .saleIds = {"c"}}));
    // Receipts a and b are merged here: taxable 100 + 100, tax 15 + 15.
    EXPECT_EQ(report.taxBreakdown[3], (TaxBreakdown{.code = "VAT",
                                                    .label = "VAT",
                                                    .ratePercent = 15,
                                                    .taxableSales = 200,
                                                    .taxAmount = 30,
                                                    .saleIds = {"b", "a"}}));
    // 17.5 from a, 15 from b, 3 from c and 20 from d.
    EXPECT_EQ(report.tax, 55.5);
}

TEST(SalesReport, PaymentBreakdownByMethodNameCountingEachReceiptOnce) {
    Sale split = cashSale("split", {{"p1", 1, 30}});
    // cashSale already brings a cash payment for the full amount, which would otherwise be added
    // to the tenders below.
    split.payments.clear();
    // The tenders add up to the receipt's 30. Cash appears twice, to show that two payments of one
    // method on one receipt are summed but count as one receipt.
    const std::vector<std::pair<PaymentMethod, double>> tenders{
        {PaymentMethod::other, 1}, {PaymentMethod::cash, 5}, {PaymentMethod::mobileMoney, 4},
        {PaymentMethod::cash, 10}, {PaymentMethod::card, 3}, {PaymentMethod::bankTransfer, 7}};
    for (const auto& [method, amount] : tenders) split = withPayment(split, method, amount);
    const Sale cashOnly = cashSale("cash-only", {{"p1", 1, 2}}, DateTime::utc(2024, 3, 1, 11));
    // One receipt handed over twice (two copies of one id) is still one receipt of the method.
    const auto report = SalesReportService::buildSalesReport({.sales = {split, cashOnly, cashOnly}});

    std::vector<std::pair<PaymentMethod, double>> seen;
    for (const PaymentBreakdown& entry : report.paymentBreakdown) seen.emplace_back(entry.method, entry.amount);
    // Entries follow the alphabetical order of the method names, not the amounts. Cash is 5 + 10
    // from the split receipt plus 2 for each copy of cash-only, 19 in all: the amounts add up per
    // copy, the ids do not.
    EXPECT_EQ(seen, (std::vector<std::pair<PaymentMethod, double>>{{PaymentMethod::bankTransfer, 7},
                                                                   {PaymentMethod::card, 3},
                                                                   {PaymentMethod::cash, 19},
                                                                   {PaymentMethod::mobileMoney, 4},
                                                                   {PaymentMethod::other, 1}}));
    EXPECT_EQ(report.paymentBreakdown[2].saleIds, (ReportSaleIds{"cash-only", "split"}));  // newest first
    EXPECT_EQ(report.paymentBreakdown[2].transactionCount(), 2u);
}

TEST(SalesReport, ProductLinesGroupByIdElseNameElseLineAndSortByRevenue) {
    // Blanks around an id are ignored, so the first two lines make 3 units of p1 worth 30. An
    // empty id sends a line to grouping by name, and the names are set below.
    Sale sale = receiptWithLines(
        "s", {{"p1", 2, 10}, {" p1 ", 1, 10}, {"", 3, 4}, {"", 1, 4}, {"", 1, 6}, {"", 1, 6}, {"unknown", 5, 1}});
    // Differs from the next line's name only in case and spacing, so the two merge into 3 x 4 + 1
    // x 4 = 16, shown under the spelling of the first line.
    sale.lines[2].productName = "Loose  RICE";
    sale.lines[3].productName = " loose rice";
    // An empty name and a blank one offer nothing to group by, so each of these lines becomes an
    // entry of its own.
    sale.lines[4].productName = "";
    sale.lines[5].productName = " ";
    const std::vector<Product> products{costed("p1", 4)};
    const auto report = SalesReportService::buildSalesReport({.sales = {sale}, .products = products});

    ASSERT_EQ(report.productPerformance.size(), 5u);
    EXPECT_EQ(report.productPerformance[0], (ProductPerformance{.productId = "p1",
                                                                .productName = "Product p1",
                                                                .sku = "SKU-p1",
                                                                .quantity = 3,
                                                                .revenue = 30,
                                                                .cost = 12}));
    EXPECT_EQ(report.productPerformance[1],
              (ProductPerformance{.productName = "Loose  RICE", .quantity = 4, .revenue = 16}));
    // Two nameless lines stay apart, both 6.00; then the unknown product, 5 x 1.00 without a SKU.
    EXPECT_EQ(report.productPerformance[2].revenue, 6);
    EXPECT_EQ(report.productPerformance[3].revenue, 6);
    EXPECT_EQ(
        report.productPerformance[4],
        (ProductPerformance{.productId = "unknown", .productName = "Product unknown", .quantity = 5, .revenue = 5}));
    // Only p1 has a product record to take a cost from, 3 x 4 = 12; the other entries add nothing.
    EXPECT_EQ(report.costOfGoodsSold, 12);
}

TEST(SalesReport, ProductTiesBreakByQuantityThenNameThenId) {
    // All four lines are worth 10, so revenue decides nothing. c leads with 2 units, then a by
    // name; between B and b the ids are compared with case, where the capital comes first.
    const auto report = SalesReportService::buildSalesReport(
        {.sales = {receiptWithLines("s", {{"b", 1, 10}, {"a", 1, 10}, {"c", 2, 5}, {"B", 1, 10}})}});
    std::vector<std::string> order;
    for (const auto& entry : report.productPerformance) order.push_back(entry.productId);
    // Same revenue: the larger quantity first; "Product B" and "Product b" fold alike and fall back to the id.
    EXPECT_EQ(order, (std::vector<std::string>{"c", "a", "B", "b"}));
}

// GoogleTest builds a new fixture for each test, so both lists start empty and nothing carries
// over from one test to the next.
class ShiftTotals : public ::testing::Test {
protected:
    // Covers March unless told otherwise. The summary is returned by value, so callers that keep a
    // single shift's total copy it out; a reference into the temporary summary would dangle.
    SalesReportSummary report(std::vector<Sale> sales, SalesReportFilters filters = {.start = kStart, .end = kEnd}) {
        return SalesReportService::buildSalesReport(
            {.sales = std::move(sales), .sessions = _sessions, .cashMovements = _movements}, filters);
    }

    // A shift missing from this list can still be reported, from the receipts or movements that
    // name it.
    std::vector<SessionRecord> _sessions;
    std::vector<CashMovement> _movements;
};

TEST_F(ShiftTotals, AClosedShiftInsideThePeriodReportsItsStoredCount) {
    _sessions = {shift("shift-1", DateTime::utc(2024, 3, 1, 8), DateTime::utc(2024, 3, 1, 18), 50, 172, 175)};
    // The sign of a movement comes from its type, not its amount: 20 paid in less 5 paid out gives
    // 15.
    _movements = {test::drawerMovement("out", CashMovementType::payOut, 5, DateTime::utc(2024, 3, 1, 12)),
                  test::drawerMovement("in", CashMovementType::payIn, 20, DateTime::utc(2024, 3, 1, 13))};
    const auto total = report({cashSale("s1", {{"p1", 1, 110}})}).shiftTotals.at(0);

    EXPECT_EQ(total.openingCash, 50);
    EXPECT_EQ(total.cashSales, 110);
    EXPECT_EQ(total.cashMovements, 15);
    EXPECT_EQ(total.expectedCash, 175);  // stored, not recomputed
    EXPECT_EQ(total.countedCash, 172);
    // Counted less expected, 172 - 175, so a negative difference means the drawer is short.
    EXPECT_EQ(total.difference, -3);
    EXPECT_EQ(total.closedAt, DateTime::utc(2024, 3, 1, 18));
    EXPECT_EQ(total.operatorId, "op-shift");
}

TEST_F(ShiftTotals, AShiftThatOpenedBeforeThePeriodIsCountedFromThePeriodsFigures) {
    // The shift opened the evening before the period. Its float of 50, the early pay-in of 40 and
    // the stored count of 172 involve cash from outside the period, so none of them may enter the
    // figures.
    _sessions = {shift("shift-1", DateTime::utc(2024, 2, 29, 20), DateTime::utc(2024, 3, 1, 18), 50, 172, 175)};
    _movements = {test::drawerMovement("early", CashMovementType::payIn, 40, DateTime::utc(2024, 2, 29, 21)),
                  test::drawerMovement("in", CashMovementType::expense, 10, DateTime::utc(2024, 3, 1, 13))};
    const auto total = report({cashSale("s1", {{"p1", 1, 110}})}).shiftTotals.at(0);

    EXPECT_EQ(total.openingCash, 0);
    EXPECT_EQ(total.cashMovements, -10);
    // No opening cash, plus 110 of cash sales, less the expense of 10.
    EXPECT_EQ(total.expectedCash, 100);
    EXPECT_EQ(total.countedCash, std::nullopt);
    EXPECT_EQ(total.difference, std::nullopt);
    // The real opening time is still shown, not the start of the period.
    EXPECT_EQ(total.openedAt, DateTime::utc(2024, 2, 29, 20));
}

TEST_F(ShiftTotals, AShiftStillOpenOrClosingAfterThePeriodHasNoCount) {
    // The second shift closes two hours into April and has a stored count, but a count made after
    // the period says nothing about its end. With no sales or movements, expected cash is just the
    // float: 25, not the stored 60.
    _sessions = {shift("open", DateTime::utc(2024, 3, 30), std::nullopt, 30),
                 shift("late", DateTime::utc(2024, 3, 31, 20), DateTime::utc(2024, 4, 1, 2), 25, 60, 60)};
    const auto result = report({});
    for (const char* id : {"open", "late"}) {
        const ShiftReportTotal& total = shiftOf(result, id);
        EXPECT_EQ(total.countedCash, std::nullopt) << id;
        EXPECT_EQ(total.expectedCash, total.openingCash) << id;
    }
    EXPECT_EQ(shiftOf(result, "late").openingCash, 25);
    // Only the count is withheld; the closing time is reported even though it lies after the
    // period.
    EXPECT_EQ(shiftOf(result, "late").closedAt, DateTime::utc(2024, 4, 1, 2));
}

TEST_F(ShiftTotals, ShiftsWithoutARecordTakeTheirStartFromReceiptsElseMovements) {
    // The receipts are passed latest first, so taking the opening from the first one in the list
    // would give 09:00 instead of 08:00. Two share the earliest time under different operators, to
    // fix which of them names the shift's operator.
    Sale later = inShift(cashSale("s-2", {{"p1", 1, 5}}, DateTime::utc(2024, 3, 3, 9)), "from-receipts");
    Sale tieB = inShift(cashSale("s-b", {{"p1", 1, 5}}, DateTime::utc(2024, 3, 3, 8)), "from-receipts");
    Sale tieA = inShift(cashSale("s-a", {{"p1", 1, 5}}, DateTime::utc(2024, 3, 3, 8)), "from-receipts");
    tieB.operatorId = "op-b";
    tieA.operatorId = "op-a";
    auto laterMove = test::drawerMovement("m2", CashMovementType::payIn, 5, DateTime::utc(2024, 3, 6));
    auto earlierMove = test::drawerMovement("m1", CashMovementType::payOut, 2, DateTime::utc(2024, 3, 5));
    laterMove.sessionId = earlierMove.sessionId = "from-movements";
    laterMove.operatorId = "op-first-listed";
    earlierMove.operatorId = "op-second-listed";
    _movements = {laterMove, earlierMove};
    const auto result = report({later, tieB, tieA});

    ASSERT_EQ(result.shiftTotals.size(), 2u);
    EXPECT_EQ(result.shiftTotals[0].sessionId, "from-movements");  // newest opening first
    EXPECT_EQ(result.shiftTotals[0].openedAt, DateTime::utc(2024, 3, 5));
    // Opening time and operator come from different movements: the time from the earliest, the
    // operator from the first in the list.
    EXPECT_EQ(result.shiftTotals[0].operatorId, "op-first-listed");
    EXPECT_EQ(result.shiftTotals[0].cashMovements, 3);
    EXPECT_EQ(result.shiftTotals[1].openedAt, DateTime::utc(2024, 3, 3, 8));
    // s-a and s-b tie at 08:00; s-a supplies the operator although s-b comes earlier in the list.
    EXPECT_EQ(result.shiftTotals[1].operatorId, "op-a");
    EXPECT_EQ(result.shiftTotals[1].salesDuringShift, 15);
    EXPECT_EQ(result.shiftTotals[1].closedAt, std::nullopt);
}

// Credit given is sold but not money taken: it must not swell the drawer-side takings.
TEST_F(ShiftTotals, CreditIsOnAccountNotTakings) {
    // The first sale is wholly on account. The second puts 30 of its 50 on account and takes 20 in
    // cash. The cancellation gives the 80 back to the account, so no cash leaves the drawer.
    const Sale wholly = test::creditSale("credit", {{"p1", 1, 80}}, 80, "c1");
    const Sale split = test::creditSale("split", {{"p1", 1, 50}}, 30, "c1");
    const Sale cancelled = test::refundReceipt(wholly, "cancel", {{"p1", 1, 0}}, true, DateTime::utc(2024, 3, 2), 80);
    Sale unpaid = receiptWithLines("no-payment", {{"p1", 1, 9}});
    Sale transfer = withPayment(receiptWithLines("transfer", {{"p1", 1, 4}}), PaymentMethod::bankTransfer, 4);
    const auto total = report({wholly, split, cancelled, unpaid, transfer}).shiftTotals.at(0);

    EXPECT_EQ(total.cashSales, 20);
    EXPECT_EQ(total.onAccountSales, 80 + 30 - 80);
    EXPECT_EQ(total.otherSales, 9 + 4);  // an unpaid receipt without credit stays under other takings
    EXPECT_EQ(total.refunds, 80);
    // Comes to 63, the same as cash 20, on account 30 and other 13 together.
    EXPECT_EQ(total.salesDuringShift, 80 + 50 - 80 + 9 + 4);
    EXPECT_EQ(total.expectedCash, 20);
}

TEST_F(ShiftTotals, TakingsSplitByMethodAndRefundsComeOffCash) {
    Sale mixed = receiptWithLines("mixed", {{"p1", 1, 60}});
    const std::vector<std::pair<PaymentMethod, double>> tenders{{PaymentMethod::cash, 10},
                                                                {PaymentMethod::mobileMoney, 20},
                                                                {PaymentMethod::card, 25},
                                                                {PaymentMethod::other, 5}};
    // withPayment returns the receipt with one more payment, so assigning it back collects all
    // four tenders, 60 in total.
    for (const auto& [method, amount] : tenders) mixed = withPayment(mixed, method, amount);
    const Sale sold = cashSale("sold", {{"p1", 2, 15}});
    const Sale refund = test::refundReceipt(sold, "refund", {{"p1", 1, 0}}, false, DateTime::utc(2024, 3, 2));
    _sessions = {shift("shift-1", DateTime::utc(2024, 3, 1, 8), std::nullopt, 40)};
    const auto total = report({mixed, sold, refund}).shiftTotals.at(0);

    // The refund of one unit at 15 was paid out in cash, so it lowers cash sales to 25 and also
    // appears as a positive 15 under refunds.
    EXPECT_EQ(total.cashSales, 10 + 30 - 15);
    EXPECT_EQ(total.mobileMoneySales, 20);
    EXPECT_EQ(total.cardSales, 25);
    EXPECT_EQ(total.otherSales, 5);
    EXPECT_EQ(total.refunds, 15);
    // The float of 40 plus net cash sales of 25. Mobile money, card and other takings never reach
    // the drawer.
    EXPECT_EQ(total.expectedCash, 40 + 25);
    EXPECT_EQ(total.salesDuringShift, 60 + 30 - 15);
}

TEST_F(ShiftTotals, TheShiftFilterAndThePeriodLimitShiftsAndMovements) {
    // Both shifts overlap the period, so only the shift filter can remove shift-2. The blanks
    // around the filter's id below must not stop it from matching.
    _sessions = {shift("shift-1", DateTime::utc(2024, 3, 1, 8)), shift("shift-2", DateTime::utc(2024, 3, 1, 9))};
    // The second movement is dated after the period, so shift-1 shows 10 rather than 109.
    _movements = {test::drawerMovement("in-range", CashMovementType::payIn, 10, DateTime::utc(2024, 3, 1, 12)),
                  test::drawerMovement("late", CashMovementType::payIn, 99, DateTime::utc(2024, 4, 1, 12))};
    const auto result = report({}, {.start = kStart, .end = kEnd, .sessionId = " shift-1 "});
    ASSERT_EQ(result.shiftTotals.size(), 1u);
    EXPECT_EQ(result.shiftTotals[0].sessionId, "shift-1");
    EXPECT_EQ(result.shiftTotals[0].cashMovements, 10);
}

}  // namespace
}  // namespace pos
