// The sell page over a real controller on a temporary store, driven from the keyboard as a cashier works:
// scans, the payment keys, the search keys and the cash dialog.
#include "features/sell/sell_page.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "data_local/repository/pos_repository.h"
#include "design_system/components/app_adaptive_dialog.h"
#include "design_system/components/search_input.h"
#include "design_system/components/snack_bar.h"
#include "design_system/components/tone_chip.h"
#include "design_system/foundation/elided_label.h"
#include "design_system/foundation/one_shot_timer.h"
#include "features/receipt_preview/receipt_preview_dialog.h"
#include "features/sell/basket/cart_line_tile.h"
#include "features/sell/basket/cart_panel.h"
#include "features/sell/basket/current_sale_panel.h"
#include "features/sell/basket/customer_quick_selector.h"
#include "features/sell/catalogue/barcode_entry_bar.h"
#include "features/sell/catalogue/category_filter_bar.h"
#include "features/sell/catalogue/product_card_state.h"
#include "features/sell/catalogue/product_grid.h"
#include "features/sell/sale_summary_strip.h"
#include "features/sell/tenders/cash_tender_dialog.h"
#include "inventory/inventory_service.h"
#include "providers/back_office/back_office.h"
#include "providers/customers/customer_book.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/sell/sell_flow.h"
#include "providers/sell_catalogue/product_search.h"
#include "tests/sell_fixture.h"
#include "tests/widget_probe.h"

namespace pos {
namespace {

using test::SellFixture;

class SellPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.signInAs(UserRole::cashier);
        fixture.addProduct("p1", 12.5, 20, "6001", [](Product& p) { p.name = "Milk"; });
        fixture.addProduct("p2", 15, 20, "6002", [](Product& p) { p.name = "Bread"; });
        fixture.addProduct("p3", 10, 20, "6003", [](Product& p) { p.name = "Sugar"; });
        page = std::make_unique<SellPage>(fixture.controller());
        page->resize(1366, 768);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        fixture.internals().notify();
        test::settleEvents();
    }
    void TearDown() override { test::closePageAndDialogs(page); }
    void scan(const QString& code) {
        QLineEdit* field = page->scanField();
        field->setFocus();
        QTest::keyClicks(field, code);
        QTest::keyClick(field, Qt::Key_Return);
    }
    SellFlow& sell() { return fixture.controller().sellFlow(); }

    SellFixture fixture;
    std::unique_ptr<SellPage> page;
};

TEST_F(SellPageTest, ScanPayCashAndSeeTheReceipt) {
    EXPECT_EQ(page->findItemBar()->accessibleName(), "Find item. Scanner ready. 3 results.");
    scan("6001");
    scan("6002");
    scan("6003");
    ASSERT_EQ(sell().cart().lines().size(), 3u);
    EXPECT_EQ(page->summaryStrip()->message(), "Added Sugar");
    EXPECT_EQ(page->cartPanel()->panel()->headerTitle(), "Cart (3)");

    QTest::keyClick(page->scanField(), Qt::Key_F4);
    CashTenderDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = test::visibleDialog<CashTenderDialog>()) != nullptr; }));
    // The basket is held while the cashier counts the cash.
    EXPECT_TRUE(sell().isPaymentEntryOpen());
    test::settleEvents();
    QTest::keyClicks(dialog->receivedField(), "50");
    EXPECT_EQ(dialog->changeText(), "GHS 12.50");
    QTest::keyClick(dialog->receivedField(), Qt::Key_Return);

    ASSERT_TRUE(QTest::qWaitFor([&] { return test::visibleDialog<ReceiptPreviewDialog>() != nullptr; }));
    const auto sale = fixture.controller().salesLedger().latestSale();
    ASSERT_TRUE(sale);
    EXPECT_DOUBLE_EQ(sale->totalAmount, 37.5);
    EXPECT_EQ(sale->lines.size(), 3u);
    EXPECT_TRUE(sell().cart().isEmpty());
    EXPECT_TRUE(page->cartPanel()->panel()->isShowingEmptyState());
    QTest::keyClick(test::visibleDialog<ReceiptPreviewDialog>(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::visibleDialog<ReceiptPreviewDialog>() == nullptr; }));
}

TEST_F(SellPageTest, PaymentKeysExplainWhyTheyCannotAct) {
    QTest::keyClick(page->scanField(), Qt::Key_F4);
    EXPECT_EQ(test::visibleSnack(page.get()), "Add an item before taking payment.");
    test::settleEvents();
    EXPECT_FALSE(test::visibleDialog<CashTenderDialog>());

    // Shift+F4, Ctrl+F4 and F8 without any sale do nothing.
    SnackBar::clearAll(page.get());
    test::settleEvents();
    QTest::keyClick(page->scanField(), Qt::Key_F4, Qt::ShiftModifier);
    QTest::keyClick(page->scanField(), Qt::Key_F4, Qt::ControlModifier);
    QTest::keyClick(page->scanField(), Qt::Key_F8);
    test::settleEvents();
    EXPECT_TRUE(test::visibleSnack(page.get()).isEmpty()) << test::visibleSnack(page.get()).toStdString();
    EXPECT_FALSE(test::visibleDialog<CashTenderDialog>());
    EXPECT_FALSE(test::visibleDialog<AppAdaptiveDialog>());
}

