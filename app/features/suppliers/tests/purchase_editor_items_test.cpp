// The supplier order editor's "Item" list: which products it offers and how, choosing one by keys (names outside
// ASCII among them), what a notification keeps, a catalogue larger than one first page and the line saying it is
// read, and a real shop's long ids.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "design_system/foundation/elided_label.h"
#include "features/suppliers/dialogs/purchase_editor_dialog.h"
#include "features/suppliers/dialogs/purchase_item_model.h"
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

// Typed as a keyboard of another layout types it: the text of the key, whatever its code.
void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Names written with Ghanaian letters (ɛ, ɔ) and accents, beside an ASCII one.
class PurchaseEditorNonAsciiItemsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::pair<const char*, const char*> products[] = {
            {"ewe", "Ewurafua Gari 2kg"},        {"eacute", "\u00C9kuba Shito 250g"},
            {"open-e", "\u0190si Kenkey Balls"}, {"open-o", "\u0254d\u0254 Palm Nut Soup"},
            {"kelvin", "kelewele Spice Mix"},
        };
        for (const auto& [id, name] : products) {
            shop.addProduct(id, 5, 3, std::nullopt, [&, id = id, name = name](Product& p) {
                p.name = name;
                p.sku = std::string("SKU-") + id;
            });
        }
    }

    test::SupplierShop shop;
};

// The type-ahead chooses by the letters as typed, letter case aside, whatever the script: É finds É and not E.
TEST_F(PurchaseEditorNonAsciiItemsTest, TypeAheadChoosesTheProductByItsOwnLetters) {
    const struct {
        const char* name;
        QString text;
        std::string productId;
    } cases[] = {
        {"capital open e, as written", QStringLiteral("\u0190"), "open-e"},
        {"small open e for a capital", QStringLiteral("\u025Bs"), "open-e"},
        {"capital open o for a small", QStringLiteral("\u0186d\u0186"), "open-o"},
        {"small e acute for a capital", QStringLiteral("\u00E9k"), "eacute"},
        {"e without its accent", QStringLiteral("Ek"), "ewe"},  // no E-k: the choice stays on the first E
        {"kelvin sign folds to k", QStringLiteral("\u212Ae"), "kelvin"},
        {"non-ASCII found nowhere", QStringLiteral("\u0254x"), "open-o"},  // ɔ alone moves there, x finds nothing
        {"ASCII beside them", QStringLiteral("pa"), "oil"},
    };
    for (const auto& c : cases) {
        const auto d = openEditor(shop.controller());
        d->itemField()->setFocus();
        typeText(d->itemField(), c.text);
        addLineFromKeys(*d);
        ASSERT_EQ(d->lines().size(), 1u) << c.name << ": " << d->errorText().toStdString();
        EXPECT_EQ(d->lines()[0].product.id, c.productId) << c.name;
    }
}

