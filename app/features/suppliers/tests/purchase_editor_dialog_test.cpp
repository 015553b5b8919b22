// The supplier order editor: what "Add" and the save refuse on screen, what they keep, and the keys.
#include "features/suppliers/dialogs/purchase_editor_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/one_shot_timer.h"
#include "features/suppliers/display/purchase_display.h"
#include "providers/suppliers/tests/supplier_shop.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// Each test gets its own shop and holds one dialog at a time, driven through its real fields, keys
// and buttons. Tests read back the error text, the draft lines and the answer rather than any
// internals.
class PurchaseEditorTest : public ::testing::Test {
protected:
    // Returns a reference into `dialog`, which the next call replaces: the earlier editor is
    // destroyed then, and references to it must not be used any more.
    PurchaseEditorDialog& open(std::optional<Purchase> order = std::nullopt) {
        dialog = std::make_unique<PurchaseEditorDialog>(nullptr, shop.controller(), std::move(order));
        dialog->show();
        test::settleEvents();
        return *dialog;
    }
    // Sends key events, so the text passes through whatever the field does with typed input,
    // unlike setText. The field is cleared first because Add leaves most fields filled; an empty
    // `text` just leaves it empty.
    static void type(QLineEdit* field, const QString& text) {
        field->clear();
        QTest::keyClicks(field, text);
    }
    // Fills the header and adds one line of the first product.
    void fillValid(PurchaseEditorDialog& d) {
        // Selling price and expiry stay untouched, and the product is whichever one the item field
        // has selected. The result is one line of 3 at 2.50 under a complete header.
        type(d.referenceField(), "PO-1");
        type(d.supplierField(), "Kumasi Wholesale");
        type(d.quantityField(), "3");
        type(d.costField(), "2.50");
        QTest::mouseClick(d.addButton(), Qt::LeftButton);
    }

    // Declared before `dialog` so that it is destroyed after it: the dialog is built on this
    // shop's controller and must not outlive it.
    test::SupplierShop shop;
    std::unique_ptr<PurchaseEditorDialog> dialog;
};

TEST_F(PurchaseEditorTest, AddRefusesBadLineFieldsOneMessageAtATime) {
    struct Case {
        QString qty, cost, sell, expiry;
        QString error;  // empty: the line is added
    };
    // Most rows spoil one field of an otherwise good line. Quantity runs from 1 to 999999 in whole
    // numbers, and a cost of 0.00 is allowed. The line total row passes both field checks but
    // multiplies to 5 x 200,000,000 = 1,000,000,000, just above the range. Expiry needs a real
    // calendar day in ASCII yyyy-MM-dd: 29 February exists in 2024 but not in 2023.
    const std::vector<Case> cases{
        {"0", "1", "", "", PurchaseEditorDialog::kQuantityError},
        {"1000000", "1", "", "", PurchaseEditorDialog::kQuantityError},
        {"2.5", "1", "", "", PurchaseEditorDialog::kQuantityError},
        {"", "1", "", "", PurchaseEditorDialog::kQuantityError},
        {"999999", "0.00", "", "", ""},
        {"1", "-1", "", "", PurchaseEditorDialog::kUnitCostError},
        {"1", "word", "", "", PurchaseEditorDialog::kUnitCostError},
        {"1", "", "", "", PurchaseEditorDialog::kUnitCostError},
        // The ledger counts costs in whole pesewas: a finer one is refused here rather than breaking the order later.
        {"1", "2.005", "", "", PurchaseEditorDialog::kUnitCostError},
        // Above the money range a figure or a total gets its own sentence, however many digits it has.
        {"5", "99999999999", "", "", "Unit cost is outside the supported range: at most GHS 999,999,999.99."},
        {"1", "99999999999999999", "", "", "Unit cost is outside the supported range: at most GHS 999,999,999.99."},
        {"5", "200000000", "", "", "Line total is outside the supported range: at most GHS 999,999,999.99."},
        {"1", "1", "1000000000", "", "Selling price is outside the supported range: at most GHS 999,999,999.99."},
        {"1", "1", "-0.01", "", PurchaseEditorDialog::kSellingPriceError},
        {"1", "1", "3.333", "", PurchaseEditorDialog::kSellingPriceError},
        {"1", "1", "", "2024-02-29", ""},
        {"1", "1", "", "2023-02-29", PurchaseEditorDialog::kExpiryError},
        {"1", "1", "", "2024-2-1", PurchaseEditorDialog::kExpiryError},
        {"1", "1", "", "2024/02/01", PurchaseEditorDialog::kExpiryError},
        {"1", "1", "", "\u0662\u0660\u0662\u0664-02-01", PurchaseEditorDialog::kExpiryError},
    };
    // A fresh dialog for each row, so neither a line nor an error left by the row before can
    // satisfy the checks.
    for (const Case& c : cases) {
        PurchaseEditorDialog& d = open();
        type(d.quantityField(), c.qty);
        type(d.costField(), c.cost);
        type(d.sellingPriceField(), c.sell);
        d.expiryField()->setText(c.expiry);  // set: the test keyboard types ASCII only
        QTest::mouseClick(d.addButton(), Qt::LeftButton);
        EXPECT_EQ(d.errorText(), c.error) << c.qty.toStdString() << " " << c.cost.toStdString() << " "
                                          << c.sell.toStdString() << " " << c.expiry.toStdString();
        // A refused line must leave the draft empty, not merely show a message.
        EXPECT_EQ(d.lines().size(), c.error.isEmpty() ? 1u : 0u);
    }
}