TEST_F(SellPageTest, WithoutSellPermissionTheStripAsksForAction) {
    fixture.signInAs(UserRole::cashier, std::set<StaffPermission>{});
    fixture.internals().notify();
    test::settleEvents();
    // Selling is paused, so the scan field is too: the cashier is on the product grid.
    EXPECT_FALSE(page->scanField()->isEnabled());
    page->productGrid()->view()->setFocus();
    QTest::keyClick(page->productGrid()->view(), Qt::Key_F4);
    EXPECT_EQ(test::visibleSnack(page.get()), "Your operator account does not have Sell permission.");
    EXPECT_EQ(page->summaryStrip()->message(), "Your operator account does not have Sell permission.");
    EXPECT_EQ(page->summaryStrip()->tone(), StatusTone::danger);
    EXPECT_EQ(page->summaryStrip()->chipText(), "Action needed");
}

// A scan that would take the line past the money range is refused, and the strip says why in full on a small screen.
TEST_F(SellPageTest, AScanBeyondTheMoneyRangeIsRefusedWithItsReasonInFull) {
    fixture.addProduct("gold", 999'999'999.99, 5, "6009", [](Product& p) { p.name = "Gold bar"; });
    const QString refusal = "Line total is outside the supported range: at most GHS 999,999,999.99.";
    for (const QSize size : {QSize(1366, 768), QSize(1024, 600)}) {
        SCOPED_TRACE(size.width());
        fixture.sell().clearCart(false);
        page->resize(size);
        scan("6009");
        scan("6009");
        test::settleEvents();
        ASSERT_EQ(sell().cart().lines().size(), 1u);
        EXPECT_EQ(sell().cart().lines().front().quantity, 1);
        EXPECT_EQ(page->summaryStrip()->message(), refusal);
        EXPECT_EQ(page->summaryStrip()->tone(), StatusTone::danger);
        // Where the strip's one line cuts it, the reason shows whole in a snack bar.
        if (page->summaryStrip()->isMessageCut()) {
            EXPECT_EQ(test::visibleSnack(page.get()), refusal);
            for (SnackBar* bar : SnackBar::visibleIn(page.get())) EXPECT_EQ(bar->shownLines().join(' '), refusal);
        }
    }
}

TEST_F(SellPageTest, CashDisabledIsSaidEvenWithAnEmptyBasket) {
    fixture.changeSettings([](SystemSettings& settings) {
        settings.enabledPaymentMethods = {PaymentMethod::mobileMoney};
        settings.defaultPaymentMethod = PaymentMethod::mobileMoney;
    });
    fixture.internals().notify();
    test::settleEvents();
    QTest::keyClick(page->scanField(), Qt::Key_F4);
    EXPECT_EQ(test::visibleSnack(page.get()), "Cash is disabled in System Settings.");
}

TEST_F(SellPageTest, SearchAndScanKeys) {
    QLineEdit* field = page->scanField();
    field->setFocus();
    QTest::keyClicks(field, "600");
    QTest::keyClick(field, Qt::Key_F2);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(field->hasFocus());

    QTest::keyClick(field, Qt::Key_F, Qt::ControlModifier);
    auto* search = static_cast<QLineEdit*>(page->searchField());
    EXPECT_TRUE(search->hasFocus());
    QTest::keyClicks(search, " MILK ");
    EXPECT_EQ(page->productGrid()->model()->rowCount(), 1);
    EXPECT_EQ(page->findItemBar()->accessibleName(), "Find item. Scanner ready. 1 result.");
    QTest::keyClicks(search, "zzz");
    EXPECT_TRUE(page->productGrid()->isShowingEmptyState());
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(page->productGrid()->model()->rowCount(), 3);
}

// A scan notifies without writing, so the catalogue is not read again; a write of any kind shows on the next change.
TEST_F(SellPageTest, TheGridFollowsStoreWritesNotScans) {
    scan("6001");
    test::settleEvents();
    EXPECT_EQ(page->productGrid()->model()->rowCount(), 3);
    EXPECT_EQ(sell().cart().lines().size(), 1u);

    fixture.addProduct("p4", 4, 20, "6004", [](Product& p) { p.name = "Salt"; });
    fixture.internals().notify();
    test::settleEvents();
    EXPECT_EQ(page->productGrid()->model()->rowCount(), 4);
}

