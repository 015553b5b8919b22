#include "features/dashboard/dashboard_page.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <filesystem>

#include "core_domain/enums/desktop_product_edition.h"
#include "core_domain/services/receipt_numbers.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/elided_label.h"
#include "providers/back_office/back_office.h"
#include "providers/controller_context.h"
#include "providers/reports/report_exports.h"
#include "providers/reports/shown_product_count.h"
#include "test_support/sale_builders.h"
#include "test_support/statement_log.h"
#include "tests/catalogue_copies.h"
#include "tests/real_shop.h"
#include "tests/reports_shop.h"
#include "tests/worker_page_waits.h"

namespace pos {
namespace {

QString cardValue(QWidget& page, const QString& label) {
    auto* card = page.findChild<QWidget*>(QStringLiteral("dashboardCard_") + label);
    return card ? card->findChild<ElidedLabel*>(QStringLiteral("value"))->text() : QStringLiteral("<none>");
}

bool panelsShown(const QWidget& page) {
    return page.findChild<QWidget*>(QStringLiteral("dashboardPanel_Recent sales")) != nullptr &&
           page.findChild<QWidget*>(QStringLiteral("dashboardPanel_Low stock products")) != nullptr;
}

// Shown and painted, with the panels that come on the turn after the first paint.
void waitForPanels(QWidget& page) {
    page.show();
    QApplication::processEvents();
    EXPECT_TRUE(QTest::qWaitFor([&] { return panelsShown(page); }));
}

class DashboardTest : public ::testing::Test {
protected:
    test::ReportsShop shop;
    int opened = -1;

    std::unique_ptr<DashboardPage> open(int width = 1366, bool hotel = false) {
        DashboardCallbacks callbacks{.newSale = [this] { opened = 0; },
                                     .catalog = [this] { opened = 1; },
                                     .stock = [this] { opened = 2; },
                                     .receipts = [this] { opened = 3; },
                                     .shift = [this] { opened = 0; }};
        if (hotel) callbacks.hotel = [this] { opened = 10; };
        auto page = std::make_unique<DashboardPage>(shop.controller(), callbacks);
        page->resize(width, 768);
        waitForPanels(*page);
        return page;
    }
};

TEST_F(DashboardTest, WithoutSalesShowsZeroAndTheEmptyPanel) {
    auto page = open();
    EXPECT_EQ(cardValue(*page, "Today's sales"), "GHS 0.00");
    EXPECT_EQ(cardValue(*page, "Active shift"), "Closed");
    EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("noRecentSales")), nullptr);
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("noRecentSales"))->accessibleName(), "No completed sales yet");
    EXPECT_EQ(page->findChild<QPushButton*>(QStringLiteral("quick_Hotel")), nullptr);
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("quick_Open shift")), Qt::LeftButton);
    EXPECT_EQ(opened, 0);
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("panelAction_View receipts")), Qt::LeftButton);
    EXPECT_EQ(opened, 3);
}

// Whether the page's panels were there when its content was first painted.
class PanelsAtFirstPaint : public QObject {
public:
    explicit PanelsAtFirstPaint(QWidget& page) : _page(page) {
        page.findChild<QScrollArea*>()->widget()->installEventFilter(this);
    }
    std::optional<bool> shown;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !shown) shown = panelsShown(_page);
        return false;
    }

private:
    QWidget& _page;
};

// The first paint shows the cards and the actions alone; the panels come on the turn after it, and lead on.
TEST_F(DashboardTest, ThePanelsComeOnTheTurnAfterTheFirstPaint) {
    shop.addSale(test::cashSale("sale-1", {{"p1", 1, 10}}, shop.clock().nowUtc().addSeconds(-60)));
    DashboardPage page(shop.controller(), DashboardCallbacks{.receipts = [this] { opened = 3; }});
    const PanelsAtFirstPaint firstPaint(page);
    page.resize(1366, 768);
    page.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstPaint.shown.has_value(); }));
    EXPECT_FALSE(*firstPaint.shown);
    EXPECT_EQ(cardValue(page, "Today's sales"), "GHS 10.00");
    EXPECT_NE(page.findChild<QPushButton*>(QStringLiteral("quick_New sale")), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelsShown(page); }));
    EXPECT_NE(page.findChild<QWidget*>(QStringLiteral("recentSale_sale-1")), nullptr);
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("panelAction_View receipts")), Qt::LeftButton);
    EXPECT_EQ(opened, 3);
}