// The order's total stays within the money range as each line does, and the sentence is shown whole.
TEST_F(PurchaseEditorTest, AddRefusesALineThatTakesTheOrderTotalOutOfRange) {
    // One line is 999,999 x 600 = 599,999,400, within the range; two make 1,199,998,800, above it.
    // Only the order total can therefore refuse the second Add.
    PurchaseEditorDialog& d = open();
    type(d.quantityField(), "999999");
    type(d.costField(), "600");
    QTest::mouseClick(d.addButton(), Qt::LeftButton);
    ASSERT_EQ(d.lines().size(), 1u);
    // Nothing is retyped: Add keeps quantity and cost, so the second click offers the same line
    // again.
    QTest::mouseClick(d.addButton(), Qt::LeftButton);
    test::settleEvents();
    EXPECT_EQ(d.errorText(), "Order total is outside the supported range: at most GHS 999,999,999.99.");
    EXPECT_EQ(d.lines().size(), 1u);
    // Measured at the label's laid-out width, which is why events are settled after the click.
    EXPECT_FALSE(d.errorLabel()->isElidedAt(d.errorLabel()->width()));
}

// On a short screen the lines and the error line sit below the fold: Add and Save scroll to what they added or
// refused.
TEST_F(PurchaseEditorTest, WhatAddAndSaveAddedOrRefusedIsScrolledIntoView) {
    PurchaseEditorDialog& d = open();
    auto* scroll = d.findChild<QScrollArea*>(QStringLiteral("purchase-editor-body"));
    ASSERT_NE(scroll, nullptr);
    // True only when the whole widget lies inside the viewport. Its rectangle is mapped to
    // viewport coordinates first, since its own position is relative to its parent.
    const auto inView = [&](const QWidget* widget) {
        return scroll->viewport()->rect().contains(QRect(widget->mapTo(scroll->viewport(), QPoint()), widget->size()));
    };
    type(d.quantityField(), "2");
    type(d.costField(), "1.50");
    // Four identical lines, made by clicking again on the kept fields, to push the form past the
    // height of the dialog.
    for (int i = 0; i < 4; ++i) QTest::mouseClick(d.addButton(), Qt::LeftButton);
    test::settleEvents();
    // Without something to scroll, every widget would count as in view and the checks below would
    // prove nothing.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the form is taller than the dialog";
    const QList<QToolButton*> removes = d.linesHost()->findChildren<QToolButton*>("purchase-draft-line-remove");
    ASSERT_EQ(removes.size(), 4);
    // The last remove button belongs to the newest line. The loop climbs from it to the direct
    // child of the lines host, which is the whole tile, so a tile that is only partly visible
    // fails.
    QWidget* tile = removes.back();
    while (tile->parentWidget() != d.linesHost()) tile = tile->parentWidget();
    EXPECT_TRUE(inView(tile)) << "the line just added";

    // Back to the top, so that the error line can come into view only if Add itself scrolls to it.
    scroll->verticalScrollBar()->setValue(0);
    type(d.quantityField(), "0");
    QTest::mouseClick(d.addButton(), Qt::LeftButton);
    test::settleEvents();
    EXPECT_EQ(d.errorText(), PurchaseEditorDialog::kQuantityError);
    EXPECT_TRUE(inView(d.errorLabel())) << "a refused line";

    scroll->verticalScrollBar()->setValue(0);
    // Reference and supplier were never filled, so the save is refused for the header although
    // four lines are ready. The error also has to replace the quantity message still on screen.
    QTest::mouseClick(d.saveButton(), Qt::LeftButton);
    test::settleEvents();
    EXPECT_EQ(d.errorText(), PurchaseEditorDialog::kRequiredError);
    EXPECT_TRUE(inView(d.errorLabel())) << "a refused save";
}