// The products in grid order as "name:stock@price".
std::vector<std::string> gridCards(const SellPage& page) {
    std::vector<std::string> cards;
    const ProductGridModel* model = page.productGrid()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const Product& product = model->productAt(row);
        cards.push_back(product.name + ":" + std::to_string(product.stockOnHand) + "@" +
                        QString::number(product.unitPrice).toStdString());
    }
    return cards;
}

// The grid holds lean catalogue entries; a card added from it puts the product as the store holds it (its scope
// and update time too) in the basket.
TEST_F(SellPageTest, ACardAddedFromTheGridPutsTheStoredProductInTheBasket) {
    ProductGridView* view = page->productGrid()->view();
    const ProductGridModel* model = page->productGrid()->model();
    EXPECT_FALSE(model->productAt(*model->rowOf("p3")).tenantId);
    view->setFocus();
    view->setCurrentIndex(model->index(*model->rowOf("p3")));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(sell().cart().lines().size(), 1u);
    const Product added = sell().cart().lines().front().product;
    const std::optional<Product> stored =
        fixture.internals().repository->getProductById("p3", InventoryService(*fixture.internals().repository).scope());
    ASSERT_TRUE(stored);
    EXPECT_EQ(added, *stored);
    EXPECT_TRUE(added.tenantId);
    EXPECT_TRUE(added.updatedAt);
}

// A sale of this till re-reads only the products it sold: the grid's other products stay the very same objects.
TEST_F(SellPageTest, AfterASaleTheGridShowsTheNewStockWithoutReadingEveryProduct) {
    const ProductGridModel* model = page->productGrid()->model();
    const CatalogueEntry* sugar = &model->entryAt(*model->rowOf("p3"));
    scan("6001");
    scan("6001");
    scan("6002");
    QTest::keyClick(page->scanField(), Qt::Key_F4);
    CashTenderDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = test::visibleDialog<CashTenderDialog>()) != nullptr; }));
    test::settleEvents();
    QTest::keyClicks(dialog->receivedField(), "50");
    QTest::keyClick(dialog->receivedField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::visibleDialog<ReceiptPreviewDialog>() != nullptr; }));
    QTest::keyClick(test::visibleDialog<ReceiptPreviewDialog>(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::visibleDialog<ReceiptPreviewDialog>() == nullptr; }));
    test::settleEvents();

    EXPECT_EQ(gridCards(*page), (std::vector<std::string>{"Bread:19@15", "Milk:18@12.5", "Sugar:20@10"}));
    EXPECT_EQ(&model->entryAt(*model->rowOf("p3")), sugar);
    EXPECT_EQ(page->productGrid()->sellableCount(), 3);
}

// Each write, one after another, shows on the next change: in place when the product keeps its place and its
// search text, by a full read when it moves, is new, changes category or was written by another connection.
TEST_F(SellPageTest, TheGridFollowsEveryKindOfProductWrite) {
    const auto otherConnection = [this](const std::string& sql) {
        SQLite::Database db(fixture.controller().databasePath(), SQLite::OPEN_READWRITE);
        db.exec(sql);
    };
    const struct {
        const char* name;
        std::function<void()> write;
        std::vector<std::string> cards;
        std::string search = "";
    } cases[] = {
        {"price edit", [&] { fixture.addProduct("p3", 11, 20, "6003", [](Product& p) { p.name = "Sugar"; }); },
         {"Bread:20@15", "Milk:20@12.5", "Sugar:20@11"}},
        {"rename moves it", [&] { fixture.addProduct("p2", 15, 20, "6002", [](Product& p) { p.name = "Yam bread"; }); },
         {"Milk:20@12.5", "Sugar:20@11", "Yam bread:20@15"}},
        {"favourite goes first",
         [&] {
             fixture.addProduct("p3", 11, 20, "6003", [](Product& p) {
                 p.name = "Sugar";
                 p.isFavorite = true;
             });
         },
         {"Sugar:20@11", "Milk:20@12.5", "Yam bread:20@15"}},
        {"new barcode is searchable",
         [&] { fixture.addProduct("p1", 12.5, 20, "7777", [](Product& p) { p.name = "Milk"; }); },
         {"Milk:20@12.5"}, "777"},
        {"another connection's stock", [&] { otherConnection("UPDATE products SET stock_on_hand = 7 WHERE id = 'p1'"); },
         {"Sugar:20@11", "Milk:7@12.5", "Yam bread:20@15"}},
        {"new product", [&] { fixture.addProduct("p4", 4, 20, "6004", [](Product& p) { p.name = "Salt"; }); },
         {"Sugar:20@11", "Milk:7@12.5", "Salt:20@4", "Yam bread:20@15"}},
    };
    auto* search = static_cast<QLineEdit*>(page->searchField());
    for (const auto& c : cases) {
        c.write();
        fixture.internals().notify();
        test::settleEvents();
        search->setText(QString::fromStdString(c.search));
        test::settleEvents();
        EXPECT_EQ(gridCards(*page), c.cards) << c.name;
    }

    fixture.addProduct("p1", 12.5, 7, "7777", [](Product& p) {
        p.name = "Milk";
        p.categoryId = "dairy";
    });
    fixture.internals().notify();
    test::settleEvents();
    EXPECT_EQ(page->categoryKeys(), (std::vector<std::string>{"All", "dairy", "general"}));
}

