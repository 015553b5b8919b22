/*
 * Drives the category and unit page as a shown window, with a catalogue fixture supplying its
 * controller, store and a fixed clock. A test puts data in place, usually calls open(), acts
 * through simulated clicks and keys or a direct call, then reads tiles, dialogs and the collected
 * messages. Products added through the fixture reach the tiles on the next controller
 * notification, and several tests use that gap to make the page's picture stale on purpose. Large
 * catalogues are counted or built over later event turns, so those tests wait for loading to end
 * before comparing tiles.
 */
#include "features/stock/category_management_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "design_system/components/app_confirmation_dialog.h"
#include "design_system/components/app_dialog_frame.h"
#include "design_system/components/operational_state_view.h"
#include "design_system/components/search_input.h"
#include "design_system/components/status_badge.h"
#include "design_system/foundation/elided_label.h"
#include "features/stock/catalog_name_dialog.h"
#include "features/stock/catalog_tile.h"
#include "providers/catalogue/shown_catalogue_uses.h"
#include "providers/catalogue/tests/catalogue_fixture.h"
#include "providers/controller_context.h"
#include "tests/catalogue_copies.h"
#include "tests/widget_probe.h"
#include "tests/worker_page_waits.h"

namespace pos {
namespace {

// The page is declared after the shop, so it is destroyed first and does not outlive the
// controller it was built with.
class CatalogPageTest : public ::testing::Test {
protected:
    test::CatalogueFixture shop;
    std::unique_ptr<CategoryManagementPage> page;
    QStringList messages;

    // Replaces an earlier page, if there is one, so references and tile pointers taken from that
    // one are dead afterwards.
    CategoryManagementPage& open(int width = 1366) {
        page = std::make_unique<CategoryManagementPage>(shop.controller());
        // Connected before the page is shown, so a message sent while it opens is collected too.
        QObject::connect(page.get(), &CategoryManagementPage::messageShown,
                         [this](const QString& message) { messages << message; });
        page->resize(width, 768);
        page->show();
        // QApplication::focusWidget() answers for the active window alone; without this the focus
        // checks would see null.
        QApplication::setActiveWindow(page.get());
        test::settleEvents();
        return *page;
    }

    // The tests look a new category up by an id that follows from its name: "Drinks" is found as
    // "drinks". The assertion leaves this helper and not the calling test, so a refused save is
    // reported and the test goes on.
    void addCategory(const std::string& name) {
        ASSERT_TRUE(shop.run(shop.catalogue().saveOrUpdateCategory(std::nullopt, name, std::nullopt))) << shop.status();
    }

    // Products written straight into the store: the page hears nothing of them.
    void addProductsIn(const std::string& categoryId, int count) {
        // Ids run from 0 on each call: ("drinks", 3) gives drinks-0, drinks-1 and drinks-2. A
        // second call for the same category would start at drinks-0 again, so tests that add more
        // later choose ids of their own.
        for (int i = 0; i < count; ++i) {
            shop.addProduct(categoryId + "-" + std::to_string(i), 5, 1, std::nullopt,
                            [&](Product& p) { p.categoryId = categoryId; });
        }
    }

    // Names come in tile order, so comparing this list checks the sorting as well as the filter.
    QStringList titles() const {
        QStringList names;
        for (CatalogTile* tile : page->tiles()) names << tile->content().name;
        return names;
    }

    // The page's window is active again once a dialog closed, as on a desktop; Space presses the button.
    void press(QAbstractButton* button) {
        QApplication::setActiveWindow(page.get());
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
    }

    // Waits for the dialog to appear. The result can be null when none came, so callers assert on
    // it before use.
    static CatalogNameDialog* nameDialog() { return test::waitForDialog<CatalogNameDialog>(); }

    // The list is not cleared between steps, so the same text heard earlier in the test would
    // satisfy this at once; wait for a text that has not been shown yet. On a timeout the failure
    // prints all messages heard so far.
    void waitForMessage(const QString& message) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return messages.contains(message); })) << messages.join(" | ").toStdString();
        // The fixed clock stands still: each edit of a record gets a moment of its own, as at a real till.
        shop.clock().advanceSeconds(1);
    }
};

