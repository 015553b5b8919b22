/*
 * Checks when a burst of keys counts as a barcode scan, first on KeyboardWedge alone and then
 * through a whole shell. The first test hands the wedge keys with explicit times. The fixture's
 * tests sign in a manager, go to Sell, place the focus, send a scan and read what arrived from
 * harness.scans(). The last two tests begin at the sign-in itself, with the stock alert lying over
 * the page. Focus set by hand is followed by settleEvents(), so that pending events are handled
 * before keys are sent or results read.
 */
#include "shell/keyboard_wedge.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <tuple>

#include "data_local/repository/pos_repository.h"
#include "design_system/components/app_dialog.h"
#include "hardware/mock_barcode_input.h"
#include "providers/controller_context.h"
#include "shell/shell_status_bar.h"
#include "shell/shell_workspace.h"
#include "shell/tests/shell_harness.h"
#include "test_support/ledger_records.h"
#include "tests/real_shop.h"

namespace pos {
namespace {

using test::settleEvents;
using test::ShellHarness;
using test::typeScan;

// --- The key-run rule on its own -------------------------------------------------------------------------------------

struct WedgeKey {
    bool enter;
    const char* character;
    // Microseconds since the first key of the case, so 80'000 stands for 80 ms.
    std::int64_t atMicros;
};

struct WedgeCase {
    const char* name;
    std::vector<WedgeKey> keys;
    // The expected answer to the last key; nullopt means that no code is handed on.
    std::optional<std::string> scanned;
};

TEST(KeyboardWedge, TurnsFastRunsEndedByEnterIntoOneCode) {
    // The cases place the limit between two keys at 80 ms or more and below 100 ms. A key that
    // comes too late starts the run again: with "1", "2" and "3" at 0, 100 and 200 ms the buffer
    // holds only "3", and an Enter at 300 ms is late too and yields nothing. With "2" at 100 ms
    // and Enter at 120 ms the gap is 20 ms, so "2" is handed on.
    const std::vector<WedgeCase> cases = {
        {"keys 20 ms apart", {{false, "6", 0}, {false, "0", 20'000}, {false, "3", 40'000}, {true, "", 60'000}}, "603"},
        {"exactly 80 ms apart still counts", {{false, "4", 0}, {false, "2", 80'000}, {true, "", 160'000}}, "42"},
        {"100 ms apart keeps only the last character, and Enter 100 ms later finds nothing",
         {{false, "1", 0}, {false, "2", 100'000}, {false, "3", 200'000}, {true, "", 300'000}},
         std::nullopt},
        {"slow typing then a fast Enter hands on the last character",
         {{false, "1", 0}, {false, "2", 100'000}, {true, "", 120'000}},
         "2"},
        {"a blank key inside a fast run is skipped and the run goes on",
         {{false, "A", 0}, {false, " ", 10'000}, {false, "B", 20'000}, {true, "", 30'000}},
         "AB"},
        {"Enter with an empty buffer", {{true, "", 0}}, std::nullopt},
    };
    for (const WedgeCase& c : cases) {
        // A new wedge for each case keeps a leftover buffer from leaking into the next one.
        KeyboardWedge wedge;
        std::optional<std::string> last;
        // Keeps the answer to the final key, which is Enter in all the cases above.
        for (const WedgeKey& key : c.keys) last = wedge.keyDown(key.enter, key.character, key.atMicros);
        EXPECT_EQ(last, c.scanned) << c.name;
        // Reads as "if the last key was Enter, the buffer is empty". This must hold even when
        // Enter yields no code, or old characters would end up in the next scan.
        EXPECT_TRUE(wedge.buffer().empty() || !c.keys.back().enter) << c.name;
    }
}

// --- The wedge in the shell, driven by keys --------------------------------------------------------------------------

class WedgeInShell : public testing::Test {
protected:
    // Sell is selected because the wedge collects keys on that page alone. The final assertion
    // stops a test here, before scanField() could be used as a null pointer.
    void SetUp() override {
        harness.show({1366, 768});
        harness.signIn(UserRole::manager);
        harness.shell().workspace()->selectShellDestination(destination::sell);
        settleEvents();
        ASSERT_NE(harness.shell().workspace()->scanField(), nullptr);
    }

    QLineEdit* scanField() { return harness.shell().workspace()->scanField(); }
    QWidget* searchField() { return harness.shell().workspace()->searchField(); }
    // A control that is no text input, so the keys reach the shell's wedge only.
    // The focus keeper runs on a real timer; on a slow machine it could take the focus back mid-test.
    QAbstractButton* focusSomeButton() {
        harness.shell().focusTimer().stop();
        // Any button of the status bar will do; what matters is that it takes the focus without
        // taking text.
        auto* button = harness.shell().workspace()->statusBar()->findChild<QAbstractButton*>();
        button->setFocus(Qt::OtherFocusReason);
        settleEvents();
        return button;
    }

    ShellHarness harness;
};

TEST_F(WedgeInShell, AFastScanWithTheFocusOutsideTextInputsReachesTheBasketOnce) {
    focusSomeButton();
    typeScan(harness, "6001234", 20'000);
    // Comparing the whole list checks the count along with the code, so a scan delivered twice
    // fails as well.
    EXPECT_EQ(harness.scans(), std::vector<std::string>{"6001234"});
}

TEST_F(WedgeInShell, AFastScanIntoTheFocusedScanFieldReachesTheBasketOnce) {
    scanField()->setFocus(Qt::OtherFocusReason);
    settleEvents();
    ASSERT_TRUE(scanField()->hasFocus());
    typeScan(harness, "6001234", 20'000);
    // The field submits its text; the wedge, which collected the same keys, hands nothing on.
    EXPECT_EQ(harness.scans(), std::vector<std::string>{"6001234"});
    // The field has to be empty again, or the next scan would be appended to this one.
    EXPECT_TRUE(scanField()->text().isEmpty());
}

TEST_F(WedgeInShell, SlowTypingNeverReachesTheBasketThroughTheWedge) {
    focusSomeButton();
    // At 100 ms every key starts a new run, and Enter has to come late as well: a quick one would
    // hand on the "4", as the slow-typing case of the first test shows.
    typeScan(harness, "6001234", 100'000);
    EXPECT_TRUE(harness.scans().empty());
}

TEST_F(WedgeInShell, IgnoresKeysWithCtrlHeldOrWhileTheSearchFieldIsFocused) {
    focusSomeButton();
    // Same focus and speed as in the scan that gets through above, so the Ctrl key is what makes
    // the difference.
    typeScan(harness, "6001234", 20'000, Qt::ControlModifier);
    EXPECT_TRUE(harness.scans().empty());

    searchField()->setFocus(Qt::OtherFocusReason);
    settleEvents();
    typeScan(harness, "6001234", 20'000);
    EXPECT_TRUE(harness.scans().empty());
    // An empty buffer shows that the keys were not collected at all, rather than collected and
    // then held back.
    EXPECT_TRUE(harness.shell().keyboardWedge()->wedge().buffer().empty());
}

TEST_F(WedgeInShell, IgnoresKeysWhileADialogIsOpenAndTheKeeperLeavesItsFocusAlone) {
    auto* dialog = new AppDialog(&harness.shell());
    auto* button = new QPushButton(QStringLiteral("Inside"), dialog);
    button->setAccessibleName(QStringLiteral("Inside"));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    // Keyboard focus takes effect in the active window, so the dialog is activated before its
    // button is focused.
    QApplication::setActiveWindow(dialog);
    button->setFocus(Qt::OtherFocusReason);
    settleEvents();
    typeScan(harness, "6001234", 20'000);
    EXPECT_TRUE(harness.scans().empty());

    // Calls the keeper directly instead of waiting for its timer, which keeps the test independent
    // of real time.
    harness.shell().workspace()->keepScanFocus();
    EXPECT_FALSE(scanField()->hasFocus());
    dialog->close();
    delete dialog;
}

TEST_F(WedgeInShell, TheFocusKeeperBringsTheScanFieldBackButNotFromTheSearchField) {
    // The first half proves that the keeper does move the focus. Without it, the check after the
    // search field would also pass with a keeper that does nothing.
    focusSomeButton();
    harness.shell().workspace()->keepScanFocus();
    EXPECT_TRUE(scanField()->hasFocus());

    searchField()->setFocus(Qt::OtherFocusReason);
    settleEvents();
    harness.shell().workspace()->keepScanFocus();
    EXPECT_FALSE(scanField()->hasFocus());
}

TEST_F(WedgeInShell, KeysOffTheSellPageAreNotCollected) {
    harness.shell().workspace()->selectShellDestination(destination::customers);
    settleEvents();
    // The same quick typing that reaches the basket on Sell; here only the page is different.
    typeScan(harness, "6001234", 20'000);
    EXPECT_TRUE(harness.scans().empty());
}

TEST_F(WedgeInShell, TheBarcodeStreamReachesTheBasketOnlyOnSellAndAlwaysClearsTheScanField) {
    // Leftover text stands in the field before the scan comes down the stream, so the check for an
    // empty field below has something to prove.
    scanField()->setText(QStringLiteral("half typed"));
    emit harness.controller().barcodeInput().scanned("6001234");
    settleEvents();
    EXPECT_EQ(harness.scans(), std::vector<std::string>{"6001234"});
    EXPECT_TRUE(scanField()->text().isEmpty());

    harness.signOut();
    emit harness.controller().barcodeInput().scanned("999");
    settleEvents();
    // Still the one scan from before the sign-out: "999" arrived with nobody on the Sell page and
    // was not added.
    EXPECT_EQ(harness.scans().size(), 1u);
}

// The stock alert opens at sign-in just as the cashier starts scanning, over Sell or over the Dashboard. The scan,
// typed by the scanner or sent down the barcode stream, reaches the basket; its Enter does not press the alert's
// focused button; and the alert closes and Sell shows, with the keyboard again.
TEST(WedgeAtSignIn, AScanWhileTheStockAlertIsUpReachesTheBasketAndClosesTheAlert) {
    // Both ways of scanning take the harness as a parameter because each case below builds its
    // own.
    const auto typed = [](ShellHarness& h) { typeScan(h, "6001234", 20'000); };
    const auto streamed = [](ShellHarness& h) { emit h.controller().barcodeInput().scanned("6001234"); };
    const std::vector<std::tuple<const char*, int, std::function<void(ShellHarness&)>>> cases = {
        {"typed by the scanner over Sell", destination::sell, typed},
        {"from the barcode stream over Sell", destination::sell, streamed},
        {"typed by the scanner over the Dashboard", destination::dashboard, typed},
        {"from the barcode stream over the Dashboard", destination::dashboard, streamed},
    };
    for (const auto& [how, landing, scan] : cases) {
        SCOPED_TRACE(how);
        // The alert belongs to the sign-in, so each case needs a fresh shell and a fresh sign-in,
        // landing on the page under test.
        ShellHarness harness({.initialDestination = landing});
        Product soldOut = test::shopProduct("kivu_cola", 0);
        test::rescope(soldOut, harness.internals().syncContext);
        // The product with no stock has to be stored before the sign-in, since that is when the
        // alert opens.
        harness.internals().repository->upsertProduct(soldOut);
        harness.show({1366, 768});
        harness.signInByKeys(ShellHarness::kStaffPin);
        ASSERT_EQ(harness.shell().screen(), PosShellPage::Screen::workspace);
        QDialog* alert = harness.shell().stockAlert();
        ASSERT_NE(alert, nullptr);
        ASSERT_EQ(QApplication::activeModalWidget(), alert);
        QPushButton* openStock = nullptr;
        for (QPushButton* button : alert->findChildren<QPushButton*>()) {
            if (button->text() == "Open stock") openStock = button;
        }
        ASSERT_NE(openStock, nullptr);
        // Puts the focus where a stray Enter would do harm: pressing "Open stock" would lead away
        // from Sell, and the last check of the loop would fail.
        openStock->setFocus(Qt::OtherFocusReason);
        settleEvents();

        scan(harness);
        settleEvents();
        EXPECT_EQ(harness.scans(), std::vector<std::string>{"6001234"});
        // Asks the shell again instead of using the earlier pointer, because a closed alert may
        // already be deleted. Both gone and hidden count as closed.
        EXPECT_TRUE(!harness.shell().stockAlert() || !harness.shell().stockAlert()->isVisible());
        EXPECT_EQ(harness.shell().workspace()->visibleSelectedIndex(), destination::sell);
    }
}

// In a shop set up by its owner the cashier lands on the Dashboard, and the alert opens over it. The scanner's
// first codes start the sale: they land in the basket and the Sell page shows it.
TEST(WedgeAtSignIn, ScansTypedUnderTheAlertOnTheDashboardOfASetUpShopLandInTheBasket) {
    auto shop = std::make_unique<test::RealShop>();
    // Stock 0 makes this the product that raises the alert. The other two are in stock and have
    // the barcodes scanned below.
    shop->addProduct("Kivu Cola 500ml", 8.5, 0);
    shop->addProduct("Sunrise Rice 5kg", 95, 12, "1001003");
    shop->addProduct("Akwaaba Sardines 125g", 12, 30, "1001005");
    shop->controller().signIn().logout();
    ShellHarness harness(std::move(shop));
    harness.show({1366, 768});
    harness.signInByKeys(test::RealShop::kCashierPin);
    ASSERT_EQ(harness.shell().screen(), PosShellPage::Screen::workspace) << harness.controller().statusMessage();
    ASSERT_EQ(harness.controller().currentOperator()->role, UserRole::cashier);
    // Pins the starting page, so that Sell at the end can only be the result of the scans.
    ASSERT_EQ(harness.shell().workspace()->visibleSelectedIndex(), destination::dashboard);
    ASSERT_NE(harness.shell().stockAlert(), nullptr);
    ASSERT_EQ(QApplication::activeModalWidget(), harness.shell().stockAlert());

    // The first code is typed with the alert still up, the second after it has closed, so both the
    // way past the alert and the ordinary way are covered.
    typeScan(harness, "1001003", 20'000);
    settleEvents();
    // The window manager hands the activation back to the till once the alert closes; offscreen, the test does.
    QApplication::setActiveWindow(&harness.shell());
    settleEvents();
    typeScan(harness, "1001005", 20'000);
    settleEvents();

    std::vector<std::string> basket;
    for (const CartLine& line : harness.controller().sellFlow().cart().lines()) {
        // Each line becomes barcode and quantity, such as "1001003 x1". A code delivered twice
        // would show as "x2" or as an extra line.
        basket.push_back(line.product.barcode.value_or("") + " x" + std::to_string(line.quantity));
    }
    EXPECT_EQ(basket, (std::vector<std::string>{"1001003 x1", "1001005 x1"})) << harness.controller().statusMessage();
    EXPECT_TRUE(!harness.shell().stockAlert() || !harness.shell().stockAlert()->isVisible());
    EXPECT_EQ(harness.shell().workspace()->visibleSelectedIndex(), destination::sell);
}

}  // namespace
}  // namespace pos
