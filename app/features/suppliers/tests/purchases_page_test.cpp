// The supplier orders page over a real controller: the list, its search, filter and sort, the paused state, the
// actions' second look at the order, and a whole order from draft to return from the keyboard.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <functional>

#include "data_local/repository/pos_repository.h"
#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/desktop_toolbar_count.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/components/search_input.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/elided_label.h"
#include "features/suppliers/dialogs/purchase_detail_dialog.h"
#include "features/suppliers/dialogs/purchase_editor_dialog.h"
#include "features/suppliers/dialogs/supplier_payment_dialog.h"
#include "features/suppliers/dialogs/supplier_return_dialog.h"
#include "features/suppliers/list/purchase_list_view.h"
#include "features/suppliers/tests/purchases_page_fixture.h"
#include "providers/controller_context.h"
#include "providers/shifts/shifts.h"
#include "test_support/run_task.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

// Drives a shown supplier orders page with real mouse and key events and compares the rows, labels
// and messages it shows with the orders stored behind it. Orders go in through the fixture, which
// each test gets anew, and the page is read back through its model, its widgets and the last
// message. The page's own actions are tasks that stop at a dialog: a test starts one and holds it,
// answers the dialog, then runs the task to its end before it checks the message and the stored
// order.
class PurchasesPageTest : public ::testing::Test {
protected:
    PurchasesPage& page() { return f.page(); }
    // The field is cleared first because typed keys are added to the text already there, so each
    // search stands for itself.
    void search(const QString& text) {
        page().searchField()->clear();
        QTest::keyClicks(page().searchField(), text);
    }
    // Builds the menu afresh from the row as it is now, so it reflects the order's present state.
    // The menu belongs to the fixture and the next call destroys it, so a pointer from an earlier
    // call must not be kept. An id with no row fails the test but goes on with row 0, since EXPECT
    // does not return.
    QMenu* menuOf(const std::string& id) {
        const auto row = page().model()->rowOfOrder(id);
        EXPECT_TRUE(row);
        menu.reset(page().list()->buildRowMenu(row.value_or(0), &page()));
        return menu.get();
    }
    // Gives each entry's text in menu order, with " (off)" added to a disabled one, so that a
    // single list comparison checks wording, order and state together.
    QStringList entries(const std::string& id) {
        QStringList shown;
        for (QAction* action : menuOf(id)->actions()) {
            shown << action->text() + (action->isEnabled() ? "" : " (off)");
        }
        return shown;
    }
    test::PurchasesPageFixture f;
    // Declared after f, so it is destroyed before the fixture whose page the menu was built with.
    std::unique_ptr<QMenu> menu;
};

// A status pill elided to "Partially retu…" at a common screen width told the owner nothing.
TEST(PurchaseRowDelegateTest, EveryStatusPillIsWholeFromTheNarrowestWideRow) {
    using D = PurchaseRowDelegate;
    // The row is as wide as the narrowest wide row, less the same insets the heading test below
    // uses, so the columns are worked out from the content and not from the whole row.
    const QRect content = QRect(0, 0, D::kWideFrom, D::kWideHeight).adjusted(D::kInsetX, 8, -D::kInsetX, -8);
    const QRect status = D::wideColumns(content)[3];
    for (const char* label :
         {"Draft", "Waiting", "Received", "Cancelled", "Partially returned", "Returned to supplier"}) {
        // The pill's own measured width is the bar to meet: a column even one pixel narrower would
        // cut that label.
        EXPECT_GE(status.width(), D::statusBadgeWidth(QString::fromLatin1(label))) << label;
    }
}

