// The stock screens over a shop made by onboarding: long ids, a moving clock, names and files as people make them.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <map>
#include <set>
#include <vector>

#include "core_domain/services/receipt_numbers.h"
#include "data_local/store/sqlite_local_store.h"
#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/snack_bar.h"
#include "design_system/foundation/elided_label.h"
#include "features/stock/category_management_page.h"
#include "features/stock/page/stock_detail_panel.h"
#include "features/stock/page/stock_page.h"
#include "features/stock/page/stock_table.h"
#include "providers/catalogue/catalogue.h"
#include "providers/catalogue/shown_movement_count.h"
#include "providers/controller_context.h"
#include "test_support/run_task.h"
#include "tests/catalogue_copies.h"
#include "tests/real_shop.h"
#include "tests/widget_probe.h"
#include "tests/worker_page_waits.h"

namespace pos {
namespace {

using test::RealShop;

// The stock page at the wide size, its file dialogs answered with `file`.
std::unique_ptr<StockPage> openStockPage(RealShop& shop, const QString& file = {}) {
    auto page = std::make_unique<StockPage>(shop.controller());
    page->setFileChooser([file](const CsvFileRequest&) -> QCoro::Task<QString> { co_return file; });
    page->resize(1600, 900);
    page->show();
    test::settleEvents();
    return page;
}

// A new shop's stock page shows the table's headings whole at every window size, though no row has been laid out.
TEST(StockRealShop, AnEmptyShopsHeadingsReadWhole) {
    RealShop shop;
    for (const QSize size : {QSize(1024, 600), QSize(1366, 768), QSize(1920, 1080)}) {
        StockPage page(shop.controller());
        page.resize(size);
        page.show();
        test::settleEvents();
        ASSERT_EQ(page.table()->model()->rowCount(), 0);
        for (int i = 0; i < 7; ++i) {
            const QPushButton* heading = page.table()->headingButton(static_cast<StockSortColumn>(i));
            EXPECT_GE(heading->width(), heading->fontMetrics().horizontalAdvance(heading->text()))
                << heading->text().toStdString() << " at " << size.width() << "x" << size.height();
        }
    }
}

TEST(StockRealShop, ASoldItemsActivityNamesTheReceipt) {
    RealShop shop;
    const Product rice = shop.addProduct("Brukina Rice 1kg", 20.00, 10, "2002001");
    shop.sell().handleBarcode("2002001");
    shop.sell().handleBarcode("2002001");
    const std::optional<Sale> sale =
        test::runTask(shop.sell().completeCashSale(PaymentMethod::cash, shop.sell().currentSaleTotalDue()));
    ASSERT_TRUE(sale) << shop.controller().statusMessage();
    auto page = openStockPage(shop);
    page->selectProduct(rice.id);
    test::settleEvents();
    const QStringList lines = page->panel()->activityLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.front().startsWith(QString::fromStdString(receiptLabelFor(*sale)) + " - "))
        << lines.front().toStdString();
    EXPECT_FALSE(lines.join('|').contains("Manual update"));
    SnackBar::clearAll(page.get());
}

// Several sales of one item, each a movement with the sale's long id: each line of the activity names its own
// receipt, newest first.
TEST(StockRealShop, EachSalesActivityLineNamesItsOwnReceipt) {
    RealShop shop;
    const Product beans = shop.addProduct("Nkoso Beans 500g", 9.50, 20, "2002002");
    std::vector<Sale> sales;
    for (int i = 0; i < 3; ++i) {
        const std::optional<Sale> sale = shop.sellScannedForCash("2002002");
        ASSERT_TRUE(sale);
        sales.insert(sales.begin(), *sale);
    }
    auto page = openStockPage(shop);
    page->selectProduct(beans.id);
    test::settleEvents();
    const QStringList lines = page->panel()->activityLines();
    ASSERT_GE(lines.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(
            lines[i].startsWith(QString::fromStdString(receiptLabelFor(sales[static_cast<std::size_t>(i)])) + " - "))
            << i << ": " << lines[i].toStdString();
    }
    SnackBar::clearAll(page.get());
}

// A spreadsheet's "Unicode text" is UTF-16 after a byte-order mark: it imports as the same names.
TEST(StockRealShop, ImportsAUtf16StockList) {
    RealShop shop;
    const QString path = QString::fromStdString((shop.dir() / "unicode.csv").string());
    const QString csv = "sku,name,categoryId,unitPrice,stockOnHand\nKOK-1,K\u0254k\u0254 flour,groceries,12.50,4\n";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xFF\xFE", 2);
    file.write(reinterpret_cast<const char*>(csv.utf16()), csv.size() * 2);
    file.close();
    auto page = openStockPage(shop, path);
    QString lastMessage;
    QObject::connect(page.get(), &StockPage::messageShown, [&](const QString& m) { lastMessage = m; });
    auto task = page->importStock();
    auto* review = test::waitForDialog<AppAdaptiveDialog>("stock-import-review");
    ASSERT_NE(review, nullptr) << lastMessage.toStdString();
    QTest::keyClick(test::focused(review), Qt::Key_Return, Qt::ControlModifier);
    test::runTask(std::move(task));
    bool found = false;
    for (const Product& p : shop.controller().catalogue().products()) {
        if (p.sku == "KOK-1") found = p.name == "K\u0254k\u0254 flour" && p.unitPrice == 12.5;
    }
    EXPECT_TRUE(found) << shop.controller().statusMessage();
    SnackBar::clearAll(page.get());
}

// A list imported through the page, each record written a step of its own: while it runs the page shows how far it
// got, in words and on a named progress bar, the window turning meanwhile; the progress goes when the import ends.
TEST(StockRealShop, TheImportShowsHowFarItGotWhileItRuns) {
    RealShop shop;
    const QString path = QString::fromStdString((shop.dir() / "shelf.csv").string());
    QString csv = "sku,name,categoryId,unitPrice,stockOnHand\n";
    for (int i = 0; i < 6; ++i) csv += QStringLiteral("NKT-%1,Nkatie %1,groceries,4.50,%2\n").arg(i).arg(i + 3);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(csv.toUtf8());
    file.close();
    shop.internals().monotonicMicros = [now = std::int64_t(0)]() mutable { return now += 1'000'000; };
    auto page = openStockPage(shop, path);
    auto task = page->importStock();
    auto* review = test::waitForDialog<AppAdaptiveDialog>("stock-import-review");
    ASSERT_NE(review, nullptr);
    QStringList seen;
    QString barName;
    int barMaximum = 0;
    QTimer sample;
    sample.setInterval(0);
    QObject::connect(&sample, &QTimer::timeout, [&] {
        auto* shown = test::visibleDialog<AppAdaptiveDialog>("stock-import-progress");
        if (!shown) return;
        const QString line = shown->findChild<ElidedLabel*>("stock-import-progress-text")->text();
        if (seen.isEmpty() || seen.back() != line) seen << line;
        const auto* bar = shown->findChild<QProgressBar*>("stock-import-progress-bar");
        barName = bar->accessibleName();
        barMaximum = bar->maximum();
    });
    sample.start();
    QTest::keyClick(test::focused(review), Qt::Key_Return, Qt::ControlModifier);
    test::runTask(std::move(task));
    sample.stop();
    test::settleEvents();

    EXPECT_TRUE(seen.contains(QStringLiteral("Checking 1 of 6 lines\u2026"))) << seen.join('|').toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("Saving 6 of 6 lines\u2026"))) << seen.join('|').toStdString();
    EXPECT_EQ(barName, QStringLiteral("Stock import progress"));
    EXPECT_EQ(barMaximum, 6);
    EXPECT_EQ(test::visibleDialog<AppAdaptiveDialog>("stock-import-progress"), nullptr);
    EXPECT_EQ(shop.controller().statusMessage(),
              "Imported 6 stock product(s): 6 created, 0 updated, 6 stock movement(s), 0 category(ies), and 0 unit "
              "type(s) added.");
    SnackBar::clearAll(page.get());
}

