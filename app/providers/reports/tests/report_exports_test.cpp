/*
 * Builds sales reports over small test shops and checks them against figures worked out by hand or
 * against what SalesReportService makes of the ledger's whole receipts. The fixture tests cover
 * one sale with a refund, the permission and tenant checks, and the order of the catalogue. The
 * ReportOfAPeriod tests each set up a shop of their own, then build the same report by more than
 * one path: with the lines read on a second connection, inside a transaction on the store's
 * connection, or through the page reader. The paths must agree exactly, so a change to one of them
 * that shifts a figure, a row or a receipt shows up here.
 */
#include "providers/reports/report_exports.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <QObject>
#include <QTest>
#include <memory>
#include <optional>
#include <tuple>

#include "core_domain/errors.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/sales/report_receipts.h"
#include "data_local/sales/sale_line_rows.h"
#include "data_local/store/snapshot_connection.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/controller_context.h"
#include "providers/customers/customer_book.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/receipts/refunds.h"
#include "providers/shifts/shifts.h"
#include "providers/snapshot_worker.h"
#include "test_support/ledger_records.h"
#include "test_support/run_task.h"
#include "test_support/sale_builders.h"
#include "tests/controller_fixture.h"
#include "tests/controller_sales.h"
#include "tests/real_shop.h"
#include "tests/reports_shop.h"
#include "tests/worker_page_waits.h"

namespace pos {
namespace {

using test::ControllerFixture;

// Each test gets a new controller with a manager seated, so the report calls pass the permission
// check unless the test seats someone else.
class ReportExportsTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so the controller already exists when the manager
    // is seated.
    ReportExportsTest() {
        test::qtApplication();
        ControllerInternals::seatOperator(fixture.internals(), test::managerAccount());
    }
    ReportExports& reports() { return fixture.controller().reports(); }
    ControllerFixture fixture;
};

// Ten items at 10.0 make gross sales of 100. Refunding three of them makes refunds of 30 and
// leaves net sales of 70, while gross stays at 100. The refund is a receipt of its own, so the
// transaction count is 2.
TEST_F(ReportExportsTest, SaleAndRefundOfTheScope) {
    const Product item = test::scopeProduct(fixture, "p1", 10.0);
    const Sale sale = test::commitSale(fixture, "sale_100", {{item, 10}});
    Refunds& refunds = fixture.controller().refunds();
    // Gives the refund a later time than the sale it refunds.
    fixture.clock().advanceSeconds(1);
    test::runTask(refunds.refundSale(sale.id, refunds.saleRefundFingerprint(sale), {{"p1", 3}},
                                     RefundReason::damagedItem, std::nullopt));

    const SalesReportSummary summary = reports().buildSalesReport();
    EXPECT_DOUBLE_EQ(summary.grossSales, 100.0);
    EXPECT_DOUBLE_EQ(summary.refunds, 30.0);
    EXPECT_DOUBLE_EQ(summary.netSales, 70.0);
    EXPECT_EQ(summary.transactionCount(), 2u);
    // The export must add nothing of its own: for an operator with the permission it returns the
    // service's text unchanged.
    EXPECT_EQ(reports().buildSalesSummaryCsv(summary), SalesReportService::buildSummaryCsv(summary));
    EXPECT_NE(reports().buildDetailedSalesReportCsv(summary).find("sale_100"), std::string::npos);
}

// Calls the report builder and the seven CSV exports as a cashier. Each must throw and also leave
// an audit event, so a new export belongs in the table below to be held to both.
TEST_F(ReportExportsTest, EveryEntryPointNeedsTheReportsPermission) {
    // Replaces the manager seated by the fixture's constructor.
    ControllerInternals::seatOperator(fixture.internals(), test::cashierAccount());
    const SalesReportSummary empty{};
    using Export = std::string (ReportExports::*)(const SalesReportSummary&);
    // Pointers to members of one signature, so a single loop can call them all. An empty summary
    // is enough, as the refusal must come whatever the summary holds.
    const Export exports[] = {
        &ReportExports::buildSalesSummaryCsv,           &ReportExports::buildShiftReportCsv,
        &ReportExports::buildCustomerReportCsv,         &ReportExports::buildTaxBreakdownReportCsv,
        &ReportExports::buildPaymentBreakdownReportCsv, &ReportExports::buildProductPerformanceReportCsv,
        &ReportExports::buildDetailedSalesReportCsv};
    EXPECT_THROW(reports().buildSalesReport(), StateError);
    for (const Export build : exports) EXPECT_THROW((reports().*build)(empty), StateError);
    std::size_t denied = 0;
    // The comparison adds 1 for a match and 0 otherwise. One refused report and seven refused
    // exports make 8, so a call that throws without being audited, or is audited twice, breaks the
    // count.
    for (const AuditEvent& event : fixture.controller().auditEvents()) denied += event.eventType == "access.denied";
    EXPECT_EQ(denied, 1u + std::size(exports));
}

// The manager is still seated, so the permission check passes and the changed tenant id alone
// causes the refusal.
TEST_F(ReportExportsTest, AnotherTenantsStoreProfileStopsTheReportBeforeAnyFigure) {
    fixture.internals().storeProfile.tenantId = "tenant_elsewhere";
    // Caught by hand instead of with EXPECT_THROW because the message matters: a permission
    // refusal is a StateError too and would otherwise pass for this one.
    try {
        reports().buildSalesReport();
        FAIL() << "expected the tenant check to refuse";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), "Tenant boundary mismatch for current store context.");
    }
}

