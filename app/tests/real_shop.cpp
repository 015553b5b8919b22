/*
 * Sets up a shop by running the program's own commands in the order a shop owner would:
 * onboarding, staff, a category, then products and sales. The base fixture opens the controller
 * first; the constructor then moves the clock and runs onboarding, which must leave the owner
 * signed in because the staff and category commands that follow run as that operator. Commands
 * report success as a flag, so the helpers look the saved record up by name afterwards.
 */
#include "tests/real_shop.h"

#include <gtest/gtest.h>

#include <QTest>

#include "core_domain/enums/user_role.h"
#include "data_local/repository/pos_repository.h"
#include "providers/catalogue/catalogue.h"
#include "providers/protection/protection.h"
#include "providers/sign_in/sign_in.h"
#include "providers/staff/staff_management.h"

namespace pos::test {

namespace {

// A production register with no sample accounts, as a shop owner installs it.
Variables productionShop(const Variables& extra) {
    Variables variables = {{"TOLSA_POS_ENV", "production"}};
    // Appended after the production default, and isolatedEnvironment() lets the later of two equal
    // names win, so a caller can still choose another environment.
    for (const auto& entry : extra) variables.push_back(entry);
    return variables;
}

UserAccount accountNamed(DemoPosController& controller, const std::string& displayName) {
    // The first match is returned, so display names need to differ within a test. A miss fails the
    // test and gives an empty account.
    for (const UserAccount& account : ControllerInternals::context(controller).repository->listUsers()) {
        if (account.displayName == displayName) return account;
    }
    ADD_FAILURE() << "no account named " << displayName;
    return {};
}

}  // namespace

OwnerOnboardingInput RealShop::ownerInput() {
    return OwnerOnboardingInput{.storeName = "Nkabom Family Provisions",
                                .phone = "+233 24 555 0199",
                                .address = "7 Market Lane, Kumasi",
                                .ownerName = "Abena Owusu-Boateng",
                                .ownerEmail = "abena@nkabom.example",
                                .pin = kOwnerPin,
                                .taxProfileCode = "ghana_vat_2026",
                                .productEdition = DesktopProductEdition::pos};
}

RealShop::RealShop(const Variables& extra) : ControllerFixture(productionShop(extra)) {
    // The base constructor has already opened the controller at the fixture's 2024 time; the date
    // moves before onboarding, so the shop's records start in 2026.
    clock().set(DateTime::utc(2026, 3, 2, 8, 30));
    // A real clock never reads the same instant twice.
    clock().tickOnEveryRead(1'000);
    QCoro::waitFor(controller().onboarding().completeOwnerOnboarding(ownerInput()));
    // Success is judged by the state onboarding leaves behind. On failure the constructor stops
    // here, and the three accounts stay empty.
    if (controller().onboarding().needsOwnerOnboarding() || !controller().currentOperator()) {
        ADD_FAILURE() << "onboarding did not set the shop up: " << controller().statusMessage();
        return;
    }
    // A copy, so owner() still gives the owner after switchTo() has changed the operator.
    _owner = *controller().currentOperator();
    _manager = addStaffMember("Kwaku Mensah-Bonsu", UserRole::manager, kManagerPin);
    _cashier = addStaffMember("Efua Asantewaa", UserRole::cashier, kCashierPin);
    // A new shop has no categories; addProduct files its products under this one.
    EXPECT_TRUE(run(controller().catalogue().saveOrUpdateCategory(std::nullopt, "Groceries", std::nullopt)))
        << controller().statusMessage();
    // Setting up started the first backups on a worker; a shop's day begins once they are written.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !controller().protection().isBackupRunning(); }, 120'000));
}

UserAccount RealShop::addStaffMember(const std::string& displayName, UserRole role, const std::string& pin) {
    // The display name is also the username, and permissions are the defaults of the role.
    StaffMemberInput input{.username = displayName,
                           .displayName = displayName,
                           .role = role,
                           .permissions = defaultPermissions(role),
                           .isActive = true,
                           .pin = pin};
    EXPECT_TRUE(run(controller().staff().saveStaffMember(std::move(input)))) << controller().statusMessage();
    return accountNamed(controller(), displayName);
}

Product RealShop::addProduct(const std::string& name, double price, std::int64_t stock,
                             const std::optional<std::string>& barcode, const std::optional<std::string>& photo) {
    ProductSaveInput input{.name = name,
                           .categoryId = "groceries",
                           .unitPrice = price,
                           .costPrice = price / 2,
                           .stockOnHand = stock,
                           .barcode = barcode,
                           .imageUrl = photo};
    EXPECT_TRUE(run(controller().catalogue().saveOrUpdateProduct(std::move(input)))) << controller().statusMessage();
    // Found by name, first match first, so a test should give its products different names.
    for (const Product& product : controller().catalogue().products()) {
        if (product.name == name) return product;
    }
    ADD_FAILURE() << "no product named " << name;
    return {};
}

std::optional<Sale> RealShop::sellForCash(const std::string& name, double price, const std::string& barcode) {
    addProduct(name, price, 10, barcode);
    return sellScannedForCash(barcode);
}

std::optional<Sale> RealShop::sellScannedForCash(const std::string& barcode) {
    // The scan must come first: it puts the product in the basket, and the amount due is read from
    // that basket. Paying exactly that amount leaves no change to give.
    sell().handleBarcode(barcode);
    std::optional<Sale> sale =
        QCoro::waitFor(sell().completeCashSale(PaymentMethod::cash, sell().currentSaleTotalDue()));
    EXPECT_TRUE(sale.has_value()) << controller().statusMessage();
    return sale;
}

void RealShop::switchTo(const std::string& pin) {
    // The old operator is signed out before the PIN is tried, so a refused PIN leaves the till
    // with nobody signed in.
    controller().signIn().logout();
    signInWith(pin);
}

}  // namespace pos::test
