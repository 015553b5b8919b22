// The supplier order editor's "Item" list: which products it offers and how, choosing one by keys, what a
// notification keeps, a catalogue larger than one first page, and a real shop's long ids.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "features/suppliers/dialogs/purchase_editor_dialog.h"
#include "providers/sell_catalogue/catalogue_cache.h"
#include "providers/suppliers/tests/supplier_shop.h"
#include "tests/real_shop.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

constexpr int kCatalogueWaitMs = 60'000;

std::unique_ptr<PurchaseEditorDialog> openEditor(DemoPosController& controller) {
    auto dialog = std::make_unique<PurchaseEditorDialog>(nullptr, controller, std::nullopt);
    dialog->show();
    test::settleEvents();
    return dialog;
}

QStringList itemLabels(const PurchaseEditorDialog& d) {
    QStringList labels;
    for (int row = 0; row < d.itemField()->count(); ++row) labels << d.itemField()->itemText(row);
    return labels;
}

void addLineFromKeys(PurchaseEditorDialog& d) {
    d.quantityField()->selectAll();
    QTest::keyClicks(d.quantityField(), "2");
    QTest::keyClick(d.addButton(), Qt::Key_Space);
}

// Rice and oil stock-tracked, beside products an order cannot stock.
class PurchaseEditorItemsTest : public ::testing::Test {
protected:
    void SetUp() override {
        shop.addProduct("beans", 9, 3, std::nullopt, [](Product& p) {
            p.name = "Black Beans 1kg";
            p.sku = "BEANS-1";
        });
        shop.addProduct("delivery", 5, 0, std::nullopt, [](Product& p) {
            p.name = "Delivery Fee";
            p.sku = "DEL";
            p.unitType = ProductUnitType::service;
        });
        shop.addProduct("wrap", 1, 0, std::nullopt, [](Product& p) {
            p.name = "Gift Wrap";
            p.sku = "WRAP";
            p.isStockTracked = false;
        });
    }
    PurchaseEditorDialog& open() {
        dialog = openEditor(shop.controller());
        return *dialog;
    }

    test::SupplierShop shop;
    std::unique_ptr<PurchaseEditorDialog> dialog;
};

TEST_F(PurchaseEditorItemsTest, ListsTheStockedProductsInListOrderAsNameAndSku) {
    PurchaseEditorDialog& d = open();
    EXPECT_EQ(itemLabels(d),
              QStringList({"Black Beans 1kg (BEANS-1)", "Jollof Rice 5kg (RICE-5)", "Palm Oil 1L (OIL-1)"}));
    EXPECT_EQ(d.itemField()->objectName(), "purchase-editor-item");
    EXPECT_EQ(d.itemField()->accessibleName(), "Item");
    EXPECT_EQ(d.itemField()->currentIndex(), 0);
    EXPECT_EQ(d.itemField()->currentData().toString(), "beans");
}

// Type-ahead and arrow keys choose the product that "Add" puts on the order.
TEST_F(PurchaseEditorItemsTest, KeysChooseTheProductThatAddPutsOnTheOrder) {
    const struct {
        const char* name;
        std::vector<int> keys;
        QString text;
        std::string productId;
    } cases[] = {
        {"type-ahead", {}, "Pa", "oil"},
        {"type-ahead again", {}, "J", "rice"},
        {"type-ahead in lower case", {Qt::Key_End}, "bl", "beans"},
        {"type-ahead that finds nothing", {Qt::Key_Down}, "z", "rice"},
        {"down", {Qt::Key_Down}, "", "rice"},
        {"end", {Qt::Key_End}, "", "oil"},
        {"end then up", {Qt::Key_End, Qt::Key_Up}, "", "rice"},
        {"home", {Qt::Key_Down, Qt::Key_Home}, "", "beans"},
    };
    for (const auto& c : cases) {
        PurchaseEditorDialog& d = open();
        d.itemField()->setFocus();
        for (const int key : c.keys) QTest::keyClick(d.itemField(), static_cast<Qt::Key>(key));
        if (!c.text.isEmpty()) QTest::keyClicks(d.itemField(), c.text);
        addLineFromKeys(d);
        ASSERT_EQ(d.lines().size(), 1u) << c.name << ": " << d.errorText().toStdString();
        EXPECT_EQ(d.lines()[0].product.id, c.productId) << c.name;
        EXPECT_EQ(d.lines()[0].quantity, 2) << c.name;
    }
    // And by mouse: the list opened and a product clicked.
    PurchaseEditorDialog& d = open();
    QTest::mouseClick(d.itemField(), Qt::LeftButton);
    QAbstractItemView* list = d.itemField()->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, kCatalogueWaitMs));
    // The list takes no release within a double-click time of opening (the click that opened it).
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QRect palmOil = list->visualRect(list->model()->index(2, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, palmOil.center());
    EXPECT_FALSE(list->isVisible());
    addLineFromKeys(d);
    ASSERT_EQ(d.lines().size(), 1u);
    EXPECT_EQ(d.lines()[0].product.id, "oil");
}