// The report of a period read from the store (receipts without their lines, the lines summed by the store) gives,
// to the last figure, the report the service makes of every whole receipt of the ledger (drafts, voids and all)
// with the same filters.
TEST_F(ReportExportsTest, TheCatalogueListsFavouritesFirstThenNamesWhateverTheirCase) {
    const SyncContext& scope = fixture.internals().syncContext;
    // The names are chosen so that comparing bytes would give another order: capitals sort before
    // small letters there, which would put "Banana bread" ahead of "apple pie". Favourites go
    // first as a group, so "cherry" comes before "Apple".
    for (const auto& [id, name, favourite] : {std::tuple{"p1", "banana", true}, std::tuple{"p2", "Apple", false},
                                              std::tuple{"p3", "cherry", true}, std::tuple{"p4", "Banana bread", false},
                                              std::tuple{"p5", "apple pie", false}}) {
        Product product = test::shopProduct(id);
        product.name = name;
        product.isFavorite = favourite;
        // The product is moved into the controller's own scope before it is stored, since the
        // catalogue is listed for that scope.
        fixture.internals().store->upsertProduct(test::rescope(product, scope));
    }
    std::vector<std::string> names;
    for (const Product& product : reports().catalogueProducts()) names.push_back(product.name);
    EXPECT_EQ(names, (std::vector<std::string>{"banana", "cherry", "Apple", "apple pie", "Banana bread"}));
}

