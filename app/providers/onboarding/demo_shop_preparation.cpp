/*
 * Drives the controller's ordinary commands in a fixed order: owner onboarding on the sample
 * admin's PIN, a staff save for each other seeded account, then a logout. Onboarding must come
 * first, as it seats the admin under whom the staff saves run. A failed step ends the run with the
 * status line as its reason, and nothing here undoes the earlier steps, so a later call may find
 * the shop set up and answer from the PINs alone.
 */
#include "providers/onboarding/demo_shop_preparation.h"

#include <algorithm>
#include <string>

#include "config/app_config.h"
#include "providers/demo_pos_controller.h"
#include "providers/identity/demo_shop.h"
#include "providers/onboarding/onboarding_text.h"
#include "providers/onboarding/owner_onboarding.h"
#include "providers/sign_in/sign_in.h"
#include "providers/staff/staff_management.h"

namespace pos {

namespace {

// The role must occur in kSeededAccounts, as the search result is dereferenced without a test.
// When several accounts share the role, the first in table order is used.
const demo_shop::SeededAccount& sampleAccount(UserRole role) {
    return *std::find_if(demo_shop::kSeededAccounts.begin(), demo_shop::kSeededAccounts.end(),
                         [&](const demo_shop::SeededAccount& account) { return account.role == role; });
}

// The paused sample accounts keep their sign-in names, so the new accounts take the slug of the display name.
StaffMemberInput staffInput(const demo_shop::SeededAccount& sample) {
    return StaffMemberInput{.username = onboarding_text::slugFor(sample.displayName),
                            .displayName = std::string(sample.displayName),
                            .role = sample.role,
                            .permissions = defaultPermissions(sample.role),
                            .isActive = true,
                            .pin = std::string(sample.pin)};
}

}  // namespace

QCoro::Task<DemoShopPreparation> prepareDemoShop(DemoPosController& controller) {
    using Outcome = DemoShopPreparation::Outcome;
    // Checked before the shop's state is even asked for, so a refusal here leaves the register as
    // it was.
    if (!controller.config().allowsSampleData()) {
        co_return DemoShopPreparation{Outcome::refused,
                                      "A demo shop is prepared only with sample data on, outside production."};
    }
    if (!controller.onboarding().needsOwnerOnboarding()) {
        // A single sample PIN that is not held turns the answer into setUpOtherwise, for example
        // after a run that stopped between two staff saves.
        const bool everyPinHeld = std::all_of(
            demo_shop::kSeededAccounts.begin(), demo_shop::kSeededAccounts.end(),
            [&](const auto& sample) { return controller.signIn().isPinAlreadyAssigned(std::string(sample.pin)); });
        co_return DemoShopPreparation{everyPinHeld ? Outcome::alreadyPrepared : Outcome::setUpOtherwise};
    }

    // Onboarding creates the shop's admin and signs it in; the admin may add every other role.
    const demo_shop::SeededAccount& admin = sampleAccount(UserRole::admin);
    // Inputs are named before each co_await: temporaries inside the awaited expression are not safe with GCC 12.
    OwnerOnboardingInput shop{.storeName = "Accra Market Demo Store",
                              .phone = "+233 000 000 000",
                              .address = "Ghana",
                              .ownerName = std::string(admin.displayName),
                              .ownerEmail = "admin@demo-shop.example",
                              .pin = std::string(admin.pin),
                              .taxProfileCode = "ghana_vat_2026",
                              .productEdition = DesktopProductEdition::pos};
    // The store name differs from kDefaultDemoShopName on purpose of the rules: validation rejects
    // that exact name, and needsOwnerOnboarding does not count it as a real setup.
    co_await controller.onboarding().completeOwnerOnboarding(std::move(shop));
    // The command returns no result and turns its exceptions into a status line, so success is
    // read from the state it leaves. A busy controller makes it return at once, which also ends
    // here when setup is still due.
    if (controller.onboarding().needsOwnerOnboarding() || !controller.currentOperator()) {
        co_return DemoShopPreparation{Outcome::refused, controller.statusMessage()};
    }
    for (const demo_shop::SeededAccount& sample : demo_shop::kSeededAccounts) {
        // Onboarding has already created the admin on this PIN.
        if (sample.role == UserRole::admin) continue;
        StaffMemberInput member = staffInput(sample);
        const bool saved = co_await controller.staff().saveStaffMember(std::move(member));
        if (!saved) co_return DemoShopPreparation{Outcome::refused, controller.statusMessage()};
    }
    controller.signIn().logout();
    co_return DemoShopPreparation{Outcome::prepared};
}

}  // namespace pos
