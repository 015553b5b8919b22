/*
 * Drives the stock page and its table, filter bar, summary cards and detail panel through a shop
 * fixture, checking what they show rather than how they store it. Tests seed products, open the
 * page at a chosen size, then act by mouse, key or setter. After a change made directly in the
 * shop, the fixture's notify tells the page to look again. Some tests build a table model, a
 * summary strip or a panel on its own, where a page would only get in the way.
 */
#include "features/stock/page/stock_page.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <numeric>

#include "design_system/components/app_dialog.h"
#include "design_system/components/desktop_horizontal_scroll_region.h"
#include "design_system/components/desktop_ledger_surface.h"
#include "design_system/components/desktop_toolbar_count.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/components/page_header.h"
#include "design_system/components/search_input.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/one_shot_timer.h"
#include "features/product_images/product_image_cache.h"
#include "features/stock/page/stock_detail_panel.h"
#include "features/stock/page/stock_filter_bar.h"
#include "features/stock/page/stock_table.h"
#include "features/stock/tests/stock_page_fixture.h"
#include "providers/controller_context.h"
#include "test_support/run_task.h"
#include "tests/widget_probe.h"
#include "tests/worker_page_waits.h"

namespace pos {
namespace {

using test::StockPageFixture;

// Wide enough for the side panel to stand beside the table, so tests that read the panel open the
// page at this size.
const QSize kWidePage{1920, 1080};

// Seeds a product with no barcode, a SKU made from its id ("p1" gives "SKU-p1") and a reorder
// level of 2, the level that stock figures in these tests are measured against. The change runs
// last, so it can override any of these.
Product item(StockPageFixture& f, const std::string& id, const std::string& name, double price, std::int64_t stock,
             const std::function<void(Product&)>& change = {}) {
    return f.addProduct(id, price, stock, std::nullopt, [&](Product& p) {
        p.name = name;
        p.sku = "SKU-" + id;
        p.reorderLevel = 2;
        if (change) change(p);
    });
}

// Clicks a row or one of its buttons by key. The buttons are tested for first because their keys
// also begin with "stock-row-"; what remains is a row key, and dropping that prefix turns
// "stock-row-p1" into "p1". The click goes to the view's viewport at the centre of the rectangle.
// A failed assertion here leaves only this helper, so the calling test carries on, marked as
// failed.
void click(StockTable* table, const QString& key) {
    const QRect rect = key.startsWith("stock-row-view-") || key.startsWith("stock-row-restock-") ||
                               key.startsWith("stock-row-edit-")
                           ? table->buttonRect(key)
                           : table->rowRect(key.mid(QStringLiteral("stock-row-").size()).toStdString());
    ASSERT_FALSE(rect.isEmpty()) << key.toStdString();
    QTest::mouseClick(table->view()->viewport(), Qt::LeftButton, {}, rect.center());
    test::settleEvents();
}

TEST(StockTableSort, NameFirstThenColumnsWithTieBreaks) {
    StockPageFixture f;
    item(f, "b1", "Banana", 3, 9, [](Product& p) { p.barcode = "a-77"; });
    item(f, "a1", "apple", 5, 9, [](Product& p) { p.barcode = "B-12"; });
    item(f, "id-a", "Tie", 4, 9, [](Product& p) { p.sku = "T"; });
    item(f, "id-B", "Tie", 1, 9, [](Product& p) { p.sku = "T"; });
    f.openPage();
    StockTable* table = f.page().table();
    // "apple" comes before "Banana", so case is ignored in names. The two "Tie" items share their
    // SKU as well, which leaves the id to decide, and there "B" (66) comes before "a" (97).
    EXPECT_EQ(f.rowIds(), (std::vector<std::string>{"a1", "b1", "id-B", "id-a"}));
    QTest::mouseClick(table->headingButton(StockSortColumn::price), Qt::LeftButton);
    EXPECT_EQ(f.rowIds(), (std::vector<std::string>{"id-B", "b1", "id-a", "a1"}));
    EXPECT_EQ(table->headingButton(StockSortColumn::price)->text(), QString::fromUtf8("PRICE \u2191"));
    // A second click on the same heading turns the order round: prices 5, 4, 3, 1. The arrow
    // checked above belongs to the ascending state.
    QTest::mouseClick(table->headingButton(StockSortColumn::price), Qt::LeftButton);
    EXPECT_EQ(f.rowIds(), (std::vector<std::string>{"a1", "id-a", "b1", "id-B"}));
    // Moving to another column starts ascending again, although price was left descending.
    QTest::mouseClick(table->headingButton(StockSortColumn::barcode), Qt::LeftButton);
    // Missing barcodes first, then code-unit order: "B" before "a".
    EXPECT_EQ(f.rowIds(), (std::vector<std::string>{"id-B", "id-a", "a1", "b1"}));
    EXPECT_EQ(table->surface()->recordCount(), 4);
}

// A catalogue's order made a few keys at a time while the table still shows another is the order a whole sort
// gives, for the columns sorted by text heads (names sharing their first 16 bytes, one beyond the basic plane) and
// by figures, both ways.
TEST(StockTableSort, AnOrderPreparedOverStepsIsTheOrderSortedAtOnce) {
    auto products = std::make_shared<std::vector<CatalogueEntry>>();
    for (int i = 0; i < 3'000; ++i) {
        CatalogueEntry entry;
        // 7919 shares no factor with 3,000, so the ids are all different yet out of order: i = 1
        // gives 1919 and i = 2 gives 838. The order in which entries are made therefore does not
        // match the id order that could settle ties.
        entry.id = "id-" + std::to_string((i * 7919) % 3'000);
        entry.name = (i % 3 == 0 ? "Kente Cloth Roll Large " : "kente cloth roll ") + std::to_string((i * 31) % 97);
        if (i == 1'234) entry.name = "Kente \xF0\x9F\x8C\xBD Corn";
        // The small ranges force ties: 3,000 entries over 500 SKUs put six on each, and there are
        // only 7 categories and 41 prices. An order that left ties to chance would differ between
        // the two models.
        entry.sku = "SKU-" + std::to_string((i * 13) % 500);
        entry.categoryId = "cat-" + std::to_string(i % 7);
        entry.unitPrice = (i * 17) % 41;
        products->push_back(std::move(entry));
    }
    const StockTableModel::Products catalogue = products;
    std::vector<int> shown(catalogue->size());
    // Lists the indexes 0 to 2,999, so the whole catalogue is shown and nothing is filtered out.
    std::iota(shown.begin(), shown.end(), 0);
    const auto rowIds = [](const StockTableModel& model) {
        std::vector<QString> ids;
        for (int row = 0; row < model.rowCount(); ++row) {
            ids.push_back(model.index(row).data(StockTableModel::ProductIdRole).toString());
        }
        return ids;
    };
    for (const StockSortColumn column :
         {StockSortColumn::product, StockSortColumn::sku, StockSortColumn::category, StockSortColumn::price}) {
        for (const bool ascending : {true, false}) {
            // The reference model: it gets its column and direction first, then all products in
            // one call, with no keys prepared beforehand.
            StockTableModel atOnce;
            atOnce.sortBy(column, ascending);
            atOnce.setProducts(catalogue, 1, shown);
            StockTableModel stepped;
            // The column must be chosen before the keys are prepared, so that the keys made are
            // those of the order being compared.
            stepped.sortBy(column, ascending);
            // Counts the calls that return before the keys are complete. The callback answers true
            // every time it is asked, and the work must still take more than 10 calls to finish.
            // The cap of 10,000 keeps the loop finite if prepareKeys never reports completion.
            int steps = 0;
            while (!stepped.prepareKeys(catalogue, 1, [] { return true; }) && steps < 10'000) ++steps;
            EXPECT_GT(steps, 10) << "made over many steps";
            stepped.setProducts(catalogue, 1, shown);
            EXPECT_EQ(rowIds(stepped), rowIds(atOnce)) << static_cast<int>(column) << (ascending ? " up" : " down");
        }
    }
}

TEST(StockTableRows, ActionsFollowRightsAndTheBusyFlag) {
    StockPageFixture f;
    item(f, "p1", "Gari", 5, 4);
    f.openPage();
    StockTable* table = f.page().table();
    // The fixture signs in as the owner, so the restock button has a place in the row; an empty
    // rectangle means that the button is absent.
    EXPECT_FALSE(table->buttonRect(StockTable::restockButtonKeyFor("p1")).isEmpty());
    EXPECT_EQ(table->model()->index(0).data(StockTableModel::KeyRole).toString(), "stock-row-p1");

    // Setting the flag alone tells the page nothing; the notification after it does.
    f.internals().setBusy(true);
    f.notify();
    EXPECT_FALSE(f.page().addButton()->isEnabled());
    EXPECT_FALSE(f.page().updateStockButton()->isEnabled());
    QSignalSpy restock(table, &StockTable::restockRequested);
    // The click helper insists on a rectangle that is not empty, so the restock and edit buttons
    // must keep their place while busy and merely do nothing: no restock signal, no dialog.
    click(table, StockTable::restockButtonKeyFor("p1"));
    click(table, StockTable::editButtonKeyFor("p1"));
    EXPECT_EQ(restock.count(), 0);
    EXPECT_EQ(test::visibleDialog<QDialog>(), nullptr);
    // Viewing changes nothing in the shop, so it must still work while another action runs.
    QSignalSpy view(table, &StockTable::viewRequested);
    click(table, StockTable::viewButtonKeyFor("p1"));
    EXPECT_EQ(view.count(), 1);
    // The view click may have opened the details dialog. It is closed so that it does not stand
    // over the page for the rest of the test.
    if (auto* open = test::visibleDialog<AppDialog>()) open->reject();
    // Busy is cleared before the user changes, so what the row loses next comes from the missing
    // rights alone.
    f.internals().setBusy(false);

    f.signInAs(UserRole::cashier, std::set<StaffPermission>{StaffPermission::sell});
    f.notify();
    EXPECT_TRUE(table->buttonRect(StockTable::restockButtonKeyFor("p1")).isEmpty());
    // With only the right to sell, the restock button is gone, and a point 38 pixels right of the
    // view button's centre falls on the lock.
    EXPECT_EQ(table->partAt(0, table->buttonRect(StockTable::viewButtonKeyFor("p1")).center() + QPoint(38, 0)),
              StockTable::Part::lock);
    EXPECT_TRUE(f.page().viewOnlyBadge()->isVisibleTo(&f.page()));
    EXPECT_FALSE(f.page().addButton()->isVisibleTo(&f.page()));
}

// A notification with nothing written keeps the rows as set: no reset, so the view keeps its place and selection;
// a product written since is shown at the next one.
TEST(StockTableRows, ANotificationWithNothingWrittenKeepsTheRowsAsSet) {
    StockPageFixture f;
    item(f, "p1", "Gari", 5, 4);
    f.openPage();
    // The spy is attached after the page has opened, so the resets of the first fill are not
    // counted.
    QSignalSpy resets(f.page().table()->model(), &QAbstractItemModel::modelReset);
    f.notify();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(f.rowIds(), std::vector<std::string>{"p1"});

    item(f, "p2", "Kenkey", 3, 9);
    f.notify();
    // The new row may come from a worker after notify has returned, so the test waits for the row
    // count instead of reading it at once. The reset count is checked only as at least one, since
    // how many it takes is not part of the rule.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.rowIds().size() == 2; }, test::kWorkerWaitMs));
    EXPECT_GE(resets.count(), 1);
    EXPECT_EQ(f.rowIds(), (std::vector<std::string>{"p1", "p2"}));
}

// A product written in place (a sale's stock, an expiry date) is redrawn where it stands, the view keeping its
// rows and place, and the alert counts follow it as a fresh page counts them.
TEST(StockTableRows, AChangeInPlaceIsRedrawnAndCountedAsOnAFreshPage) {
    StockPageFixture f;
    // With a reorder level of 2, the three start as healthy (9), sold out (0) and low (1), so the
    // alert counts begin above zero and a change to p1 can move them either way.
    const Product gari = item(f, "p1", "Gari", 5, 9);
    item(f, "p2", "Kenkey", 3, 0);
    item(f, "p3", "Malt drink", 9, 1);
    struct Case {
        const char* what;
        std::function<void(Product&)> change;
    };
    // The changes build on one another, because each is applied to the product as the previous
    // case left it: "low" starts from sold out, and the expiry cases all run at stock 40.
    const std::vector<Case> cases{
        {"sold out", [](Product& p) { p.stockOnHand = 0; }},
        {"low", [](Product& p) { p.stockOnHand = 1; }},
        {"restocked", [](Product& p) { p.stockOnHand = 40; }},
        {"expired", [](Product& p) { p.expiryDate = DateTime::local(2024, 2, 1); }},
        {"expiring", [](Product& p) { p.expiryDate = DateTime::local(2024, 3, 10); }},
        {"expiry cleared", [](Product& p) { p.expiryDate.reset(); }},
    };
    // Reads the cards through f.page() on each call, so the same lambda serves the patched page
    // and the fresh one that replaces it.
    const auto shown = [&] {
        std::vector<std::string> texts;
        for (int i = 0; i < 3; ++i) {
            const InventoryMetricCard* card = f.page().summary()->card(i);
            texts.push_back((card->value() + " / " + card->caption()).toStdString());
        }
        return texts;
    };
    Product written = gari;
    for (const Case& c : cases) {
        f.openPage(kWidePage);
        // p3 is the last row by name and not the product being written, so a view that fell back
        // to its first row would be noticed.
        f.page().selectProduct("p3");
        const QModelIndex current = f.page().table()->view()->currentIndex();
        // Each case has its own page and so its own model; the spy has to be made anew after
        // openPage.
        QSignalSpy resets(f.page().table()->model(), &QAbstractItemModel::modelReset);
        c.change(written);
        // Writing under the existing id p1 replaces the product. The lambda copies every field but
        // keeps the updatedAt that addProduct supplied, as the copy would otherwise put back the
        // time of the previous write.
        written = f.addProduct("p1", written.unitPrice, written.stockOnHand, written.barcode, [&](Product& p) {
            const auto at = p.updatedAt;
            p = written;
            p.updatedAt = at;
        });
        f.notify();
        EXPECT_EQ(resets.count(), 0) << c.what;
        EXPECT_EQ(f.page().table()->view()->currentIndex(), current) << c.what;
        const auto row = f.page().table()->model()->rowOfProduct("p1");
        ASSERT_TRUE(row) << c.what;
        EXPECT_EQ(f.page().table()->model()->productAt(*row).stockOnHand, written.stockOnHand) << c.what;
        EXPECT_EQ(f.page().table()->model()->productAt(*row).expiryDate, written.expiryDate) << c.what;
        // Taken before openPage, which destroys the patched page. The fresh page counts from the
        // stored products, so any drift in counts adjusted in place shows up as a difference.
        const auto patched = shown();
        f.openPage(kWidePage);
        EXPECT_EQ(patched, shown()) << c.what;
    }
}

TEST(StockTableWidth, ScrollsSidewaysBelow1040) {
    StockPageFixture f;
    item(f, "p1", "Gari", 5, 4);
    f.openPage();
    StockTable* table = f.page().table();
    // The two widths on either side of the limit: at 1039 the table scrolls sideways, at 1040 it
    // fits.
    for (const auto& [width, sideways] : std::vector<std::pair<int, bool>>{{1039, true}, {1040, false}}) {
        table->setFixedWidth(width);
        test::settleEvents();
        EXPECT_EQ(table->scrollsSideways(), sideways) << width;
    }
    // Well below the limit, so there is a hidden part for End to move to; Home then has to return
    // to the very start.
    table->setFixedWidth(700);
    test::settleEvents();
    table->scrollRegion()->setFocus();
    QTest::keyClick(table->scrollRegion(), Qt::Key_End);
    EXPECT_GT(table->scrollRegion()->targetOffset(), 0);
    QTest::keyClick(table->scrollRegion(), Qt::Key_Home);
    EXPECT_EQ(table->scrollRegion()->targetOffset(), 0);
}

TEST(StockPageView, SearchFilterAndSelection) {
    StockPageFixture f;
    // Stocks of 4, 0, 2 and 20 against a reorder level of 2 give the filters below one item that
    // is sold out, one exactly at the level and two above it.
    item(f, "p1", "Gari", 5, 4, [](Product& p) { p.categoryId = "grains"; });
    item(f, "p2", "Malt drink", 9, 0);
    item(f, "p3", "Soap powder", 12, 2);
    item(f, "p4", "Spring water", 3, 20);
    f.openPage(kWidePage);
    StockPage& page = f.page();
    // Nothing has been chosen yet: the page selects the first item in name order by itself.
    EXPECT_EQ(page.toolsText()->text(), "Selected: Gari");
    EXPECT_EQ(page.toolsStrip()->accessibleName(), "Inventory tools. 4 of 4 shown. Gari selected.");
    // A category id that no category names is found by the id itself.
    page.setSearchText(" GRAIN");
    // The leading blank and the capitals are ignored, and part of the id is enough, so " GRAIN"
    // finds "grains".
    EXPECT_EQ(f.rowIds(), (std::vector<std::string>{"p1"}));
    page.setSearchText("");
    // "low" leaves out stock 0; "healthy" leaves out stock at the reorder level.
    page.setFilterKey("low");
    // Soap powder has 2 in stock at a reorder level of 2, so "low" includes the level itself.
    EXPECT_EQ(f.rowIds(), (std::vector<std::string>{"p3"}));
    page.setFilterKey("healthy");
    EXPECT_EQ(f.rowIds(), (std::vector<std::string>{"p1", "p4"}));
    page.setFilterKey("all");

    page.selectProduct("p3");
    EXPECT_EQ(page.toolsText()->text(), "Selected: Soap powder");
    page.setSearchText("sprin");
    ASSERT_TRUE(page.selectedProduct());
    // The search hides the chosen p3, so the selection moves to the first item still shown, and
    // the detail panel follows it.
    EXPECT_EQ(page.selectedProduct()->id, "p4");
    EXPECT_EQ(page.panel()->input().product->id, "p4");
    page.setSearchText("zzz");
    EXPECT_TRUE(page.table()->emptyView()->isVisibleTo(page.table()));
    EXPECT_EQ(page.table()->emptyView()->titleLabel()->text(), "No items match");
    EXPECT_EQ(page.table()->surface()->recordCount(), 0);
    EXPECT_EQ(page.filterBar()->countChip()->label(), "0 shown");
    EXPECT_EQ(page.filterBar()->countChip()->accessibleName(), "0 inventory items shown.");
    // With no row left to select, the tools text changes from the selection to a count of the
    // items shown.
    EXPECT_EQ(page.toolsText()->text(), "0 of 4 items");
    EXPECT_FALSE(page.detailsButton()->isEnabled());
    page.filterBar()->searchField()->clear();
    emit page.filterBar()->searchCleared();
    // The choice of p3 outlived both searches: falling back to p4, and then to nothing, changed
    // what was selected for the moment but not what had been chosen.
    EXPECT_EQ(page.selectedProduct()->id, "p3");
    page.setSearchText("soap");
    // One item takes the singular "item", where zero above took the plural.
    EXPECT_EQ(page.filterBar()->countChip()->accessibleName(), "1 inventory item shown.");
}

TEST(StockPageView, EmptyScopeCountsNothing) {
    StockPageFixture f;
    f.openPage(kWidePage);
    StockPage& page = f.page();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(page.summary()->card(i)->value(), "0");
    EXPECT_EQ(page.summary()->card(2)->caption(), "0 recent changes");
    EXPECT_EQ(page.toolsText()->text(), "0 of 0 items");
    EXPECT_FALSE(page.detailsButton()->isEnabled());
    EXPECT_FALSE(page.updateStockButton()->isEnabled());
    // With no products there is nothing to select by default either, so the panel has to show its
    // state without a selection.
    EXPECT_TRUE(page.panel()->showsNoSelection());
    EXPECT_TRUE(page.table()->emptyView()->isVisibleTo(page.table()));
    // An empty shop has no search or filter to clear: say so, and how items get in.
    EXPECT_EQ(page.table()->emptyView()->titleLabel()->text(), "No items yet");
    EXPECT_EQ(page.table()->emptyView()->messageLabel()->text(),
              "Add an item with Add item, or import a stock CSV from Files.");
    // Only the import and the template need no products.
    std::vector<bool> enabled;
    // Reads the four file actions in menu order; the first and the last are the two that stay
    // enabled.
    for (int i = 0; i < 4; ++i) enabled.push_back(page.fileAction(i)->isEnabled());
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, false, true}));
}

TEST(StockSummary, CardsCountAlertsAndStack) {
    StockPageFixture f;
    // Under the fixture's clock one date is near enough to warn about and the other has gone by.
    // Both kinds are counted together: two items expiring soon and one past its date make the 3
    // alerts.
    const DateTime soon = DateTime::local(2024, 3, 10);
    const DateTime past = DateTime::local(2024, 2, 1);
    item(f, "e1", "Bread", 5, 9, [&](Product& p) { p.expiryDate = soon; });
    item(f, "e2", "Milk", 5, 9, [&](Product& p) { p.expiryDate = soon; });
    item(f, "e3", "Yoghurt", 5, 9, [&](Product& p) { p.expiryDate = past; });
    f.openPage(kWidePage);
    InventoryMetricCard* all = f.page().summary()->card(2);
    EXPECT_EQ(all->caption(), "3 expiry alerts");
    EXPECT_EQ(all->tone(), StatusTone::warning);
    // Every item has 9 in stock against a reorder level of 2, so the reorder and stock cards keep
    // their quiet captions while the expiry alerts colour only the third.
    EXPECT_EQ(f.page().summary()->card(0)->caption(), "No reorder alerts");
    EXPECT_EQ(f.page().summary()->card(1)->caption(), "All stocked");
    EXPECT_EQ(f.page().summary()->card(1)->tone(), StatusTone::success);

    // A strip on its own takes its counts directly. These contain no expiry alerts, so the third
    // card reports the recent changes instead, in the info tone.
    StockSummaryStrip strip;
    strip.setCounts({.totalItems = 4, .recentChanges = 7});
    EXPECT_EQ(strip.card(2)->caption(), "7 recent changes");
    EXPECT_EQ(strip.card(2)->tone(), StatusTone::info);
    // The cards stand in a row from a width of 720; one pixel less stacks them.
    for (const auto& [width, row] : std::vector<std::pair<int, bool>>{{719, false}, {720, true}}) {
        strip.resize(width, 240);
        strip.show();
        test::settleEvents();
        EXPECT_EQ(strip.isRow(), row) << width;
    }
    StockFilterBar bar;
    // An unknown key falls back to the filter that shows everything.
    bar.setFilterKey("bogus");
    EXPECT_EQ(bar.filterButton()->text(), "All items");
    QSignalSpy chosen(&bar, &StockFilterBar::filterChanged);
    // Choosing the same entry twice must report twice; the bar does not swallow a choice that is
    // already set.
    bar.filterMenu()->actions().at(1)->trigger();
    bar.filterMenu()->actions().at(1)->trigger();
    EXPECT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen.at(0).at(0).toString(), "low");
}

TEST(StockDetail, NewestFiveMovementsAndTheirFilter) {
    StockPageFixture f;
    const Product gari = item(f, "p1", "Gari", 10, 4);
    const Product zobo = item(f, "p2", "Zobo", 10, 4);
    // Movement i lies 100 - i minutes back, so m7 is the newest. Odd ones are -1 and even ones +2;
    // 0, 3 and 6 are damage and the rest sales. The newest five are therefore m7 sale -1, m6
    // damage +2, m5 sale -1, m4 sale +2 and m3 damage -1.
    for (int i = 0; i < 8; ++i) {
        f.addMovement(gari, "m" + std::to_string(i), i % 2 ? -1 : 2,
                      i % 3 ? StockMovementType::sale : StockMovementType::damage, 100 - i,
                      i == 7 ? std::optional<std::string>("SALE_x") : std::nullopt);
    }
    f.openPage(kWidePage);
    StockDetailPanel* panel = f.page().panel();
    EXPECT_EQ(panel->input().product->id, "p1");
    EXPECT_EQ(panel->activityTitles().size(), 5);
    EXPECT_EQ(panel->activityTitles().front(), "Sale -1");
    EXPECT_TRUE(panel->activityLines().front().startsWith("Sale - "));
    // The panel's badge counts the five movements it lists, while the summary card counts all
    // eight.
    EXPECT_TRUE(panel->badgeTexts().contains("5 changes"));
    EXPECT_EQ(f.page().summary()->card(2)->caption(), "8 recent changes");
    // A notification with nothing written keeps the panel as built; a movement of the product shows at once.
    const QPointer<QWidget> built = panel->findChildren<StatusBadge*>().value(0);
    f.notify();
    test::settleEvents();
    EXPECT_TRUE(built);
    ASSERT_NE(panel->activityFilter(), nullptr);
    panel->activityFilter()->setCurrentIndex(panel->activityFilter()->findText("Damage"));
    // Only m6 and m3 appear. The damage movement m0 is older than the newest five, so the filter
    // works within those and does not reach further back.
    EXPECT_EQ(panel->activityTitles(), (QStringList{"Damage +2", "Damage -1"}));
    // The first entry lifts the filter, which brings all five back.
    panel->activityFilter()->setCurrentIndex(0);
    EXPECT_EQ(panel->activityTitles().size(), 5);

    f.page().selectProduct("p2");
    EXPECT_TRUE(panel->badgeTexts().contains("0 changes"));
    // Without movements there are no kinds to choose from, so the filter is absent and a
    // placeholder takes the place of the list.
    EXPECT_EQ(panel->activityFilter(), nullptr);
    EXPECT_TRUE(panel->activityTitles().isEmpty());
    EXPECT_NE(panel->findChild<QWidget*>("stock-activity-empty"), nullptr);

    // A movement of the product shown is shown at its notification.
    f.addMovement(zobo, "z1", 3, StockMovementType::damage, 90);
    f.notify();
    test::settleEvents();
    EXPECT_EQ(panel->activityTitles(), QStringList{"Damage +3"});
}

// What a panel shows, badge tones and the identity lines included.
QStringList shownBy(StockDetailPanel& panel) {
    // Widgets handed to deleteLater are still found by findChildren until the event is delivered.
    // Delivering it first keeps parts that were already replaced out of the list.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList shown;
    for (const StatusBadge* badge : panel.findChildren<StatusBadge*>())
        shown << badge->label() + QStringLiteral(" ") + QString::number(static_cast<int>(badge->tone()));
    shown << panel.factTexts() << panel.activityTitles() << panel.activityLines();
    for (const ElidedLabel* label : panel.findChildren<ElidedLabel*>()) shown << label->text();
    return shown;
}

TEST(StockDetail, ANewInputShowsWhatAFreshPanelShowsAndKeepsItsPartsForTheSameProduct) {
    QTemporaryDir photos;
    ProductImageCache images(photos.path());
    // A fixed time, passed in as part of the input, so relative texts and expiry warnings do not
    // depend on the day the test runs.
    const DateTime now = DateTime::local(2026, 12, 18, 9);
    const auto movement = [&](const std::string& id, std::int64_t delta, StockMovementType type, int minutesAgo) {
        return StockMovement{.id = id,
                             .productId = "p1",
                             .quantityDelta = delta,
                             .type = type,
                             .occurredAt = now.addSeconds(-60 * minutesAgo).toUtc(),
                             .saleId = std::nullopt};
    };
    Product gari{.id = "p1",
                 .sku = "GAR-1",
                 .name = "Gari 1kg",
                 .categoryId = "c1",
                 .unitPrice = 12.5,
                 .stockOnHand = 20,
                 .barcode = "600100",
                 .costPrice = 9,
                 .reorderLevel = 5,
                 .expiryDate = now.addSeconds(90 * 86'400),
                 .updatedAt = now.addSeconds(-3600).toUtc()};
    // The starting point for every case: well stocked (20 against a level of 5), expiring in 90
    // days with a warning period of 30, and with one sale and one purchase, newest first.
    const StockDetailInput base{.product = gari,
                                .categoryLabel = "Grains",
                                .movements = {movement("m2", -2, StockMovementType::sale, 5),
                                              movement("m1", 30, StockMovementType::purchase, 50)},
                                .canManageStock = true,
                                .now = now,
                                .expiryWarningDays = 30};
    // keepsParts tells whether the panel may update its widgets in place or has to build them
    // again for the change.
    struct Case {
        const char* what;
        std::function<void(StockDetailInput&)> change;
        bool keepsParts;
    };
    const std::vector<Case> cases{
        {"stock low", [](StockDetailInput& in) { in.product->stockOnHand = 3; }, true},
        {"sold out", [](StockDetailInput& in) { in.product->stockOnHand = 0; }, true},
        {"not selling", [](StockDetailInput& in) { in.product->isAvailable = false; }, true},
        {"scan code cleared", [](StockDetailInput& in) { in.product->barcode.reset(); }, true},
        {"prices",
         [](StockDetailInput& in) {
             // The cost of 16 is set above the price of 15, so the case also turns the profit of
             // the base into a loss.
             in.product->unitPrice = 15;
             in.product->costPrice = 16;
         },
         true},
        {"expiring", [&](StockDetailInput& in) { in.product->expiryDate = now.addSeconds(10 * 86'400); }, true},
        {"expiry removed and updated now",
         [&](StockDetailInput& in) {
             in.product->expiryDate.reset();
             in.product->updatedAt = now.toUtc();
         },
         true},
        {"renamed and moved",
         [](StockDetailInput& in) {
             in.product->name = "Gari 5kg sack";
             in.product->sku = "GAR-5";
             in.categoryLabel = "Staples";
         },
         true},
        {"a sale of it",
         [&](StockDetailInput& in) {
             in.product->stockOnHand = 19;
             // Inserted at the front to keep the movements newest first. Sales are already among
             // the base's kinds, so the parts are expected to stay.
             in.movements.insert(in.movements.begin(), movement("m3", -1, StockMovementType::sale, 1));
         },
         true},
        {"a movement of a new kind",
         [&](StockDetailInput& in) {
             // The base has only a sale and a purchase. Damage adds a kind that was not there
             // before, and for this the parts are expected to be rebuilt.
             in.movements.insert(in.movements.begin(), movement("m3", -1, StockMovementType::damage, 1));
         },
         false},
        {"no right to manage stock", [](StockDetailInput& in) { in.canManageStock = false; }, false},
        {"a photo named", [](StockDetailInput& in) { in.product->imageUrl = "photos/gari.png"; }, false},
        {"another product", [](StockDetailInput& in) { in.product->id = "p2"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a copy of the base, so the changes do not build up from one to the
        // next.
        StockDetailInput next = base;
        c.change(next);
        StockDetailPanel panel(images);
        panel.setInput(base);
        const QPointer<QWidget> built = panel.findChild<QWidget*>("stock-detail-name");
        panel.setInput(next);
        // The fresh panel has never seen the base, so anything left over from it in the reused
        // panel makes the two lists differ.
        StockDetailPanel fresh(images);
        fresh.setInput(next);
        EXPECT_EQ(shownBy(panel), shownBy(fresh));
        // shownBy has already delivered the pending deletions, so a replaced name label has left
        // the pointer null. A new label can then never pass for the old one, even if it was given
        // the same address.
        EXPECT_EQ(panel.findChild<QWidget*>("stock-detail-name") == built.data(), c.keepsParts);
    }

    // A panel kept for the same product keeps the details opened and the kind of activity chosen.
    StockDetailPanel panel(images);
    panel.setInput(base);
    panel.setDetailsOpen(true);
    panel.activityFilter()->setCurrentIndex(panel.activityFilter()->findText("Sale"));
    StockDetailInput sold = base;
    sold.product->stockOnHand = 18;
    sold.movements.insert(sold.movements.begin(), movement("m3", -2, StockMovementType::sale, 1));
    panel.setInput(sold);
    EXPECT_TRUE(panel.areDetailsOpen());
    // The kept "Sale" filter hides the purchase and shows the new m3 above the older m2, both of
    // them -2.
    EXPECT_EQ(panel.activityTitles(), (QStringList{"Sale -2", "Sale -2"}));
    EXPECT_TRUE(panel.badgeTexts().contains("Stock 18"));
}

TEST(StockPageFlows, GuardsNameTheirAction) {
    StockPageFixture f;
    item(f, "p1", "Gari", 5, 4);
    // Signed in before the page is built, so no notification is needed for the rights to apply.
    f.signInAs(UserRole::cashier, std::set<StaffPermission>{StaffPermission::stockAdjust});
    f.openPage(kWidePage);
    StockPage& page = f.page();
    EXPECT_TRUE(page.viewOnlyBadge()->isVisibleTo(&page));
    // The edit button is still there to be clicked, although the page counts as view only; the
    // click is answered with a message naming the permission it needs.
    click(page.table(), StockTable::editButtonKeyFor("p1"));
    EXPECT_EQ(f.lastMessage(), "Product save requires manager permission.");
    // Stock adjust without Product edit: no file tools.
    EXPECT_FALSE(page.filesButton()->isEnabled());
    EXPECT_EQ(page.filesButton()->toolTip(), "File tools need manager access or stock items.");
    f.internals().setBusy(true);
    f.notify();
    // The panel's restock button still responds while busy, and the message says which action was
    // held back.
    QTest::mouseClick(page.panel()->restockButton(), Qt::LeftButton);
    EXPECT_EQ(f.lastMessage(), "Stock adjustment paused while another action finishes.");
    f.internals().setBusy(false);
}

TEST(StockPageLayout, PanelFromWideMainAreaElseTheDetailsDialog) {
    StockPageFixture f;
    item(f, "p1", "Gari", 5, 4);
    item(f, "p2", "Malt drink", 5, 4);
    // The page is 40 pixels wider than its main area, and it is the main area that decides:
    // kWideFrom + 39 leaves it one pixel short, and kWideFrom + 40 reaches the limit exactly.
    f.openPage({StockPage::kWideFrom + 39, 900});
    EXPECT_FALSE(f.page().panel()->isVisible());
    f.page().resize(StockPage::kWideFrom + 40, 900);
    test::settleEvents();
    StockPage& page = f.page();
    ASSERT_EQ(page.mainArea()->width(), StockPage::kWideFrom);
    EXPECT_TRUE(page.isWide());
    EXPECT_EQ(page.panel()->width(), StockPage::kPanelWidth);
    // Going back below the limit must hide the panel again, so the layout follows every resize and
    // not just the first one.
    page.resize(StockPage::kWideFrom + 39, 900);
    test::settleEvents();
    EXPECT_FALSE(page.isWide());
    EXPECT_FALSE(page.panel()->isVisible());

    // Without room for the panel, a click on a row both stores the selection and opens the details
    // as a dialog.
    click(page.table(), StockTable::rowKeyFor("p2"));
    auto* dialog = test::waitForDialog<AppDialog>("stock-details-dialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(page.storedSelectionId(), "p2");
    QTest::keyClick(test::focused(dialog), Qt::Key_Escape);
    test::settleEvents();
    EXPECT_EQ(test::visibleDialog<AppDialog>("stock-details-dialog"), nullptr);

    // Rows take the focus; Enter and Space open the details.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        page.table()->view()->setFocus();
        // Home moves to the first row, p1, so the stored selection changes from the p2 clicked
        // before. That shows the key acts on the current row.
        QTest::keyClick(page.table()->view(), Qt::Key_Home);
        QTest::keyClick(page.table()->view(), key);
        dialog = test::waitForDialog<AppDialog>("stock-details-dialog");
        ASSERT_NE(dialog, nullptr) << key;
        EXPECT_EQ(page.storedSelectionId(), "p1");
        // Closed within the loop, so the next key is judged by a dialog of its own and not by the
        // one left open.
        dialog->reject();
        test::settleEvents();
    }
}

// Opened from the row, the details dialog shows each fact whole: a price in four figures makes a profit text wider
// than a short one, in the dialog and in the wide page's side panel.
TEST(StockPageLayout, TheDetailsShowEachFactWhole) {
    StockPageFixture f;
    // Selling at 1250.50 with a cost of 980 leaves 270.50, which is 21.6% of the price. The share
    // is taken of the price; of the cost it would be 27.6%.
    item(f, "p1", "Jasmine rice 25 kg family bag", 1250.5, 40, [](Product& p) { p.costPrice = 980; });
    for (const QSize size : {QSize(1366, 768), kWidePage}) {
        f.openPage(size);
        StockPage& page = f.page();
        StockDetailPanel* panel = page.panel();
        if (!page.isWide()) {
            click(page.table(), StockTable::rowKeyFor("p1"));
            auto* dialog = test::waitForDialog<AppDialog>("stock-details-dialog");
            ASSERT_NE(dialog, nullptr);
            // The dialog contains a detail panel of its own, separate from the page's side panel,
            // which is hidden at this size.
            panel = dialog->findChild<StockDetailPanel*>();
        } else {
            page.selectProduct("p1");
            test::settleEvents();
        }
        ASSERT_NE(panel, nullptr);
        // The toggle is clicked only when the details are closed, as a click on open details would
        // close them.
        if (!panel->areDetailsOpen()) QTest::mouseClick(panel->detailsToggle(), Qt::LeftButton);
        test::settleEvents();
        ASSERT_TRUE(panel->factTexts().contains("Profit: GHS 270.50 (21.6%)"))
            << panel->factTexts().join(", ").toStdString();
        auto* facts = panel->findChild<QWidget*>("stock-detail-facts");
        ASSERT_NE(facts, nullptr);
        test::expectTextFits(*facts, "item facts at " + std::to_string(size.width()));
    }
}

// A wide page's first paint leaves the table's rows and the detail panel to the next two turns, the panel's place
// kept: the table neither moves nor changes width when they come, and the panel then shows the selected item.
TEST(StockPageLayout, RowsAndPanelComeAfterTheFirstPaintWithoutMovingTheTable) {
    StockPageFixture f;
    item(f, "p1", "Gari", 5, 4);
    // Built here and not through openPage, which shows the page and runs its events before the
    // turns could be held.
    StockPage page(f.controller());
    // Has to come before show, so that the later turns wait for fireNow and the state after the
    // first paint can be examined.
    page.nextTurn().setHeld(true);
    page.resize(kWidePage);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    test::settleEvents();
    // Recorded while rows and panel are both still missing. The same rectangle after each turn
    // shows that room for the panel was kept from the start.
    const QRect table = page.table()->geometry();
    EXPECT_TRUE(page.table()->rowsHeld());
    EXPECT_FALSE(page.panel()->isVisible());

    // The first turn brings the rows only; the panel waits for the second.
    ASSERT_TRUE(page.nextTurn().fireNow());
    test::settleEvents();
    EXPECT_FALSE(page.table()->rowsHeld());
    EXPECT_FALSE(page.panel()->isVisible());
    EXPECT_EQ(page.table()->geometry(), table);

    ASSERT_TRUE(page.nextTurn().fireNow());
    test::settleEvents();
    EXPECT_TRUE(page.panel()->isVisible());
    EXPECT_EQ(page.table()->geometry(), table);
    ASSERT_TRUE(page.panel()->input().product);
    EXPECT_EQ(page.panel()->input().product->id, "p1");
    // Two turns complete the page, and no third one may be left waiting.
    EXPECT_FALSE(page.nextTurn().isPending());
}

// A short window (a 1024x600 till) drops the header's eyebrow and description and the table's subtitle and puts
// each summary card on one line, so the table keeps room for its rows; a taller one shows them again.
TEST(StockPageLayout, ShortWindowCompactsSoTheTableKeepsRows) {
    StockPageFixture f;
    // Twelve items are more than the five rows required below, so the table has enough to fill
    // them.
    for (int i = 0; i < 12; ++i) item(f, "p" + std::to_string(i), "Item " + std::to_string(i), 5, 4);
    f.openPage({1024, 600});
    StockPage& page = f.page();
    EXPECT_TRUE(page.isShort());
    EXPECT_FALSE(page.header()->descriptionLabel()->isVisible());
    EXPECT_TRUE(page.summary()->card(0)->isCompact());
    // Room for five full rows is the least that the compact layout must leave.
    EXPECT_GE(page.table()->view()->viewport()->height(), 5 * StockTable::kRowHeight);
    // A height of exactly kShortBelow no longer counts as short, so the full header and the taller
    // cards return at the limit itself.
    page.resize(1366, StockPage::kShortBelow);
    test::settleEvents();
    EXPECT_FALSE(page.isShort());
    EXPECT_TRUE(page.header()->descriptionLabel()->isVisible());
    EXPECT_FALSE(page.summary()->card(0)->isCompact());
}

}  // namespace
}  // namespace pos