// Stores ten receipts that count, plus a draft and a voided one, between 1 and 4 March 2024. Each
// case then compares three reports with the same filters: one with its lines read beside, one from
// the whole ledger, and one built inside a transaction.
TEST(ReportOfAPeriod, MatchesTheReportOfTheWholeLedger) {
    test::qtApplication();
    test::ReportsShop shop;
    shop.addProduct("p1", 500, 0, 5);
    shop.addProduct("p2", 500, 0, 3);
    for (const auto& [id, name] : {std::pair{"customer_1", "Ama Owusu"}, {"customer_2", "Kojo Mensah"}}) {
        Customer customer = shop.addCustomer(id, name);
        customer.creditEnabled = true;
        customer.creditLimitAmount = 1000;
        customer.creditTermsDays = 30;
        shop.internals().repository->upsertCustomer(customer);
    }
    const SessionRecord own = shop.openShift(50);
    shop.addCashMovement(own.id, CashMovementType::payIn, 20);
    const auto at = [](int day, int hour, int minute = 0) { return DateTime::utc(2024, 3, day, hour, minute); };

    const Sale first = shop.addSale(test::cashSale("r_first", {{"p1", 2, 5}}, at(1, 8)));
    // p2 stands on two lines with p1 between them, so its lines have to be summed together though
    // they are not neighbours. The goods come to 9 + 5 + 3 = 17; 15% of that is 2.55 and 2.5% is
    // 0.43 rounded, so the tax is 2.98 and the total 19.98, paid as 9.98 in cash and 10 by mobile
    // money.
    Sale split = test::receiptWithLines("r_split", {{"p2", 3, 3}, {"p1", 1, 5}, {"p2", 1, 3}}, at(2, 9));
    split.taxLines = {{"VAT", "VAT", 15, 2.55}, {"NHIL", "NHIL", 2.5, 0.43}};
    split.taxAmount = 2.98;
    split.totalAmount = 19.98;
    split.sessionId = "shift-2";
    shop.addSale(test::withPayment(test::withPayment(split, PaymentMethod::cash, 9.98), PaymentMethod::mobileMoney,
                                   10, "MM-1"));
    // Wholly on account, so without payments, between receipts with payments.
    const Sale onAccount =
        shop.addSale(test::creditSale("r_account", {{"p1", 2, 5}}, 10, "customer_1", 30, at(2, 10)));
    shop.addSale(test::creditSale("r_part", {{"p2", 4, 3}}, 5, "customer_2", 30, at(3, 11)));
    // A customer name typed on the receipt, with blanks at both ends and no customer id set here.
    // Both reports must group it under the same customer total.
    Sale named = test::cashSale("r_named", {{"p2", 1, 3}}, at(3, 12));
    named.customerName = "  Yaw (walk-in) ";
    shop.addSale(named);
    shop.addSale(test::refundReceipt(first, "r_refund", {{"p1", 1}}, false, at(3, 13)));
    shop.addSale(test::refundReceipt(onAccount, "r_account_back", {{"p1", 1}}, false, at(4, 9), 5));
    // Kept because its time is the end of a period below. The next receipt is one microsecond
    // later, so an end that let in even that much too much would change the count.
    const Sale edge = shop.addSale(test::cashSale("r_edge", {{"p1", 1, 5}}, at(4, 18)));
    shop.addSale(test::cashSale("r_after", {{"p1", 1, 5}}, at(4, 18).addMicros(1)));
    // Tax given as a total, with no tax lines set here: 2 x 3 = 6 plus 0.9 makes 6.9. The payment
    // is raised to match the new total.
    Sale taxOnly = test::cashSale("r_tax_total", {{"p2", 2, 3}}, at(4, 10));
    taxOnly.taxAmount = 0.9;
    taxOnly.totalAmount = 6.9;
    taxOnly.payments.front().amount = 6.9;
    shop.addSale(taxOnly);
    // Drafts and voided receipts only arise from other paths; the row is set to the status directly.
    for (const auto& [id, status] : {std::pair{"r_draft", SaleStatus::draft}, {"r_voided", SaleStatus::voided}}) {
        // Nine items at 5 make 45 on each of the two, so either one slipping into a report would
        // show plainly in the figures as well as in the count.
        shop.addSale(test::cashSale(id, {{"p1", 9, 5}}, at(3, 9)));
        SQLite::Statement update(shop.internals().store->connection(), "UPDATE sales SET status = ? WHERE id = ?");
        update.bind(1, std::string(name(status)));
        update.bind(2, id);
        update.exec();
    }

    ReportExports& reports = shop.controller().reports();
    const SyncContext& scope = shop.internals().syncContext;
    const std::vector<Product> products = shop.internals().repository->listProducts(
        ScopeFilter{.storeId = scope.storeId, .tenantId = scope.tenantId});
    const std::vector<Customer> customers = shop.controller().customerBook().customers();
    // Shifts and movements are listed for the register with no period given, while the report
    // under test reads only those around its period. Equal shift totals therefore show that the
    // narrower read loses nothing.
    const std::vector<SessionRecord> sessions =
        shop.internals().repository->listSessions(scope.deviceId, scope.storeId, scope.tenantId, scope.branchId);
    const std::vector<CashMovement> movements = shop.internals().repository->listCashMovements(
        {.branchId = scope.branchId, .deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId});
    // The expected report. Its receipts carry their lines, so this call passes no function to sum
    // them, unlike the one in readSalesReport.
    const auto wholeLedger = [&](const SalesReportFilters& filters) {
        return SalesReportService::buildSalesReport({.sales = shop.controller().salesLedger().sales(),
                                                     .products = products,
                                                     .customers = customers,
                                                     .sessions = sessions,
                                                     .cashMovements = movements},
                                                    filters);
    };

    struct Case {
        const char* name;
        SalesReportFilters filters;
        // The number of receipts counted by hand. The expected report comes from the same service
        // as the one under test, so without this number both could leave out the same receipt
        // unnoticed.
        std::size_t receipts;
    };
    // Both ends of a period are included. From r_first to r_edge leaves out only r_after, so 9 of
    // 10; moving each end inward by a microsecond drops r_first and r_edge too, which leaves 7.
    // The day of 3 March has 3, as the draft and the voided receipt of that day do not count. The
    // shift id is given with blanks around it and must still find r_split.
    const std::vector<Case> cases = {
        {"all time", {}, 10},
        {"from the first receipt's instant to the edge receipt's", {.start = at(1, 8), .end = edge.createdAt}, 9},
        {"a microsecond inside both ends", {.start = at(1, 8).addMicros(1), .end = at(4, 18).addMicros(-1)}, 7},
        {"one day", {.start = at(3, 0), .end = at(3, 23, 59)}, 3},
        {"open start", {.end = at(2, 10)}, 3},
        {"open end", {.start = at(4, 9)}, 4},
        {"one shift", {.start = at(1, 0), .end = at(5, 0), .sessionId = " shift-2 "}, 1},
        {"mobile money", {.start = at(1, 0), .end = at(5, 0), .paymentMethod = PaymentMethod::mobileMoney}, 1},
        {"one customer", {.start = at(1, 0), .end = at(5, 0), .customerId = "customer_1"}, 2},
        {"a period without receipts", {.start = at(5, 0), .end = at(6, 0)}, 0},
    };
    for (const Case& c : cases) {
        // The counter runs on from case to case, so it is read anew here and only the difference
        // is checked.
        const int connections = SnapshotConnection::openedConnections();
        const SalesReportSummary read = reports.buildSalesReport(c.filters);
        EXPECT_EQ(SnapshotConnection::openedConnections(), connections + 1) << c.name << ": lines read beside";
        const SalesReportSummary expected = wholeLedger(c.filters);
        // The period's receipts come as a report reads them, each with the totals of its lines summed by the store.
        ASSERT_EQ(read.sales.size(), expected.sales.size()) << c.name;
        // Receipts are compared place by place, so their order must match too. The size check
        // above stops the test before an index could run past the shorter list.
        for (std::size_t i = 0; i < expected.sales.size(); ++i) {
            EXPECT_EQ(read.sales[i], test::asReadForReport(expected.sales[i])) << c.name;
        }
        EXPECT_EQ(read.saleLines, expected.saleLines) << c.name;
        EXPECT_EQ(read.transactionCount(), c.receipts) << c.name;
        // Gathered into vectors so that EXPECT_EQ compares the doubles exactly, with no tolerance.
        // A sum made in another order or rounded at another step may differ in the last bit and
        // would fail here.
        const auto figures = [](const SalesReportSummary& r) {
            return std::vector<double>{r.grossSales, r.netSales, r.refunds,         r.subtotalSales,
                                       r.discounts,  r.tax,      r.costOfGoodsSold, r.profit};
        };
        EXPECT_EQ(figures(read), figures(expected)) << c.name;
        EXPECT_EQ(read.itemCount, expected.itemCount) << c.name;
        EXPECT_EQ(read.paymentBreakdown, expected.paymentBreakdown) << c.name;
        EXPECT_EQ(read.taxBreakdown, expected.taxBreakdown) << c.name;
        EXPECT_EQ(read.productPerformance, expected.productPerformance) << c.name;
        EXPECT_EQ(read.customerTotals, expected.customerTotals) << c.name;
        EXPECT_EQ(read.shiftTotals, expected.shiftTotals) << c.name;
        EXPECT_EQ(reports.buildDetailedSalesReportCsv(read), SalesReportService::buildDetailedSalesCsv(expected))
            << c.name;
        EXPECT_EQ(reports.buildTaxBreakdownReportCsv(read), SalesReportService::buildTaxBreakdownCsv(expected))
            << c.name;
        // With a transaction open on the store's connection the lines are not read beside it but after the
        // receipts, on that connection: the same report.
        std::optional<SalesReportSummary> inTransaction;
        // The report leaves the callback through the optional, and the assertion below also shows
        // that the callback ran. The connection count must stay where the first read left it.
        shop.internals().store->runInImmediateTransaction([&] { inTransaction = reports.buildSalesReport(c.filters); });
        ASSERT_TRUE(inTransaction) << c.name;
        EXPECT_EQ(SnapshotConnection::openedConnections(), connections + 1) << c.name << ": no connection of its own";
        EXPECT_EQ(inTransaction->saleLines, read.saleLines) << c.name;
        EXPECT_EQ(inTransaction->productPerformance, read.productPerformance) << c.name;
        EXPECT_EQ(reports.buildDetailedSalesReportCsv(*inTransaction), reports.buildDetailedSalesReportCsv(read))
            << c.name;
    }
}

