/*
 * Runs the demo shop preparation against real controller fixtures and checks that it sets a shop
 * up once and otherwise leaves the register alone. The helper prepare() waits for the coroutine,
 * and written() gathers what a run could change into a value that can be compared before and
 * after. The first test goes on to sign in with the sample PINs and sell a product; the second
 * covers production and a shop that was onboarded by hand.
 */
#include "providers/onboarding/demo_shop_preparation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/catalogue/catalogue.h"
#include "providers/identity/demo_shop.h"
#include "providers/onboarding/tests/onboarding_shop.h"
#include "providers/sell/sell_flow.h"
#include "providers/sign_in/sign_in.h"
#include "tests/sell_fixture.h"

namespace pos {
namespace {

using test::ControllerFixture;

const test::Variables kDemoShop = {{"TOLSA_POS_ENV", "demo_pilot"}, {"TOLSA_POS_ENABLE_SAMPLE_DATA", "1"}};

// Turns the event loop until the preparation ends and hands back its outcome, with the reason when
// it was refused.
DemoShopPreparation prepare(ControllerFixture& fixture) {
    return QCoro::waitFor(prepareDemoShop(fixture.controller()));
}

// What a preparation could write: accounts, products, queued sync work and audit events.
struct Written {
    // The PIN hash is part of the comparison, so a second run that merely set the same PIN again
    // with a new hash would also be noticed.
    std::vector<std::tuple<std::string, bool, std::optional<std::string>>> users;
    std::vector<std::pair<std::string, std::int64_t>> products;
    std::size_t syncTasks, auditEvents;
    // The defaulted comparison covers the members in order, and the vectors too, so a different
    // listing order counts as a difference.
    bool operator==(const Written&) const = default;
};

Written written(ControllerFixture& fixture) {
    // The two counts are set here and the lists are filled below. Accounts come from the
    // repository, while products come from the controller's catalogue.
    Written w{.syncTasks = fixture.internals().store->getAllSyncTasks().size(),
              .auditEvents = fixture.controller().auditEvents().size()};
    for (const UserAccount& u : fixture.internals().repository->listUsers()) {
        w.users.emplace_back(u.id, u.isActive, u.pinHash);
    }
    for (const Product& p : fixture.controller().catalogue().products()) w.products.emplace_back(p.id, p.stockOnHand);
    return w;
}

// Prepares, restarts, prepares again and then uses the shop as staff would, so it covers both the
// stored result and the repeat run.
TEST(DemoShopPreparation, SetsTheSampleShopUpOnceWithTheSamplePinsAndProducts) {
    ControllerFixture fixture(kDemoShop);
    ASSERT_TRUE(fixture.controller().onboarding().needsOwnerOnboarding());
    const DemoShopPreparation first = prepare(fixture);
    ASSERT_EQ(first.outcome, DemoShopPreparation::Outcome::prepared) << first.reason;
    EXPECT_FALSE(fixture.controller().currentOperator()) << "the program opens at the PIN login";

    fixture.clock().advanceSeconds(60);
    // The restart makes the second run judge by what was stored rather than by what the first run
    // left in memory.
    fixture.restart();
    const Written before = written(fixture);
    EXPECT_EQ(prepare(fixture).outcome, DemoShopPreparation::Outcome::alreadyPrepared);
    EXPECT_EQ(written(fixture), before) << "a second run writes nothing";

    fixture.restart();
    // Taken after the last restart, so it refers to the controller in use from here on.
    DemoPosController& controller = fixture.controller();
    EXPECT_FALSE(controller.onboarding().needsOwnerOnboarding());
    // The sample PINs, roles and names carry over, but onto new accounts: the ids must not be
    // those of the seeded sample accounts. Logging out at the end returns to the PIN login for the
    // next PIN.
    for (const demo_shop::SeededAccount& sample : demo_shop::kSeededAccounts) {
        fixture.signInWith(std::string(sample.pin));
        ASSERT_TRUE(controller.currentOperator());
        EXPECT_EQ(controller.currentOperator()->role, sample.role) << sample.pin;
        EXPECT_EQ(controller.currentOperator()->displayName, sample.displayName) << sample.pin;
        EXPECT_FALSE(demo_shop::isSeededAccountId(controller.currentOperator()->id)) << "an account of the shop's own";
        controller.signIn().logout();
    }

    std::vector<std::string> productIds;
    for (const Product& product : controller.catalogue().products()) productIds.push_back(product.id);
    // Sorted because the test fixes which products exist, not the order in which the catalogue
    // lists them.
    std::sort(productIds.begin(), productIds.end());
    EXPECT_EQ(productIds, (std::vector<std::string>{"prod_001", "prod_002", "prod_003", "prod_004", "prod_005"}));

    fixture.signInWith(std::string(demo_shop::kCashierPin));
    controller.sellFlow().handleBarcode("1001003");
    const std::optional<Sale> sale =
        test::SellFixture::settle(controller.sellFlow().completeCashSale(PaymentMethod::cash, 10.0));
    ASSERT_TRUE(sale) << controller.statusMessage();
    ASSERT_EQ(sale->lines.size(), 1u);
    EXPECT_EQ(sale->lines[0].productId, "prod_003");
    // Read from the repository, so it shows the sale was stored: one scan of 1001003 sold prod_003
    // and left 119 in stock.
    EXPECT_EQ(fixture.internals().repository->getProductById("prod_003")->stockOnHand, 119);
}

// Two blocks with a fixture each, one per reason for leaving the register alone.
TEST(DemoShopPreparation, WritesNothingInProductionOrIntoAShopSetUpAnotherWay) {
    {
        // Sample data is switched on here, so the refusal comes from the production environment by
        // itself. No account may appear, and the normal owner setup stays due.
        ControllerFixture fixture({{"TOLSA_POS_ENV", "production"}, {"TOLSA_POS_ENABLE_SAMPLE_DATA", "1"}});
        const DemoShopPreparation refused = prepare(fixture);
        EXPECT_EQ(refused.outcome, DemoShopPreparation::Outcome::refused);
        EXPECT_EQ(refused.reason, "A demo shop is prepared only with sample data on, outside production.");
        EXPECT_TRUE(fixture.internals().repository->listUsers().empty());
        EXPECT_TRUE(fixture.controller().onboarding().needsOwnerOnboarding());
    }
    {
        ControllerFixture fixture(kDemoShop);
        // A shop made through ordinary onboarding gets its own outcome, distinct from a demo shop
        // that was already prepared.
        test::completeOnboarding(fixture.controller());
        fixture.restart();
        const Written before = written(fixture);
        EXPECT_EQ(prepare(fixture).outcome, DemoShopPreparation::Outcome::setUpOtherwise);
        EXPECT_EQ(written(fixture), before);
    }
}

}  // namespace
}  // namespace pos