// Each sort heading starts where its column starts in the rows under it, at every wide width and with or without
// the scroll bar that narrows the rows.
TEST_F(PurchasesPageTest, EachHeadingStandsOverItsColumnInTheRows) {
    using D = PurchaseRowDelegate;
    f.storeOrder("p-1", "PO-1", PurchaseStatus::ordered);
    // One order leaves the list without a scroll bar and thirty bring one. The inner loop starts
    // at 2 because p-1 is already stored: the first pass adds none, the second adds p-2 to p-30.
    for (const int orders : {1, 30}) {
        for (int i = 2; i <= orders; ++i)
            f.storeOrder("p-" + std::to_string(i), "PO-" + std::to_string(i), PurchaseStatus::draft);
        for (const QSize size : {QSize(1366, 768), QSize(1920, 1080), QSize(1100, 600)}) {
            f.openPage(size);
            QListView* rows = page().list()->view();
            // Geometry is read only once the rows are there, since visualRect of a missing row is
            // empty.
            ASSERT_TRUE(QTest::qWaitFor([&] { return rows->model()->rowCount() == orders; }));
            const QRect row = rows->visualRect(rows->model()->index(0, 0));
            ASSERT_TRUE(D::isWide(row)) << size.width();
            // Proves that both cases are really met. Without it the test could pass with the
            // scroll bar never shown, and the narrowed rows would go unchecked.
            EXPECT_EQ(rows->verticalScrollBar()->isVisible(), orders > 1) << size.width();
            const auto columns = D::wideColumns(row.adjusted(D::kInsetX, 8, -D::kInsetX, -8));
            for (int c = 0; c < 6; ++c) {
                // The cast ties the enum's values to the column order: value 0 must be the
                // leftmost heading and value 5 the last, as wideColumns returns them.
                const QPushButton* heading = page().list()->headingButton(static_cast<PurchaseSortColumn>(c));
                // Heading and row sit in different parents, so both left edges are mapped to the
                // list's coordinates before they are compared.
                const QPoint at = heading->mapTo(page().list(), QPoint(0, 0));
                const int columnLeft = rows->viewport()->mapTo(page().list(), columns[c].topLeft()).x();
                EXPECT_EQ(at.x(), columnLeft)
                    << heading->text().toStdString() << " at " << size.width() << ", " << orders << " orders";
                EXPECT_EQ(heading->width(), columns[c].width()) << heading->text().toStdString();
            }
        }
    }
}

TEST_F(PurchasesPageTest, StatusSortsByNameBothWaysWithTiesByIdAscending) {
    // Ties are stored in reverse, p-b before p-a and p-f before p-e, so the expected order cannot
    // come from the order of storing.
    f.storeOrder("p-b", "B", PurchaseStatus::draft);
    f.storeOrder("p-a", "A", PurchaseStatus::draft);
    f.storeOrder("p-c", "C", PurchaseStatus::received);
    f.storeOrder("p-d", "D", PurchaseStatus::cancelled);
    f.storeOrder("p-f", "F", PurchaseStatus::ordered);
    f.storeOrder("p-e", "E", PurchaseStatus::ordered);
    QPushButton* status = page().list()->headingButton(PurchaseSortColumn::status);
    QTest::mouseClick(status, Qt::LeftButton);
    // The status name decides, not the text on the pill: cancelled, draft, ordered, received. An
    // ordered row is shown as "Waiting", which would otherwise come after "Received".
    EXPECT_EQ(f.shownIds(), (std::vector<std::string>{"p-d", "p-a", "p-b", "p-e", "p-f", "p-c"}));
    EXPECT_EQ(status->accessibleDescription(), "Sorted ascending");
    QTest::mouseClick(status, Qt::LeftButton);
    // Only the statuses turn round. Within one status the ids still ascend, p-e before p-f, so
    // this is not the first list read backwards.
    EXPECT_EQ(f.shownIds(), (std::vector<std::string>{"p-c", "p-e", "p-f", "p-a", "p-b", "p-d"}));
    // A click on another heading starts ascending again, although the status column was left
    // descending.
    QTest::mouseClick(page().list()->headingButton(PurchaseSortColumn::reference), Qt::LeftButton);
    EXPECT_EQ(f.shownIds(), (std::vector<std::string>{"p-a", "p-b", "p-c", "p-d", "p-e", "p-f"}));
}