TEST_F(PurchaseEditorTest, AfterAddOnlyExpiryIsEmptiedAndTheLineShowsItsFigures) {
    PurchaseEditorDialog& d = open();
    // The item field offers stock-tracked products, so this count depends on what the shop fixture
    // holds.
    ASSERT_EQ(d.itemField()->count(), 2);  // both products are stock-tracked
    EXPECT_EQ(d.itemField()->itemText(0).endsWith(")"), true);
    type(d.quantityField(), "4");
    type(d.costField(), "2.50");
    type(d.sellingPriceField(), "3.00");
    type(d.expiryField(), "2025-01-31");
    QTest::mouseClick(d.addButton(), Qt::LeftButton);
    ASSERT_EQ(d.lines().size(), 1u);
    // Quantity, cost and selling price stay for the next line, while the expiry is emptied so that
    // one batch's date is not carried over to another.
    EXPECT_EQ(d.quantityField()->text(), "4");
    EXPECT_EQ(d.costField()->text(), "2.50");
    EXPECT_EQ(d.sellingPriceField()->text(), "3.00");
    EXPECT_TRUE(d.expiryField()->text().isEmpty());
    // A typed date becomes midnight UTC of that day.
    EXPECT_EQ(d.lines()[0].expiryDate, DateTime::utc(2025, 1, 31));
    // Collected in child order, so the comparison fixes the order of the facts as well as their
    // text. The total is worked out from the line: 4 x 2.50 = 10.00.
    QStringList facts;
    for (auto* fact : d.linesHost()->findChildren<PurchaseCompactFact*>()) facts << fact->label() + ": " + fact->value();
    EXPECT_EQ(facts, QStringList({"Qty: 4", "Cost: GHS 2.50", "Total: GHS 10.00", "Sell price: GHS 3.00",
                                  "Expiry: 2025-01-31"}));
    // Remove takes the line out at once.
    QTest::mouseClick(d.linesHost()->findChild<QToolButton*>("purchase-draft-line-remove"), Qt::LeftButton);
    test::settleEvents();
    EXPECT_TRUE(d.lines().empty());
    EXPECT_TRUE(d.linesHost()->findChild<ElidedLabel*>("purchase-editor-no-lines"));
}