// A list long enough for the store's bulk write, imported and then imported again with new counts (each product's
// queued create superseded): every product and movement is queued once, under its shop's long ids, in one unbroken
// run of sequence numbers, and the connection is left with its ordinary cache.
TEST(StockRealShop, ALongListAndItsReimportQueueEveryChangeInTurn) {
    RealShop shop;
    SqliteLocalStore& store = *shop.internals().store;
    const auto cacheSize = [&] { return store.connection().execAndGet("PRAGMA cache_size").getInt64(); };
    const std::int64_t ordinary = cacheSize();
    const auto list = [](std::int64_t stock) {
        StockCsvImportResult result;
        for (int i = 0; i < 1100; ++i) {
            result.rows.push_back({.sku = "ABN-" + std::to_string(i), .name = "Adwumapa item " + std::to_string(i),
                                   .categoryId = "groceries", .unitPrice = 3.5, .stockOnHand = stock + i % 7,
                                   .unitTypeName = "unit", .lineNumber = i + 2});
        }
        return result;
    };
    for (const std::int64_t stock : {10, 40}) {
        const auto summary = test::runTask(
            shop.controller().catalogue().importStockProductsFromCsv(list(stock), shop.dir().path().string()));
        ASSERT_TRUE(summary) << shop.controller().statusMessage();
        EXPECT_EQ(summary->importedCount, 1100);
        EXPECT_EQ(cacheSize(), ordinary);
    }
    const std::vector<SyncTask> tasks = store.getAllSyncTasks();
    std::map<std::string, int> queued;
    std::set<std::string> productIds;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        ++queued[tasks[i].entityType];
        if (tasks[i].entityType == "product") productIds.insert(tasks[i].entityId);
        ASSERT_TRUE(tasks[i].sequenceNumber);
        if (i > 0) ASSERT_GT(*tasks[i].sequenceNumber, *tasks[i - 1].sequenceNumber);
    }
    EXPECT_EQ(queued["product"], 1100);
    EXPECT_EQ(queued["stock_movement"], 2200);
    EXPECT_EQ(productIds.size(), 1100u);
    // The re-import's tasks come last, each product before its movement, in the list's order.
    ASSERT_GE(tasks.size(), 2200u);
    for (std::size_t row = 0; row < 1100; ++row) {
        const SyncTask& product = tasks[tasks.size() - 2200 + 2 * row];
        const SyncTask& movement = tasks[tasks.size() - 2200 + 2 * row + 1];
        ASSERT_EQ(product.entityType, "product");
        ASSERT_EQ(movement.entityType, "stock_movement");
        EXPECT_NE(product.payloadJson.find("\"ABN-" + std::to_string(row) + "\""), std::string::npos);
    }
}