// The basket is built on the page's second turn: what reaches the page before then is not lost, and a page closed
// before then goes cleanly. The turn is held, so each case sees the page between its turns.
class SellPageBeforeBasketTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.signInAs(UserRole::cashier);
        fixture.addProduct("p1", 12.5, 20, "6001", [](Product& p) { p.name = "Milk"; });
        page = std::make_unique<SellPage>(fixture.controller());
        page->basketTurn().setHeld(true);
        page->resize(1366, 768);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        fixture.internals().notify();
        test::settleEvents();
        ASSERT_EQ(page->cartPanel(), nullptr);
        QLineEdit* field = page->scanField();
        field->setFocus();
        QTest::keyClicks(field, "6001");
        QTest::keyClick(field, Qt::Key_Return);
        test::settleEvents();
    }
    void TearDown() override { test::closePageAndDialogs(page); }

    SellFixture fixture;
    std::unique_ptr<SellPage> page;
};

TEST_F(SellPageBeforeBasketTest, AScanMadeMeanwhileIsInTheBasketOnceBuilt) {
    ASSERT_TRUE(page->basketTurn().fireNow());
    test::settleEvents();
    CurrentSalePanel* panel = page->cartPanel()->panel();
    EXPECT_EQ(panel->headerTitle(), "Cart (1)");
    EXPECT_NE(panel->tileFor("p1"), nullptr);
    EXPECT_EQ(panel->totalText(), "GHS 12.50");
    EXPECT_NE(panel->paymentBar()->button("payment-action-cash-button"), nullptr);
    // Built late, the basket still takes the room the page keeps for it.
    EXPECT_EQ(page->cartPanel()->width(), page->currentLayout().basketWidth);
}

TEST_F(SellPageBeforeBasketTest, TheCashKeyDoesNotWaitForTheBasket) {
    QTest::keyClick(page->scanField(), Qt::Key_F4);
    CashTenderDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = test::visibleDialog<CashTenderDialog>()) != nullptr; }));
    ASSERT_NE(page->cartPanel(), nullptr);
    EXPECT_FALSE(page->basketTurn().isPending());
    dialog->reject();
    test::settleEvents();
    EXPECT_FALSE(fixture.controller().sellFlow().isPaymentEntryOpen());
    EXPECT_EQ(page->cartPanel()->panel()->headerTitle(), "Cart (1)");
}

TEST_F(SellPageBeforeBasketTest, ClosingThePageWithTheBasketStillToBuild) {
    page->basketTurn().setHeld(false);
    page.reset();
    test::settleEvents();
    EXPECT_EQ(fixture.controller().sellFlow().cart().lines().size(), 1u);
}

// The customer picker is built on the page's second turn, in the room the page keeps for it. The turn is held, so
// each case sees the page before and after it.
class SellPageBeforeCustomerPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.signInAs(UserRole::cashier);
        fixture.addProduct("p1", 12.5, 20, "6001", [](Product& p) { p.name = "Milk"; });
        fixture.addCustomer("kofi", [](Customer& c) { c.name = "Kofi"; });
    }
    void TearDown() override {
        page.reset();
        test::settleEvents();
    }
    void openPage(QSize size) {
        page = std::make_unique<SellPage>(fixture.controller());
        page->customerTurn().setHeld(true);
        page->resize(size);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        test::settleEvents();
        ASSERT_EQ(page->customerSelector(), nullptr);
    }
    QRect placeOf(const QWidget* part) const { return QRect(part->mapTo(page.get(), QPoint(0, 0)), part->size()); }

    SellFixture fixture;
    std::unique_ptr<SellPage> page;
};

// Wide, with the picker beside the chips; narrow, with the picker under them; stacked, with the basket below.
TEST_F(SellPageBeforeCustomerPickerTest, NothingMovesWhenThePickerArrives) {
    for (const QSize size : {QSize(1366, 768), QSize(1024, 768), QSize(700, 900)}) {
        openPage(size);
        const QRect grid = placeOf(page->productGrid());
        const QRect chips = placeOf(page->categoryBar());
        ASSERT_TRUE(page->customerTurn().fireNow());
        test::settleEvents();
        ASSERT_NE(page->customerSelector(), nullptr);
        EXPECT_EQ(placeOf(page->productGrid()), grid) << size.width();
        EXPECT_EQ(placeOf(page->categoryBar()), chips) << size.width();
        EXPECT_TRUE(page->customerSelector()->isVisible()) << size.width();
        page.reset();
    }
}

