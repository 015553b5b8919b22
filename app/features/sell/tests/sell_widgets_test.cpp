// The sell screen's parts as a cashier uses them: typing into the cash dialog, the find-item bar, the category
// chips, the product grid and the basket panel.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "design_system/components/desktop_toolbar_count.h"
#include "design_system/components/search_input.h"
#include "features/sell/basket/current_sale_panel.h"
#include "features/sell/catalogue/barcode_entry_bar.h"
#include "features/sell/catalogue/category_filter_bar.h"
#include "features/sell/catalogue/product_grid.h"
#include "features/sell/sale_summary_strip.h"
#include "features/sell/tenders/cash_tender_dialog.h"
#include "test_support/ledger_records.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// Builds each sell-screen widget by itself, with no controller or store behind it, feeds it values
// by hand and reads back its captions, tones and enabled states. Where a test types or clicks, it
// first shows the widget and lets events settle. Callbacks such as onScan, onAdd and onIncrement
// append to local lists, so a click or a key is judged by what the widget reports to its owner.
// The later stages of a test build on the widget state left by the earlier ones, so their order
// matters. The products come from a small helper that takes the id, price and stock a test cares
// about and names the item after its id.
Product widgetProduct(const std::string& id, double price, std::int64_t stock) {
    Product p = test::shopProduct(id, stock);
    p.name = "Item " + id;
    p.unitPrice = price;
    return p;
}