// What a stock page shows of the catalogue: its figures, and for each query its rows (id and stock).
struct StockPageView {
    std::vector<QString> figures;
    std::vector<std::vector<std::pair<std::string, std::int64_t>>> rows;
    bool operator==(const StockPageView&) const = default;
};

StockPageView viewOf(StockPage& page) {
    StockPageView view;
    for (int card = 0; card < 3; ++card)
        view.figures.push_back(page.summary()->card(card)->value() + " | " + page.summary()->card(card)->caption());
    // By name, SKU and category label, and none.
    for (const QString query : {"owuo item 11", "OWU-7", "drink", ""}) {
        page.setSearchText(query);
        auto& shown = view.rows.emplace_back();
        for (const Product& product : page.viewProducts()) shown.emplace_back(product.id, product.stockOnHand);
    }
    page.setSearchText({});
    return view;
}

// The table's rows, top to bottom.
std::vector<std::string> tableOrder(const StockPage& page) {
    std::vector<std::string> ids;
    const StockTableModel& model = *page.table()->model();
    for (int row = 0; row < model.rowCount(); ++row) ids.push_back(model.entryAt(row).id);
    return ids;
}

// A list larger than the page reads at once imported, and again with other counts, while the page is open, sorted
// by category from the last and one product chosen: once it has taken the new catalogue in, it shows what a page
// opened afresh shows, figures, searches, the choice and the table's order by every column alike.
TEST(StockRealShop, AfterAReimportThePageShowsWhatAFreshPageShows) {
    RealShop shop;
    // The second list adds a product too: the page then reads the whole catalogue again rather than patch its own.
    const auto list = [](std::int64_t stock) {
        StockCsvImportResult result;
        for (int i = 0; i < (stock == 0 ? 1200 : 1201); ++i) {
            result.rows.push_back({.sku = "OWU-" + std::to_string(i),
                                   .name = "Owuo item " + std::to_string(i),
                                   .categoryId = i % 3 ? "groceries" : "drinks",
                                   .unitPrice = 2.5,
                                   .stockOnHand = (stock + i) % 9,
                                   .reorderLevel = 3,
                                   .unitTypeName = "unit",
                                   .lineNumber = i + 2});
        }
        return result;
    };
    auto page = openStockPage(shop);
    std::string chosen;
    for (const std::int64_t stock : {0, 4}) {
        if (stock != 0) {
            // Names and prices tie within a category: the rest of the order settles them.
            page->table()->model()->sortBy(StockSortColumn::category, false);
            chosen = page->table()->model()->entryAt(700).id;
            page->selectProduct(chosen);
        }
        const auto summary = test::runTask(
            shop.controller().catalogue().importStockProductsFromCsv(list(stock), shop.dir().path().string()));
        ASSERT_TRUE(summary) << shop.controller().statusMessage();
        EXPECT_EQ(summary->createdCount, stock == 0 ? 1200 : 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isCatalogueLoading(); }, 60'000));
        test::settleEvents();
    }
    const std::vector<Product> stored = shop.controller().catalogue().products();
    ASSERT_EQ(page->totalCount(), static_cast<int>(stored.size()));
    const StockPageView afterImport = viewOf(*page);
    auto fresh = openStockPage(shop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fresh->isCatalogueLoading(); }, 60'000));
    test::settleEvents();
    const StockPageView afresh = viewOf(*fresh);
    EXPECT_EQ(afterImport.figures, afresh.figures);
    EXPECT_EQ(afterImport.rows, afresh.rows);
    EXPECT_EQ(page->storedSelectionId(), chosen);
    EXPECT_EQ(page->table()->selectedProductId(), chosen);
    fresh->selectProduct(chosen);
    fresh->table()->model()->sortBy(StockSortColumn::category, false);
    EXPECT_EQ(tableOrder(*page), tableOrder(*fresh)) << "as taken in";
    for (int column = 0; column < 7; ++column) {
        for (const bool ascending : {true, false}) {
            page->table()->model()->sortBy(static_cast<StockSortColumn>(column), ascending);
            fresh->table()->model()->sortBy(static_cast<StockSortColumn>(column), ascending);
            EXPECT_EQ(tableOrder(*page), tableOrder(*fresh)) << "column " << column << (ascending ? " up" : " down");
        }
    }
    // The second import's counts are shown, and every search finds something.
    ASSERT_EQ(afterImport.rows.size(), 4u);
    std::map<std::string, std::int64_t> shownStock(afterImport.rows[3].begin(), afterImport.rows[3].end());
    ASSERT_EQ(shownStock.size(), stored.size());
    for (const Product& product : stored) {
        if (product.sku == "OWU-7") EXPECT_EQ(shownStock[product.id], (4 + 7) % 9);
    }
    for (const auto& rows : afterImport.rows) EXPECT_FALSE(rows.empty());
    EXPECT_TRUE(afterImport.figures[2].contains("recent changes")) << afterImport.figures[2].toStdString();
    SnackBar::clearAll(page.get());
    SnackBar::clearAll(fresh.get());
}