TEST_F(PurchaseEditorTest, SaveRefusesHeaderFaultsAndKeepsTheDialogOpen) {
    struct Case {
        QString reference, terms, invoice;
        bool withLine;
        QString error;
    };
    // Exactly the longest invoice number accepted; one more character is refused. Payment terms
    // have their edges in the table too: 0 and 3650 pass, -1 and 3651 do not. A reference of
    // spaces counts as missing, and a tab inside an invoice number is refused.
    const QString eighty(80, 'A');
    const std::vector<Case> cases{
        {"   ", "", "", true, PurchaseEditorDialog::kRequiredError},
        {"PO-1", "", "", false, PurchaseEditorDialog::kNoLinesError},
        {"PO-1", "3651", "", true, PurchaseEditorDialog::kTermsError},
        {"PO-1", "-1", "", true, PurchaseEditorDialog::kTermsError},
        {"PO-1", "30.5", "", true, PurchaseEditorDialog::kTermsError},
        {"PO-1", "", eighty + "A", true, PurchaseEditorDialog::kInvoiceError},
        {"PO-1", "", "INV\t7", true, PurchaseEditorDialog::kInvoiceError},
        {"PO-1", "3650", eighty, true, ""},
        {"PO-1", "0", "", true, ""},
    };
    for (const Case& c : cases) {
        PurchaseEditorDialog& d = open();
        // Has to come before the header fields are set, because it types its own reference, which
        // the row's value then replaces.
        if (c.withLine) fillValid(d);
        d.referenceField()->setText(c.reference);
        // Set for every row, so that the row without lines is refused for its lines and not for a
        // missing supplier.
        d.supplierField()->setText("Kumasi Wholesale");
        d.termsField()->setText(c.terms);
        d.invoiceField()->setText(c.invoice);  // set, not typed: a tab cannot be typed into a line
        d.submit();
        EXPECT_EQ(d.errorText(), c.error) << c.reference.toStdString() << "|" << c.terms.toStdString();
        // The answer exists only after an accepted save, so a refused one leaves the caller
        // nothing to write.
        EXPECT_EQ(d.answer().has_value(), c.error.isEmpty());
    }
}