TEST_F(DashboardTest, TodaysSalesFollowTheLocalDayAndRefundsLowerThem) {
    auto page = open();
    const Sale sale = shop.addSale(test::cashSale("sale-1", {{"p1", 2, 10}}, shop.clock().nowUtc().addSeconds(-60)));
    shop.addSale(test::cashSale("sale-old", {{"p1", 1, 7}}, shop.clock().nowUtc().addSeconds(-2 * 86400)));
    EXPECT_EQ(cardValue(*page, "Today's sales"), "GHS 20.00");
    shop.addSale(test::refundReceipt(sale, "sale-1-r", {{"p1", 1}}, false, shop.clock().nowUtc()));
    EXPECT_EQ(cardValue(*page, "Today's sales"), "GHS 10.00");
    auto* row = page->findChild<QWidget*>(QStringLiteral("recentSale_sale-1-r"));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->accessibleName().startsWith("Receipt RCP-"));
}

TEST_F(DashboardTest, TodayEndsAtTheLocalDaysEdgesAndRecentSalesAreTheFiveNewest) {
    const auto fields = shop.clock().now().toLocal().fields();
    const DateTime midnight = DateTime::local(fields.year, fields.month, fields.day).toUtc();
    const DateTime tomorrow = DateTime::local(fields.year, fields.month, fields.day + 1).toUtc();
    struct Receipt {
        const char* id;
        DateTime at;
        double amount;
    };
    const std::vector<Receipt> receipts = {
        {"r-yesterday-last", midnight.addMicros(-1), 1},
        {"r-today-first", midnight, 2},
        {"r-morning", midnight.addSeconds(3600), 4},
        {"r-noon", midnight.addSeconds(12 * 3600), 8},
        {"r-today-last", tomorrow.addMicros(-1), 16},
        {"r-tomorrow-first", tomorrow, 32},
        {"r-last-week", midnight.addSeconds(-7 * 86400), 64},
    };
    for (const Receipt& r : receipts) shop.addSale(test::cashSale(r.id, {{"p1", 1, r.amount}}, r.at));
    auto page = open();
    EXPECT_EQ(cardValue(*page, "Today's sales"), "GHS 30.00");
    for (const Receipt& r : receipts) {
        const bool newest = std::string(r.id) != "r-yesterday-last" && std::string(r.id) != "r-last-week";
        EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("recentSale_") + r.id) != nullptr, newest) << r.id;
    }
}

// Generated ids share their start with every other receipt of the shop: each row is titled by the receipt number
// the receipts page and the printed receipt use, so two sales read apart.
TEST_F(DashboardTest, RecentSalesAreTitledByTheirReceiptNumbers) {
    std::vector<Sale> sales;
    for (const char* id : {"sale_local_tenant_offline_first_1797001", "sale_local_tenant_offline_first_1797002"}) {
        sales.push_back(shop.addSale(test::cashSale(id, {{"p1", 1, 10}}, shop.clock().nowUtc().addSeconds(-60))));
    }
    auto page = open();
    QStringList titles;
    for (const Sale& sale : sales) {
        auto* row = page->findChild<QWidget*>(QStringLiteral("recentSale_") + QString::fromStdString(sale.id));
        ASSERT_NE(row, nullptr);
        const std::string receipt = "Receipt " + receiptNumberForSale(sale);
        titles << row->findChild<ElidedLabel*>(QStringLiteral("title"))->text();
        EXPECT_EQ(titles.back().toStdString(), receipt);
        EXPECT_TRUE(row->accessibleName().startsWith(QString::fromStdString(receipt + ". ")));
    }
    EXPECT_NE(titles[0], titles[1]);
}

// Sales of a shop made by onboarding have ids of hundreds of characters sharing one long prefix: each row still
// names its own receipt.
TEST(DashboardInARealShop, RecentSalesOfLongIdsAreToldApartByTheirReceipts) {
    test::RealShop shop;
    shop.addProduct("Binta Matches 10s", 2.50, 10, "2002001");
    std::vector<Sale> sales;
    for (int i = 0; i < 2; ++i) {
        shop.sell().handleBarcode("2002001");
        const std::optional<Sale> sale =
            QCoro::waitFor(shop.sell().completeCashSale(PaymentMethod::cash, shop.sell().currentSaleTotalDue()));
        ASSERT_TRUE(sale.has_value()) << shop.controller().statusMessage();
        sales.push_back(*sale);
    }
    ASSERT_GT(sales[0].id.size(), 100u);
    DashboardPage page(shop.controller(), DashboardCallbacks{});
    page.resize(1366, 768);
    waitForPanels(page);
    QStringList titles;
    for (const Sale& sale : sales) {
        auto* row = page.findChild<QWidget*>(QStringLiteral("recentSale_") + QString::fromStdString(sale.id));
        ASSERT_NE(row, nullptr);
        titles << row->findChild<ElidedLabel*>(QStringLiteral("title"))->text();
        EXPECT_EQ(titles.back().toStdString(), "Receipt " + receiptNumberForSale(sale));
    }
    EXPECT_NE(titles[0], titles[1]);
}