// Built after the rest of the page, the picker still comes after the chips and before the grid on Tab.
TEST_F(SellPageBeforeCustomerPickerTest, ThePickerKeepsItsPlaceOnTab) {
    openPage(QSize(1366, 768));
    ASSERT_TRUE(page->customerTurn().fireNow());
    test::settleEvents();
    std::vector<QWidget*> chain;
    for (QWidget* w = page->scanField()->nextInFocusChain(); w != page->scanField(); w = w->nextInFocusChain())
        chain.push_back(w);
    const auto at = [&](QWidget* w) { return std::find(chain.begin(), chain.end(), w) - chain.begin(); };
    const auto firstIn = [&](QWidget* part) {
        return std::find_if(chain.begin(), chain.end(), [&](QWidget* w) { return part->isAncestorOf(w); }) -
               chain.begin();
    };
    const auto picker = at(page->customerSelector()->searchField());
    EXPECT_LT(firstIn(page->categoryBar()), picker);
    EXPECT_LT(picker, firstIn(page->productGrid()));
}

// What happened before the picker was built shows in it; a page closed before then goes cleanly.
TEST_F(SellPageBeforeCustomerPickerTest, ThePickerShowsTheCustomerChosenMeanwhile) {
    openPage(QSize(1366, 768));
    fixture.sell().selectCustomer(fixture.controller().customerBook().customerById("kofi"));
    test::settleEvents();
    ASSERT_TRUE(page->customerTurn().fireNow());
    test::settleEvents();
    EXPECT_EQ(page->customerSelector()->searchField()->placeholderText(), "Selected: Kofi");
    EXPECT_TRUE(page->customerSelector()->clearButton()->isVisible());
}

TEST_F(SellPageBeforeCustomerPickerTest, ClosingThePageWithThePickerStillToBuild) {
    openPage(QSize(1366, 768));
    page->customerTurn().setHeld(false);
    ASSERT_TRUE(page->customerTurn().isPending());
    page.reset();
    test::settleEvents();
    EXPECT_FALSE(fixture.sell().selectedCustomerId());
}

// A catalogue larger than the first page: products "Item 000" to "Item 249", barcodes 7000 to 7249, beside
// "Milk" (6001). The page is built by each test, so the load's result is handed over only when events run.
class LargeCatalogueSellPageTest : public ::testing::Test {
protected:
    static constexpr int kItems = SellPage::kFirstPageSize + 50;
    void SetUp() override {
        fixture.signInAs(UserRole::cashier);
        fixture.addProduct("p1", 12.5, 20, "6001", [](Product& p) { p.name = "Milk"; });
        for (int i = 0; i < kItems; ++i) {
            const std::string number = QString::number(i).rightJustified(3, '0').toStdString();
            fixture.addProduct("item-" + number, 2, 5, "7" + number, [&](Product& p) { p.name = "Item " + number; });
        }
    }
    void TearDown() override {
        page.reset();
        test::settleEvents();
    }
    void openPage() {
        page = std::make_unique<SellPage>(fixture.controller());
        page->resize(1366, 768);
        page->show();
    }
    bool waitForCatalogue() {
        return QTest::qWaitFor([&] { return !page->isCatalogueLoading(); });
    }
    QLineEdit* searchField() const { return static_cast<QLineEdit*>(page->searchField()); }
    std::vector<std::string> shownNames() const {
        std::vector<std::string> names;
        for (int row = 0; row < page->productGrid()->model()->rowCount(); ++row)
            names.push_back(page->productGrid()->model()->productAt(row).name);
        return names;
    }

    SellFixture fixture;
    std::unique_ptr<SellPage> page;
};

TEST_F(LargeCatalogueSellPageTest, ShowsItsFirstPageAtOnceAndEveryProductOnceRead) {
    openPage();
    ASSERT_TRUE(page->isCatalogueLoading());
    EXPECT_EQ(page->productGrid()->model()->rowCount(), SellPage::kFirstPageSize);
    EXPECT_EQ(shownNames().front(), "Item 000");
    EXPECT_EQ(page->productGrid()->headerCountText(), "Loading products");
    EXPECT_TRUE(page->productGrid()->isLoading());
    EXPECT_EQ(page->findItemBar()->accessibleName(), "Find item. Scanner ready. Loading products.");

    ASSERT_TRUE(waitForCatalogue());
    EXPECT_EQ(page->productGrid()->model()->rowCount(), kItems + 1);
    EXPECT_EQ(shownNames().back(), "Milk");
    EXPECT_FALSE(page->productGrid()->isLoading());
    EXPECT_EQ(page->productGrid()->headerCountText(), QString::number(kItems + 1) + " items");
    EXPECT_EQ(page->findItemBar()->accessibleName(),
              "Find item. Scanner ready. " + QString::number(kItems + 1) + " results.");
}