// The report reads only the shifts and drawer movements around its period: at the period's very edges, and for a
// receipt that names a shift lying wholly outside it, its shift rows are those of the register's whole history.
TEST(ReportOfAPeriod, ShiftsAndDrawerMovementsAtThePeriodsEdgesAreThoseOfTheWholeHistory) {
    // The first shift takes 85 in sales and 20 paid in, and is closed with 105 counted. The
    // periods below are then laid to the microsecond around its closing, its drawer movement and
    // the opening of the second shift.
    test::RealShop shop;
    DemoPosController& controller = shop.controller();
    Shifts& shifts = controller.shifts();
    ASSERT_TRUE(shop.sellForCash("Jasmine Rice 5kg", 85, "1001003").has_value());
    ASSERT_TRUE(test::ControllerFixture::run(shifts.recordCashMovement("Change", CashMovementType::payIn, 20)));
    ASSERT_TRUE(test::ControllerFixture::run(shifts.closeSession(std::nullopt, 105)));
    // Two days on, beyond any slack of the store's read around a period, the next sale opens the second shift; its
    // receipt is later booked to the first.
    shop.clock().advanceSeconds(2 * 86'400);
    const std::optional<Sale> late = shop.sellScannedForCash("1001003");
    ASSERT_TRUE(late.has_value());
    ASSERT_TRUE(test::ControllerFixture::run(shifts.recordCashMovement("Change", CashMovementType::payIn, 30)));

    const std::vector<SessionRecord> sessions = shifts.sessions();  // newest opening first
    const std::vector<CashMovement> movements = shifts.cashMovements();  // newest first
    ASSERT_EQ(sessions.size(), 2u);
    ASSERT_EQ(movements.size(), 2u);
    // With the newest first, index 1 is the older entry: the first shift here, and its drawer
    // movement in the list below.
    const SessionRecord first = sessions[1];
    const SessionRecord second = sessions[0];
    ASSERT_TRUE(first.closedAt.has_value());
    const DateTime firstMove = movements[1].occurredAt;

    // The ledger is asked again at each call, so the last check sees the receipt after it has been
    // booked to the other shift. No products or customers are passed, which is why only receipts
    // and shift rows are compared.
    const auto wholeHistory = [&](const SalesReportFilters& filters) {
        return SalesReportService::buildSalesReport({.sales = controller.salesLedger().sales(),
                                                     .sessions = shifts.sessions(),
                                                     .cashMovements = shifts.cashMovements()},
                                                    filters);
    };
    // A failed ASSERT leaves only this lambda, so the checks after it still run. The number of
    // shift rows is given by hand, since both reports could otherwise miss the same shift.
    const auto check = [&](const char* name, const SalesReportFilters& filters, std::size_t shiftRows) {
        const SalesReportSummary read = controller.reports().buildSalesReport(filters);
        const SalesReportSummary expected = wholeHistory(filters);
        ASSERT_EQ(read.sales.size(), expected.sales.size()) << name;
        for (std::size_t i = 0; i < expected.sales.size(); ++i) {
            EXPECT_EQ(read.sales[i], test::asReadForReport(expected.sales[i])) << name;
        }
        EXPECT_EQ(read.shiftTotals.size(), shiftRows) << name;
        EXPECT_EQ(read.shiftTotals, expected.shiftTotals) << name;
        EXPECT_EQ(controller.reports().buildShiftReportCsv(read), SalesReportService::buildShiftReportCsv(expected))
            << name;
    };
    const DateTime closed = *first.closedAt;
    const auto micro = [](const DateTime& at, int micros) { return at.addMicros(micros); };
    // A shift that only touches the period counts: closing exactly at the start gives one row, and
    // starting a microsecond later gives none. The opening of the second shift at the end works
    // the same way.
    check("the first shift closes at the start", {.start = closed, .end = micro(second.openedAt, -1)}, 1);
    check("between the shifts", {.start = micro(closed, 1), .end = micro(second.openedAt, -1)}, 0);
    check("the second shift opens at the end", {.start = micro(closed, 1), .end = second.openedAt}, 1);
    // A period of a single instant, with start and end equal. The first shift was open then, so it
    // has its row.
    check("the drawer movement's instant", {.start = firstMove, .end = firstMove}, 1);
    // The movement now lies before the period, but the shift was still open in it and keeps its
    // row.
    check("just after the drawer movement", {.start = micro(firstMove, 1), .end = closed}, 1);
    check("open start", {.end = closed}, 1);
    check("open end", {.start = micro(closed, 1)}, 1);
    check("all time", {}, 2);

    // A receipt of the period naming the first shift, closed two days before the period starts.
    SQLite::Statement rebook(shop.internals().store->connection(), "UPDATE sales SET session_id = ? WHERE id = ?");
    rebook.bind(1, first.id);
    rebook.bind(2, late->id);
    rebook.exec();
    // The second shift is open in the period. The first is found only because shiftIdsOf collects
    // the ids named by receipts and readSalesReport hands them to readSessionsAround; without that
    // the row would be missing.
    check("a receipt of a shift outside the period", {.start = second.openedAt, .end = late->createdAt}, 2);
}

// A receipt whose stored time cannot be read sits between two of a real shop's receipts: the report leaves it out,
// and its payment goes to neither neighbour, whose long ids name their payments' receipts.
TEST(ReportOfAPeriod, AnUnreadableReceiptOfARealShopIsLeftOutWithItsPayment) {
    test::RealShop shop;
    std::vector<Sale> sold;
    for (const auto& [name, barcode] : {std::pair{"Jasmine Rice 5kg", "1001003"}, std::pair{"Palm Oil 1L", "1001004"},
                                        std::pair{"Sardines 125g", "1001005"}}) {
        const std::optional<Sale> sale = shop.sellForCash(name, 12, barcode);
        ASSERT_TRUE(sale.has_value()) << shop.controller().statusMessage();
        sold.push_back(*sale);
        // A minute between sales gives them distinct times, so the order by newest first is
        // certain below.
        shop.clock().advanceSeconds(60);
    }
    ASSERT_GT(sold[1].id.size(), 100u);
    // A day number SQLite takes for a time but the receipt's own reader does not.
    SQLite::Statement damage(shop.internals().store->connection(),
                             "UPDATE sales SET created_at = '2460371.0' WHERE id = ?");
    damage.bind(1, sold[1].id);
    damage.exec();

    // No filters, so the period cannot be what leaves the damaged receipt out.
    const SalesReportSummary read = shop.controller().reports().buildSalesReport({});
    const std::vector<Sale> kept = shop.controller().salesLedger().sales();  // newest first
    ASSERT_EQ(kept.size(), 2u);
    ASSERT_EQ(read.sales.size(), 2u);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(read.sales[i], test::asReadForReport(kept[i]));
        // One payment each, as sold. Two would mean that the payment of the receipt left out had
        // been given to its neighbour.
        EXPECT_EQ(read.sales[i].payments.size(), 1u);
    }
    EXPECT_EQ(read.sales[0].id, sold[2].id);
    EXPECT_EQ(read.sales[1].id, sold[0].id);
}

