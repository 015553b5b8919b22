#include <gtest/gtest.h>

#include <filesystem>

#include "platform/atomic_file.h"
#include "providers/back_office/tests/settings_fixture.h"
#include "providers/controller_context.h"
#include "tests/sell_fixture.h"

namespace pos {
namespace {

namespace fs = std::filesystem;
using test::SettingsTest;

std::vector<std::string> idsOf(const std::vector<Product>& products) {
    std::vector<std::string> ids;
    for (const Product& product : products) ids.push_back(product.id);
    return ids;
}

class StockAlertsTest : public SettingsTest {
protected:
    fs::path file() { return office().stockAlertSettingsPath(); }
    bool fileExists() { return fs::exists(file()); }
};

TEST_F(StockAlertsTest, SavesTheRegistersOwnSwitchAndWindow) {
    ASSERT_TRUE(office().updateStockAlertSettings(false, 14)) << status();
    EXPECT_EQ(status(), "Stock login alerts disabled");
    EXPECT_EQ(platform::readWholeFile(file()), R"({"enabled":false,"expiryWarningDays":14})");
    EXPECT_FALSE(fs::exists(file().string() + ".previous"));

    ASSERT_TRUE(office().updateStockAlertSettings(true, 7)) << status();
    EXPECT_EQ(status(), "Stock login alerts enabled (7 day expiry window)");
    EXPECT_EQ(platform::readWholeFile(file()), R"({"enabled":true,"expiryWarningDays":7})");
    for (const auto& entry : fs::directory_iterator(file().parent_path())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
    EXPECT_TRUE(tasksOf("system_settings").empty()) << "no row, task or audit: the values belong to this register";

    f.restart();
    EXPECT_TRUE(f.controller().backOffice().stockAlertsEnabled());
    EXPECT_EQ(f.controller().backOffice().expiryWarningDays(), 7);
}

TEST_F(StockAlertsTest, RefusalsWriteNothing) {
    const std::string failed = "Stock alert settings failed: ";
    for (const int days : {0, 366}) {
        EXPECT_FALSE(office().updateStockAlertSettings(true, days));
        EXPECT_EQ(status(), failed + "Expiry warning window must be between 1 and 365 days.");
    }
    EXPECT_FALSE(fileExists());

    // A folder where the file belongs cannot be replaced by it.
    fs::create_directories(file());
    EXPECT_FALSE(office().updateStockAlertSettings(false, 10));
    EXPECT_EQ(status(), failed + "Stock alert settings could not be saved locally.");
    EXPECT_TRUE(office().stockAlertsEnabled());
    EXPECT_EQ(office().expiryWarningDays(), BackOffice::kDefaultExpiryWarningDays);
    fs::remove(file());

    f.internals().setBusy(true);
    EXPECT_FALSE(office().updateStockAlertSettings(false, 10));
    EXPECT_EQ(status(), "Stock alert settings paused while another action finishes.");
    f.internals().setBusy(false);

    signInCashier();
    EXPECT_FALSE(office().updateStockAlertSettings(false, 10));
    EXPECT_EQ(status(), failed + "Stock alert settings requires Settings permission");
    EXPECT_FALSE(fileExists());
}

TEST_F(StockAlertsTest, ListsSortProductsByRisk) {
    const DateTime today = f.clock().nowUtc();
    const auto add = [&](const std::string& id, std::int64_t stock, int reorder,
                         std::optional<DateTime> expiry = std::nullopt, bool service = false) {
        test::writeShopProduct(f.controller(), id, 5, stock, std::nullopt, [&](Product& p) {
            p.name = id;
            p.reorderLevel = reorder;
            p.expiryDate = expiry;
            if (service) {
                p.unitType = ProductUnitType::service;
                p.isStockTracked = false;
            }
        });
    };
    add("empty_shelf", 0, 5);
    add("low_shelf", 3, 5);
    add("one_left_no_level", 1, 0);
    add("expires_today", 10, 0, today);
    add("expires_in_a_month", 10, 0, today.addSeconds(31 * 86'400));
    add("expired_yesterday", 10, 0, today.addSeconds(-86'400));
    add("service_call", 0, 5, today.addSeconds(-86'400), true);

    EXPECT_EQ(idsOf(office().outOfStockProducts()), std::vector<std::string>{"empty_shelf"});
    EXPECT_EQ(idsOf(office().lowStockProducts()), std::vector<std::string>{"low_shelf"});
    EXPECT_EQ(idsOf(office().expiringProducts()), std::vector<std::string>{"expires_today"});
    EXPECT_EQ(idsOf(office().expiredProducts()), std::vector<std::string>{"expired_yesterday"});
    EXPECT_EQ(office().stockLoginAlertSummary(),
              "1 low stock \xE2\x80\xA2 1 out of stock \xE2\x80\xA2 1 expiring soon \xE2\x80\xA2 1 expired");
}

}  // namespace
}  // namespace pos