TEST_F(PurchasesPageTest, SearchAndFilterWithTheCountAndEmptyStates) {
    // Checked before anything is stored: a shop without orders gets other words than a search that
    // finds none, which comes further down.
    EXPECT_EQ(page().emptyState()->titleLabel()->text(), "No orders yet");
    EXPECT_EQ(page().emptyState()->messageLabel()->text(), "Create a supplier order to start purchasing.");
    f.storeOrder("p-1", "PO-1", PurchaseStatus::ordered);
    f.storeOrder("p-2", "PO-2", PurchaseStatus::cancelled);
    // The third order gets an oil line and its own supplier, so that a search by SKU or by
    // supplier can tell it from the other two.
    f.storeOrder("p-3", "PO-3", PurchaseStatus::draft, {2}, 2.5, [&](Purchase& order) {
        order.lines[0].productId = f.oil.id;
        order.lines[0].sku = f.oil.sku;
        order.lines[0].productName = f.oil.name;
        order.supplierName = "Tema Oils";
    });
    struct Case {
        QString query;
        std::vector<std::string> shown;
    };
    // The searches cover the shown status, part of a status, the middle of a SKU, and a supplier
    // name in another case with spaces around it. The one with no match comes last because the
    // checks after the loop rely on its empty result.
    const std::vector<Case> cases{{"waiting", {"p-1"}}, {"cancel", {"p-2"}}, {"ice-", {"p-1", "p-2"}},
                                  {"  TEMA ", {"p-3"}}, {"oil-1", {"p-3"}},  {"zzz", {}}};
    for (const Case& c : cases) {
        search(c.query);
        std::vector<std::string> shown = f.shownIds();
        // Only which orders match is tested here, so the ids are put in a fixed order before they
        // are compared.
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, c.shown) << c.query.toStdString();
    }
    // The second number counts all orders and not the matches, so it stays 3 while the search
    // hides every row.
    EXPECT_EQ(page().countChip()->label(), "0 of 3");
    EXPECT_TRUE(page().emptyState()->isVisible());
    EXPECT_EQ(page().emptyState()->titleLabel()->text(), "No orders match");
    QTest::mouseClick(page().searchField(), Qt::LeftButton);
    page().searchField()->clearAction()->trigger();
    EXPECT_EQ(page().countChip()->label(), "3 of 3");
    page().statusMenu()->actions().at(4)->trigger();  // Cancelled
    EXPECT_EQ(f.shownIds(), std::vector<std::string>{"p-2"});
    EXPECT_EQ(page().statusButton()->text(), "Cancelled");
}

// The sort is kept while keys are typed and erased: the rows shown after each step are those a fresh filter and sort
// of every order gives, also once an order arrives, and after the sort or the status changes.
TEST_F(PurchasesPageTest, ShownRowsFollowEachKeySortStatusAndArrivingOrder) {
    // References compare as text, so PO-2 comes after PO-14. The ids follow another order than the
    // references, so a list sorted by id would be noticed.
    f.storeOrder("p-3", "PO-13", PurchaseStatus::draft);
    f.storeOrder("p-1", "PO-11", PurchaseStatus::ordered);
    f.storeOrder("p-2", "PO-2", PurchaseStatus::ordered);
    f.storeOrder("p-4", "PO-14", PurchaseStatus::cancelled);
    QPushButton* reference = page().list()->headingButton(PurchaseSortColumn::reference);
    const auto key = [this](Qt::Key typed) { QTest::keyClick(page().searchField(), typed); };
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> shown;
    };
    // The steps build on each other, so they cannot be reordered or run alone. By the end the text
    // is empty but the status is still waiting and the sort still descending, which brings back
    // p-2, hidden since the first key: PO-2, PO-12, PO-11.
    const std::vector<Step> steps{
        {"by reference", [&] { QTest::mouseClick(reference, Qt::LeftButton); }, {"p-1", "p-3", "p-4", "p-2"}},
        {"1 typed", [&] { key(Qt::Key_1); }, {"p-1", "p-3", "p-4"}},
        {"4 typed", [&] { key(Qt::Key_4); }, {"p-4"}},
        {"4 erased", [&] { key(Qt::Key_Backspace); }, {"p-1", "p-3", "p-4"}},
        {"descending", [&] { QTest::mouseClick(reference, Qt::LeftButton); }, {"p-4", "p-3", "p-1"}},
        {"an order arrives",
         [&] { f.storeOrder("p-0", "PO-12", PurchaseStatus::ordered); },
         {"p-4", "p-3", "p-0", "p-1"}},
        {"waiting only", [&] { page().statusMenu()->actions().at(2)->trigger(); }, {"p-0", "p-1"}},
        {"1 erased", [&] { key(Qt::Key_Backspace); }, {"p-2", "p-0", "p-1"}},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(f.shownIds(), step.shown) << step.what;
    }
}

