// Writes the stock page and its item details dialog at three window sizes in the light and dark themes when
// POS_SCREENSHOT_DIR names a folder; otherwise it only checks that they fit and are announced.
#include <gtest/gtest.h>

#include "design_system/components/app_dialog.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/operational_state_view.h"
#include "features/stock/page/stock_detail_panel.h"
#include "features/stock/page/stock_table.h"
#include "features/stock/tests/stock_page_fixture.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// Fills the list with a plain product, a negative quantity, an unavailable one and a service
// without stock tracking, so one set of pictures covers the unusual rows as well as the ordinary
// ones.
TEST(StockScreenshots, PageAtThreeSizesTwoThemes) {
    test::StockPageFixture f;
    const Product gari = f.addProduct("p1", 12.5, 24, "6001234500017", [](Product& p) {
        p.name = "Gari (Ijebu) 1 kg bag";
        p.categoryId = "grains";
        p.costPrice = 9.75;
        p.reorderLevel = 6;
        p.expiryDate = DateTime::local(2024, 3, 20);
    });
    f.addProduct("p2", 4, -3, std::nullopt, [](Product& p) {
        p.name = "Shito pepper sauce";
        p.unitType = ProductUnitType::kg;
        p.categoryId = "condiments";
    });
    f.addProduct("p3", 35, 2, "B-778", [](Product& p) {
        p.name = "Malt drink tin 400 g";
        p.reorderLevel = 4;
        p.isAvailable = false;
        p.categoryId = "drinks";
    });
    f.addProduct("p4", 50, 0, std::nullopt, [](Product& p) {
        p.name = "Phone charging";
        p.unitType = ProductUnitType::service;
        p.isStockTracked = false;
        p.categoryId = "services";
    });
    // Fourteen more rows, "Sachet water pack 1" to "Sachet water pack 14", bring the list to 18
    // products.
    for (int i = 0; i < 14; ++i) {
        f.addProduct("x" + std::to_string(i), 2 + i, 10 + i, std::nullopt, [i](Product& p) {
            p.name = "Sachet water pack " + std::to_string(i + 1);
            p.categoryId = "drinks";
        });
    }
    f.addMovement(gari, "m1", 24, StockMovementType::openingStock, 300, "opening stock");
    f.addMovement(gari, "m2", -2, StockMovementType::sale, 120, "sale_00017");
    f.addMovement(gari, "m3", -1, StockMovementType::damage, 60, "Damaged carton");
    f.openPage();
    // Selected before any picture is taken, so the dialog maker further down can take its input
    // from the page's own panel.
    f.page().selectProduct("p1");
    StockPage& page = f.page();
    test::atTillSizes(page, [&](QSize size, bool dark) {
        EXPECT_TRUE(page.table()->isVisible());
        // The expected layout follows from the width of the main area, not of the window; the
        // window width is only printed to tell which size failed.
        EXPECT_EQ(page.isWide(), page.mainArea()->width() >= StockPage::kWideFrom) << size.width();
        test::saveShot(page, "stock_page", size, dark);
    });
    page.panel()->setDetailsOpen(true);
    // Each entry pairs a picture name with a function that makes the dialog on the host it is
    // given, so no dialog exists until the helper asks for one.
    const std::vector<std::pair<QString, test::DialogMaker>> dialogs{
        {"stock_item_details", [&](QWidget* host) -> QDialog* {
             auto* dialog = new AppDialog(host);
             auto* panel = new StockDetailPanel(page.table()->images());
             // The page's panel may hold no product at some size; the dialog then shows gari from
             // a bare input instead of an empty panel.
             panel->setInput(page.panel()->input().product ? page.panel()->input()
                                                           : StockDetailInput{.product = gari});
             panel->setDetailsOpen(true);
             panel->setFixedHeight(480);
             auto* frame = new AppDialogFrame(QStringLiteral("Item details"), AppIcon::inventory, panel, 620);
             frame->setSubtitle(QString::fromStdString(gari.name));
             dialog->setBody(frame);
             return dialog;
         }}};
    test::shootDialogsOverPage(page, dialogs);
}

// No product is added before the page opens, which is what brings up the empty view checked here.
TEST(StockScreenshots, EmptyShopAtThreeSizesTwoThemes) {
    test::StockPageFixture f;
    f.openPage();
    test::atTillSizes(f.page(), [&](QSize size, bool dark) {
        EXPECT_TRUE(f.page().table()->emptyView()->isVisible());
        test::expectTextFits(*f.page().table()->emptyView(), "empty stock list");
        test::saveShot(f.page(), "stock_page_empty", size, dark);
    });
}

}  // namespace
}  // namespace pos
