/*
 * Decides whether this register still needs its first setup and, when it does, creates the shop
 * and its admin. Completion is judged first by reading the repository, then through the identity
 * service, which may repair local records and bring the terminal and store profiles into line with
 * the identity mapping. Creation validates the form, writes the shop in one transaction, then
 * seats the admin, opens a shift and queues cloud provisioning. The profiles in the shared context
 * are changed along with the stored ones, so a failed write must put them back by hand.
 */
#include "providers/onboarding/owner_onboarding.h"

#include <algorithm>

#include "auth/pin_auth_service.h"
#include "core_domain/errors.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/status_text.h"
#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "providers/audit_trail.h"
#include "providers/command_guard.h"
#include "providers/connectivity/connectivity.h"
#include "providers/controller_context.h"
#include "providers/hotel/hotel_workspace.h"
#include "providers/identity/demo_shop.h"
#include "providers/identity/local_identity.h"
#include "providers/onboarding/cloud_provisioning.h"
#include "providers/onboarding/onboarding_text.h"
#include "providers/protection/protection.h"
#include "providers/shifts/shifts.h"
#include "providers/sign_in/sign_in.h"

namespace pos {

namespace {

constexpr std::string_view kShopAlreadySetUp =
    "This device already has a shop set up. Use PIN login, Join existing shop on another device, or Restore from "
    "backup.";

// An account proves a setup only if someone could sign in with it: active, holding a PIN hash and
// not one of the sample accounts.
bool isRealPinUser(const UserAccount& account) {
    return account.isActive && !demo_shop::isSeededAccountId(account.id) && !text::isBlankOrNull(account.pinHash);
}

std::set<std::string> seededIds() {
    std::set<std::string> ids;
    for (const auto& seeded : demo_shop::kSeededAccounts) ids.emplace(seeded.id);
    return ids;
}

// An empty text becomes an explicit "no value" instead of an empty string, so a blank address on
// the form replaces an address the profile held before.
Clearable<std::string> presentOrCleared(const std::string& value) {
    return value.empty() ? Clearable<std::string>(std::nullopt) : Clearable<std::string>(value);
}

std::optional<std::string> presentOrNone(const std::string& value) {
    return value.empty() ? std::nullopt : std::optional<std::string>(value);
}

}  // namespace

OwnerOnboarding::OwnerOnboarding(ControllerContext& context, LocalIdentity& identity, SignIn& signIn, Shifts& shifts,
                                 Protection& protection, Connectivity& connectivity, CloudProvisioning& provisioning,
                                 HotelWorkspace& hotel)
    : _context(context),
      _identity(identity),
      _signIn(signIn),
      _shifts(shifts),
      _protection(protection),
      _connectivity(connectivity),
      _provisioning(provisioning),
      _hotel(hotel) {}

// --- Whether setup is due -------------------------------------------------------------------------------------------

bool OwnerOnboarding::needsOwnerOnboarding() {
    // Only a finished setup is remembered, together with the scope it was found in. A change of
    // scope makes the comparison fail and the check run again, so no separate reset is needed; an
    // unfinished setup is checked on each call.
    if (_completeForScope && *_completeForScope == _context.syncContext) return false;
    // The plain read goes first; the identity service, which may write, is asked only when that
    // read finds no complete setup.
    bool complete = hasDurableOnboardingRecord();
    if (!complete) {
        try {
            complete = localOnboardingCompletion().complete;
        } catch (const std::exception&) {
            // A store failure while repairing: decided by the rules below, which only read.
        }
    }
    if (complete) {
        _completeForScope = _context.syncContext;
        return false;
    }
    // With nothing but sample accounts setup is due, even if the store already carries a real
    // name. With other accounts, or none, the store name decides.
    if (usesSeedUsersOnly()) return true;
    return !onboarding_text::isConfiguredStoreName(_context.storeProfile.name);
}

bool OwnerOnboarding::usesSeedUsersOnly() const {
    const auto users = _signIn.staffUsers();
    // The test for an empty list matters, as all_of is true on an empty range and a register
    // without users would pass as a sample one.
    return !users.empty() && std::all_of(users.begin(), users.end(), [](const UserAccount& account) {
        return demo_shop::isSeededAccountId(account.id);
    });
}

bool OwnerOnboarding::hasDurableOnboardingRecord() const {
    PosRepository& repository = *_context.repository;
    const auto registration = repository.getDeviceRegistration();
    // A device that joined an existing shop need not hold the owner's account, so any real PIN
    // user will do there. Without a registration the stricter rule holds: a cashier with a PIN is
    // not enough, an owner or admin is.
    const bool ownerRequired = !(registration && registration->setupMode == DeviceSetupMode::joinExistingShop);
    const auto users = repository.listUsers();
    const bool hasSetupUser = std::any_of(users.begin(), users.end(), [&](const UserAccount& account) {
        return isRealPinUser(account) &&
               (!ownerRequired || account.role == UserRole::owner || account.role == UserRole::admin);
    });
    if (!hasSetupUser) return false;
    // Given such a user, an identity mapping settles it whatever the store is called; without one
    // the stored name must be a real one.
    if (repository.getLocalCloudIdentityMapping()) return true;
    const auto store = repository.getStoreProfile();
    return store && onboarding_text::isConfiguredStoreName(store->name);
}

LocalOnboardingCompletion OwnerOnboarding::localOnboardingCompletion() {
    const SyncContext& scope = _context.syncContext;
    // The sample shop name and the sample accounts are handed over so that they do not pass for a
    // setup. Repair is allowed only under the offline-first identity.
    const LocalOnboardingCompletion result = _context.identityService->isLocalOnboardingComplete(
        {.placeholderStoreName = std::string(onboarding_text::kDefaultDemoShopName),
         .deviceName = _context.terminalProfile.deviceLabel,
         .branchId = scope.branchId,
         .deviceId = scope.deviceId,
         .storeId = scope.storeId,
         .tenantId = scope.tenantId,
         .allowRepair = _identity.usesOfflineFirstLocalIdentity(),
         .excludedUserIds = seededIds()});
    if (!result.complete) return result;
    const DateTime now = _context.clock.nowUtc();
    if (const auto& mapping = result.mapping) {
        const bool linked = mapping->mappingStatus == LocalCloudMappingStatus::cloudLinked;
        const TerminalProfile& current = _context.terminalProfile;
        // A linked mapping gives linked. Otherwise the current status stays, except that localOnly
        // becomes pending; a status of pending, for example, is left alone.
        CloudProvisioningStatus status = linked ? CloudProvisioningStatus::linked : current.cloudProvisioningStatus;
        if (status == CloudProvisioningStatus::localOnly) status = CloudProvisioningStatus::pending;
        // The mapping's ids replace those in the terminal profile, so after a repair both name the
        // same tenant, store, branch and device.
        TerminalProfile::Changes changes{.deviceId = mapping->localDeviceId,
                                         .tenantId = mapping->localTenantId,
                                         .storeId = mapping->localStoreId,
                                         .branchId = mapping->localBranchId,
                                         .lastSeenAt = now,
                                         .cloudTenantId = Clearable<std::string>(mapping->cloudTenantId),
                                         .cloudStoreId = Clearable<std::string>(mapping->cloudStoreId),
                                         .cloudBranchId = Clearable<std::string>(mapping->cloudBranchId),
                                         .cloudDeviceId = Clearable<std::string>(mapping->cloudDeviceId),
                                         .cloudProvisioningStatus = status};
        // The old error is dropped only once the link exists; an unlinked terminal keeps it for
        // the setup labels. A mapping without a link time leaves the profile's own time in place.
        if (linked) {
            changes.cloudProvisioningError = std::nullopt;
            if (mapping->linkedAt) changes.cloudLinkedAt = mapping->linkedAt;
        }
        _context.terminalProfile = current.copyWith(changes);
        _context.repository->saveTerminalProfile(_context.terminalProfile);
        if (linked) {
            // Starts from the stored profile, not the one in memory, and changes only its three
            // cloud ids.
            if (const auto stored = _context.repository->getStoreProfile()) {
                _context.repository->saveStoreProfile(stored->copyWith({.cloudTenantId = mapping->cloudTenantId,
                                                                        .cloudStoreId = mapping->cloudStoreId,
                                                                        .cloudBranchId = mapping->cloudBranchId}));
            }
            _provisioning.finalizeCloudTenantOnboardingTasks(mapping->linkedAt.value_or(now));
        }
        // These refreshes come after the saves above, so that the store profile and sign-in follow
        // the records just written.
        _identity.refreshStoreProfile();
        _signIn.refreshAuthService();
    } else if (result.repaired) {
        _identity.refreshStoreProfile();
        _signIn.refreshAuthService();
    }
    // The device registration has the last word on the device id, even over the id just taken from
    // the mapping.
    if (result.registration && result.registration->localDeviceId != _context.terminalProfile.deviceId) {
        _context.terminalProfile =
            _context.terminalProfile.copyWith({.deviceId = result.registration->localDeviceId, .lastSeenAt = now});
        _context.repository->saveTerminalProfile(_context.terminalProfile);
    }
    return result;
}

bool OwnerOnboarding::hasCompletedLocalDeviceOnboarding() {
    // The order matters: the second check may repair and save records, and it is skipped when the
    // first already finds a setup.
    return hasDurableOnboardingRecord() || localOnboardingCompletion().complete;
}

std::optional<std::string> OwnerOnboarding::onboardingIdentityBlocker() const {
    // The configured terminal identity matters only when the register does not make its own
    // offline-first identity.
    if (_identity.usesOfflineFirstLocalIdentity()) return std::nullopt;
    return _context.config.terminalIdentityBlocker();
}

std::optional<std::string> OwnerOnboarding::createNewShopBlocker() {
    // The first reason found is returned, and nullopt means a new shop may be created. Asking is
    // not a pure read, because the completion check may repair records on the way.
    if (auto blocker = onboardingIdentityBlocker()) return blocker;
    if (hasCompletedLocalDeviceOnboarding()) return std::string(kShopAlreadySetUp);
    return _context.identityService->createNewShopBlocker();
}

// --- Creating the shop ------------------------------------------------------------------------------------------------

void OwnerOnboarding::validate(OwnerOnboardingInput& input) {
    // The blocker is asked again here, whatever a caller saw earlier, and before the form is
    // touched. Each rule below throws, and completeOwnerOnboarding turns that into the status
    // line.
    if (auto blocker = createNewShopBlocker()) throw StateError(*blocker);
    // The fields are trimmed in place, so the write that follows stores the same texts that were
    // checked.
    input.storeName = text::trim(input.storeName);
    input.phone = text::trim(input.phone);
    input.ownerName = text::trim(input.ownerName);
    input.pin = text::trim(input.pin);
    if (input.storeName.empty() || input.phone.empty() || input.ownerName.empty()) {
        throw StateError("Store name, phone, and owner name are required");
    }
    onboarding_text::validate(input.storeName, "Store name", 160);
    onboarding_text::validate(input.phone, "Phone number", 40);
    onboarding_text::validate(input.ownerName, "Owner name", 120);
    input.address = text::trim(input.address);
    // The address is optional, but the shared text check refuses a blank value, so it runs only on
    // a filled one.
    if (!input.address.empty()) onboarding_text::validate(input.address, "Store address", 240);
    input.ownerEmail = text::trim(input.ownerEmail);
    if (input.ownerEmail.empty()) throw StateError("Owner/admin email is required for web portal login");
    // The length is counted in UTF-16 units, not bytes: 254 passes and 255 is refused.
    if (text::utf16Length(input.ownerEmail) > 254) throw StateError("Owner/admin email is too long.");
    if (!text::isEmailForm(input.ownerEmail)) throw StateError("Enter a valid owner/admin email for web portal login");
    // Uses the same trimmed, case-sensitive comparison as isConfiguredStoreName; a shop saved
    // under this name could go on looking unfinished.
    if (input.storeName == onboarding_text::kDefaultDemoShopName) {
        throw StateError("Enter your real shop name (the default shop name is not allowed).");
    }
    // The form of the PIN is settled before it is compared with those of the active operators.
    if (!SignIn::isFourDigitPin(input.pin)) throw StateError("PIN must be exactly 4 digits");
    if (_signIn.isPinAlreadyAssigned(input.pin)) throw StateError("PIN is already assigned to another active operator");
}

UserAccount OwnerOnboarding::writeShop(const OwnerOnboardingInput& input, const DateTime& now) {
    // One copy of the scope feeds the owner, store, terminal and identity, so their ids cannot
    // drift apart during the write.
    const SyncContext scope = _context.syncContext;
    const std::string username = onboarding_text::slugFor(input.ownerName);
    const UserAccount owner{
        .id = ScopedIdFactory::create("admin", {.tenantId = scope.tenantId,
                                                .storeId = scope.storeId,
                                                .deviceId = scope.deviceId,
                                                .parts = {username},
                                                .now = now}),
        .username = username,
        .displayName = input.ownerName,
        .role = UserRole::admin,
        .tenantId = scope.tenantId,
        .storeId = scope.storeId,
        .branchId = scope.branchId,
        .deviceId = scope.deviceId,
        .pinHash = PinAuthService::hashPin(input.pin),
        .isActive = true,
        .permissions = defaultPermissions(UserRole::admin)};
    // The pos edition stores an empty module list; any other edition stores "hotel".
    const bool posOnly = input.productEdition == DesktopProductEdition::pos;
    const StoreProfile store = _context.storeProfile.copyWith(
        {.id = scope.storeId,
         .tenantId = scope.tenantId,
         .branchId = scope.branchId,
         .branchName = std::string(OfflineFirstIdentityService::kBranchName),
         .deviceId = scope.deviceId,
         .name = input.storeName,
         .phone = input.phone,
         .email = input.ownerEmail,
         .address = presentOrCleared(input.address),
         .taxDisplayName = onboarding_text::taxDisplayName(input.taxProfileCode),
         .selectedModules = posOnly ? std::vector<std::string>{} : std::vector<std::string>{"hotel"},
         .desktopProductEdition = input.productEdition});
    // With offline-first onboarding allowed the terminal starts as pending, otherwise as
    // localOnly. An error from an earlier attempt is cleared either way.
    const TerminalProfile terminal = _context.terminalProfile.copyWith(
        {.deviceId = scope.deviceId,
         .deviceLabel = LocalIdentity::shopTerminalLabel(input.storeName),
         .provisionedAt = now,
         .tenantId = scope.tenantId,
         .storeId = scope.storeId,
         .branchId = scope.branchId,
         .lastProvisioningAttemptAt = now,
         .cloudProvisioningStatus = _context.config.allowsOfflineFirstOnboarding() ? CloudProvisioningStatus::pending
                                                                                    : CloudProvisioningStatus::localOnly,
         .cloudProvisioningError = std::nullopt});

    // A register with a real shop name but without its owner would show a login nobody can pass: the shop, its
    // owner and the identity are written together or not at all.
    _context.repository->runInImmediateTransaction([&] {
        // The profiles in memory are set inside the transaction as well. A rollback restores only
        // the database, so the caller keeps the old ones for that case.
        _context.storeProfile = store;
        _context.repository->saveStoreProfile(store);
        _context.terminalProfile = terminal;
        _context.repository->saveTerminalProfile(terminal);
        // The loop works on copies, so the pause takes effect through saveUser. The sample
        // accounts are kept as inactive rows, not deleted.
        for (UserAccount account : _signIn.staffUsers()) {
            if (!demo_shop::isSeededAccountId(account.id)) continue;
            account.isActive = false;
            _context.repository->saveUser(account);
        }
        // The identity names owner.id before the owner's row is saved a step later; the shared
        // transaction keeps one from remaining without the other.
        _context.identityService->ensureFirstDeviceOfflineIdentity({.localTenantId = scope.tenantId,
                                                                    .localStoreId = scope.storeId,
                                                                    .localBranchId = scope.branchId,
                                                                    .localDeviceId = scope.deviceId,
                                                                    .localOwnerAdminId = owner.id,
                                                                    .deviceName = input.storeName + " main device",
                                                                    .storeName = input.storeName,
                                                                    .phone = input.phone,
                                                                    .address = presentOrNone(input.address)});
        _context.repository->saveUser(owner);
        _identity.seedCategoriesIfMissing();
        _identity.seedIfEmpty();
    });
    return owner;
}

QCoro::Task<void> OwnerOnboarding::completeOwnerOnboarding(OwnerOnboardingInput input) {
    // The test and the flag have no suspension point between them, so a second call made while
    // this one waits sees the busy flag and returns without a message.
    if (_context.isBusy()) co_return;
    _context.setBusy(true);
    _context.notify();
    // Taken before anything runs, as writeShop replaces both profiles in memory before its
    // transaction is known to succeed.
    const StoreProfile storeBefore = _context.storeProfile;
    const TerminalProfile terminalBefore = _context.terminalProfile;
    try {
        validate(input);
        const DateTime now = _context.clock.nowUtc();
        UserAccount owner;
        try {
            owner = writeShop(input, now);
        } catch (...) {
            // Without this the register would go on showing a shop that the database never kept.
            _context.storeProfile = storeBefore;
            _context.terminalProfile = terminalBefore;
            throw;
        }
        // A hotel shop opens its workspace offline from the first day, before it was ever online.
        if (input.productEdition != DesktopProductEdition::pos) _hotel.bootstrapLocalWorkspace(owner);
        // The shop is committed by now and nothing below takes it back. Sign-in is refreshed
        // before the new owner is seated, and the shift is opened once there is an operator.
        _signIn.refreshAuthService();
        _signIn.seatOperatorAfterSetup(owner);
        _shifts.ensureSession();
        // The provisioning call gets the profiles from the context, which writeShop has set to the
        // new shop.
        co_await _provisioning.queueCloudTenantProvisioning(owner, now, _context.storeProfile,
                                                            _context.terminalProfile);
        co_await _connectivity.runPeriodicSyncProtection(true);
        _protection.runStartupBackups();
        _context.setStatus("Store setup complete. Tenant admin created for " + input.ownerName + "." +
                           " Web portal login will use " + _context.storeProfile.email.value_or("") +
                           " + the cloud password after setup/reset; the 4-digit PIN stays local to this desktop.");

        std::vector<std::string> permissions;
        for (const StaffPermission permission : owner.effectivePermissions()) {
            permissions.emplace_back(name(permission));
        }
        // Sorted by name so that the audit entry does not depend on the order in which the
        // permissions are held.
        std::sort(permissions.begin(), permissions.end());
        JsonMap details = JsonMap::object();
        details["username"] = owner.username;
        details["role"] = "admin";
        details["tenantId"] = owner.tenantId.value_or("");
        details["storeId"] = owner.storeId.value_or("");
        details["branchId"] = owner.branchId.value_or("");
        details["tenantMode"] = std::string(name(_context.config.tenantOperatingMode()));
        details["onboardingMode"] = std::string(name(_context.config.onboardingMode()));
        // Read from the context after the awaited calls, so the entry shows the status they left,
        // not necessarily the one first written.
        details["cloudProvisioningStatus"] = std::string(name(_context.terminalProfile.cloudProvisioningStatus));
        details["webMobileVisibility"] = _provisioning.webMobileVisibilityLabel();
        details["requestedProductEdition"] = std::string(code(input.productEdition));
        details["permissions"] = permissions;
        // The shop is set up whatever happens to this write.
        _context.audit().recordAfterCommit({.eventType = "onboarding.tenant_admin_created",
                                            .entityType = "staff",
                                            .entityId = owner.id,
                                            .details = std::move(details)});
    } catch (const std::exception& error) {
        // Exceptions end here and become the status line, so a caller learns the outcome from the
        // state and the status, as prepareDemoShop does.
        _context.setStatus("Store setup failed: " + CommandGuard::sanitizedReason(error));
    } catch (...) {
        _context.setStatus("Store setup failed: The change could not be saved.");
    }
    // Placed after both handlers so that success and failure alike release the controller; the
    // flag is cleared before listeners are told.
    _context.setBusy(false);
    _context.notify();
}

}  // namespace pos