// Use and protection are separate reasons for a disabled remove button, each with its own tooltip.
// The three drinks lock their category. On the other tab the same three products are counted under
// "unit", which is locked for being a default.
TEST_F(CatalogPageTest, OwnerSeesTilesBadgesAndProtectedRemoveButtons) {
    addCategory("Drinks");
    addProductsIn("drinks", 3);
    open();
    EXPECT_EQ(page->newButton()->text(), "New category");
    EXPECT_TRUE(page->newButton()->isVisible());
    EXPECT_FALSE(page->readOnlyBadge()->isVisible());

    CatalogTile* drinks = page->tile("drinks");
    ASSERT_NE(drinks, nullptr);
    EXPECT_EQ(drinks->content().subtitle, "3 item(s)");
    EXPECT_EQ(drinks->content().badge, "Used");
    EXPECT_FALSE(drinks->removeButton()->isEnabled());
    EXPECT_EQ(drinks->removeButton()->toolTip(), "Move items before removing");
    EXPECT_EQ(drinks->renameButton()->toolTip(), "Rename");
    EXPECT_EQ(page->tile("general")->content().badge, "Unused");
    EXPECT_TRUE(page->tile("general")->removeButton()->isEnabled());
    EXPECT_EQ(page->tile("general")->removeButton()->toolTip(), "Remove");

    QTest::mouseClick(page->tabs(), Qt::LeftButton, {}, page->tabs()->tabRect(1).center());
    EXPECT_EQ(page->newButton()->text(), "New unit");
    // The other tab's tiles may be built on later event turns, so looking one up straight after
    // the click could find nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isLoading(); })) << "the units' tiles built";
    CatalogTile* unit = page->tile("unit");
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->content().badge, "Default");
    EXPECT_EQ(unit->content().subtitle, "3 item(s) - default");
    EXPECT_FALSE(unit->removeButton()->isEnabled());
    EXPECT_EQ(unit->removeButton()->toolTip(), "Default units stay protected");
    // No product uses this unit and it still cannot be removed: default protection does not depend
    // on the count.
    CatalogTile* service = page->tile("service");
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->content().subtitle, "0 item(s) - default");
    EXPECT_FALSE(service->removeButton()->isEnabled());
    EXPECT_EQ(service->removeButton()->toolTip(), "Default units stay protected");
}

// The categories are saved before the cashier signs in, so the saves run under the fixture's
// starting sign-in and not with the sell permission alone.
TEST_F(CatalogPageTest, ReadOnlyOperatorStillSearchesByNameAndId) {
    addCategory("Soft Drinks");
    addCategory("Snacks");
    shop.signInAs(UserRole::cashier, std::set<StaffPermission>{StaffPermission::sell});
    open();
    EXPECT_FALSE(page->newButton()->isVisible());
    EXPECT_TRUE(page->readOnlyBadge()->isVisible());
    EXPECT_EQ(page->readOnlyBadge()->accessibleName(), "Read only");
    for (CatalogTile* tile : page->tiles()) {
        // Read-only tiles have no buttons at all: the getters give null, not a hidden or disabled
        // button. Code that walks the tiles must allow for that.
        EXPECT_EQ(tile->renameButton(), nullptr);
        EXPECT_EQ(tile->removeButton(), nullptr);
    }
    // Upper case on purpose: the match ignores case.
    QTest::keyClicks(page->searchField(), "DRINK");
    EXPECT_EQ(titles(), QStringList{"Soft Drinks"});
    // Only the id holds the underscore.
    page->searchField()->clear();
    // The blanks around the query are dropped before matching; kept, they would stop it from
    // matching the id.
    QTest::keyClicks(page->searchField(), " soft_ ");
    EXPECT_EQ(titles(), QStringList{"Soft Drinks"});
    // The query follows to the other tab.
    page->tabs()->setCurrentIndex(1);
    // "soft_" matches no unit, so the empty state stands in for the tiles although units exist.
    EXPECT_TRUE(page->tiles().isEmpty());
    EXPECT_TRUE(page->emptyState()->isVisible());
    EXPECT_EQ(page->emptyState()->titleLabel()->text(), "No units yet");
    page->tabs()->setCurrentIndex(0);
    page->searchField()->setText("nothing like it");
    EXPECT_EQ(page->emptyState()->titleLabel()->text(), "No categories yet");
    EXPECT_EQ(page->emptyState()->messageLabel()->text(), "Add simple groups to make item setup and checkout faster.");
    page->searchField()->clearAction()->trigger();
    EXPECT_EQ(page->searchField()->text(), "");
    // The two added categories and "general", which the shop has from the start.
    EXPECT_EQ(page->tiles().size(), 3);
}

