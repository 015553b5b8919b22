/*
 * Checks a register's stock alert settings, and the alert lists and counts worked out from its
 * products, through the back office of a controller fixture. The settings tests compare the file's
 * exact text, the status line and the values seen after a restart. The product tests write stock
 * levels and expiry dates and check which alerts they raise. Counts are kept between calls while
 * the lists read the catalogue again, so one test changes the data step by step and compares the
 * two after each step. The last test covers the order of the shortest stock list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include <SQLiteCpp/Database.h>

#include "data_local/store/sqlite_local_store.h"
#include "platform/atomic_file.h"
#include "providers/back_office/tests/settings_fixture.h"
#include "providers/controller_context.h"
#include "tests/sell_fixture.h"

namespace pos {
namespace {

namespace fs = std::filesystem;
using test::SettingsTest;

// Keeps the order of the list, so comparing the result checks the sorting as well as which
// products are in it.
std::vector<std::string> idsOf(const std::vector<Product>& products) {
    std::vector<std::string> ids;
    for (const Product& product : products) ids.push_back(product.id);
    return ids;
}

class StockAlertsTest : public SettingsTest {
protected:
    fs::path file() { return office().stockAlertSettingsPath(); }
    bool fileExists() { return fs::exists(file()); }

    // The id doubles as the product's name, so a failed comparison of ids shows at once which case
    // went wrong. A reorder level of 0 keeps a product with stock out of the low list, which lets
    // a case test its expiry date alone.
    Product addProduct(const std::string& id, std::int64_t stock, int reorder,
                       std::optional<DateTime> expiry = std::nullopt, bool service = false) {
        return test::writeShopProduct(f.controller(), id, 5, stock, std::nullopt, [&](Product& p) {
            p.name = id;
            p.reorderLevel = reorder;
            p.expiryDate = expiry;
            // A service is also marked as not stock-tracked, so neither its empty stock nor a past
            // expiry date may raise an alert.
            if (service) {
                p.unitType = ProductUnitType::service;
                p.isStockTracked = false;
            }
        });
    }
    // The kept counts against the sizes of the lists, which read the whole catalogue every time.
    void expectCountsMatchLists(const std::string& step) {
        // Nothing is written between these two reads, so a difference means that the kept counts
        // missed a change.
        const StockLoginAlerts lists = office().stockLoginAlerts();
        const StockAlertCounts counts = office().stockAlertCounts();
        EXPECT_EQ(counts.outOfStock, lists.outOfStock.size()) << step;
        EXPECT_EQ(counts.lowStock, lists.lowStock.size()) << step;
        EXPECT_EQ(counts.expired, lists.expired.size()) << step;
        EXPECT_EQ(counts.expiring, lists.expiring.size()) << step;
        // A product can be in two lists at once, for example low and expiring. The set holds its
        // id once, because the products count is of distinct products and not the sum of the four
        // lists.
        std::set<std::string> named;
        for (const auto* list : {&lists.outOfStock, &lists.lowStock, &lists.expired, &lists.expiring}) {
            for (const Product& product : *list) named.insert(product.id);
        }
        EXPECT_EQ(counts.products, named.size()) << step;
    }
};

TEST_F(StockAlertsTest, SavesTheRegistersOwnSwitchAndWindow) {
    ASSERT_TRUE(office().updateStockAlertSettings(false, 14)) << status();
    EXPECT_EQ(status(), "Stock login alerts disabled");
    // The whole text is compared, so the order of the keys and the lack of blanks are part of what
    // is checked.
    EXPECT_EQ(platform::readWholeFile(file()), R"({"enabled":false,"expiryWarningDays":14})");
    EXPECT_FALSE(fs::exists(file().string() + ".previous"));

    ASSERT_TRUE(office().updateStockAlertSettings(true, 7)) << status();
    EXPECT_EQ(status(), "Stock login alerts enabled (7 day expiry window)");
    EXPECT_EQ(platform::readWholeFile(file()), R"({"enabled":true,"expiryWarningDays":7})");
    // The second save replaced an existing file. Going through the whole folder finds a leftover
    // temporary file whatever the rest of its name is.
    for (const auto& entry : fs::directory_iterator(file().parent_path())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
    EXPECT_TRUE(tasksOf("system_settings").empty()) << "no row, task or audit: the values belong to this register";

    // No row was written for these values, so after the restart they have to come from the file.
    f.restart();
    EXPECT_TRUE(f.controller().backOffice().stockAlertsEnabled());
    EXPECT_EQ(f.controller().backOffice().expiryWarningDays(), 7);
}

TEST_F(StockAlertsTest, RefusalsWriteNothing) {
    const std::string failed = "Stock alert settings failed: ";
    // The nearest values outside the accepted range of 1 to 365 on either side.
    for (const int days : {0, 366}) {
        EXPECT_FALSE(office().updateStockAlertSettings(true, days));
        EXPECT_EQ(status(), failed + "Expiry warning window must be between 1 and 365 days.");
    }
    EXPECT_FALSE(fileExists());

    // A folder where the file belongs cannot be replaced by it.
    fs::create_directories(file());
    EXPECT_FALSE(office().updateStockAlertSettings(false, 10));
    EXPECT_EQ(status(), failed + "Stock alert settings could not be saved locally.");
    // The refused save asked for disabled and 10 days. The values in use must stay as they were,
    // so the register does not act on settings that a restart would lose.
    EXPECT_TRUE(office().stockAlertsEnabled());
    EXPECT_EQ(office().expiryWarningDays(), BackOffice::kDefaultExpiryWarningDays);
    // The folder has to go before the last check, since fileExists() is true for a folder too.
    fs::remove(file());

    f.internals().setBusy(true);
    EXPECT_FALSE(office().updateStockAlertSettings(false, 10));
    // The busy refusal is a message of its own, without the failure prefix of the other refusals.
    EXPECT_EQ(status(), "Stock alert settings paused while another action finishes.");
    f.internals().setBusy(false);

    // Comes last because the cashier stays signed in for the rest of the test. The 10 days are
    // within range, so only the missing permission can refuse this save.
    signInCashier();
    EXPECT_FALSE(office().updateStockAlertSettings(false, 10));
    EXPECT_EQ(status(), failed + "Stock alert settings requires Settings permission");
    EXPECT_FALSE(fileExists());
}

TEST_F(StockAlertsTest, ListsSortProductsByRisk) {
    const DateTime today = f.clock().nowUtc();
    const auto add = [&](auto&&... args) { addProduct(args...); };
    add("empty_shelf", 0, 5);
    add("low_shelf", 3, 5);
    // Stock of 1 is above a level of 0, so this product belongs in no list.
    add("one_left_no_level", 1, 0);
    // A product is still expiring on its expiry date and counts as expired from the day after, as
    // the product dated yesterday shows.
    add("expires_today", 10, 0, today);
    // 31 days lies outside the default window, which this test leaves unchanged, so the product is
    // missing from the expiring list.
    add("expires_in_a_month", 10, 0, today.addSeconds(31 * 86'400));
    add("expired_yesterday", 10, 0, today.addSeconds(-86'400));
    // With no stock and yesterday's date this would be both out of stock and expired if services
    // were counted.
    add("service_call", 0, 5, today.addSeconds(-86'400), true);

    EXPECT_EQ(idsOf(office().outOfStockProducts()), std::vector<std::string>{"empty_shelf"});
    EXPECT_EQ(idsOf(office().lowStockProducts()), std::vector<std::string>{"low_shelf"});
    EXPECT_EQ(idsOf(office().expiringProducts()), std::vector<std::string>{"expires_today"});
    EXPECT_EQ(idsOf(office().expiredProducts()), std::vector<std::string>{"expired_yesterday"});
    EXPECT_EQ(office().stockLoginAlertSummary(),
              "1 low stock \xE2\x80\xA2 1 out of stock \xE2\x80\xA2 1 expiring soon \xE2\x80\xA2 1 expired");
}

TEST_F(StockAlertsTest, CountsFollowEveryWrite) {
    const DateTime today = f.clock().nowUtc();
    addProduct("empty_shelf", 0, 5);
    addProduct("low_shelf", 3, 5);
    addProduct("plenty", 40, 5);
    addProduct("expires_today", 10, 0, today);
    addProduct("expires_in_a_month", 10, 0, today.addSeconds(31 * 86'400));
    addProduct("expires_in_a_week", 10, 0, today.addSeconds(7 * 86'400));
    // In two lists at once: 2 is below the level of 5, and the date is three days away.
    addProduct("low_and_expiring", 2, 5, today.addSeconds(3 * 86'400));
    // This first call makes the counts that the later steps have to bring up to date, so it must
    // come before the writes.
    expectCountsMatchLists("first read");
    // Out is empty_shelf; low is low_shelf and low_and_expiring; expiring is expires_today,
    // expires_in_a_week and low_and_expiring. That makes six entries for five products, as
    // low_and_expiring is in two lists.
    EXPECT_EQ(office().stockAlertCounts(),
              (StockAlertCounts{.outOfStock = 1, .lowStock = 2, .expired = 0, .expiring = 3, .products = 5}));

    SqliteLocalStore& store = *f.internals().store;
    // Reads the stored product again before each change, so a step alters one field and keeps what
    // earlier steps wrote. The id must exist, since the result is dereferenced unchecked.
    const auto write = [&](const std::string& id, const std::function<void(Product&)>& change) {
        Product product = *store.getProductById(id);
        change(product);
        store.upsertProduct(product);
    };
    write("low_shelf", [](Product& p) { p.stockOnHand = 0; });
    expectCountsMatchLists("low to out");
    write("empty_shelf", [](Product& p) { p.stockOnHand = 12; });
    expectCountsMatchLists("out to fine");
    write("plenty", [](Product& p) { p.stockOnHand = 4; });
    expectCountsMatchLists("fine to low");
    write("expires_in_a_month", [&](Product& p) { p.expiryDate = today.addSeconds(-86'400); });
    expectCountsMatchLists("expiry moved back");
    // The product still exists but belongs to another store, so it must leave the expiring count
    // although neither its stock nor its date changed.
    write("expires_in_a_week", [](Product& p) { p.storeId = "another_store"; });
    expectCountsMatchLists("moved out of the scope");

    {
        // Another connection on the same file: this one's write log never saw it.
        SQLite::Database other(store.databasePath().string(), SQLite::OPEN_READWRITE);
        // Plenty had 4 left and was low; at 0 it has to move to out of stock.
        other.exec("UPDATE products SET stock_on_hand = 0 WHERE id = 'plenty'");
    }
    expectCountsMatchLists("written by another connection");

    // No product is written here. The date alone turns expires_today into an expired product, so
    // the counts have to follow the clock as well as the writes.
    f.clock().advanceSeconds(86'400);
    expectCountsMatchLists("the next day");
    ASSERT_TRUE(office().updateStockAlertSettings(true, 60)) << status();
    expectCountsMatchLists("a wider window");

    // More writes than the log keeps: the counts read the whole catalogue again.
    Product churn = *store.getProductById("empty_shelf");
    // The bound is inclusive, which makes one write more than kKept. The stock runs 0, 1, 2 and
    // round again, so with a level of 5 the product keeps switching between out and low.
    for (std::size_t i = 0; i <= CatalogueWriteLog::kKept; ++i) {
        churn.stockOnHand = static_cast<std::int64_t>(i % 3);
        store.upsertProduct(churn);
    }
    expectCountsMatchLists("after the log moved past the last read");
}

// Least stock first, then the name without case, then the catalogue's order (favourites first, name, id); read
// the same after a full pass and after writes.
TEST_F(StockAlertsTest, ShortestStockAlertsComeLeastStockFirst) {
    const auto add = [&](const std::string& id, const std::string& name, std::int64_t stock, bool favourite = false) {
        test::writeShopProduct(f.controller(), id, 5, stock, std::nullopt, [&](Product& p) {
            p.name = name;
            p.reorderLevel = 5;
            p.isFavorite = favourite;
        });
    };
    add("b", "banana", 3);
    add("c", "Cherry", 3);
    add("d", "date", 1);
    add("a", "Apple", 0);
    add("z", "Zest", -2);
    add("plenty", "Plenty", 40);
    add("x2", "apple", 0);
    add("x1", "apple", 0, true);
    const auto ids = [&](std::size_t limit) {
        std::vector<std::string> read;
        for (const Product& product : office().shortestStockAlerts(limit)) read.push_back(product.id);
        return read;
    };
    // Zest leads with -2. The three at 0 share a name once case is ignored, so the favourite x1
    // comes first, then a, then x2. At 3, banana comes before Cherry, which a comparison by case
    // would turn round. Plenty, at 40, raises no alert.
    const std::vector<std::string> order{"z", "x1", "a", "x2", "d", "b", "c"};
    EXPECT_EQ(ids(10), order);
    // The limit cuts the sorted list, so the products with the least stock are the ones kept.
    EXPECT_EQ(ids(3), (std::vector<std::string>{"z", "x1", "a"}));

    f.restart();  // a fresh tally reads the whole catalogue
    EXPECT_EQ(ids(10), order);

    SqliteLocalStore& store = *f.internals().store;
    Product cherry = *store.getProductById("c");
    // Cherry moves from last place to first, while Zest at 30 is above its level of 5 and drops
    // out. The others keep their order.
    cherry.stockOnHand = -5;
    store.upsertProduct(cherry);
    Product zest = *store.getProductById("z");
    zest.stockOnHand = 30;
    store.upsertProduct(zest);
    EXPECT_EQ(ids(10), (std::vector<std::string>{"c", "x1", "a", "x2", "d", "b"}));
}

}  // namespace
}  // namespace pos