// Typed before the catalogue is read, a search shows no unfiltered products and no "nothing found": it waits,
// and is answered from the whole catalogue once read. A scan meanwhile finds its product in the store.
TEST_F(LargeCatalogueSellPageTest, ASearchTypedWhileLoadingIsAnsweredOnceRead) {
    const struct {
        const char* query;
        std::vector<std::string> names;
    } cases[] = {{"item 249", {"Item 249"}}, {"MILK", {"Milk"}}, {"7123", {"Item 123"}}, {"zzz", {}}};
    for (const auto& c : cases) {
        openPage();
        searchField()->setText(c.query);
        EXPECT_EQ(page->productGrid()->model()->rowCount(), 0) << c.query;
        EXPECT_TRUE(page->productGrid()->isLoading()) << c.query;
        page->scanField()->setText("7200");
        QTest::keyClick(page->scanField(), Qt::Key_Return);
        ASSERT_TRUE(waitForCatalogue()) << c.query;
        EXPECT_EQ(shownNames(), c.names) << c.query;
        EXPECT_EQ(page->productGrid()->isShowingEmptyState(), c.names.empty()) << c.query;
        page.reset();
    }
    EXPECT_EQ(fixture.sell().cart().lines().size(), 1u);
    EXPECT_EQ(fixture.sell().cart().lines().front().product.id, "item-200");
}

// Closing the page while its catalogue is read stops the read; a later page reads it again whole.
TEST_F(LargeCatalogueSellPageTest, ClosingThePageWhileLoadingDropsTheRead) {
    for (int i = 0; i < 3; ++i) {
        openPage();
        ASSERT_TRUE(page->isCatalogueLoading());
        page.reset();
        test::settleEvents();
    }
    openPage();
    ASSERT_TRUE(waitForCatalogue());
    EXPECT_EQ(page->productGrid()->model()->rowCount(), kItems + 1);
}

// A sale or an edit made while the catalogue is read shows once it arrives, whichever side of the read it fell.
TEST_F(LargeCatalogueSellPageTest, AWriteWhileLoadingShowsOnceRead) {
    openPage();
    fixture.addProduct("item-249", 3, 1, "7249", [](Product& p) { p.name = "Item 249"; });
    fixture.addProduct("p1", 12.5, 20, "6001", [](Product& p) { p.name = "Fresh milk"; });
    fixture.internals().notify();
    ASSERT_TRUE(waitForCatalogue());
    test::settleEvents();
    const ProductGridModel* model = page->productGrid()->model();
    const Product& item = model->productAt(*model->rowOf("item-249"));
    EXPECT_EQ(item.stockOnHand, 1);
    EXPECT_EQ(item.unitPrice, 3);
    EXPECT_EQ(model->productAt(*model->rowOf("p1")).name, "Fresh milk");
    searchField()->setText("fresh");
    EXPECT_EQ(shownNames(), std::vector<std::string>{"Fresh milk"});
}

// The catalogue read beside the page answers every search as a catalogue read at once does: the same products
// in the same order, favourites and case included.
TEST_F(LargeCatalogueSellPageTest, ACatalogueReadBesideAnswersAsOneReadAtOnce) {
    fixture.addProduct("fav", 1, 3, "8001", [](Product& p) {
        p.name = "zebra item";
        p.isFavorite = true;
    });
    fixture.addProduct("lower", 1, 3, "8002", [](Product& p) { p.name = "apple item 12"; });
    fixture.addProduct("upper", 1, 3, "8003", [](Product& p) { p.name = "ITEM 120 MIX"; });
    ProductSearch atOnce;
    const std::vector<Product> stored =
        fixture.internals().repository->listProducts(InventoryService(*fixture.internals().repository).scope());
    atOnce.setProducts(std::vector<CatalogueEntry>(stored.begin(), stored.end()));
    openPage();
    ASSERT_TRUE(waitForCatalogue());
    for (const char* query : {"", "item", "ITEM 12", "800", "milk", " mix ", "zzz"}) {
        std::vector<std::string> expected;
        for (const int at : atOnce.visible(query, kAllCategories))
            expected.push_back((*atOnce.snapshot())[static_cast<std::size_t>(at)].name);
        searchField()->setText(query);
        EXPECT_EQ(shownNames(), expected) << query;
    }
}