// The busy flag is set through the internals and announced by hand, because the page redraws on
// the notification and not on the flag itself.
TEST_F(CatalogPageTest, BusyControllerDisablesNewAndHidesTileButtons) {
    open();
    shop.internals().setBusy(true);
    shop.internals().notify();
    EXPECT_FALSE(page->newButton()->isEnabled());
    for (CatalogTile* tile : page->tiles()) EXPECT_EQ(tile->renameButton(), nullptr);
    (void)page->showCategoryDialog(std::nullopt);
    // The new button is disabled, so the dialog is asked for directly: the guard has to hold for
    // callers that do not come through the button. The message is read without waiting, so the
    // refusal must be reported before the call returns.
    EXPECT_EQ(messages.last(), "Category save paused while another action finishes.");
    shop.internals().setBusy(false);
    shop.internals().notify();
    EXPECT_TRUE(page->newButton()->isEnabled());
    // The tile is looked up again because a change in what it shows may have replaced it, and a
    // pointer from before could be dead.
    EXPECT_NE(page->tile("general")->renameButton(), nullptr);
}

// One dialog is taken through the whole path: blanks refused, Escape answered with a question,
// editing resumed, then a save.
TEST_F(CatalogPageTest, CreateTrimsRefusesBlanksAndAsksBeforeDiscarding) {
    open();
    QTest::mouseClick(page->newButton(), Qt::LeftButton);
    CatalogNameDialog* dialog = nameDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), dialog->field());
    EXPECT_EQ(dialog->submitButton()->text(), "Create category");
    // The three blanks count as empty for the required check but as a change for the discard
    // check, since the field no longer holds what it opened with.
    QTest::keyClicks(dialog->field(), "   ");
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    EXPECT_TRUE(dialog->isRequiredShown());
    EXPECT_TRUE(dialog->isVisible());

    // Blanks alone are a change: Escape asks, and "Keep editing" keeps the text.
    QTest::keyClick(dialog->field(), Qt::Key_Escape);
    AppConfirmationDialog* question = test::waitForDialog<AppConfirmationDialog>("catalog-name-discard");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->frame()->titleLabel()->text(), "Discard unsaved category name?");
    EXPECT_EQ(question->confirmButton()->text(), "Discard changes");
    QTest::mouseClick(question->cancelButton(), Qt::LeftButton);
    // Lets the question finish closing, so the next check sees the state the user is returned to.
    test::settleEvents();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->field()->text(), "   ");

    dialog->field()->setText("  Drinks  ");
    // Control+Return submits as plain Return does above. The name is trimmed before saving, so the
    // tile reads "Drinks" and the id is "drinks" without blanks.
    QTest::keyClick(dialog->field(), Qt::Key_Return, Qt::ControlModifier);
    waitForMessage("Category added: Drinks");
    EXPECT_NE(page->tile("drinks"), nullptr);
    EXPECT_EQ(page->tile("drinks")->content().name, "Drinks");
}

// Whether to ask is decided by the text and not by whether a key was pressed: "Drinks" becomes
// "Drinksx", then "Drinks" again, and Escape closes without a question.
TEST_F(CatalogPageTest, EscapeClosesAnUnchangedRename) {
    addCategory("Drinks");
    open();
    QTest::mouseClick(page->tile("drinks")->renameButton(), Qt::LeftButton);
    CatalogNameDialog* dialog = nameDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field()->text(), "Drinks");
    EXPECT_EQ(dialog->submitButton()->text(), "Rename category");
    // This relies on the field opening with nothing selected. Were the name selected, x would
    // replace it and Backspace would leave an empty field, which is a real change.
    QTest::keyClick(dialog->field(), Qt::Key_X);
    QTest::keyClick(dialog->field(), Qt::Key_Backspace);
    QTest::keyClick(dialog->field(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([] { return test::visibleDialog<CatalogNameDialog>() == nullptr; }));
    // Checked after the name dialog has gone, so a question raised by Escape would have had its
    // chance to appear.
    EXPECT_EQ(test::visibleDialog<AppConfirmationDialog>(), nullptr);
}

TEST_F(CatalogPageTest, RenameRacedByAnotherEditIsRefused) {
    addCategory("Drinks");
    open();
    QTest::mouseClick(page->tile("drinks")->renameButton(), Qt::LeftButton);
    CatalogNameDialog* dialog = nameDialog();
    ASSERT_NE(dialog, nullptr);
    // A second edit of the same record goes through the catalogue while the dialog still holds the
    // state it opened with. Saving over it would silently lose "Cold Drinks", so the submit is
    // refused.
    ASSERT_TRUE(shop.run(shop.catalogue().saveOrUpdateCategory("drinks", "Cold Drinks", std::nullopt)));
    dialog->field()->setText("Soft Drinks");
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    waitForMessage(
        "Category save failed: Bad state: Category changed while this editor was open. Review the latest value "
        "before saving again.");
    // The tile shows the other edit, still under the id "drinks": renaming a record does not
    // change its id.
    EXPECT_EQ(page->tile("drinks")->content().name, "Cold Drinks");
}