TEST_F(PurchasesPageTest, WithoutPurchaseManageEveryEntryIsPausedButDetailsOpen) {
    f.storeOrder("p-1", "PO-1", PurchaseStatus::ordered);
    f.signInAs(UserRole::cashier, std::set<StaffPermission>{StaffPermission::sell});
    // The page is told of the change and the events are run before the checks, so that they see
    // the page as it is for the cashier.
    f.controller().notifyChanged();
    test::settleEvents();
    EXPECT_TRUE(page().pausedBadge()->isVisible());
    EXPECT_EQ(page().pausedBadge()->label(), "Supplier changes paused");
    EXPECT_EQ(page().newOrderButton()->text(), "New order paused");
    EXPECT_FALSE(page().newOrderButton()->isEnabled());
    EXPECT_EQ(page().newOrderButton()->toolTip(), PurchasesPage::kPausedReason);
    // All five entries stay in the menu but disabled, each worded as paused, so the cashier sees
    // what exists and that it is held back.
    EXPECT_EQ(entries("p-1"), QStringList({"Edit paused (off)", "Receive paused (off)", "Return paused (off)",
                                           "Payment paused (off)", "Cancel paused (off)"}));
    // The row's menu button stays enabled although every entry is off. For a settled order, in the
    // next test, it is disabled: there nothing is paused, there is just nothing to do.
    EXPECT_TRUE(PurchaseRowDelegate::isMenuEnabled(*page().model(), page().model()->rowAt(0)));
    EXPECT_EQ(PurchaseRowDelegate::menuToolTip(*page().model()), PurchasesPage::kPausedReason);
    EXPECT_EQ(page().importAction()->text(), "Import paused");
    EXPECT_EQ(page().filesHost()->toolTip(), "Import is paused: " + PurchasesPage::kPausedReason);

    QListView* view = page().list()->view();
    // A click in the middle of the row opens the details. Reading an order needs no right to
    // manage purchases.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(page().model()->index(0)).center());
    auto* details = test::waitForDialog<PurchaseDetailDialog>("purchase-detail-dialog");
    ASSERT_TRUE(details);
    QTest::mouseClick(details->closeButton(), Qt::LeftButton);
    test::settleEvents();
    EXPECT_FALSE(test::visibleDialog<PurchaseDetailDialog>());
}

TEST_F(PurchasesPageTest, SettledAndCancelledOrdersOfferNothing) {
    // 2 units at 5.00 make 10.00, which the payment below covers in full, so no balance is left to
    // pay.
    const Purchase paid = f.receivedRice("PO-P", 2, 5);
    ASSERT_TRUE(f.pay(paid, 10)) << f.status();
    // Stores rice again with a stock of 0. What can go back is limited by the stock on hand, so
    // the two received units no longer count as returnable.
    f.addProduct("rice", 12.0, 0, "6001");  // nothing left to send back
    f.storeOrder("p-x", "PO-X", PurchaseStatus::cancelled);
    f.controller().notifyChanged();
    test::settleEvents();
    EXPECT_EQ(entries(paid.id), QStringList({"Received (off)", "Receive (off)", "Return to supplier (off)",
                                             "Record payment (off)", "Cancel (off)"}));
    const auto row = page().model()->rowOfOrder(paid.id);
    EXPECT_FALSE(PurchaseRowDelegate::isMenuEnabled(*page().model(), page().model()->rowAt(*row)));
    EXPECT_EQ(PurchaseRowDelegate::menuToolTip(*page().model()), "Order actions");
    // A cancelled order's first entry reads "Received" too, so this text does not tell the order's
    // status.
    EXPECT_EQ(entries("p-x").front(), "Received (off)");
    EXPECT_EQ(page().model()->rowAt(*row).dueText, "Paid");
}