// In a real shop (receipt and product ids of hundreds of characters), a report whose lines are read on a connection
// of their own while its receipts are read gives what the lines summed after the receipts give, inside a
// transaction on the store's connection; and the lines read first and held sum as the store sums them as read.
TEST(ReportOfAPeriod, ARealShopsLinesReadBesideItsReceiptsGiveTheSameReport) {
    test::RealShop shop;
    for (const auto& [name, barcode] : {std::pair{"Tilapia 1kg", "1002001"}, std::pair{"Shito 250g", "1002002"}}) {
        ASSERT_TRUE(shop.sellForCash(name, 9, barcode).has_value()) << shop.controller().statusMessage();
        shop.clock().advanceSeconds(60);
    }
    // Two scans here and a third in the sale below, of two products in all. The product scanned
    // twice must share one line, hence the two lines expected.
    shop.sell().handleBarcode("1002001");
    shop.sell().handleBarcode("1002002");
    const std::optional<Sale> both = shop.sellScannedForCash("1002001");
    ASSERT_TRUE(both.has_value());
    ASSERT_GT(both->id.size(), 100u);
    ASSERT_EQ(both->lines.size(), 2u);

    ReportExports& reports = shop.controller().reports();
    const int connections = SnapshotConnection::openedConnections();
    const SalesReportSummary beside = reports.buildSalesReport({});
    EXPECT_EQ(SnapshotConnection::openedConnections(), connections + 1);
    ASSERT_EQ(beside.sales.size(), 3u);
    std::optional<SalesReportSummary> after;
    // An open transaction makes the report sum its lines on the store's own connection, so the
    // count of opened connections does not rise again.
    shop.internals().store->runInImmediateTransaction([&] { after = reports.buildSalesReport({}); });
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(SnapshotConnection::openedConnections(), connections + 1);
    EXPECT_EQ(after->saleLines, beside.saleLines);
    EXPECT_EQ(after->productPerformance, beside.productPerformance);
    EXPECT_EQ(reports.buildDetailedSalesReportCsv(*after), reports.buildDetailedSalesReportCsv(beside));
    EXPECT_EQ(reports.buildProductPerformanceReportCsv(*after), reports.buildProductPerformanceReportCsv(beside));

    SqliteLocalStore& store = *shop.internals().store;
    const SalesHistoryQuery period = shop.controller().salesLedger().periodQuery(std::nullopt, std::nullopt);
    const std::vector<Sale> receipts = readReportReceipts(store.connection(), period);
    // Compares the two ways of summing directly, without the report around them. Both get the same
    // period and the same receipts, so a difference can come only from how the lines are read and
    // summed.
    const SaleLineSums asRead = store.sumSaleLines(period, receipts);
    const SaleLineSums held = sumSaleLineRows(readSaleLineRows(store.connection(), period), receipts);
    EXPECT_EQ(held.receipts, asRead.receipts);
    EXPECT_EQ(held.groups, asRead.groups);
    // Must hold before front() is used, and keeps two empty results from passing as equal.
    ASSERT_FALSE(held.groups.empty());
    EXPECT_GT(held.groups.front().productId.size(), 40u);
}