TEST_F(PurchaseEditorTest, CtrlEnterSavesTheDraftAndEscapeClosesWithNothing) {
    PurchaseEditorDialog& d = open();
    fillValid(d);
    // Spaces around the terms are dropped, giving 30, and an invoice number of spaces alone
    // becomes no value rather than blank text.
    d.termsField()->setText(" 30 ");
    d.invoiceField()->setText("  ");
    // The second entry of the status list is `ordered`, as the draft's status below confirms.
    d.statusField()->setCurrentIndex(1);
    // Sent to a line field rather than to the dialog, so the shortcut has to work while the user
    // is still typing.
    QTest::keyClick(d.referenceField(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(d.answer());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    const PurchaseSaveRequest draft = *d.answer();
    EXPECT_EQ(draft.reference, "PO-1");
    EXPECT_EQ(draft.status, PurchaseStatus::ordered);
    EXPECT_EQ(draft.paymentTermsDays, 30);
    EXPECT_FALSE(draft.supplierInvoiceNumber);
    EXPECT_FALSE(draft.notes);
    // Opened without an order, so the draft names none and stands for a new one.
    EXPECT_FALSE(draft.orderId);
    ASSERT_EQ(draft.lines.size(), 1u);
    EXPECT_EQ(draft.lines[0].quantity, 3);
    EXPECT_EQ(draft.lines[0].unitCost, 2.5);

    // This destroys the first dialog, so `d` is dangling from here on. The second is filled just
    // as validly, which shows that Escape discards even a draft that could have been saved.
    PurchaseEditorDialog& again = open();
    fillValid(again);
    QTest::keyClick(again.referenceField(), Qt::Key_Escape);
    EXPECT_FALSE(again.answer());
    EXPECT_EQ(again.result(), QDialog::Rejected);
    EXPECT_FALSE(again.isVisible());
}

TEST_F(PurchaseEditorTest, AnOrderLoadsWithoutLinesWhoseProductIsGone) {
    Purchase order{.id = "p-1",
                   .reference = "PO-9",
                   .supplierName = "Accra Foods",
                   .purchaseDate = DateTime::utc(2024, 5, 1),
                   .status = PurchaseStatus::ordered,
                   .notes = "Call first",
                   .paymentTermsDays = 14};
    order.lines.push_back({.id = "l-1", .productId = shop.rice.id, .productName = shop.rice.name, .quantity = 2, .unitCost = 4});
    // No product in the shop has this id, so the line cannot be matched to one and is left out of
    // the draft.
    order.lines.push_back({.id = "l-2", .productId = "gone", .productName = "Old Item", .quantity = 1, .unitCost = 1});
    PurchaseEditorDialog& d = open(order);
    EXPECT_EQ(d.semanticLabel(), "Edit supplier order");
    EXPECT_EQ(d.saveButton()->text(), "Save changes");
    EXPECT_EQ(d.dateButton()->text(), "Order date: 2024-05-01");
    // The status is shown by its display label: `ordered` reads as "Waiting".
    EXPECT_EQ(d.statusField()->currentText(), "Waiting");
    EXPECT_EQ(d.termsField()->text(), "14");
    EXPECT_EQ(d.notesField()->toPlainText(), "Call first");
    ASSERT_EQ(d.lines().size(), 1u);
    EXPECT_EQ(d.lines()[0].product.id, shop.rice.id);
    d.submit();
    ASSERT_TRUE(d.answer());
    // Saving an order loaded this way answers with the remaining line only; the one whose product
    // is gone is not carried along.
    EXPECT_EQ(d.answer()->lines.size(), 1u);
}

// The quantity shown on each line tile, top to bottom.
QStringList shownQuantities(const PurchaseEditorDialog& d) {
    QStringList quantities;
    // Finds only tiles already built, in child order. While tiles are still being made the list is
    // shorter than the draft, so callers wait on its size before comparing.
    for (auto* fact : d.linesHost()->findChildren<PurchaseCompactFact*>()) {
        if (fact->label() == "Qty") quantities << fact->value();
    }
    return quantities;
}

// The accessible names of the first `count` controls Tab reaches from Add, Add first.
QStringList tabStopsFromAdd(const PurchaseEditorDialog& d, qsizetype count) {
    QStringList tabs;
    QWidget* widget = d.addButton();
    // The focus chain is a ring, so the limit of 2000 steps ends the walk when fewer stops exist
    // than were asked for. The result is then short or repeats names, and the caller's comparison
    // fails instead of hanging.
    for (int i = 0; i < 2000 && tabs.size() < count; ++i, widget = widget->nextInFocusChain()) {
        // Applies the conditions Tab itself does: the widget accepts Tab focus, is not hidden
        // within the dialog and is enabled. Others are stepped over without being counted.
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(&d) && widget->isEnabled())
            tabs << widget->accessibleName();
    }
    return tabs;
}

// An order of many lines shows its tiles over a few turns after the dialog: all of them in order and in Tab order,
// each removing its own line whether built first or last, and a line added meanwhile goes at the end.
TEST_F(PurchaseEditorTest, AnOrderOfManyLinesShowsEveryLineInOrderAndEachRemovesItsOwn) {
    constexpr int kLines = 60;
    Purchase order{.id = "p-many",
                   .reference = "PO-MANY",
                   .supplierName = "Tema Depot",
                   .purchaseDate = DateTime::utc(2024, 5, 1),
                   .status = PurchaseStatus::ordered};
    QStringList expected;
    for (int i = 1; i <= kLines; ++i) {
        // Odd lines are rice and even lines oil, and each quantity equals its line number. A
        // swapped, lost or doubled line therefore shows up in both the quantities and the button
        // names.
        const Product& product = i % 2 ? shop.rice : shop.oil;
        order.lines.push_back({.id = "l-" + std::to_string(i),
                               .productId = product.id,
                               .productName = product.name,
                               .quantity = i,
                               .unitCost = 2});
        expected << QString::number(i);
    }
    PurchaseEditorDialog& d = open(order);
    // The draft holds all the lines as soon as the dialog is open; only the tiles need the wait
    // below.
    ASSERT_EQ(d.lines().size(), static_cast<std::size_t>(kLines));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownQuantities(d).size() == kLines; }, 60'000));
    EXPECT_EQ(shownQuantities(d), expected);
    // The label for an empty draft still exists here and is merely hidden, so it is found and
    // checked for visibility.
    EXPECT_FALSE(d.linesHost()->findChild<ElidedLabel*>("purchase-editor-no-lines")->isVisible());
    // Tab goes from Add through every line's remove button, top to bottom, then to the note.
    QStringList wantedTabs{"Add"};
    for (int i = 1; i <= kLines; ++i)
        wantedTabs << "Remove " + QString::fromStdString((i % 2 ? shop.rice : shop.oil).name);
    wantedTabs << "Order note";
    EXPECT_EQ(tabStopsFromAdd(d, wantedTabs.size()), wantedTabs);

    // `tile` is a position among the tiles present now. The buttons are looked up again each time,
    // because a removal shifts the later positions and a list kept from before could hold a
    // deleted button.
    const auto removeTile = [&](int tile) {
        QList<QToolButton*> removes = d.linesHost()->findChildren<QToolButton*>("purchase-draft-line-remove");
        QTest::mouseClick(removes.at(tile), Qt::LeftButton);
        test::settleEvents();
    };
    removeTile(kLines - 1);
    removeTile(0);
    removeTile(29);
    expected.removeAt(kLines - 1);
    expected.removeAt(0);
    expected.removeAt(29);
    EXPECT_EQ(shownQuantities(d), expected);
    // The draft is compared as well as the tiles: a button bound to the wrong line could take away
    // its tile and yet drop another line's data.
    std::vector<std::int64_t> kept;
    for (const PurchaseLineInput& line : d.lines()) kept.push_back(line.quantity);
    std::vector<std::int64_t> wanted;
    for (const QString& quantity : expected) wanted.push_back(quantity.toLongLong());
    EXPECT_EQ(kept, wanted);

    // Only the quantity is typed, so this relies on the cost field holding an acceptable value
    // from the start; an empty cost would be refused.
    type(d.quantityField(), "777");
    QTest::mouseClick(d.addButton(), Qt::LeftButton);
    EXPECT_EQ(shownQuantities(d).back(), "777");
    EXPECT_EQ(d.lines().back().quantity, 777);
}

