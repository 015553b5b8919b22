// Signing in to a shop whose catalogue is read beside the screens: the status line and the stock alert say what a
// read made at sign-in says.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "data_local/store/sqlite_local_store.h"
#include "design_system/foundation/elided_label.h"
#include "providers/back_office/back_office.h"
#include "providers/controller_context.h"
#include "providers/demo_pos_controller.h"
#include "providers/sign_in/sign_in.h"
#include "shell/stock_login_alert.h"
#include "shell/tests/shell_harness.h"
#include "tests/real_shop.h"
#include "tests/sell_fixture.h"
#include "tests/widget_probe.h"
#include "tests/worker_page_waits.h"

namespace pos {
namespace {

using test::RealShop;
using test::ShellHarness;

// A shop of as many products as are read beside the screens: a few at risk, written by the till, and the rest in
// good stock, copied by another connection as a sync pull writes them.
std::unique_ptr<RealShop> largeShop() {
    auto shop = std::make_unique<RealShop>();
    const DateTime today = shop->clock().nowUtc();
    const auto add = [&](const std::string& id, const std::string& name, std::int64_t stock,
                         std::optional<DateTime> expiry = std::nullopt) {
        test::writeShopProduct(shop->controller(), id, 5, stock, std::nullopt, [&](Product& p) {
            p.name = name;
            p.reorderLevel = 5;
            p.expiryDate = expiry;
        });
    };
    add("kivu_cola", "Kivu Cola 500ml", 0);
    add("sunrise_rice", "Sunrise Rice 5kg", 2);
    add("akwaaba_sardines", "Akwaaba Sardines 125g", 3, today.addSeconds(5 * 86'400));
    add("plenty", "Plenty Plantain Chips", 40);
    SQLite::Database other(shop->internals().store->databasePath().string(), SQLite::OPEN_READWRITE);
    std::string columns;
    std::string values;
    SQLite::Statement info(other, "SELECT name FROM pragma_table_info('products')");
    while (info.executeStep()) {
        const std::string name = info.getColumn(0).getString();
        columns += (columns.empty() ? "" : ", ") + name;
        const bool distinct = name == "id" || name == "name" || name == "sku" || name == "barcode";
        values += (values.empty() ? "" : ", ") + (distinct ? name + " || '_' || i" : name);
    }
    other.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(ShownStockAlerts::kReadBesideFrom) + ") INSERT INTO products (" + columns + ") SELECT " +
               values + " FROM products JOIN n WHERE id = 'plenty'");
    shop->controller().signIn().logout();
    return shop;
}

QStringList shownLines(QWidget* alert) {
    QStringList lines;
    for (const ElidedLabel* label : alert->findChildren<ElidedLabel*>()) lines << label->text();
    return lines;
}

// The cashier signs in before the counts are read: the status says who signed in, then welcomes them with the
// counts once read; the alert opens once, listing what a read at sign-in lists.
TEST(StockAlertsAtSignInToALargeShop, TheWelcomeAndTheAlertFollowTheReadBesideTheScreens) {
    ShellHarness harness(largeShop());
    BackOffice& office = harness.controller().backOffice();
    std::vector<std::string> said;  // the status line at each notification
    QObject::connect(&harness.controller(), &DemoPosController::changed, [&] {
        const std::string& status = harness.controller().statusMessage();
        if (said.empty() || said.back() != status) said.push_back(status);
    });
    harness.show({1366, 768});
    harness.signInByKeys(RealShop::kCashierPin);
    ASSERT_EQ(harness.shell().screen(), PosShellPage::Screen::workspace) << harness.controller().statusMessage();
    const std::string name = harness.controller().currentOperator()->displayName;

    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.shell().stockAlert() != nullptr; }, test::kWorkerWaitMs));
    const StockLoginAlerts read = office.stockLoginAlerts();
    const std::string welcome = "Welcome " + name + ". Stock alerts: " + read.summary();
    ASSERT_GE(said.size(), 2u);
    EXPECT_EQ(said[said.size() - 2], name + " signed in.") << "said while the counts were read";
    EXPECT_EQ(said.back(), welcome);
    EXPECT_EQ(read.summary(), "2 low stock \xE2\x80\xA2 1 out of stock \xE2\x80\xA2 1 expiring soon");
    EXPECT_EQ(QApplication::activeModalWidget(), harness.shell().stockAlert());
    const QStringList lines = shownLines(harness.shell().stockAlert());
    for (const QString& line : stockLoginAlertLines(read, office.expiryWarningDays())) {
        EXPECT_TRUE(lines.contains(line)) << line.toStdString();
    }

    // Once per sign-in: later notifications open no second alert.
    QPointer<QDialog> first = harness.shell().stockAlert();
    first->reject();
    harness.controller().notifyChanged();
    test::settleEvents();
    EXPECT_TRUE(!harness.shell().stockAlert() || !harness.shell().stockAlert()->isVisible());
}

// A register started over the large shop reads its counts from the start: the first sign-in is welcomed with them
// at once.
TEST(StockAlertsAtSignInToALargeShop, ARegisterStartedOverItWelcomesTheFirstSignInAtOnce) {
    auto shop = largeShop();
    shop->restart();
    ShellHarness harness(std::move(shop));
    BackOffice& office = harness.controller().backOffice();
    ASSERT_TRUE(QTest::qWaitFor([&] { return office.currentStockAlertCounts().has_value(); }, test::kWorkerWaitMs));
    harness.show({1366, 768});
    harness.signInByKeys(RealShop::kCashierPin);
    const std::string name = harness.controller().currentOperator()->displayName;
    EXPECT_EQ(harness.controller().statusMessage(),
              "Welcome " + name + ". Stock alerts: " + office.stockLoginAlerts().summary());
    ASSERT_TRUE(QTest::qWaitFor([&] { return harness.shell().stockAlert() != nullptr; }, test::kWorkerWaitMs));
}

}  // namespace
}  // namespace pos