// A notification that wrote nothing, or a stock change, keeps the list and the choice as they are; a product added
// elsewhere is listed, the choice kept by id.
TEST_F(PurchaseEditorItemsTest, NotificationsKeepTheChoiceAndShowNewProducts) {
    PurchaseEditorDialog& d = open();
    d.itemField()->setFocus();
    QTest::keyClick(d.itemField(), Qt::Key_End);
    ASSERT_EQ(d.itemField()->currentData().toString(), "oil");
    QSignalSpy resets(d.itemField()->model(), &QAbstractItemModel::modelReset);
    QSignalSpy removals(d.itemField()->model(), &QAbstractItemModel::rowsRemoved);

    shop.controller().notifyChanged();
    test::settleEvents();
    shop.addProduct("oil", 30.0, 40, std::nullopt, [](Product& p) {
        p.name = "Palm Oil 1L";
        p.sku = "OIL-1";
    });
    shop.controller().notifyChanged();
    test::settleEvents();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(removals.count(), 0);
    EXPECT_EQ(d.itemField()->currentData().toString(), "oil");

    shop.addProduct("maize", 7, 2, std::nullopt, [](Product& p) {
        p.name = "Maize Flour 2kg";
        p.sku = "MAIZE-2";
    });
    shop.controller().notifyChanged();
    test::settleEvents();
    EXPECT_EQ(itemLabels(d), QStringList({"Black Beans 1kg (BEANS-1)", "Jollof Rice 5kg (RICE-5)",
                                          "Maize Flour 2kg (MAIZE-2)", "Palm Oil 1L (OIL-1)"}));
    EXPECT_EQ(d.itemField()->currentText(), "Palm Oil 1L (OIL-1)");
    addLineFromKeys(d);
    ASSERT_EQ(d.lines().size(), 1u);
    EXPECT_EQ(d.lines()[0].product.id, "oil");
}

TEST(PurchaseEditorItems, WithNoStockedProductTheListIsEmptyAndAddAsksForOne) {
    test::SupplierShop shop;
    shop.addProduct("rice", 12, 0, std::nullopt, [](Product& p) { p.isStockTracked = false; });
    shop.addProduct("oil", 30, 0, std::nullopt, [](Product& p) { p.unitType = ProductUnitType::service; });
    const auto d = openEditor(shop.controller());
    EXPECT_EQ(d->itemField()->count(), 0);
    QTest::mouseClick(d->addButton(), Qt::LeftButton);
    EXPECT_EQ(d->errorText(), PurchaseEditorDialog::kQuantityError);
    EXPECT_TRUE(d->lines().empty());
}

// A catalogue larger than one first page is listed from that page at once and whole once read beside the screen.
TEST(PurchaseEditorItems, ALargeCatalogueIsListedWholeOnceRead) {
    constexpr int kItems = CatalogueCache::kFirstPageSize + 50;
    test::SupplierShop shop;
    for (int i = 0; i < kItems; ++i) {
        const std::string number = QString::number(i).rightJustified(3, '0').toStdString();
        shop.addProduct("item-" + number, 2, 5, std::nullopt, [&](Product& p) {
            p.name = "Crate-" + number;  // no space: Space opens the list
            p.sku = "CR-" + number;
            if (i % 10 == 0) p.isStockTracked = false;
        });
    }
    // Made and shown with no event taken since: the read beside it cannot have been handed over yet.
    const auto d = std::make_unique<PurchaseEditorDialog>(nullptr, shop.controller(), std::nullopt);
    d->show();
    ASSERT_TRUE(d->isReadingProducts());
    EXPECT_EQ(d->itemField()->count(), CatalogueCache::kFirstPageSize * 9 / 10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d->isReadingProducts(); }, kCatalogueWaitMs));
    test::settleEvents();
    const QStringList labels = itemLabels(*d);
    ASSERT_EQ(labels.size(), kItems * 9 / 10 + 2);
    EXPECT_EQ(labels.front(), "Crate-001 (CR-001)");
    EXPECT_EQ(labels[kItems * 9 / 10 - 1], "Crate-249 (CR-249)");
    EXPECT_EQ(labels.back(), "Palm Oil 1L (OIL-1)");
    EXPECT_EQ(d->itemField()->currentData().toString(), "item-001");
    d->itemField()->setFocus();
    QTest::keyClicks(d->itemField(), "Crate-24");
    addLineFromKeys(*d);
    ASSERT_EQ(d->lines().size(), 1u);
    EXPECT_EQ(d->lines()[0].product.id, "item-241");
}

// Long ids from the id factory go from the list to the saved order's line.
TEST(PurchaseEditorItemsInARealShop, AChosenProductIsSavedOnTheOrder) {
    test::RealShop shop;
    shop.addProduct("Cassava Flour 1kg", 8, 4);
    const Product yam = shop.addProduct("Yam Chips 500g", 6, 2);
    ASSERT_GT(yam.id.size(), 40u);
    const auto d = openEditor(shop.controller());
    ASSERT_EQ(itemLabels(*d).size(), 2);
    d->referenceField()->setText("PO-REAL");
    d->supplierField()->setText("Tamale Traders");
    d->itemField()->setFocus();
    QTest::keyClicks(d->itemField(), "Y");
    addLineFromKeys(*d);
    ASSERT_EQ(d->lines().size(), 1u) << d->errorText().toStdString();
    QTest::keyClick(d->referenceField(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(d->answer());
    ASSERT_TRUE(shop.run(shop.controller().supplierOrders().savePurchase(*d->answer())))
        << shop.controller().statusMessage();
    const std::vector<Purchase> orders = shop.controller().supplierOrders().purchases();
    ASSERT_EQ(orders.size(), 1u);
    ASSERT_EQ(orders[0].lines.size(), 1u);
    EXPECT_EQ(orders[0].lines[0].productId, yam.id);
    EXPECT_EQ(orders[0].lines[0].quantity, 2);
}

}  // namespace
}  // namespace pos