TEST_F(PurchasesPageTest, AnOrderChangedWhileTheReceiveConfirmationIsOpenIsNotReceived) {
    ASSERT_TRUE(f.save(f.request("PO-W", {{f.rice, 6, 2.0}}))) << f.status();
    const Purchase order = f.order("PO-W");
    // The task stops at the confirmation, which gives the test time to change the stored order
    // before it answers.
    auto task = page().receive(order);
    auto* confirm = test::waitForDialog<AppConfirmationDialog>("purchase-receive-confirm");
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->accessibleName(), "Receive PO-W?");
    // Another till edits the order meanwhile.
    f.clock().advanceSeconds(5);
    // Only updatedAt moves, by five seconds, while status and lines stay the same: a newer stamp
    // alone must be enough to refuse. The write goes straight to the repository, so the controller
    // is not told of it.
    f.internals().repository->upsertPurchase(order.copyWith({.updatedAt = f.clock().nowUtc()}));
    QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
    test::runTask(std::move(task));
    EXPECT_EQ(f.lastMessage(), "Supplier order changed while confirmation was open. Refresh Suppliers.");
    // The refusal comes before any write: neither the status nor the stock has moved.
    EXPECT_EQ(f.order("PO-W").status, PurchaseStatus::ordered);
    EXPECT_EQ(f.stored("rice").stockOnHand, 0);
}

TEST_F(PurchasesPageTest, RowsCountReturnedUnitsAndAnUncountableOrderStaysOnThePage) {
    const Purchase order = f.receivedRice("PO-R", 10, 2.5);
    ASSERT_TRUE(f.returnUnits(order, {{order.lines[0].id, 4}})) << f.status();
    test::settleEvents();
    const auto row = page().model()->rowOfOrder(order.id);
    ASSERT_TRUE(row);
    EXPECT_EQ(page().model()->rowAt(*row).returnedUnits, 4);
    // 4 of 10 units went back, so 6 remain and a further return is still offered.
    EXPECT_TRUE(page().model()->rowAt(*row).hasAction(PurchaseRowAction::returnToSupplier));

    // Pulled from another till before costs were held to pesewas: shown, but without ledger figures or actions.
    f.storeOrder("p-odd", "PO-ODD", PurchaseStatus::received, {3}, 1.005);
    const auto odd = page().model()->rowOfOrder("p-odd");
    ASSERT_TRUE(odd);
    // 1.005 is 100.5 pesewas, which no whole number of minor units can hold. The row is kept and
    // marked unreadable instead of being rounded or left out.
    EXPECT_FALSE(page().model()->rowAt(*odd).ledgerReadable);
    EXPECT_FALSE(page().model()->rowAt(*odd).hasAnyAction());
    // The task runs to its end with no dialog to answer, because the failed read of the figures
    // ends it with a message.
    test::runTask(page().recordSupplierPayment(page().model()->rowAt(*odd).order));
    EXPECT_TRUE(f.lastMessage().startsWith("Supplier payment failed: ")) << f.lastMessage().toStdString();
    PurchaseDetailDialog details(&page(), f.controller(), page().model()->rowAt(*odd).order);
    // The dialog opens without a ledger, yet still counts the units, since those come from the
    // order's lines and need no money sums.
    EXPECT_FALSE(details.ledger());
    EXPECT_EQ(details.factValue("Units in"), "3");
}