TEST_F(CatalogPageTest, RemoveAsksAndRefusesCategoriesUsedSinceDrawn) {
    addCategory("Drinks");
    addCategory("Snacks");
    open();
    // Added after the tiles were drawn and without a notification, so the snacks tile still shows
    // an enabled remove button. The refusal can come only from a count taken at the click.
    addProductsIn("snacks", 3);
    QTest::mouseClick(page->tile("snacks")->removeButton(), Qt::LeftButton);
    EXPECT_EQ(messages.last(), "Move 3 item(s) first.");
    // Gives a wrongly opened question time to show; without this turn the check below could pass
    // too early.
    test::settleEvents();
    EXPECT_EQ(test::visibleDialog<AppConfirmationDialog>(), nullptr);

    QTest::mouseClick(page->tile("drinks")->removeButton(), Qt::LeftButton);
    AppConfirmationDialog* question = test::waitForDialog<AppConfirmationDialog>("catalog-remove-question");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->frame()->titleLabel()->text(), "Remove category");
    EXPECT_EQ(question->confirmButton()->text(), "Remove");
    EXPECT_NE(question->findChild<ElidedLabel*>(), nullptr);
    QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
    waitForMessage("Category deleted: Drinks");
    EXPECT_EQ(page->tile("drinks"), nullptr);
}

// A notification keeps the tiles as built until what they show changes; counts taken inside a transaction that
// is then rolled back are not kept.
TEST_F(CatalogPageTest, TilesStayAsBuiltUntilWhatTheyShowChanges) {
    addCategory("Drinks");
    addProductsIn("drinks", 2);
    open();
    CatalogTile* drinks = page->tile("drinks");
    ASSERT_NE(drinks, nullptr);
    shop.internals().notify();
    // Compares pointers, not contents: the same object means the tile was not rebuilt, so focus on
    // its buttons would survive a notification.
    EXPECT_EQ(page->tile("drinks"), drinks);

    // Ids that differ from drinks-0 and drinks-1. Two products and three more make the 5 expected
    // below.
    for (const char* id : {"more-1", "more-2", "more-3"}) {
        shop.addProduct(id, 5, 1, std::nullopt, [](Product& p) { p.categoryId = "drinks"; });
    }
    shop.internals().notify();
    ASSERT_NE(page->tile("drinks"), nullptr);
    EXPECT_EQ(page->tile("drinks")->content().subtitle, "5 item(s)");
    {
        // Nothing commits, so the insert is undone when the block ends: 6 items inside, 5 again
        // after the next notification. Counts remembered from inside the block would leave the
        // tile at 6.
        SqliteLocalStore::HeldTransaction held(*shop.internals().store);
        shop.addProduct("drinks-held", 5, 1, std::nullopt, [](Product& p) { p.categoryId = "drinks"; });
        shop.internals().notify();
        EXPECT_EQ(page->tile("drinks")->content().subtitle, "6 item(s)");
    }
    shop.internals().notify();
    EXPECT_EQ(page->tile("drinks")->content().subtitle, "5 item(s)");
}

// Every tile of both tabs shows the count the store gives when asked on this thread.
void expectCountsAsCountedHere(test::CatalogueFixture& shop, CategoryManagementPage& page) {
    // Counted once, so both tabs are compared with the same state of the store. Call this when the
    // page has finished loading and nothing is being written.
    const Catalogue::CatalogueUseCounts uses = shop.catalogue().catalogueUseCounts();
    for (int tab : {0, 1}) {
        page.tabs()->setCurrentIndex(tab);
        // Without this an empty page would pass, as the loop below would have nothing to compare.
        ASSERT_FALSE(page.tiles().isEmpty());
        for (CatalogTile* tile : page.tiles()) {
            const std::string id = tile->content().id.toStdString();
            const int count = tab == 0 ? uses.forCategory(id) : uses.forUnitType(id);
            // A prefix is compared because default units carry " - default" after the count. It
            // still tells 3 from 13, since "13 item(s)" does not start with "3 item(s)".
            EXPECT_TRUE(tile->content().subtitle.startsWith(QString::number(count) + " item(s)"))
                << id << ": " << tile->content().subtitle.toStdString();
        }
    }
    // Back to the categories, because the caller goes on to look up tiles by category id.
    page.tabs()->setCurrentIndex(0);
}

