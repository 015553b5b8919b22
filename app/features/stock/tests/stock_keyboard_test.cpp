// The stock page end to end from the keyboard: add an item, then take stock off it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "features/stock/page/stock_page.h"
#include "features/stock/page/stock_table.h"
#include "features/stock/product_editor_dialog.h"
#include "features/stock/stock_adjustment_dialog.h"
#include "features/stock/tests/stock_page_fixture.h"
#include "test_support/run_task.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// Both dialogs are opened with Space on a focused button and submitted with Return from a field.
// Every result is waited for through the page's message, so nothing is read before the save has
// reported itself.
TEST(StockKeyboard, AddAnItemThenCountItShort) {
    test::StockPageFixture f;
    f.addProduct("p0", 3, 5, std::nullopt, [](Product& p) { p.name = "Gari"; p.categoryId = "grains"; });
    f.openPage({1920, 1080});
    StockPage& page = f.page();

    page.addButton()->setFocus();
    QTest::keyClick(page.addButton(), Qt::Key_Space);
    auto* editor = test::waitForDialog<ProductEditorDialog>();
    ASSERT_NE(editor, nullptr);
    // The name goes to whatever widget holds the focus, so this also requires the editor to open
    // with its name field focused; otherwise the message below would not carry the name.
    QTest::keyClicks(test::focused(editor), "Kelewele spice");
    QTest::keyClicks(editor->field("unitPrice"), "12.50");
    QTest::keyClicks(editor->field("stock"), "4");
    QTest::keyClick(test::focused(editor), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.lastMessage() == "Product added: Kelewele spice"; }))
        << f.lastMessage().toStdString();
    // The new item's id is not known in advance, so it is found as the one row that is not the
    // seeded p0.
    const std::vector<std::string> rows = f.rowIds();
    ASSERT_EQ(rows.size(), 2u);
    std::string added;
    for (const std::string& id : rows) {
        if (id != "p0") added = id;
    }
    page.selectProduct(added);
    f.clock().advanceSeconds(60);  // the fixture's clock stands still otherwise

    page.updateStockButton()->setFocus();
    QTest::keyClick(page.updateStockButton(), Qt::Key_Space);
    auto* adjust = test::waitForDialog<StockAdjustmentDialog>();
    ASSERT_NE(adjust, nullptr);
    QPushButton* shortage = adjust->reasonChip(ManualStockAdjustmentReason::stockCountLoss);
    shortage->setFocus();
    QTest::keyClick(shortage, Qt::Key_Space);
    adjust->quantityField()->setFocus();
    // The quantity is typed without a sign. The shortage reason makes it a reduction, which the
    // message shows as -2.
    QTest::keyClicks(adjust->quantityField(), "2");
    QTest::keyClick(adjust->quantityField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return f.lastMessage() == QString::fromUtf8("Adjusted Kelewele spice by -2 \u2022 Stock count shortage"); }))
        << f.lastMessage().toStdString();
    // Opening stock 4 less 2 leaves 2, and one add plus one adjustment make two movements.
    EXPECT_EQ(page.selectedProduct()->stockOnHand, 2);
    EXPECT_EQ(page.selectedMovements().size(), 2u);
}

}  // namespace
}  // namespace pos