// The page reads returns, payments and stock once for every row: each row shows what the order's own reads give.
TEST_F(PurchasesPageTest, RowsShowEachOrdersOwnFigures) {
    const Purchase part = f.receivedRice("PO-PART", 10, 2.5);
    ASSERT_TRUE(f.returnUnits(part, {{part.lines[0].id, 4}})) << f.status();
    ASSERT_TRUE(f.pay(f.order("PO-PART"), 5.0)) << f.status();
    ASSERT_TRUE(f.pay(f.receivedRice("PO-SETTLED", 2, 3.0), 6.0, SupplierPaymentMethod::bankTransfer, "TRF-2"))
        << f.status();
    f.storeOrder("p-wait", "PO-WAIT", PurchaseStatus::ordered);
    test::settleEvents();

    const SupplierOrders& orders = f.orders();
    // Stops the test here if an order is missing, since the lookups below read rows without
    // checking that they exist.
    ASSERT_EQ(page().model()->rowCount(), 3);
    for (int i = 0; i < page().model()->rowCount(); ++i) f.expectOwnFigures(page().model()->rowAt(i));
    const PurchaseRow& partRow = page().model()->rowAt(*page().model()->rowOfOrder(part.id));
    EXPECT_EQ(partRow.returnedUnits, 4);
    // Money is still owed, but no terms were agreed, so there is no due date to show. Once nothing
    // is owed the text is "Paid", as for PO-SETTLED, terms or not.
    EXPECT_EQ(partRow.dueText, "Terms not set");
    // 10 x 2.50 = 25.00, less 4 x 2.50 = 10.00 returned and 5.00 paid, leaves 10.00, or 1000 in
    // minor units.
    EXPECT_EQ(orders.supplierOutstandingMinorForPurchase(partRow.order), 1000);
    EXPECT_EQ(orders.supplierReturnableUnitsForPurchase(partRow.order), 6);
    EXPECT_EQ(page().model()->rowAt(*page().model()->rowOfOrder(f.order("PO-SETTLED").id)).dueText, "Paid");
}

TEST_F(PurchasesPageTest, AnOrderWithAGoneProductCannotBeEdited) {
    f.storeOrder("p-g", "PO-G", PurchaseStatus::draft, {1}, 1, [](Purchase& order) {
        order.lines[0].productId = "gone";
        order.lines[0].productName = "Old Palm Wine";
    });
    // The refusal comes before an editor opens, so the task ends by itself. The message takes the
    // product's name from the order line, as the product cannot be looked up.
    test::runTask(page().showPurchaseDialog(f.orders().purchaseById("p-g")));
    EXPECT_EQ(f.lastMessage(),
              "This order contains an unavailable or non-stock item (Old Palm Wine) and cannot be edited safely.");
    EXPECT_FALSE(test::visibleDialog<PurchaseEditorDialog>());
}