// After a sale from this till the sold product's card shows its new stock and the ready count follows it, while
// the other products stay where they are.
TEST_F(LargeCatalogueSellPageTest, ASaleChangesItsCardAndTheReadyCountInPlace) {
    openPage();
    ASSERT_TRUE(waitForCatalogue());
    const ProductGridModel* model = page->productGrid()->model();
    const int row = *model->rowOf("item-123");
    const CatalogueEntry* other = &model->entryAt(row + 1);
    const int ready = page->productGrid()->sellableCount();
    for (const std::int64_t stock : {0, 0, 4}) {
        fixture.addProduct("item-123", 2, stock, "7123", [](Product& p) { p.name = "Item 123"; });
        fixture.internals().notify();
        test::settleEvents();
        EXPECT_EQ(model->productAt(row).id, "item-123");
        EXPECT_EQ(model->productAt(row).stockOnHand, stock);
        EXPECT_EQ(&model->entryAt(row + 1), other);
        const QStringList chips = stock > 0 ? QStringList{QString::number(ready) + " ready"}
                                            : QStringList{QString::number(ready - 1) + " ready", "1 unavailable"};
        EXPECT_EQ(page->productGrid()->statChipTexts(), chips) << stock;
    }
}

// A query typed after products changed counts the ready products it shows as a fresh count does: the change is put
// in with the query, and a day that passes an expiry date counts too.
TEST_F(LargeCatalogueSellPageTest, AQueryAfterAChangeCountsReadyProductsAsAFreshCount) {
    fixture.addProduct("item-050", 2, 5, "7050", [](Product& p) {
        p.name = "Item 050";
        p.expiryDate = DateTime::local(2024, 3, 2);
    });
    openPage();
    ASSERT_TRUE(waitForCatalogue());
    const auto stock = [this](const char* id, std::int64_t units) {
        return [this, id, units] {
            const std::string number = std::string(id).substr(5);
            fixture.addProduct(id, 2, units, "7" + number, [&](Product& p) { p.name = "Item " + number; });
        };
    };
    const struct {
        const char* name;
        std::function<void()> change;
        const char* query;
    } cases[] = {
        {"sold out", stock("item-123", 0), "item 12"},
        {"restocked", stock("item-123", 4), "item 1"},
        {"expired overnight", [this] { fixture.clock().advanceSeconds(2 * 86'400); }, "item 0"},
        {"sold out, every product shown", stock("item-200", 0), ""},
    };
    const ProductGridModel* model = page->productGrid()->model();
    for (const auto& c : cases) {
        c.change();
        searchField()->setText(c.query);
        const DateTime now = fixture.clock().now().toLocal();
        int fresh = 0;
        for (int row = 0; row < model->rowCount(); ++row) fresh += isSellableNow(model->entryAt(row), now) ? 1 : 0;
        EXPECT_EQ(page->productGrid()->sellableCount(), fresh) << c.name;
    }
}

TEST_F(SellPageTest, BasketWidthFollowsTheWindow) {
    struct Case {
        int width;
        bool stacked;
        int basket;
    };
    for (const auto& c : std::vector<Case>{{997, true, 390}, {998, false, 390}, {1280, false, 410}, {1700, false, 430}}) {
        page->resize(c.width, 800);
        test::settleEvents();
        EXPECT_EQ(page->currentLayout().stacked, c.stacked) << c.width;
        if (!c.stacked) {
            EXPECT_EQ(page->cartPanel()->width(), c.basket) << c.width;
        }
    }
}

// Whether `widget` is shown whole: visible, given at least the width it asks for, and inside each parent up to
// `top`.
bool shownWhole(const QWidget* widget, const QWidget* top) {
    if (!widget || !widget->isVisibleTo(top) || widget->width() < widget->sizeHint().width()) return false;
    for (const QWidget* w = widget; w != top; w = w->parentWidget()) {
        if (!w->parentWidget() || !w->parentWidget()->rect().contains(w->geometry())) return false;
    }
    return true;
}

// In the narrowest side basket a line's unit price is drawn whole while the quantity part gives way; only a
// price too long for the whole row drops "each". The line total is never cut and the line fits the basket.
TEST_F(SellPageTest, ABasketLineShowsItsWholeUnitPriceInTheNarrowBasket) {
    fixture.addProduct("p4", 4999.99, 20, "6004", [](Product& p) { p.name = "Chest freezer"; });
    fixture.addProduct("p5", 1999.5, 1, "6005", [](Product& p) { p.name = "Delivery bike"; });
    fixture.internals().notify();
    for (const char* code : {"6001", "6004", "6004", "6005"}) scan(code);
    const struct {
        const char* id;
        std::vector<std::string> prices;  // the full text, or the short one when the full cannot fit
        bool atLimit;
    } cases[] = {{"p1", {"GHS 12.50 each"}, false},
                 {"p4", {"GHS 4999.99 each", "GHS 4999.99"}, false},
                 {"p5", {"GHS 1999.50 each", "GHS 1999.50"}, true}};
    for (const QSize window : {QSize(998, 768), QSize(1024, 600)}) {
        page->resize(window);
        test::settleEvents();
        ASSERT_EQ(page->cartPanel()->width(), 390);
        for (const auto& c : cases) {
            const CartLineTile* tile = page->cartPanel()->panel()->tileFor(c.id);
            ASSERT_TRUE(tile) << c.id;
            EXPECT_LE(tile->width(), page->cartPanel()->width()) << c.id;
            const auto* price = tile->findChild<ElidedLabel*>(QString("cart-line-unit-price-") + c.id);
            ASSERT_TRUE(price) << c.id;
            EXPECT_NE(std::find(c.prices.begin(), c.prices.end(), price->text().toStdString()), c.prices.end())
                << c.id << " " << price->text().toStdString();
            if (c.prices.size() == 1) {
                EXPECT_FALSE(price->isElidedAt(price->width())) << c.id << " " << price->width();
            }
            const auto* total = tile->findChild<QLabel*>(QString("cart-line-total-") + c.id);
            ASSERT_TRUE(total) << c.id;
            EXPECT_GE(total->width(), total->sizeHint().width()) << c.id << " " << total->text().toStdString();
            for (const QWidget* part : {static_cast<const QWidget*>(price), static_cast<const QWidget*>(total),
                                        static_cast<const QWidget*>(tile->menuButton())})
                EXPECT_TRUE(tile->rect().contains(QRect(part->mapTo(tile, QPoint()), part->size()))) << c.id;
            EXPECT_EQ(tile->stockLimitBadge()->isVisibleTo(tile), c.atLimit) << c.id;
        }
    }
}

// The footer keeps the panel's name for it while the payment bar inside names its own state, and the status
// chip above the totals spans the basket.
TEST_F(SellPageTest, TheBasketFooterKeepsItsNameAndTheStatusSpansTheBasket) {
    scan("6001");
    const struct {
        QSize window;
        const char* footer;
        const char* bar;
    } cases[] = {{{1366, 768}, "current-sale-payment-footer", "payment-action-minimal-ready-panel"},
                 {{1920, 1080}, "current-sale-payment-footer", "payment-action-ready-panel"},
                 {{1024, 600}, "current-sale-compact-payment-footer", "payment-action-minimal-ready-panel"}};
    CurrentSalePanel* panel = page->cartPanel()->panel();
    for (const auto& c : cases) {
        page->resize(c.window);
        test::settleEvents();
        EXPECT_EQ(panel->paymentFooter()->objectName().toStdString(), c.footer) << c.window.width();
        EXPECT_EQ(panel->paymentBar()->objectName().toStdString(), c.bar) << c.window.width();
        const auto* chip = panel->findChild<ToneChip*>("current-sale-status-chip");
        ASSERT_TRUE(chip);
        if (panel->layoutMode().compact) continue;
        EXPECT_TRUE(chip->isVisibleTo(panel)) << c.window.width();
        EXPECT_EQ(chip->width(), panel->paymentFooter()->width()) << c.window.width();
    }
}

TEST_F(SellPageTest, TheBasketTotalAndPayButtonsStayInViewOnSmallScreens) {
    fixture.addProduct("p4", 4999.99, 20, "6004", [](Product& p) { p.name = "Chest freezer"; });
    fixture.internals().notify();
    for (const char* code : {"6001", "6002", "6004", "6004"}) scan(code);
    test::settleEvents();
    ASSERT_EQ(sell().cart().lines().size(), 3u);
    CurrentSalePanel* panel = page->cartPanel()->panel();
    const QString total = panel->status().amount;
    EXPECT_EQ(total, panel->totalText());

    struct Case {
        QSize window;
        bool compact;
    };
    for (const auto& c : std::vector<Case>{{{1024, 600}, true}, {{1366, 768}, false}}) {
        page->resize(c.window);
        test::settleEvents();
        ASSERT_EQ(panel->layoutMode().compact, c.compact) << c.window.width();
        if (c.compact) {
            // The compact header: title, status pill and tools side by side, none over another.
            const ToneChip* pill = panel->compactStatus();
            EXPECT_TRUE(shownWhole(pill, page.get())) << c.window.width();
            EXPECT_TRUE(pill->visibleLabel().contains(total)) << pill->visibleLabel().toStdString();
            for (const QWidget* other : panel->header()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (other == pill || !other->isVisibleTo(panel)) continue;
                EXPECT_FALSE(other->geometry().intersects(pill->geometry())) << other->objectName().toStdString();
            }
        } else {
            EXPECT_TRUE(shownWhole(panel->totalLabel(), page.get())) << c.window.width();
        }
        for (const char* key : {"payment-action-cash-button", "payment-action-mobile-money-button"})
            EXPECT_TRUE(shownWhole(panel->paymentBar()->button(key), page.get())) << key << " " << c.window.width();
    }
}

}  // namespace
}  // namespace pos