// Past the counting mark the counts are read beside the page: it says it is counting, then shows what a count on
// this thread gives. After a write it keeps its tiles while it counts again, and a write made while that count
// runs is shown too.
TEST_F(CatalogPageTest, LargeCatalogueShowsTheCountsOnceReadBesideThePage) {
    addCategory("Drinks");
    addCategory("Snacks");
    addProductsIn("drinks", 1);
    // One product and kCountedBesideFrom copies of it bring the catalogue to the mark. They are
    // written through another connection, so this page's store does not hear of them from its own
    // writes.
    test::copyProductFromAnotherConnection(shop.internals().store->databasePath(), "drinks-0",
                                           ShownCatalogueUses::kCountedBesideFrom, "snacks");
    // Not open(): that settles events before returning, and the counting state checked next could
    // already be over. Messages are not collected for this page.
    page = test::newShownPage<CategoryManagementPage>(shop.controller());
    EXPECT_TRUE(page->isLoading());
    EXPECT_TRUE(page->tiles().isEmpty());
    EXPECT_TRUE(page->emptyState()->isVisible() && page->emptyState()->isBusy());
    ASSERT_TRUE(test::workerAnswered(*page));
    EXPECT_FALSE(page->emptyState()->isVisible());
    expectCountsAsCountedHere(shop, *page);

    CatalogTile* drinks = page->tile("drinks");
    addProductsIn("snacks", 1);
    shop.internals().notify();
    EXPECT_TRUE(page->isLoading());
    EXPECT_EQ(page->tile("drinks"), drinks) << "the last tiles while counting again";
    // Written while the second count is running and without a notification. An answer that started
    // before this write would be one short for snacks, so the page must notice and not settle for
    // it.
    shop.addProduct("snacks-late", 5, 1, std::nullopt, [](Product& p) { p.categoryId = "snacks"; });
    ASSERT_TRUE(test::workerAnswered(*page));
    expectCountsAsCountedHere(shop, *page);
}

// More tiles than one turn builds: the first come with the page, the rest on later turns, in name order and
// reachable from the keyboard in reading order. A category added meanwhile is shown, and a page closed meanwhile
// simply goes.
TEST_F(CatalogPageTest, ALargeCatalogueBuildsItsTilesOverLaterTurns) {
    // Two full later turns and a remainder of three. The count has to stay below 100, or "Shelf
    // 99" would already be among these names; that allows at most 48 tiles per turn.
    const int count = CategoryManagementPage::kTilesPerTurn * 2 + 3;
    // Two digits keep name order equal to number order; unpadded, "Shelf 10" would sort before
    // "Shelf 2".
    for (int i = 0; i < count; ++i) addCategory(QStringLiteral("Shelf %1").arg(i, 2, 10, QChar('0')).toStdString());
    { CategoryManagementPage closedAtOnce(shop.controller()); }
    // Runs whatever the closed page had still queued; a build turn that reached for the destroyed
    // page would show up here.
    test::settleEvents();

    // Built without open(), so no event turn has run yet and just the first batch exists.
    page = std::make_unique<CategoryManagementPage>(shop.controller());
    EXPECT_EQ(page->tiles().size(), CategoryManagementPage::kFirstTurnTiles);
    EXPECT_TRUE(page->isLoading());
    addCategory("Shelf 99");
    page->resize(1366, 768);
    page->show();
    QApplication::setActiveWindow(page.get());
    // Bounded, so a page that never finishes fails the assertion below instead of hanging the run.
    for (int turn = 0; turn < 8 && page->isLoading(); ++turn) test::settleEvents();
    ASSERT_FALSE(page->isLoading());
    QStringList expected;
    for (const Category& category : shop.catalogue().categories()) expected << QString::fromStdString(category.name);
    ASSERT_GT(expected.size(), count);
    EXPECT_TRUE(expected.contains("Shelf 99"));
    EXPECT_EQ(titles(), expected);

    // Tab crosses from the last tile of one turn to the first of the next, and Shift+Tab back; Shift+Tab from the
    // first tile's rename goes back to the search.
    for (const int seam : {CategoryManagementPage::kFirstTurnTiles,
                           CategoryManagementPage::kFirstTurnTiles + CategoryManagementPage::kTilesPerTurn}) {
        // Remove is a tile's last stop and rename its first. The shelves hold no products, so
        // their remove buttons are enabled and can take the focus.
        page->tiles().at(seam - 1)->removeButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), page->tiles().at(seam)->renameButton()) << seam;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), page->tiles().at(seam - 1)->removeButton()) << seam;
    }
    page->tiles().front()->renameButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    // Focus may land on the search input itself or on a widget inside it; both count as back at
    // the search.
    EXPECT_TRUE(page->searchField()->isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == page->searchField());
}