// A stored order of many lines saved, touched by a notification or closed as soon as its first tiles show, while
// the rest are still to be built: the lines are kept apart from their tiles, so a save takes every line at once, in
// order, and a close leaves no tile build behind.
TEST_F(PurchaseEditorTest, AnOrderOfManyLinesSavedOrClosedBeforeItsTilesAreBuiltLosesNothing) {
    constexpr int kLines = 150;
    std::vector<std::tuple<Product, std::int64_t, double>> wanted;
    // The quantity doubles as the line's number, so comparing quantities alone proves both
    // completeness and order.
    for (int i = 1; i <= kLines; ++i) wanted.emplace_back(i % 2 ? shop.rice : shop.oil, i, 2.0);
    ASSERT_TRUE(shop.save(shop.request("PO-BIG", wanted))) << shop.status();
    const std::vector<std::int64_t> ordered = [&] {
        std::vector<std::int64_t> all;
        for (const auto& line : wanted) all.push_back(std::get<1>(line));
        return all;
    }();
    // Generic because it reads stored order lines as well as the lines of a save request; both
    // have a `quantity`.
    const auto quantities = [](const auto& lines) {
        std::vector<std::int64_t> all;
        for (const auto& line : lines) all.push_back(line.quantity);
        return all;
    };
    // Makes sure the shop itself keeps the order of the lines, so that a later mismatch can be
    // blamed on the editor.
    ASSERT_EQ(quantities(shop.order("PO-BIG").lines), ordered);

    enum class Then { save, notifyThenSave, close };
    for (const Then then : {Then::save, Then::notifyThenSave, Then::close}) {
        SCOPED_TRACE(static_cast<int>(then));
        // Read afresh each round, since the round before may have saved the order and given it a
        // new `updatedAt`.
        const Purchase stored = shop.order("PO-BIG");
        // Built without open(), whose settling of events could let more tiles appear before the
        // test acts.
        dialog = std::make_unique<PurchaseEditorDialog>(nullptr, shop.controller(), stored);
        PurchaseEditorDialog& d = *dialog;
        d.show();
        // Its keys work once it is on screen; the tiles start after that, a few each turn.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shownQuantities(d).isEmpty(); }, 60'000));
        if (then == Then::notifyThenSave) shop.controller().notifyChanged();
        if (then == Then::close) {
            QTest::keyClick(d.referenceField(), Qt::Key_Escape);
            EXPECT_EQ(d.result(), QDialog::Rejected);
            EXPECT_FALSE(d.answer());
            // Destroyed at once and events then run, so a tile build still queued for this dialog
            // would have its chance to strike here.
            dialog.reset();
            test::settleEvents();
            continue;
        }
        QTest::keyClick(d.referenceField(), Qt::Key_Return, Qt::ControlModifier);
        ASSERT_TRUE(d.answer()) << d.errorText().toStdString();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        // Copied because the answer belongs to the dialog, which is destroyed before the request
        // is saved.
        PurchaseSaveRequest request = *d.answer();
        // The order's id and the version it was read at are filled in here by the caller, turning
        // the draft into a change of the stored order.
        request.orderId = stored.id;
        request.expectedUpdatedAt = stored.updatedAt;
        dialog.reset();
        test::settleEvents();
        ASSERT_TRUE(shop.save(request)) << shop.status();
        EXPECT_EQ(quantities(request.lines), ordered);
        EXPECT_EQ(quantities(shop.order("PO-BIG").lines), ordered);
    }
}