// One dialog lives through the whole test with 37.50 due: a good amount, an empty field, an amount
// that is too small, then a quick button that ends it. The steps share the field's text and the
// error line, so they can't be reordered freely.
TEST(CashTenderDialogWidget, TypingShowsChangeAndRefusals) {
    QWidget host;
    CashTenderDialog dialog(37.5, &host);
    dialog.show();
    test::settleEvents();
    QLineEdit* field = dialog.receivedField();
    QStringList quick;
    for (auto* b : dialog.quickAmountButtons()) quick << b->text();
    EXPECT_EQ(quick, (QStringList{"Exact", "GHS 40.00", "GHS 50.00", "GHS 100.00"}));
    EXPECT_EQ(field->text(), "37.50");

    // The field opens holding the amount due, so it is selected first; otherwise the typed digits
    // would be added to "37.50". 50.00 less 37.50 leaves the 12.50 expected as change.
    field->selectAll();
    QTest::keyClicks(field, "50");
    EXPECT_EQ(dialog.changeText(), "GHS 12.50");
    // A third decimal and letters are refused as they are typed.
    QTest::keyClicks(field, ".123a");
    EXPECT_EQ(field->text(), "50.12");

    // With nothing entered the change shows a dash and the submit button is off, but Return in the
    // field still reaches the dialog's own check. That check must refuse as well, and leave the
    // dialog open.
    field->clear();
    EXPECT_EQ(dialog.changeCaption(), "More cash required");
    EXPECT_EQ(dialog.changeText(), QString::fromUtf8("—"));
    EXPECT_FALSE(dialog.submitButton()->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(dialog.errorText(), "Enter a valid cash amount received.");
    EXPECT_TRUE(dialog.isVisible());

    // Typing again clears the last error before anything is submitted. 36.50 is a valid amount but
    // 1.00 short of 37.50, so Return gives a different message and the answer stays empty.
    QTest::keyClicks(field, "36.50");
    EXPECT_TRUE(dialog.errorText().isEmpty());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(dialog.errorText(), "Cash received cannot be less than the amount due");
    EXPECT_FALSE(dialog.answer());

    // Index 1 is the first rounded amount, after "Exact". The button only fills the field; the
    // answer is set by the Return that follows.
    QTest::mouseClick(dialog.quickAmountButtons()[1], Qt::LeftButton);
    EXPECT_EQ(field->text(), "40.00");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(dialog.answer());
    EXPECT_DOUBLE_EQ(*dialog.answer(), 40.0);
}

// With 200 due there is a single quick button, against four for 37.50. Escape has to close the
// dialog and leave the answer empty, which is how a caller tells a cancel from an amount.
TEST(CashTenderDialogWidget, EscapeCancels) {
    QWidget host;
    CashTenderDialog dialog(200, &host);
    dialog.show();
    test::settleEvents();
    EXPECT_EQ(dialog.quickAmountButtons().size(), 1);
    QTest::keyClick(dialog.receivedField(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.answer());
}

TEST(BarcodeEntryBarWidget, SpokenLabelShortcutsAndScan) {
    BarcodeEntryBar bar;
    bar.resize(900, 60);
    bar.show();
    test::settleEvents();
    // The count feeds the spoken label: 1 takes the singular "result", while 12 and 0 take the
    // plural. Zero also turns the badge to the warning tone.
    bar.setResultCount(12);
    EXPECT_EQ(bar.accessibleName(), "Find item. Scanner ready. 12 results.");
    bar.setResultCount(1);
    EXPECT_EQ(bar.accessibleName(), "Find item. Scanner ready. 1 result.");
    bar.setResultCount(0);
    EXPECT_EQ(bar.accessibleName(), "Find item. Scanner ready. 0 results.");
    EXPECT_EQ(bar.resultBadge()->tone(), StatusTone::warning);
    // The menu is compared with the bar's own static list, order included, so a shortcut added to
    // one and not to the other fails here. The first and last lines are then pinned to their exact
    // text.
    QStringList lines;
    for (auto* action : bar.shortcutMenu()->actions()) lines << action->text();
    EXPECT_EQ(lines, BarcodeEntryBar::shortcutLines());
    EXPECT_EQ(lines.first(), "F2 Scan");
    EXPECT_EQ(lines.last(), "Esc Clear search");

    QStringList scans;
    bar.onScan = [&scans](const QString& code) { scans << code; };
    // A scan is played as typed digits ended by Return. The code must be reported once and the
    // field emptied, or the next scan would be joined to this one.
    QLineEdit* scan = bar.scanInput()->lineEdit();
    scan->setFocus();
    QTest::keyClicks(scan, "6001");
    QTest::keyClick(scan, Qt::Key_Return);
    EXPECT_EQ(scans, QStringList{"6001"});
    EXPECT_TRUE(scan->text().isEmpty());

    // Pausing the scanner leaves the result count alone, so the label still says 0 results from
    // the last setResultCount call.
    bar.setScannerEnabled(false);
    EXPECT_FALSE(scan->isEnabled());
    EXPECT_EQ(bar.scannerTile()->toolTip(), "Scanner paused");
    EXPECT_EQ(bar.accessibleName(), "Find item. Scanner paused. 0 results.");
}

// "All" and a to f fill the seven chips, which leaves g for the More menu. Only "a" has a label,
// so its chip reads "Drinks", while g falls back to showing its key.
TEST(CategoryFilterBarWidget, EightKeysGiveSevenChipsAndOneInMore) {
    CategoryFilterBar bar;
    std::vector<std::string> keys{"All", "a", "b", "c", "d", "e", "f", "g"};
    std::string chosen;
    bar.onSelected = [&chosen](const std::string& key) { chosen = key; };
    bar.setCategories(keys, {{"a", "Drinks"}}, "All");
    bar.show();
    test::settleEvents();
    EXPECT_EQ(bar.chips().size(), 7);
    ASSERT_EQ(bar.moreMenu()->actions().size(), 1);
    EXPECT_EQ(bar.moreMenu()->actions()[0]->text(), "g");
    EXPECT_EQ(bar.chips()[1]->text(), "Drinks");
    EXPECT_EQ(bar.accessibleName(), "Product categories. All selected.");
    // Both routes report the key and not the caption: the chip reading "Drinks" gives "a", and the
    // menu entry goes through the same onSelected callback.
    QTest::mouseClick(bar.chips()[1], Qt::LeftButton);
    EXPECT_EQ(chosen, "a");
    bar.moreMenu()->actions()[0]->trigger();
    EXPECT_EQ(chosen, "g");
}

TEST(ProductGridWidget, HeaderEmptyStateAndAdding) {
    ProductGrid grid(QString{});
    // The six columns checked further down depend on this width.
    grid.resize(1032 + 20, 600);
    grid.show();
    test::settleEvents();
    auto snapshot = std::make_shared<const std::vector<CatalogueEntry>>(
        std::vector<CatalogueEntry>{widgetProduct("1", 2.5, 0), widgetProduct("2", 4, 3)});
    ProductGridInputs inputs;
    inputs.now = DateTime::local(2026, 3, 10, 12);
    // The second argument picks entries of the snapshot by index. With no index the grid is empty
    // although the snapshot holds two products, so the header count follows the indices and not
    // the snapshot.
    grid.setContent(snapshot, {}, inputs, true);
    EXPECT_TRUE(grid.isShowingEmptyState());
    EXPECT_EQ(grid.headerCountText(), "0 items");
    grid.setContent(snapshot, {0, 1}, inputs, true);
    test::settleEvents();
    EXPECT_FALSE(grid.isShowingEmptyState());
    EXPECT_EQ(grid.headerCountText(), "2 items");
    EXPECT_EQ(grid.statChipTexts(), (QStringList{"1 ready", "1 unavailable"}));
    EXPECT_EQ(grid.accessibleName(), "Products. 1 ready. 1 unavailable. 2 total.");
    EXPECT_EQ(grid.view()->columns(), 6);

    std::vector<std::string> added;
    grid.onAdd = [&added](const Product& p) { added.push_back(p.id); };
    // An item view takes mouse input on its viewport, and visualRect gives the cell in that
    // widget's coordinates. Row 0 has no stock and row 1 has 3, so of the two clicks one reaches
    // onAdd.
    for (int row : {0, 1}) {
        const QRect cell = grid.view()->visualRect(grid.model()->index(row));
        QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, {}, cell.center());
    }
    EXPECT_EQ(added, std::vector<std::string>{"2"});  // the card without stock refuses
    EXPECT_EQ(grid.model()->data(grid.model()->index(0), Qt::ToolTipRole).toString(),
              QString::fromUtf8("Out of stock — receive new stock before selling this item."));

    // setInputs changes the selling state without handing over the products again. A blocked
    // reason replaces the "1 ready" chip.
    inputs.blockedReason = "Finish or cancel the current payment before changing the basket.";
    grid.setInputs(inputs);
    EXPECT_EQ(grid.statChipTexts().first(), "Selling paused");
}

TEST(SaleSummaryStripWidget, ToneAndChip) {
    SaleSummaryStrip strip;
    EXPECT_EQ(strip.message(), "Ready");
    EXPECT_EQ(strip.chipText(), "Ready");
    EXPECT_EQ(strip.tone(), StatusTone::neutral);
    // Each cue replaces the one before. The accessible name carries the cue's message, not the
    // chip's shorter "Action needed".
    strip.setCue({.type = CashierSellFlowCueType::scanNotFound, .message = "Barcode not found: 999"});
    EXPECT_EQ(strip.tone(), StatusTone::danger);
    EXPECT_EQ(strip.chipText(), "Action needed");
    EXPECT_EQ(strip.accessibleName(), "Barcode not found: 999");
    strip.setCue({.type = CashierSellFlowCueType::itemAdded, .message = "Added Milk"});
    EXPECT_EQ(strip.tone(), StatusTone::success);
    strip.setCue({.type = CashierSellFlowCueType::checkoutStarted, .message = "Checkout started"});
    EXPECT_EQ(strip.tone(), StatusTone::info);
}

TEST(CurrentSalePanelWidget, BasketStates) {
    CurrentSalePanel panel;
    panel.resize(410, 900);
    panel.show();
    test::settleEvents();
    // The same inputs object is altered and passed again at each stage, so a field set early, such
    // as the held count, still applies later.
    CurrentSaleInputs in;
    in.payment.enabledPaymentMethods = {PaymentMethod::cash, PaymentMethod::mobileMoney};
    panel.setInputs(in);
    EXPECT_TRUE(panel.isShowingEmptyState());
    EXPECT_EQ(panel.status().label, "Add an item before taking payment.");
    EXPECT_EQ(panel.toolButton("current-sale-clear-cart-button")->toolTip(), "Cart is empty");
    EXPECT_EQ(panel.toolButton("current-sale-hold-sale-button")->toolTip(), "Add an item before holding this sale");
    EXPECT_EQ(panel.paymentBar()->model().status, "Locked");

    std::vector<std::string> increments;
    // Three units at 2.50 make 7.50, which the test sets by hand as subtotal and total. The header
    // counts units, hence "Cart (3)", while the text under it counts one line.
    in.lines = {CartLine{widgetProduct("p", 2.5, 5), 3}};
    in.subtotal = in.totalDue = 7.5;
    in.onClearCart = [] {};
    in.onIncrement = [&increments](const CartLine& line) { increments.push_back(line.product.id); };
    in.heldSaleCount = 120;
    panel.setInputs(in);
    test::settleEvents();
    EXPECT_EQ(panel.headerTitle(), "Cart (3)");
    EXPECT_EQ(panel.headerLines(), QString::fromUtf8("• 1 line"));
    CartLineTile* tile = panel.tileFor("p");
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->totalText(), "GHS 7.50");
    EXPECT_TRUE(tile->metaText().endsWith(QString::fromUtf8("• GHS 2.50 each")));
    EXPECT_FALSE(tile->atStockLimit());
    QTest::mouseClick(tile->increaseButton(), Qt::LeftButton);
    EXPECT_EQ(increments, std::vector<std::string>{"p"});
    EXPECT_EQ(panel.heldBadgeText(), "99+");
    EXPECT_EQ(panel.breakdownButtonText(), "Subtotal");
    EXPECT_EQ(panel.totalText(), "GHS 7.50");
    EXPECT_EQ(panel.paymentBar()->model().status, "Ready");

    // An unchanged line keeps its tile; a changed one gets a new tile.
    panel.setInputs(in);
    // Compares pointers, so it proves that the very same tile object was kept and not an equal one
    // rebuilt.
    EXPECT_EQ(panel.tileFor("p"), tile);
    // Five units against a stock of 5 reach the limit, so adding is off while removing stays on.
    // The tile has to be looked up again, as the earlier pointer belongs to the line as it was.
    in.lines = {CartLine{widgetProduct("p", 2.5, 5), 5}};
    // A discount turns the "Subtotal" button into "View breakdown". The total is left at 7.50,
    // which is why the busy status further down still names that amount.
    in.discount = 1;
    panel.setInputs(in);
    test::settleEvents();
    tile = panel.tileFor("p");
    EXPECT_TRUE(tile->atStockLimit());
    EXPECT_TRUE(tile->stockLimitBadge()->isVisibleTo(tile));
    EXPECT_FALSE(tile->increaseButton()->isEnabled());
    EXPECT_EQ(tile->increaseButton()->toolTip(), "Only 5 in stock");
    EXPECT_TRUE(tile->decreaseButton()->isEnabled());
    EXPECT_EQ(panel.breakdownButtonText(), "View breakdown");
    EXPECT_TRUE(panel.breakdownRows().at(1).contains("-GHS 1.00"));

    in.checkoutBusy = true;
    panel.setInputs(in);
    EXPECT_FALSE(panel.tileFor("p")->decreaseButton()->isEnabled());
    EXPECT_EQ(panel.tileFor("p")->hint(), "Payment is finishing");
    EXPECT_EQ(panel.status().label, QString::fromUtf8("Processing • GHS 7.50"));

    // The width stays at 410; losing 200 pixels of height is what makes the panel compact.
    panel.resize(410, 700);
    test::settleEvents();
    EXPECT_TRUE(panel.layoutMode().compact);
}

}  // namespace
}  // namespace pos