// Another connection empties a product's shelf while a list is checked, and the controller notifies: by the
// import's end the page shows that product out of stock beside the list's, as a page opened afresh does.
TEST(StockRealShop, AChangeNotifiedDuringAnImportIsShownByItsEnd) {
    RealShop shop;
    const Product kept = shop.addProduct("Nkatie Paste 400g", 12.00, 6, "4004001");
    StockCsvImportResult list;
    for (int i = 0; i < 40; ++i) {
        list.rows.push_back({.sku = "ABE-" + std::to_string(i),
                             .name = "Abele item " + std::to_string(i),
                             .categoryId = "groceries",
                             .unitPrice = 3.0,
                             .stockOnHand = 5,
                             .unitTypeName = "unit",
                             .lineNumber = i + 2});
    }
    auto page = openStockPage(shop);
    // Every row its own step, so the check is still running when the other write lands.
    shop.internals().monotonicMicros = [now = std::int64_t(0)]() mutable { return now += 1'000'000; };
    bool checking = false;
    shop.controller().catalogue().setStockImportProgressListener([&](const StockImportProgress& step) {
        checking = checking || step.stage == StockImportProgress::Stage::checking;
    });
    auto task = shop.controller().catalogue().importStockProductsFromCsv(list, shop.dir().path().string());
    for (int turn = 0; turn < 10'000 && !checking; ++turn) QCoreApplication::processEvents();
    ASSERT_TRUE(checking);
    ASSERT_TRUE(shop.controller().isBusy());
    {
        SQLite::Database other(shop.controller().databasePath(), SQLite::OPEN_READWRITE);
        SQLite::Statement emptied(other, "UPDATE products SET stock_on_hand = 0 WHERE id = ?");
        emptied.bind(1, kept.id);
        ASSERT_EQ(emptied.exec(), 1);
    }
    shop.controller().notifyChanged();
    ASSERT_TRUE(test::runTask(std::move(task))) << shop.controller().statusMessage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isCatalogueLoading(); }, 60'000));
    test::settleEvents();
    const auto stockShown = [](const StockPage& shown) {
        std::map<std::string, std::int64_t> stock;
        for (const Product& product : shown.viewProducts()) stock[product.id] = product.stockOnHand;
        return stock;
    };
    const auto shown = stockShown(*page);
    EXPECT_EQ(shown.size(), 41u);
    EXPECT_EQ(shown.at(kept.id), 0);
    auto fresh = openStockPage(shop);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fresh->isCatalogueLoading(); }, 60'000));
    test::settleEvents();
    EXPECT_EQ(shown, stockShown(*fresh));
    for (int card = 0; card < 3; ++card)
        EXPECT_EQ(page->summary()->card(card)->value(), fresh->summary()->card(card)->value()) << "card " << card;
    SnackBar::clearAll(page.get());
    SnackBar::clearAll(fresh.get());
}