TEST_F(DashboardTest, StockAlertsShowOutAndUnitsLeft) {
    shop.addProduct("zero", 0, 0);
    shop.addProduct("three", 3, 5);
    shop.addProduct("fine", 9, 5);
    // Another branch's goods are not this register's to restock: neither sign-in nor the dashboard counts them.
    Product elsewhere = shop.addProduct("elsewhere", 0, 5);
    test::rescope(elsewhere, shop.internals().syncContext).branchId = "branch-across-town";
    shop.internals().repository->upsertProduct(elsewhere);
    shop.controller().changed();
    // Expiring goods are named at sign-in too; one that is also short counts once.
    Product expiring = shop.addProduct("expiring", 9, 5);
    expiring.expiryDate = shop.clock().nowUtc().addSeconds(3 * 86'400);
    shop.saveProduct(expiring);
    Product shortAndExpiring = shop.addProduct("short_and_expiring", 2, 5);
    shortAndExpiring.expiryDate = shop.clock().nowUtc().addSeconds(3 * 86'400);
    shop.saveProduct(shortAndExpiring);
    auto page = open();
    EXPECT_EQ(cardValue(*page, "Stock alerts"), "4");
    const std::string summary = "2 low stock \xE2\x80\xA2 1 out of stock \xE2\x80\xA2 2 expiring soon";
    EXPECT_EQ(shop.controller().backOffice().stockLoginAlertSummary(), summary);
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("dashboardCard_Stock alerts"))->toolTip().toStdString(),
              summary);
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("lowStock_expiring")), nullptr) << "the panel lists shortages";
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("lowStock_zero"))->findChild<StatusBadge*>()->label(), "Out");
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("lowStock_three"))->findChild<StatusBadge*>()->label(),
              "3 left");
}

// The Hotel button shows only where the Hotel page opens for the operator.
TEST_F(DashboardTest, TheHotelActionShowsOnlyWhereTheHotelWorkspaceOpens) {
    struct Case {
        const char* what;
        DesktopProductEdition edition;
        UserRole role;
        bool shown;
    };
    for (const Case& c :
         std::vector<Case>{{"POS-only shop", DesktopProductEdition::pos, UserRole::manager, false},
                           {"POS and hotel", DesktopProductEdition::posHotel, UserRole::manager, true},
                           {"without the right", DesktopProductEdition::posHotel, UserRole::cashier, false}}) {
        shop.internals().storeProfile.desktopProductEdition = c.edition;
        shop.signIn(c.role);
        auto page = open(1366, true);
        auto* hotel = page->findChild<QPushButton*>(QStringLiteral("quick_Hotel"));
        ASSERT_EQ(hotel != nullptr, c.shown) << c.what;
        if (!hotel) continue;
        opened = -1;
        QTest::mouseClick(hotel, Qt::LeftButton);
        EXPECT_EQ(opened, 10) << c.what;
    }
}

// What the page shows: every card's and panel row's accessible name (their figures and words), a line each.
std::string shownFigures(QWidget& page) {
    QStringList shown;
    for (const QWidget* child : page.findChildren<QWidget*>()) {
        const QString name = child->objectName();
        if (name.startsWith("dashboardCard_") || name.startsWith("recentSale_") || name.startsWith("lowStock_") ||
            name == "noRecentSales" || name == "noStockAlerts") {
            shown << name + ": " + child->accessibleName() + " | " + child->toolTip();
        }
    }
    shown.sort();
    return shown.join('\n').toStdString();
}

// A notification with nothing written keeps every widget as built, and the keyboard where it was.
TEST_F(DashboardTest, ANotificationThatChangesNothingKeepsThePageAsBuilt) {
    shop.addProduct("short", 1, 5);
    shop.addSale(test::cashSale("sale-1", {{"short", 1, 10}}, shop.clock().nowUtc().addSeconds(-60)));
    auto page = open();
    const QList<QWidget*> before = page->findChildren<QWidget*>();
    auto* catalog = page->findChild<QPushButton*>(QStringLiteral("quick_Catalog"));
    catalog->setFocus();
    shop.controller().changed();
    QApplication::processEvents();
    EXPECT_EQ(page->findChildren<QWidget*>(), before);
    EXPECT_EQ(QApplication::focusWidget(), catalog);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(opened, 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), page->findChild<QPushButton*>(QStringLiteral("quick_Open shift")));
}