TEST_F(CatalogPageTest, ToolbarSharesOneRowFrom620) {
    open(700);
    // What the page takes around its toolbar, measured once so that an exact toolbar width can be
    // asked for. If it were 48, a page of 667 would give a toolbar of 619.
    const int chrome = page->width() - page->toolbar()->width();
    page->resize(619 + chrome, 768);
    test::settleEvents();
    // Guards the measurement: if the surroundings changed with the width, the checks at 619 and
    // 620 would test some other width.
    ASSERT_EQ(page->toolbar()->width(), 619);
    EXPECT_FALSE(page->isToolbarOneRow());
    EXPECT_GE(page->searchField()->y(), page->tabs()->y() + page->tabs()->height());
    page->resize(620 + chrome, 768);
    test::settleEvents();
    EXPECT_TRUE(page->isToolbarOneRow());
    EXPECT_EQ(page->searchField()->geometry().center().y(), page->tabs()->geometry().center().y());
}

// Keys go to whatever holds the focus, so each step also proves that the step before left the
// focus where a keyboard user needs it.
TEST_F(CatalogPageTest, KeyboardCreatesRenamesAndRemovesAUnit) {
    open();
    page->tabs()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(page->tabs(), Qt::Key_Right);
    ASSERT_EQ(page->tabs()->currentIndex(), 1);
    QTest::keyClick(test::focused(page.get()), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), page->newButton());
    QTest::keyClick(page->newButton(), Qt::Key_Space);
    CatalogNameDialog* dialog = nameDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->submitButton()->text(), "Create unit");
    QTest::keyClicks(test::focused(dialog), "Crate");
    QTest::keyClick(test::focused(dialog), Qt::Key_Return);
    waitForMessage("Unit type added: Crate");
    ASSERT_NE(page->tile("crate"), nullptr);
    EXPECT_EQ(page->tile("crate")->content().badge, "Unused");

    press(page->tile("crate")->renameButton());
    dialog = nameDialog();
    ASSERT_NE(dialog, nullptr);
    // Moves the cursor to the end whatever the dialog selected, so "s" makes "Crates" and does not
    // replace the name.
    QTest::keyClick(test::focused(dialog), Qt::Key_End);
    QTest::keyClicks(test::focused(dialog), "s");
    // Key_Enter is the keypad key, a different code from Key_Return; both must submit.
    QTest::keyClick(test::focused(dialog), Qt::Key_Enter);
    waitForMessage("Unit type updated: Crates");

    // Still found as "crate": the id was fixed at creation and does not follow the new name.
    press(page->tile("crate")->removeButton());
    AppConfirmationDialog* question = test::waitForDialog<AppConfirmationDialog>("catalog-remove-question");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->frame()->titleLabel()->text(), "Remove unit");
    QTest::keyClick(test::focused(question), Qt::Key_Return, Qt::ControlModifier);
    waitForMessage("Unit type deleted: Crates");
    EXPECT_EQ(page->tile("crate"), nullptr);
}

TEST_F(CatalogPageTest, Screenshots) {
    addCategory("Drinks");
    addCategory("Household Cleaning Supplies And Detergents");
    addProductsIn("drinks", 2);
    open();
    test::atTillSizes(*page, [&](QSize size, bool dark) {
        // Set again on each call, because the call before left the page on the units tab.
        page->tabs()->setCurrentIndex(0);
        test::saveShot(*page, "catalog_categories", size, dark);
        test::expectTextFits(*page->toolbar(), "catalog toolbar");
        page->tabs()->setCurrentIndex(1);
        test::saveShot(*page, "catalog_units", size, dark);
    });
    page->tabs()->setCurrentIndex(0);
    test::shootDialogsOverPage(*page, {{"catalog_rename", [](QWidget* host) -> QDialog* {
                                            return new CatalogNameDialog(host, categoryTexts(), true, "Drinks");
                                        }}});
}

}  // namespace
}  // namespace pos
