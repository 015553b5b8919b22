#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core_domain/entities/product.h"
#include "core_domain/entities/user_account.h"
#include "providers/onboarding/owner_onboarding.h"
#include "providers/sell/sell_flow.h"
#include "tests/controller_fixture.h"

namespace pos::test {

// A shop made the way the program makes one: a fresh production register set up by the owner onboarding
// command, staff added through the staff commands and products through the product save command. Every id comes
// from the id factory (tenant, store and device ids of about 43 characters, the owner's about 170, a shift's and a
// sale's over 300), and the clock moves on at every reading. After construction the owner is signed in with the
// first shift open, and the catalogue has the category "Groceries" (id "groceries").
class RealShop : public ControllerFixture {
public:
    static constexpr const char* kOwnerPin = "2468";
    static constexpr const char* kManagerPin = "3579";
    static constexpr const char* kCashierPin = "1357";

    static OwnerOnboardingInput ownerInput();

    explicit RealShop(const Variables& extra = {});

    SellFlow& sell() { return controller().sellFlow(); }
    const UserAccount& owner() const { return _owner; }
    const UserAccount& manager() const { return _manager; }
    const UserAccount& cashier() const { return _cashier; }

    // Through the staff save command, by the operator signed in now; fails the test when refused.
    UserAccount addStaffMember(const std::string& displayName, UserRole role, const std::string& pin);
    // Through the product save command, in the Groceries category (opening stock as counted stock); fails the test
    // when refused.
    Product addProduct(const std::string& name, double price, std::int64_t stock,
                       const std::optional<std::string>& barcode = std::nullopt,
                       const std::optional<std::string>& photo = std::nullopt);
    // A product added as addProduct adds it, scanned and sold for cash at the amount due: the sale, or none (the
    // test failed) when refused.
    std::optional<Sale> sellForCash(const std::string& name, double price, const std::string& barcode);
    // A product already in the catalogue, scanned and sold for cash at the amount due, as sellForCash sells it.
    std::optional<Sale> sellScannedForCash(const std::string& barcode);
    // Signs out whoever is at the till and signs in with the PIN.
    void switchTo(const std::string& pin);

private:
    UserAccount _owner;
    UserAccount _manager;
    UserAccount _cashier;
};

}  // namespace pos::test
