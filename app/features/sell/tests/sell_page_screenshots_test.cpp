// Writes the sell page as a cashier sees it, at three window sizes in the light and dark themes, when
// POS_SCREENSHOT_DIR names a folder; otherwise it only checks that the page lays out at those sizes.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

#include "design_system/components/search_input.h"
#include "features/sell/basket/cart_panel.h"
#include "features/sell/basket/customer_quick_selector.h"
#include <QComboBox>
#include "features/sell/sell_page.h"
#include "inventory/inventory_service.h"
#include "providers/sell/sell_flow.h"
#include "tests/sell_fixture.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// Fills a till with fourteen varied products, a basket and a chosen customer, then has the probe
// show the page at each size and theme. At each stop it checks the basket's width and the customer
// match list, and saves two pictures if a folder is given. The checks run with or without the
// folder.
TEST(SellPageScreenshots, ThreeSizesTwoThemes) {
    test::SellFixture fixture;
    fixture.signInAs(UserRole::cashier);
    const char* names[] = {"Milk 500ml", "Bread loaf", "Sugar 1kg", "Rice 5kg", "Cooking oil", "Tomato paste",
                           "Sardines", "Soap bar", "Toothpaste", "Biscuits", "Malt drink", "Mineral water",
                           "Phone repair", "Eggs tray"};
    for (int i = 0; i < 14; ++i) {
        // Prices run from 2.5 to 25.25 and barcodes from 6001000 to 6001013. Item 3 has no stock,
        // so the pictures include a product that is sold out.
        fixture.addProduct("p" + std::to_string(i), 2.5 + i * 1.75, i == 3 ? 0 : 5 + i, "600" + std::to_string(1000 + i),
                           [&](Product& p) {
                               p.name = names[i];
                               p.categoryId = i % 3 == 0 ? "drinks" : (i % 3 == 1 ? "food" : "household");
                               if (i == 12) p.unitType = ProductUnitType::service;
                               p.isFavorite = i == 1;
                           });
    }
    SellPage page(fixture.controller());
    SellFlow& sell = fixture.controller().sellFlow();
    // Scanned twice for a quantity above one; the next two codes are Cooking oil and Soap bar.
    sell.handleBarcode("6001000");
    sell.handleBarcode("6001000");
    sell.handleBarcode("6001004");
    sell.handleBarcode("6001007");
    // No product has this code, so the pictures are taken after a scan that found nothing.
    sell.handleBarcode("999");
    sell.selectCustomer(fixture.addCustomer("c1", [](Customer& c) {
        c.name = "Ama Owusu";
        c.phone = "024 555 0101";
    }));
    const QString dir = qEnvironmentVariable("POS_SCREENSHOT_DIR");
    test::atTillSizes(page, [&](QSize size, bool dark) {
        EXPECT_GT(page.cartPanel()->width(), 0);
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            // A 1024 by 600 window in the dark theme gives sell_1024x600_dark.png.
            page.grab().save(QString("%1/sell_%2x%3_%4.png").arg(dir).arg(size.width()).arg(size.height())
                                 .arg(dark ? "dark" : "light"));
        }
        // The customer picker while the cashier types: its match list beside the search.
        page.customerSelector()->searchField()->setText("ama");
        test::settleEvents();
        EXPECT_TRUE(page.customerSelector()->matchList()->isVisible());
        if (!dir.isEmpty()) {
            page.grab().save(QString("%1/sell_customer_%2x%3_%4.png").arg(dir).arg(size.width())
                                 .arg(size.height()).arg(dark ? "dark" : "light"));
        }
        // Emptied so that the first picture at the next stop does not show the typed search.
        page.customerSelector()->searchField()->clear();
    });
}

}  // namespace
}  // namespace pos
