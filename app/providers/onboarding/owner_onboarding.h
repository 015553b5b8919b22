#pragma once

#include <qcoro/qcorotask.h>

#include <optional>
#include <string>

#include "core_domain/entities/store_profile.h"
#include "core_domain/entities/sync_context.h"
#include "core_domain/enums/desktop_product_edition.h"
#include "data_local/identity/offline_first_identity_service.h"

namespace pos {

class CloudProvisioning;
class Connectivity;
class ControllerContext;
class HotelWorkspace;
class LocalIdentity;
class Protection;
class Shifts;
class SignIn;

// The eight values of the new-shop form.
struct OwnerOnboardingInput {
    std::string storeName{};
    std::string phone{};
    std::string address{};
    std::string ownerName{};
    std::string ownerEmail{};
    std::string pin{};
    // "ghana_vat_2026" for the Ghana levies; anything else a generic tax.
    std::string taxProfileCode{};
    DesktopProductEdition productEdition = DesktopProductEdition::pos;
};

// A fresh register becomes a working shop: whether first-run setup is still due, whether this device may create a
// new shop, and the creation itself (store and terminal profiles, the owner/admin account, the local identity, the
// first shift, the queued cloud link and the first sync and backups).
class OwnerOnboarding {
public:
    OwnerOnboarding(ControllerContext& context, LocalIdentity& identity, SignIn& signIn, Shifts& shifts,
                    Protection& protection, Connectivity& connectivity, CloudProvisioning& provisioning,
                    HotelWorkspace& hotel);

    // Reports only through the status line; never throws. A call while another command runs does nothing.
    QCoro::Task<void> completeOwnerOnboarding(OwnerOnboardingInput input);

    // Read by the shell at every rebuild. The local check behind it may repair and save the profiles; once it
    // finds the register set up, that is remembered until the scope changes.
    bool needsOwnerOnboarding();
    // The database holds a finished local setup (read from the store, not the profiles in memory).
    bool hasDurableOnboardingRecord() const;
    std::optional<std::string> createNewShopBlocker();
    bool canCreateNewShopFromOnboarding() { return !createNewShopBlocker(); }
    std::optional<std::string> onboardingIdentityBlocker() const;
    // Aligns the terminal and store profiles with the local identity (start-up runs it once).
    LocalOnboardingCompletion localOnboardingCompletion();

private:
    bool usesSeedUsersOnly() const;
    bool hasCompletedLocalDeviceOnboarding();
    void validate(OwnerOnboardingInput& input);
    // Steps that write the shop, in one transaction of their own: all of them or none.
    UserAccount writeShop(const OwnerOnboardingInput& input, const DateTime& now);

    ControllerContext& _context;
    LocalIdentity& _identity;
    SignIn& _signIn;
    Shifts& _shifts;
    Protection& _protection;
    Connectivity& _connectivity;
    CloudProvisioning& _provisioning;
    HotelWorkspace& _hotel;
    std::optional<SyncContext> _completeForScope{};
};

}  // namespace pos