// A write and what it is called in a failure.
struct WriteCase {
    const char* what;
    std::function<void()> write;
};

// After each write the open page shows something new, and what a page opened then shows.
void expectEachWriteShownAsOnAFreshPage(DashboardPage& page, const std::vector<WriteCase>& cases,
                                        const std::function<std::unique_ptr<DashboardPage>()>& fresh) {
    for (const WriteCase& c : cases) {
        const std::string before = shownFigures(page);
        c.write();
        QApplication::processEvents();
        const std::string shown = shownFigures(page);
        EXPECT_NE(shown, before) << c.what;
        EXPECT_EQ(shown, shownFigures(*fresh())) << c.what;
    }
}

// After each kind of write the open page shows what a page opened then shows: the till's own sale and stock change,
// and another connection's write (a sync pull, the LAN), which the page hears of only by a notification.
TEST_F(DashboardTest, AfterAWriteThePageShowsWhatAFreshPageShows) {
    shop.addProduct("matches", 12, 5);
    shop.addProduct("candles", 3, 5);
    auto page = open();
    const std::vector<WriteCase> cases = {
        {"a sale",
         [&] {
             shop.addSale(test::cashSale("sale-1", {{"matches", 2, 10}}, shop.clock().nowUtc()));
         }},
        {"a stock change",
         [&] {
             Product matches = *shop.internals().repository->getProductById("matches", {});
             matches.stockOnHand = 0;
             shop.saveProduct(matches);
         }},
        {"a new product", [&] { shop.addProduct("torch", 0, 2); }},
        {"another connection's write",
         [&] {
             SQLite::Database other(shop.controller().databasePath(), SQLite::OPEN_READWRITE);
             other.exec("UPDATE products SET stock_on_hand = 40 WHERE id = 'candles'");
             other.exec("UPDATE sales SET customer_name = 'Esi Quartey' WHERE id = 'sale-1'");
             shop.controller().changed();
         }},
    };
    expectEachWriteShownAsOnAFreshPage(*page, cases, [&] { return open(); });
}

// A page shown at the till's size, its first paint and the turn after it taken.
std::unique_ptr<DashboardPage> openedPage(DemoPosController& controller) {
    auto page = std::make_unique<DashboardPage>(controller, DashboardCallbacks{});
    page->resize(1366, 768);
    waitForPanels(*page);
    return page;
}

// In a shop made by onboarding, a page kept open through sales of long ids shows what a page opened after them
// shows: each sale's row is keyed and swapped by its own id, and the stock it took is in the alerts.
TEST(DashboardInARealShop, AnOpenPageFollowsSalesAsAFreshPageShowsThem) {
    test::RealShop shop;
    shop.addProduct("Binta Matches 10s", 2.50, 2, "2002001");  // the second sale leaves none
    const auto opened = [&] { return openedPage(shop.controller()); };
    auto page = opened();
    for (int i = 0; i < 2; ++i) {
        const std::string before = shownFigures(*page);
        ASSERT_TRUE(shop.sellScannedForCash("2002001").has_value()) << shop.controller().statusMessage();
        QApplication::processEvents();
        EXPECT_NE(shownFigures(*page), before) << i;
        EXPECT_EQ(shownFigures(*page), shownFigures(*opened())) << i;
    }
    EXPECT_NE(shownFigures(*page).find("lowStock_"), std::string::npos);
}

// The same writes as AfterAWriteThePageShowsWhatAFreshPageShows, in a shop made by onboarding: products and sales
// of long ids, found again by those ids after each write.
TEST(DashboardInARealShop, AfterAWriteThePageShowsWhatAFreshPageShows) {
    test::RealShop shop;
    const Product matches = shop.addProduct("Binta Matches 10s", 2.50, 5, "2002001");
    const Product candles = shop.addProduct("Glow Candles 6s", 3, 5);
    auto page = openedPage(shop.controller());
    const std::vector<WriteCase> cases = {
        {"a sale", [&] { ASSERT_TRUE(shop.sellScannedForCash("2002001").has_value()); }},
        {"a stock change",
         [&] {
             Product changed = *shop.internals().repository->getProductById(matches.id, {});
             changed.stockOnHand = 0;
             shop.internals().repository->upsertProduct(changed);
             shop.controller().changed();
         }},
        {"a new product", [&] { shop.addProduct("Sunrise Torch", 0, 2); }},
        {"another connection's write",
         [&] {
             SQLite::Database other(shop.controller().databasePath(), SQLite::OPEN_READWRITE);
             SQLite::Statement update(other, "UPDATE products SET stock_on_hand = 0 WHERE id = ?");
             update.bind(1, candles.id);
             update.exec();
             shop.controller().changed();
         }},
    };
    expectEachWriteShownAsOnAFreshPage(*page, cases, [&] { return openedPage(shop.controller()); });
}