// Past the counting mark the movements are counted beside the screens: "Counting recent changes" until the first
// count arrives, the last count while many added rows are counted, and a few added rows counted at once; each
// count is the store's own, and a fresh page shows the same.
TEST(StockRealShop, ManyMovementsAreCountedBesideTheScreens) {
    RealShop shop;
    const Product rice = shop.addProduct("Brukina Rice 1kg", 20.00, 10, "2002001");
    const std::vector<StockMovement> movements = shop.controller().catalogue().latestStockMovements(rice.id, 1);
    ASSERT_EQ(movements.size(), 1u);
    const auto database = shop.internals().store->databasePath();
    Catalogue& catalogue = shop.controller().catalogue();
    test::copyMovementFromAnotherConnection(database, movements.front().id, ShownMovementCount::kCountedBesideFrom);
    const auto caption = [](StockPage& page) { return page.summary()->card(2)->caption().toStdString(); };
    const auto exact = [&] { return std::to_string(catalogue.stockMovementCount()) + " recent changes"; };
    const auto counted = [&](StockPage& page) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !catalogue.isCountingStockMovements(); }, test::kWorkerWaitMs));
        test::settleEvents();
        return caption(page);
    };

    auto page = std::make_unique<StockPage>(shop.controller());
    ASSERT_TRUE(catalogue.isCountingStockMovements());
    EXPECT_EQ(caption(*page), "Counting recent changes");
    page->resize(1600, 900);
    page->show();
    EXPECT_EQ(counted(*page), exact());

    const std::string before = caption(*page);
    test::copyMovementFromAnotherConnection(database, movements.front().id + "_1",
                                            ShownMovementCount::kCountedBesideFrom + 1);
    shop.controller().changed();  // read again at once; the answer can only arrive at the next turn
    ASSERT_TRUE(catalogue.isCountingStockMovements());
    EXPECT_EQ(caption(*page), before) << "the last count stays while the added rows are counted";
    EXPECT_EQ(counted(*page), exact());

    shop.sell().handleBarcode("2002001");
    ASSERT_TRUE(test::runTask(shop.sell().completeCashSale(PaymentMethod::cash, shop.sell().currentSaleTotalDue())));
    test::settleEvents();
    EXPECT_FALSE(catalogue.isCountingStockMovements()) << "a sale's movement is counted at once";
    EXPECT_EQ(caption(*page), exact());
    EXPECT_EQ(caption(*openStockPage(shop)), caption(*page));
    SnackBar::clearAll(page.get());
}

// A 500-character category name is cut in the question and the snack bar, and shown whole in their tooltips.
TEST(StockRealShop, ALongCategoryNameIsCutInMessages) {
    RealShop shop;
    const std::string longName = "Provisions " + std::string(489, 'p');
    ASSERT_TRUE(test::runTask(shop.controller().catalogue().saveOrUpdateCategory(std::nullopt, longName, std::nullopt)))
        << shop.controller().statusMessage();
    std::optional<Category> made;
    for (const Category& c : shop.controller().catalogue().categories()) {
        if (c.name == longName) made = c;
    }
    ASSERT_TRUE(made);
    CategoryManagementPage page(shop.controller());
    page.resize(1024, 600);
    page.show();
    test::settleEvents();
    auto task = page.confirmDeleteCategory(*made);
    auto* question = test::waitForDialog<AppConfirmationDialog>("catalog-remove-question");
    ASSERT_NE(question, nullptr);
    const auto* message = question->findChild<ElidedLabel*>("app-confirmation-message");
    ASSERT_NE(message, nullptr);
    EXPECT_LT(message->text().size(), 100);
    EXPECT_TRUE(message->text().startsWith("Remove Provisions ppp")) << message->text().toStdString();
    EXPECT_TRUE(message->text().contains(QChar(0x2026)));
    EXPECT_EQ(message->toolTip().toStdString(), longName);
    QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
    test::runTask(std::move(task));
    const QList<SnackBar*> bars = SnackBar::visibleIn(&page);
    ASSERT_EQ(bars.size(), 1);
    EXPECT_TRUE(bars.front()->message().startsWith("Category deleted: Provisions ppp"))
        << bars.front()->message().toStdString();
    EXPECT_LT(bars.front()->message().size(), 100);
    EXPECT_EQ(bars.front()->toolTip().toStdString(), longName);
    SnackBar::clearAll(&page);
}

}  // namespace
}  // namespace pos
