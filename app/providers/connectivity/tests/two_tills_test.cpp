#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/back_office/back_office.h"
#include "providers/catalogue/catalogue.h"
#include "providers/connectivity/tests/lan_shop.h"
#include "providers/customers/customer_book.h"
#include "providers/ledger/sales_ledger.h"
#include "providers/receipts/refunds.h"
#include "providers/sell/sell_flow.h"
#include "test_support/fake_cloud/fake_cloud.h"
#include "test_support/qt_application.h"

// Two tills of one shop on an ordinary day: what one makes, the other sells; what both sell offline, both end up
// agreeing on. Over the shop's cloud (the fake one, which serves each till the changes of the other) and over a
// Main register on loopback.
namespace pos {
namespace {

using test::LanRegister;

constexpr std::string_view kCloudPassFailed =
    "Background sync retry failed. Sales remain saved locally and queued for later retry.";
constexpr std::string_view kLanPassFailed =
    "Background LAN/Wi-Fi sync failed. Sales remain saved locally and queued for the next Main-register connection.";

// A product made through the product editor on `till`; its id.
std::string makeProduct(LanRegister& till, const std::string& name, std::int64_t stock) {
    Catalogue& catalogue = till.controller().catalogue();
    const bool saved = test::ControllerFixture::run(catalogue.saveOrUpdateProduct(
        {.name = name, .categoryId = catalogue.categories().front().id, .unitPrice = 12.5, .stockOnHand = stock}));
    EXPECT_TRUE(saved) << till.status();
    const std::vector<Product> products = catalogue.products();
    const auto made = std::find_if(products.begin(), products.end(), [&](const Product& p) { return p.name == name; });
    return made == products.end() ? std::string() : made->id;
}

std::optional<Product> productOn(LanRegister& till, const std::string& id) {
    return till.context().repository->getProductById(id);
}

// Rings up units of the product on the till's sell screen and takes cash for them.
std::optional<Sale> sell(LanRegister& till, const std::string& productId, int units) {
    const std::optional<Product> product = productOn(till, productId);
    if (!product) return std::nullopt;
    for (int unit = 0; unit < units; ++unit) till.controller().sellFlow().addToCart(*product);
    till.fixture().clock().advanceSeconds(1);
    return QCoro::waitFor(till.controller().sellFlow().completeCashSale(PaymentMethod::cash));
}

void expectPassCompleted(LanRegister& till) {
    EXPECT_NE(till.status(), kCloudPassFailed);
    EXPECT_NE(till.status(), kLanPassFailed);
}

// The product with one unit everywhere, sold on both tills before either heard of the other's sale; then a
// customer taken on at `maker` afterwards. `maker` made the product; `other` pulled it.
void sellTheLastUnitTwice(LanRegister& maker, LanRegister& other) {
    const std::string milk = makeProduct(maker, "Tin of evaporated milk", 1);
    ASSERT_FALSE(milk.empty());
    maker.syncNow();
    other.syncNow();
    ASSERT_TRUE(productOn(other, milk)) << other.status();
    ASSERT_EQ(productOn(other, milk)->stockOnHand, 1);

    ASSERT_TRUE(sell(maker, milk, 1)) << maker.status();
    ASSERT_TRUE(sell(other, milk, 1)) << other.status();
    for (int round = 0; round < 2; ++round) {
        maker.syncNow();
        other.syncNow();
        expectPassCompleted(maker);
        expectPassCompleted(other);
    }

    const CustomerSaveOutcome taken = maker.controller().customerBook().upsertCustomer({.name = "Abena Owusu"});
    ASSERT_TRUE(taken.customer) << taken.failure;
    maker.syncNow();
    other.syncNow();
    expectPassCompleted(other);
    EXPECT_TRUE(other.context().repository->getCustomerById(taken.customer->id)) << other.status();

    // Both sales stand: both tills count -1 and show it where a manager looks.
    for (LanRegister* till : {&maker, &other}) {
        SCOPED_TRACE(till->controller().syncContext().deviceId);
        EXPECT_EQ(productOn(*till, milk)->stockOnHand, -1);
        const std::vector<Product> out = till->controller().backOffice().outOfStockProducts();
        EXPECT_TRUE(std::any_of(out.begin(), out.end(), [&](const Product& p) { return p.id == milk; }));
        const std::vector<StockConflictReview> conflicts = till->controller().connectivity().openStockConflicts();
        ASSERT_EQ(conflicts.size(), 1u);
        EXPECT_EQ(conflicts[0].productId, milk);
        EXPECT_EQ(conflicts[0].stockBefore, 0);
        EXPECT_EQ(conflicts[0].oversellQuantity, 1);
        EXPECT_EQ(conflicts[0].saleIds.size(), 1u);
    }
}

// The shop's cloud, serving each till the changes of the others.
struct CloudShop {
    CloudShop() { cloud.relayAppliedPushes(); }
    test::Variables online() const { return {{"TOLSA_POS_BACKEND", cloud.baseUrl().toString().toStdString()}}; }