TEST_F(PurchasesPageTest, AnOrderFromDraftToReturnFromTheKeyboard) {
    // Cash can only be paid to a supplier in an open shift. Without this the payment step further
    // down could not choose it.
    f.controller().shifts().ensureSession();
    const std::int64_t riceBefore = f.stored("rice").stockOnHand;
    const std::int64_t oilBefore = f.stored("oil").stockOnHand;

    // Draft two lines.
    QTest::mouseClick(page().newOrderButton(), Qt::LeftButton);
    auto* editor = test::waitForDialog<PurchaseEditorDialog>("purchase-editor-dialog");
    ASSERT_TRUE(editor);
    // The keys go to whatever has the focus, not to a named field. This checks that the editor
    // opens on the reference and that Return moves on to the supplier.
    QTest::keyClicks(test::focused(editor), "PO-KEY");
    QTest::keyClick(test::focused(editor), Qt::Key_Return);
    QTest::keyClicks(test::focused(editor), "Kumasi Wholesale");
    editor->itemField()->setFocus();
    // Home picks the first item of the list, and Down before the second line moves to the next
    // one.
    QTest::keyClick(editor->itemField(), Qt::Key_Home);
    QTest::keyClicks(editor->quantityField(), "0");  // "1" becomes "10"
    editor->costField()->selectAll();
    QTest::keyClicks(editor->costField(), "2.50");
    QTest::keyClick(editor->addButton(), Qt::Key_Space);
    QTest::keyClick(editor->itemField(), Qt::Key_Down);
    // No cost is typed for this line. The sums at the end count it at 2.50, so the cost field must
    // already hold that.
    editor->quantityField()->selectAll();
    QTest::keyClicks(editor->quantityField(), "4");
    QTest::keyClick(editor->addButton(), Qt::Key_Space);
    ASSERT_EQ(editor->lines().size(), 2u) << editor->errorText().toStdString();
    QTest::keyClick(test::focused(editor), Qt::Key_Return, Qt::ControlModifier);
    // The save was started by a click, so the test holds no task to run and waits for the message
    // instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.lastMessage() == "Purchase created: PO-KEY"; })) << f.lastMessage().toStdString();
    const Purchase drafted = f.order("PO-KEY");
    EXPECT_EQ(drafted.totalUnits(), 14);

    // Receive it: stock rises by its units, once. (The fixed clock moves on between commands, as time does.)
    f.clock().advanceSeconds(1);
    auto receiving = page().receive(drafted);
    auto* confirm = test::waitForDialog<AppConfirmationDialog>("purchase-receive-confirm");
    ASSERT_TRUE(confirm);
    QTest::keyClick(test::focused(confirm), Qt::Key_Return, Qt::ControlModifier);
    test::runTask(std::move(receiving));
    EXPECT_EQ(f.lastMessage().toStdString(), "Purchase received: PO-KEY");
    // The two stocks are added up, so the check does not depend on which item got which quantity.
    // Receiving twice would give 28 more instead of 14.
    EXPECT_EQ(f.stored("rice").stockOnHand + f.stored("oil").stockOnHand, riceBefore + oilBefore + 14);

    // Pay part of it in cash.
    f.clock().advanceSeconds(1);
    // Read again because the copy called drafted still holds the order as it was before it was
    // received.
    const Purchase received = f.order("PO-KEY");
    auto paying = page().recordSupplierPayment(received);
    auto* payment = test::waitForDialog<SupplierPaymentDialog>("supplier-payment-dialog");
    ASSERT_TRUE(payment);
    payment->methodField()->setFocus();
    QTest::keyClick(payment->methodField(), Qt::Key_Home);
    EXPECT_EQ(payment->method(), SupplierPaymentMethod::cash);
    QTest::keyClicks(payment->amountField(), "20");
    QTest::keyClick(payment->submitButton(), Qt::Key_Space);
    test::runTask(std::move(paying));
    EXPECT_TRUE(f.lastMessage().startsWith("Supplier payment recorded")) << f.lastMessage().toStdString();

    // Return one unit.
    f.clock().advanceSeconds(1);
    auto returning = page().returnToSupplier(f.order("PO-KEY"));
    auto* back = test::waitForDialog<SupplierReturnDialog>("supplier-return-dialog");
    ASSERT_TRUE(back);
    // One press on plus selects one unit. The reason is set before submitting because the dialog
    // refuses a return without one.
    QTest::keyClick(back->lineSelectors()[0].plus, Qt::Key_Space);
    back->chooseReason(SupplierReturnReason::damagedOnReceipt);
    QTest::keyClick(back->submitButton(), Qt::Key_Space);
    test::runTask(std::move(returning));
    EXPECT_TRUE(f.lastMessage().startsWith("Returned 1 unit(s) to Kumasi Wholesale")) << f.lastMessage().toStdString();

    PurchaseDetailDialog details(&page(), f.controller(), f.order("PO-KEY"));
    // 10 x 2.50 + 4 x 2.50 = 35.00; one rice back at 2.50; 20.00 paid.
    EXPECT_EQ(details.factValue("Supplier credit"), "GHS 2.50");
    EXPECT_EQ(details.factValue("Paid"), "GHS 20.00");
    EXPECT_EQ(details.factValue("Balance"), "GHS 12.50");
    // Returned units are set against the units of the whole order, 10 + 4, not of the one line
    // they came from.
    EXPECT_EQ(details.factValue("Returned"), "1 / 14");
    EXPECT_EQ(details.factValue("Payable"), "Terms not set");
}

}  // namespace
}  // namespace pos