// Closed after its first screen while its note and line tiles still wait for their turn: nothing more is built for
// it.
TEST_F(PurchaseEditorTest, ClosedBeforeItsLaterPartsAreBuiltBuildsNothingMore) {
    Purchase order{.id = "p-two",
                   .reference = "PO-TWO",
                   .supplierName = "Tema Depot",
                   .purchaseDate = DateTime::utc(2024, 5, 1),
                   .status = PurchaseStatus::ordered};
    for (int i = 1; i <= 2; ++i)
        order.lines.push_back({.id = "l-" + std::to_string(i),
                               .productId = shop.rice.id,
                               .productName = shop.rice.name,
                               .quantity = i,
                               .unitCost = 2});
    dialog = std::make_unique<PurchaseEditorDialog>(nullptr, shop.controller(), order);
    PurchaseEditorDialog& d = *dialog;
    // Holding the timer stops the dialog between its first screen and its later parts, so the test
    // need not race the build.
    d.nextPartTimer().setHeld(true);
    d.show();
    // A pending timer shows that later parts really are waiting; otherwise closing would have
    // nothing to call off.
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.nextPartTimer().isPending(); }, 60'000));
    EXPECT_FALSE(d.noteSection());
    EXPECT_TRUE(shownQuantities(d).isEmpty());
    QTest::keyClick(d.referenceField(), Qt::Key_Escape);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    // False means that no turn was left to run: closing withdrew the waiting one, even though the
    // timer had been held.
    EXPECT_FALSE(d.nextPartTimer().fireNow());
    test::settleEvents();
    EXPECT_FALSE(d.noteSection());
    EXPECT_TRUE(shownQuantities(d).isEmpty());
}