    bool started = (test::qtApplication(), true);
    test::FakeCloud cloud;
};

// A Main register listening on loopback and a client paired with it.
struct MainRegisterShop {
    MainRegisterShop() {
        EXPECT_TRUE(main.lan().updateLanSettings(true, "127.0.0.1", port, LanSyncRole::authority)) << main.status();
        const std::string code = main.lan().createLanPairingCode("till_client").value_or("");
        EXPECT_TRUE(QCoro::waitFor(client.lan().installLanPairingCode(code))) << client.status();
    }
    LanRegister main{"till_main"};
    LanRegister client{"till_client"};
    std::uint16_t port = test::freeLanPort();
};

TEST(TwoTills, AnOfflineOversellOverTheCloudIsAppliedOnBothAndTheirPullsGoOn) {
    CloudShop shop;
    LanRegister front{"till_front", LanRegister::kBranch, shop.online()};
    LanRegister back{"till_back", LanRegister::kBranch, shop.online()};
    front.linkToCloud();
    back.linkToCloud();
    sellTheLastUnitTwice(front, back);
}

TEST(TwoTills, AnOfflineOversellOverAMainRegisterIsAppliedOnBothAndTheirPullsGoOn) {
    MainRegisterShop shop;
    sellTheLastUnitTwice(shop.main, shop.client);
}

// What the Main register made, the client sells, refunds and restocks like its own; the Main register hears it all.
TEST(TwoTills, AClientSellsRefundsAndAdjustsAPulledProduct) {
    MainRegisterShop shop;
    const std::string rice = makeProduct(shop.main, "Rice 5 kg", 5);
    shop.client.syncNow();
    ASSERT_TRUE(productOn(shop.client, rice)) << shop.client.status();

    const std::optional<Sale> sale = sell(shop.client, rice, 2);
    ASSERT_TRUE(sale) << shop.client.status();
    Refunds& refunds = shop.client.controller().refunds();
    const Sale stored = *shop.client.controller().salesLedger().saleById(sale->id);
    QCoro::waitFor(refunds.refundSale(sale->id, refunds.saleRefundFingerprint(stored), {{rice, 1}},
                                      RefundReason::damagedItem, std::nullopt));
    EXPECT_EQ(refunds.refundReceiptsForSale(sale->id).size(), 1u) << shop.client.status();
    EXPECT_TRUE(test::ControllerFixture::run(shop.client.controller().catalogue().adjustProductStock(
        {.productId = rice, .quantityDelta = 3, .reason = "Restock"})))
        << shop.client.status();

    shop.client.syncNow();
    expectPassCompleted(shop.client);
    EXPECT_EQ(productOn(shop.client, rice)->stockOnHand, 7);
    EXPECT_EQ(productOn(shop.main, rice)->stockOnHand, 7);
    EXPECT_TRUE(shop.client.controller().connectivity().openStockConflicts().empty());
}

// While the Main register holds a write open across turns of its event loop (a stock list being imported), a
// client's sale is turned away rather than taken into a write that may yet roll back: it stays queued on the client
// and goes through on a later pass, once the write has ended.
TEST(TwoTills, AClientsSaleWaitsOutAWriteTheMainRegisterHoldsOpen) {
    MainRegisterShop shop;
    const std::string rice = makeProduct(shop.main, "Rice 5 kg", 5);
    shop.client.syncNow();
    ASSERT_TRUE(productOn(shop.client, rice)) << shop.client.status();
    const auto liveSales = [&] {
        std::vector<SyncTask> sales;
        for (const SyncTask& task : shop.client.context().store->getAllSyncTasks()) {
            if (task.entityType == "sale") sales.push_back(task);
        }
        return sales;
    };

    auto held = std::make_unique<SqliteLocalStore::HeldTransaction>(*shop.main.context().store);
    const std::optional<Sale> sale = sell(shop.client, rice, 2);
    ASSERT_TRUE(sale) << shop.client.status();
    shop.client.syncNow();
    EXPECT_EQ(shop.client.status(), kLanPassFailed);
    held->rollBack();
    held.reset();
    EXPECT_EQ(productOn(shop.main, rice)->stockOnHand, 5);
    ASSERT_EQ(liveSales().size(), 1u);
    EXPECT_EQ(liveSales()[0].entityId, sale->id);

    // Past the failed attempt's wait, on both registers' clocks: each checks the other's request times.
    for (LanRegister* till : {&shop.main, &shop.client}) till->fixture().clock().advanceSeconds(3600);
    shop.client.syncNow();
    EXPECT_TRUE(liveSales().empty()) << shop.client.status();
    EXPECT_EQ(productOn(shop.main, rice)->stockOnHand, 3);
}

}  // namespace
}  // namespace pos