// The model's own search for the type-ahead gives the row Qt's generic search gives over the same labels, from
// every row, wrapping or not, for text in and beyond the names (into the SKU, longer than any label).
TEST(PurchaseItemModel, TypeAheadSearchFindsTheRowQtsOwnSearchFinds) {
    const char* names[] = {"\u0190si Kenkey",
                           "\u025Bsi Waakye",
                           "\u00C9kuba Shito",
                           "Ekuba Shito",
                           "\u0254d\u0254 Soup",
                           "\u0186kyeame Tea",
                           "kelewele",
                           "Stra\u00DFe Rice",
                           "\u03A3\u03BF\u03C6\u03B9\u03B1\u03C2",
                           "\u03C3\u03C9\u03C2 Oil",
                           "Yam \U0001F360 Chips"};
    auto entries = std::make_shared<std::vector<CatalogueEntry>>();
    for (const char* name : names) {
        CatalogueEntry entry;
        entry.id = name;
        entry.name = name;
        entry.sku = "\u0190-" + std::to_string(entries->size());
        entries->push_back(std::move(entry));
    }
    std::vector<int> positions(entries->size());
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<int>(i);
    PurchaseItemModel model;
    model.show(entries, positions);
    const QString typed[] = {
        "",
        "\u0190",
        "\u025B",
        "\u025BSI",
        "\u00E9",
        "E",
        "e",
        "\u0254D\u0186",
        "\u0186K",
        "\u212A",
        "K",
        "stra\u00DF",
        "STRASSE",
        "strasse",
        "\u1E9E",
        "\u03C3",
        "\u03A3\u03BF\u03C6\u03B9\u03B1\u03C3",
        "\u03C2\u03C9",
        "\u017Ftra",
        "\u0190si Kenkey (\u025B-0",
        "\u0190si Kenkey (\u025B-0))",
        "yam \U0001F360",
        "x",
        "\u0190si Kenkey (\u0190-0) and more",
    };
    for (const QString& text : typed) {
        for (int start = 0; start < model.rowCount(); ++start) {
            for (const Qt::MatchFlags flags :
                 {Qt::MatchStartsWith | Qt::MatchWrap, Qt::MatchFlags(Qt::MatchStartsWith)}) {
                const QModelIndexList ours = model.match(model.index(start), Qt::DisplayRole, text, 1, flags);
                const QModelIndexList qts =
                    model.QAbstractListModel::match(model.index(start), Qt::DisplayRole, text, 1, flags);
                EXPECT_EQ(ours, qts) << text.toStdString() << " from row " << start << " wrapping "
                                     << flags.testFlag(Qt::MatchWrap);
            }
        }
    }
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
    // The products read on their turn with no event taken since: the read beside it cannot have been handed over yet.
    const auto d = std::make_unique<PurchaseEditorDialog>(nullptr, shop.controller(), std::nullopt);
    d->nextPartTimer().setHeld(true);
    d->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->nextPartTimer().isPending(); }, kCatalogueWaitMs));
    d->nextPartTimer().fireNow();
    ASSERT_TRUE(d->isReadingProducts());
    EXPECT_EQ(d->itemField()->count(), CatalogueCache::kFirstPageSize * 9 / 10);
    // A line under the box says the list is not whole yet, and goes once it is.
    const ElidedLabel* reading = d->findChild<ElidedLabel*>("purchase-editor-items-reading");
    ASSERT_TRUE(reading);
    EXPECT_TRUE(reading->isVisible());
    EXPECT_EQ(reading->text(), "Reading the products\u2026");
    EXPECT_EQ(reading->accessibleName(), "Reading the products");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d->isReadingProducts(); }, kCatalogueWaitMs));
    test::settleEvents();
    EXPECT_FALSE(reading->isVisible());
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

// The products are read on a turn after the first paint: a key typed into the list, a click on it or Add before
// that turn reads them first, and each acts on them as it would later.
TEST_F(PurchaseEditorItemsTest, TheListUsedBeforeItsProductsTurnReadsThemFirst) {
    enum class Use { typeAhead, click, add };
    for (const Use use : {Use::typeAhead, Use::click, Use::add}) {
        SCOPED_TRACE(static_cast<int>(use));
        dialog = std::make_unique<PurchaseEditorDialog>(nullptr, shop.controller(), std::nullopt);
        PurchaseEditorDialog& d = *dialog;
        d.nextPartTimer().setHeld(true);
        d.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return d.nextPartTimer().isPending(); }, kCatalogueWaitMs));
        ASSERT_EQ(d.itemField()->count(), 0);
        QString expected = QStringLiteral("Black Beans 1kg");
        switch (use) {
            case Use::typeAhead:
                QTest::keyClicks(d.itemField(), "P");
                expected = QStringLiteral("Palm Oil 1L");
                break;
            case Use::click:
                QTest::mouseClick(d.itemField(), Qt::LeftButton);
                d.itemField()->hidePopup();
                break;
            case Use::add:
                break;
        }
        if (use != Use::add) EXPECT_EQ(itemLabels(d).size(), 3);
        addLineFromKeys(d);
        ASSERT_EQ(d.lines().size(), 1u) << d.errorText().toStdString();
        EXPECT_EQ(QString::fromStdString(d.lines()[0].product.name), expected);
        dialog.reset();
        test::settleEvents();
    }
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