TEST(PurchaseDisplay, OperationalStatusOfAnOrderOfTenUnits) {
    struct Case {
        PurchaseStatus status;
        std::int64_t returned;
        QString label;
        StatusTone tone;
    };
    // Returns change the label only of a received order: 4 of 10 units is partial, all 10 is
    // complete and 0 stays plain "Received". A cancelled order keeps its own label even with 4
    // returned.
    const std::vector<Case> cases{
        {PurchaseStatus::received, 4, "Partially returned", StatusTone::warning},
        {PurchaseStatus::received, 10, "Returned to supplier", StatusTone::neutral},
        {PurchaseStatus::received, 0, "Received", StatusTone::success},
        {PurchaseStatus::draft, 0, "Draft", StatusTone::warning},
        {PurchaseStatus::ordered, 0, "Waiting", StatusTone::info},
        {PurchaseStatus::cancelled, 4, "Cancelled", StatusTone::neutral},
    };
    Purchase order{.purchaseDate = DateTime::utc(2024, 5, 1)};
    order.lines.push_back({.quantity = 10, .unitCost = 1});
    for (const Case& c : cases) {
        order.status = c.status;
        const PurchaseOperationalStatus shown = purchaseOperationalStatus(order, c.returned);
        EXPECT_EQ(shown.label, c.label);
        EXPECT_EQ(shown.tone, c.tone) << c.label.toStdString();
    }
    // A reference of spaces counts as none, so the label falls back to the order's date.
    order.reference = "   ";
    EXPECT_EQ(purchaseDisplayLabel(order), "Order 2024-05-01");

    // The two cells differ in the last argument, the flag that turns the subtitle amber; the texts
    // themselves do not decide the colour.
    PurchaseCell flagged("PO-1", "Add items", true);
    PurchaseCell plain("PO-2", "3 items", false);
    EXPECT_EQ(flagged.subtitleLabel()->textColor(), QColor::fromRgba(kPurchaseNeedsItemsAmber));
    EXPECT_NE(plain.subtitleLabel()->textColor(), QColor::fromRgba(kPurchaseNeedsItemsAmber));
}

// Tiles made after the first paint, or by Add, still take their place in Tab order: after Add, in line order,
// before the order note and the buttons.
TEST_F(PurchaseEditorTest, TabGoesThroughTheLinesInOrderBeforeTheNote) {
    Purchase order{.id = "p-two",
                   .reference = "PO-TWO",
                   .supplierName = "Tema Depot",
                   .purchaseDate = DateTime::utc(2024, 5, 1),
                   .status = PurchaseStatus::ordered};
    for (const Product* product : {&shop.rice, &shop.oil}) {
        order.lines.push_back({.id = "l-" + product->id,
                               .productId = product->id,
                               .productName = product->name,
                               .quantity = 1,
                               .unitCost = 2});
    }
    PurchaseEditorDialog& d = open(order);
    // Both stored lines must have their tiles before Add is clicked, so that the new tile is
    // placed after existing ones.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownQuantities(d).size() == 2; }, 60'000));
    type(d.quantityField(), "4");
    type(d.costField(), "3");
    QTest::mouseClick(d.addButton(), Qt::LeftButton);
    ASSERT_EQ(shownQuantities(d).size(), 3);

    const QStringList tabs = tabStopsFromAdd(d, 5);
    // The name is taken from the draft because the added line is of whatever product the item
    // field had selected.
    const QString added = QStringLiteral("Remove ") + QString::fromStdString(d.lines().back().product.name);
    EXPECT_EQ(tabs, (QStringList{"Add", "Remove " + QString::fromStdString(shop.rice.name),
                                 "Remove " + QString::fromStdString(shop.oil.name), added, "Order note"}));
}
}  // namespace
}  // namespace pos