// A shop made by onboarding whose catalogue another connection filled past the counting mark.
class DashboardOverALargeRealCatalogue : public ::testing::Test {
protected:
    DashboardOverALargeRealCatalogue() {
        test::copyProductFromAnotherConnection(database, rice.id, ShownProductCount::kCountedBesideFrom, "grains");
    }
    test::RealShop shop;
    const Product rice = shop.addProduct("Sunrise Rice 5kg", 95, 4);
    const Product cola = shop.addProduct("Kivu Cola 500ml", 8, 12);
    const std::filesystem::path database = shop.internals().store->databasePath();
    ReportExports& reports = shop.controller().reports();
};

// Past the counting mark the catalogue is counted beside the screens, "Counting…" shown until the first count
// arrives and the last count until a new one does; each is the store's own count.
TEST_F(DashboardOverALargeRealCatalogue, ALargeCatalogueIsCountedBesideTheScreens) {
    const auto opened = [&] { return openedPage(shop.controller()); };
    const auto counted = [&](QWidget& page) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !reports.isCountingProducts(); }, test::kWorkerWaitMs));
        QApplication::processEvents();
        return cardValue(page, "Total products");
    };
    auto page = opened();
    ASSERT_TRUE(reports.isCountingProducts());
    EXPECT_EQ(cardValue(*page, "Total products"), "Counting…");
    EXPECT_EQ(counted(*page), QString::number(reports.catalogueProductCount()));
    EXPECT_GT(reports.catalogueProductCount(), ShownProductCount::kCountedBesideFrom);

    const QString before = cardValue(*page, "Total products");
    test::copyProductFromAnotherConnection(database, cola.id, 3, "beverages");
    shop.controller().changed();  // read again at once; the answer can only arrive at the next turn
    EXPECT_EQ(cardValue(*page, "Total products"), before) << "the last count stays while the new one is counted";
    EXPECT_EQ(counted(*page), QString::number(reports.catalogueProductCount()));
    EXPECT_NE(cardValue(*page, "Total products"), before);
    EXPECT_EQ(shownFigures(*page), shownFigures(*opened()));
}

// A catalogue last counted past the counting mark is counted again beside the screens after another connection's
// write: asking for it passes none of its index on the screens' connection, and the new count arrives.
TEST_F(DashboardOverALargeRealCatalogue, ALargeCatalogueWrittenElsewhereIsCountedAgainOnlyBeside) {
    reports.shownProductCount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.isCountingProducts(); }, test::kWorkerWaitMs));
    const std::optional<std::int64_t> counted = reports.shownProductCount();
    ASSERT_EQ(counted, reports.catalogueProductCount());

    test::copyProductFromAnotherConnection(database, cola.id, 3, "beverages");
    std::vector<std::string> statements;
    {
        const test::StatementLog log(shop.internals().store->connection());
        EXPECT_EQ(reports.shownProductCount(), counted) << "the last count while the new one is counted";
        statements = log.statements();
    }
    for (const std::string& sql : statements) EXPECT_EQ(sql.find("products"), std::string::npos) << sql;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !reports.isCountingProducts(); }, test::kWorkerWaitMs));
    EXPECT_EQ(reports.shownProductCount(), *counted + 3);
    EXPECT_EQ(reports.shownProductCount(), reports.catalogueProductCount());
}

TEST_F(DashboardTest, LayoutFollowsTheContentWidth) {
    struct Case {
        int contentWidth;
        int cardsPerRow;
        bool sideBySide;
    };
    for (const auto& c : std::vector<Case>{{1000, 2, true}, {800, 2, false}, {1200, 4, true}, {600, 1, false}}) {
        auto page = open(c.contentWidth + 32, true);
        EXPECT_EQ(page->contentWidth(), c.contentWidth);
        EXPECT_EQ(page->currentCardsPerRow(), c.cardsPerRow) << c.contentWidth;
        EXPECT_EQ(page->panelsSideBySide(), c.sideBySide) << c.contentWidth;
    }
}

}  // namespace
}  // namespace pos