// A real shop with sales over two days and two shifts: for each choice of period and filters, the page reader's
// read (its own read-only connection, one read transaction) holds what the page's read on the store's connection
// holds.
TEST(ReportOfAPeriod, ARealShopsPageReaderReadsWhatTheReportReadsNow) {
    // The first shift sells for 6 and 14 and is closed with 20 counted. A day later another sale
    // is made, so the cases can part the receipts by day, by shift and by payment method.
    test::RealShop shop;
    DemoPosController& controller = shop.controller();
    ASSERT_TRUE(shop.sellForCash("Kenkey Pack", 6, "1003001").has_value());
    ASSERT_TRUE(shop.sellForCash("Groundnut Paste", 14, "1003002").has_value());
    ASSERT_TRUE(test::ControllerFixture::run(controller.shifts().closeSession(std::nullopt, 20)));
    const DateTime firstDayEnd = shop.clock().now();
    shop.clock().advanceSeconds(86'400);
    const std::optional<Sale> second = shop.sellScannedForCash("1003002");
    ASSERT_TRUE(second.has_value());
    // Needed by the case of the second shift: an empty id there would mean no shift filter at all.
    ASSERT_TRUE(second->sessionId.has_value());
    ASSERT_GT(second->id.size(), 100u);

    // The second day starts one microsecond after the first ends, so no receipt falls in both. The
    // last case matches no receipt and checks that an empty report also agrees.
    const struct {
        const char* name;
        SalesReportFilters filters;
    } cases[] = {
        {"the first day", {.end = firstDayEnd}},
        {"the second day in cash", {.start = firstDayEnd.addMicros(1), .paymentMethod = PaymentMethod::cash}},
        {"the second shift", {.sessionId = second->sessionId}},
        {"mobile money, none", {.paymentMethod = PaymentMethod::mobileMoney}},
    };
    ReportExports& reports = controller.reports();
    for (const auto& c : cases) {
        const ReportPageRead now = reports.pageRead(c.filters);
        // Declared before the reader, as is the optional below, so both outlive it: locals are
        // destroyed in reverse order, and the reader's callbacks refer to them.
        QObject context;
        std::optional<ReportPageRead> beside;
        const std::unique_ptr<SnapshotWorker> reader = reports.startPageRead(
            &context, c.filters,
            [&](ReportPageRead read) -> std::function<void()> {
                // The answer comes in two steps: this function takes the read, and the one it
                // returns stores it. The inner one is mutable because a captured value is
                // otherwise const and could not be moved from.
                return [&beside, read = std::move(read)]() mutable { beside = std::move(read); };
            },
            [] { ADD_FAILURE() << "the page reader failed"; });
        // Runs the event loop while waiting, which a plain blocking wait would not do, and gives
        // up after the time limit so that a lost answer fails the test instead of hanging it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return beside.has_value(); }, test::kWorkerWaitMs)) << c.name;
        EXPECT_EQ(beside->report.sales, now.report.sales) << c.name;
        EXPECT_EQ(beside->report.saleLines, now.report.saleLines) << c.name;
        // Comparing the CSV texts also covers figures not compared field by field here, such as
        // the shift rows and payment totals.
        for (const auto csv :
             {&SalesReportService::buildSummaryCsv, &SalesReportService::buildDetailedSalesCsv,
              &SalesReportService::buildProductPerformanceCsv, &SalesReportService::buildShiftReportCsv,
              &SalesReportService::buildPaymentBreakdownCsv}) {
            EXPECT_EQ(csv(beside->report), csv(now.report)) << c.name;
        }
        EXPECT_EQ(beside->catalogue, now.catalogue) << c.name;
        EXPECT_EQ(beside->failedSaleIds, now.failedSaleIds) << c.name;
    }
}

}  // namespace
}  // namespace pos
