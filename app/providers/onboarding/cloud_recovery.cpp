/*
 * Brings a shop that already exists in the cloud onto this PC, in two steps. The first trades the
 * owner's email and password for a session and a list of branches; the second registers the PC for
 * the chosen branch, downloads its records and writes identity, profiles, a new local admin and
 * those records in one transaction. Profiles and settings in memory change along with it and are
 * put back when it fails. Scope, sign-in and shift move to the recovered shop only after the
 * commit. Both steps share the controller's busy flag and report errors as status text, and a
 * failed second step leaves the session in place for another try.
 */
#include "providers/onboarding/cloud_recovery.h"

#include <algorithm>
#include <regex>

#include "auth/pin_auth_service.h"
#include "core_domain/bounded_regex.h"
#include "core_domain/crypto.h"
#include "core_domain/errors.h"
#include "core_domain/secret_text.h"
#include "core_domain/text.h"
#include "data_local/identity/offline_first_identity_service.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/audit_trail.h"
#include "providers/back_office/back_office.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/held_commit.h"
#include "providers/onboarding/onboarding_text.h"
#include "providers/onboarding/recovery_baseline.h"
#include "providers/shifts/shifts.h"
#include "providers/sign_in/sign_in.h"

namespace pos {

namespace {

// Used twice: as a limit with its own message in step 1, and as the bound handed to the pattern
// match.
constexpr std::size_t kMaxEmailLength = 254;
constexpr std::size_t kMaxPasswordLength = 512;
constexpr std::size_t kMinPasswordLength = 8;
// The largest signed 32-bit value, so the random part of an id fits a signed integer too.
constexpr std::uint32_t kLocalIdRandomBound = 2'147'483'647u;

bool isRecoveryEmail(const std::string& email) {
    static const std::regex kEmail(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)");
    return bounded_regex::matches(email, kMaxEmailLength, kEmail);
}

// The random number keeps two ids apart that share kind and time.
std::string newLocalId(std::string_view kind, const DateTime& now) {
    return OfflineFirstIdentityService::localId(kind, now, crypto::randomUniform(kLocalIdRandomBound));
}

}  // namespace

// The four objects are held by reference and must outlive this one, also while a recovery is
// suspended. The port is obtained by a function at the moment of each call.
CloudShopRecovery::CloudShopRecovery(ControllerContext& context, SignIn& signIn, Shifts& shifts, BackOffice& backOffice,
                                     PortSource port, ScopeSwitch scopeSwitch)
    : _context(context),
      _signIn(signIn),
      _shifts(shifts),
      _backOffice(backOffice),
      _port(std::move(port)),
      _scopeSwitch(std::move(scopeSwitch)) {}

CloudShopRecovery::~CloudShopRecovery() = default;

std::string CloudShopRecovery::usernameFromEmail(std::string_view email) {
    const std::string local(email.substr(0, std::min(email.find('@'), email.size())));
    std::string name = text::asciiSlug(text::trim(local), '_');
    // A name without a usable character still needs a username, hence the fixed one.
    return name.empty() ? "recovered_admin" : name;
}

// The branch list may stay: step 2 asks for the session first, so the list is of no use without
// it.
void CloudShopRecovery::forget() { _session.reset(); }

// --- Step 1 -----------------------------------------------------------------------------------------------------------

QCoro::Task<void> CloudShopRecovery::loadRecoverExistingShopOptions(std::string emailInput, std::string password) {
    if (_context.isBusy()) {
        // The password came in by value, so this copy has to be wiped on the early way out as
        // well.
        secret::wipe(password);
        co_return;
    }
    // Raised before the first co_await, so a second click during the cloud call ends at the check
    // above.
    _context.setBusy(true);
    _context.notify();
    // Spaces around the address and capitals make no difference to the login. The password is
    // taken exactly as typed.
    const std::string email = text::asciiLower(text::trim(emailInput));
    try {
        // The checks run before the cloud is asked, lengths first, so an oversized text does not
        // get as far as the pattern. Lengths count UTF-16 units: a letter such as "é" in its
        // single-character form is one, most emoji are two.
        if (text::utf16Length(email) > kMaxEmailLength) throw StateError("Owner/admin email is too long.");
        if (text::utf16Length(password) > kMaxPasswordLength) throw StateError("Cloud password is too long.");
        if (!isRecoveryEmail(email)) throw StateError("Enter a valid owner/admin email.");
        if (text::utf16Length(password) < kMinPasswordLength) {
            throw StateError("Cloud password must be at least 8 characters.");
        }
        // The port gets its own copies by move, so the password held here is still whole and can
        // be wiped once the call is over.
        std::string sentEmail = email;
        std::string sentPassword = password;
        CloudShopRecoveryLoginResult login =
            co_await _port().loadRecoveryOptions(std::move(sentEmail), std::move(sentPassword));
        // Replaced only after a successful answer, session and list together, so the branches on
        // offer belong to the account that is signed in.
        _session = std::move(login.session);
        _options = std::move(login.options);
        _context.setStatus(_options.size() == 1
                               ? "Cloud account found. Confirm the branch and create a local PIN for this PC."
                               : "Cloud account found. Choose the branch to recover on this PC.");
    } catch (const std::exception& error) {
        // A failed login also drops what an earlier one left. Otherwise step 2 could go on with
        // the previous account after the user had tried another.
        _session.reset();
        _options.clear();
        _context.setStatus("Recover shop login failed: " + CommandGuard::sanitizedReason(error));
    }
    // Step 2 needs only the session: the password is not kept.
    secret::wipe(password);
    // Stands behind the try block, so success and failure both release the busy flag.
    _context.setBusy(false);
    _context.notify();
}

// --- Step 2 -----------------------------------------------------------------------------------------------------------

QCoro::Task<void> CloudShopRecovery::recoverExistingShopFromCloud(std::string registerNameInput, std::string optionId,
                                                                  std::string ownerNameInput, std::string pinInput) {
    // Recovery replaces the identity of this PC, so a second start must not overlap the first or
    // another command that holds the flag.
    if (_context.isBusy()) co_return;
    _context.setBusy(true);
    _context.notify();
    try {
        if (!_session) throw StateError("Sign in with the owner/admin cloud account first.");
        // The id is looked up in the list the login returned, so a branch that was not offered to
        // this account is refused here.
        const auto chosen = std::find_if(_options.begin(), _options.end(),
                                         [&](const CloudShopRecoveryOption& option) { return option.id == optionId; });
        if (chosen == _options.end()) throw StateError("Choose a valid business branch.");
        // Copied out of the list, so the waits below do not depend on an iterator into _options.
        const CloudShopRecoveryOption option = *chosen;
        const std::string pin = text::trim(pinInput);
        // The PIN is checked before the cloud call: a wrong one must not leave a device registered
        // there for nothing.
        if (!SignIn::isFourDigitPin(pin)) throw StateError("PIN must be exactly 4 digits.");
        // Compared with the operators this PC knows before the recovery.
        if (_signIn.isPinAlreadyAssigned(pin)) throw StateError("This PIN is already used by another operator.");
        // One time for the whole recovery: ids, creation, link and last-seen times all agree,
        // however long the download takes.
        const DateTime now = _context.clock.nowUtc();
        // This id goes to the cloud with the registration and later into every local record, so it
        // must be made before the call and not again afterwards.
        const std::string localDeviceId = newLocalId("device_recovered", now);
        const std::string localOwnerId = newLocalId("owner_admin_recovered", now);
        std::string registerName = text::trim(registerNameInput);
        // A blank name takes the default and then passes the same check as a typed one.
        if (registerName.empty()) registerName = std::string(kDefaultRegisterName);
        onboarding_text::validate(registerName, "Register name", 120);

        // Registers this PC in the cloud, gets its sync token and downloads the whole baseline before anything is
        // written here.
        std::string label = registerName;
        std::string deviceId = localDeviceId;
        // The port gets a copy: the member is still needed for the email below and for another try
        // if this one fails.
        CloudShopRecoverySession session = *_session;
        const CloudShopRecoveryApplyResult cloud = co_await _port().approveRegisterAndDownloadBaseline(
            std::move(label), std::move(deviceId), option, std::move(session));

        std::string ownerName = text::trim(ownerNameInput);
        // The email of the login serves as the display name when none is typed.
        if (ownerName.empty()) ownerName = _session->email;
        onboarding_text::validate(ownerName, "Owner name", 120);
        // The status text is the return value of the write, so the success message can appear only
        // when all of it went through.
        _context.setStatus(co_await writeRecoveredShop(option, cloud, registerName, ownerName, pin, localDeviceId,
                                                       localOwnerId, now));
    } catch (const std::exception& error) {
        // Session and branch list are left as they are, so the user can correct the input and try
        // again without a new login.
        _context.setStatus("Recover shop failed: " + CommandGuard::sanitizedReason(error));
    }
    // No sync run is forced: the register continues offline with its new PIN.
    _context.setBusy(false);
    _context.notify();
}

QCoro::Task<void> CloudShopRecovery::pauseBetweenSteps(int done, int total) {
    // Runs between baseline steps while the transaction is open. The progress is stored before the
    // listener is told, so a screen that reads the stored value on that call sees the new one.
    _baselineProgress = {done, total};
    if (_progressListener) _progressListener(done, total);
    co_await _stepTurn.pass(_context, "The register closed before the shop was recovered.");
}

QCoro::Task<std::string> CloudShopRecovery::writeRecoveredShop(const CloudShopRecoveryOption& option,
                                                               const CloudShopRecoveryApplyResult& cloud,
                                                               const std::string& registerName,
                                                               const std::string& ownerName, const std::string& pin,
                                                               const std::string& localDeviceId,
                                                               const std::string& localOwnerId, const DateTime& now) {
    // A copy, so the records built below do not depend on the session member during the waits.
    const std::string email = _session->email;
    // Tenant, store and branch take the cloud ids as their local ids: the store "s1" in the cloud
    // is "s1" here as well, and downloaded records need no translation. Only the device has two
    // ids, the one made here and the one the cloud gave it. The owner is a new local account
    // without a cloud id.
    const LocalCloudIdentityMapping mapping{.id = std::string(OfflineFirstIdentityService::kMappingId),
                                            .localTenantId = option.tenantId,
                                            .localStoreId = option.storeId,
                                            .localBranchId = option.branchId,
                                            .localDeviceId = localDeviceId,
                                            .localOwnerAdminId = localOwnerId,
                                            .cloudTenantId = option.tenantId,
                                            .cloudStoreId = option.storeId,
                                            .cloudBranchId = option.branchId,
                                            .cloudDeviceId = cloud.deviceId,
                                            .cloudOwnerAdminId = std::nullopt,
                                            .mappingStatus = LocalCloudMappingStatus::cloudLinked,
                                            .createdAt = now,
                                            .updatedAt = now,
                                            .linkedAt = now};
    // Two clocks meet here: registeredAt comes from the cloud's answer, linkedAt and lastSeenAt
    // from this PC.
    const DeviceRegistrationRecord registration{.localDeviceId = localDeviceId,
                                                .cloudDeviceId = cloud.deviceId,
                                                .deviceName = registerName,
                                                .deviceRole = "admin",
                                                .setupMode = DeviceSetupMode::recoverExistingShop,
                                                .registrationState = DeviceRegistrationState::cloudLinked,
                                                .registeredAt = cloud.registeredAt,
                                                .linkedAt = now,
                                                .lastSeenAt = now};
    // Name and ids come from the chosen branch. Currency, country and time zone are not taken from
    // it but start with the identity service's constants.
    const StoreProfile store{.id = option.storeId,
                             .tenantId = option.tenantId,
                             .branchId = option.branchId,
                             .deviceId = localDeviceId,
                             .name = option.storeName,
                             .currencyCode = std::string(OfflineFirstIdentityService::kCurrencyCode),
                             .countryCode = std::string(OfflineFirstIdentityService::kCountryCode),
                             .timeZone = std::string(OfflineFirstIdentityService::kTimeZone),
                             .email = email,
                             .cloudTenantId = option.tenantId,
                             .cloudStoreId = option.storeId,
                             .cloudBranchId = option.branchId,
                             .desktopProductEdition = DesktopProductEdition::posHotel};
    // Carries the sync token with its issue and expiry times. Together with the linked status this
    // leaves the terminal as a finished online setup would, so no provisioning request is needed
    // to start syncing.
    const TerminalProfile terminal{.deviceId = localDeviceId,
                                   .deviceLabel = registerName,
                                   .provisionedAt = now,
                                   .tenantId = option.tenantId,
                                   .storeId = option.storeId,
                                   .branchId = option.branchId,
                                   .registrationStatus = TerminalRegistrationStatus::registered,
                                   .backendTerminalId = cloud.deviceId,
                                   .registeredAt = cloud.registeredAt,
                                   .lastProvisioningAttemptAt = now,
                                   .lastSeenAt = now,
                                   .cloudTenantId = option.tenantId,
                                   .cloudStoreId = option.storeId,
                                   .cloudBranchId = option.branchId,
                                   .cloudDeviceId = cloud.deviceId,
                                   .cloudProvisioningStatus = CloudProvisioningStatus::linked,
                                   .cloudLinkedAt = now,
                                   .deviceSyncToken = cloud.deviceSyncToken,
                                   .deviceSyncTokenIssuedAt = cloud.deviceSyncTokenIssuedAt,
                                   .deviceSyncTokenExpiresAt = cloud.deviceSyncTokenExpiresAt};
    // The PIN is kept only as a hash. The account gets a new id of its own, and its username comes
    // from the email, not from the typed display name.
    const UserAccount owner{.id = localOwnerId,
                            .username = usernameFromEmail(email),
                            .displayName = ownerName,
                            .role = UserRole::admin,
                            .tenantId = option.tenantId,
                            .storeId = option.storeId,
                            .branchId = option.branchId,
                            .deviceId = localDeviceId,
                            .pinHash = PinAuthService::hashPin(pin),
                            .isActive = true,
                            .permissions = defaultPermissions(UserRole::admin)};

    // What the transaction changes in memory, put back when it fails.
    const StoreProfile storeBefore = _context.storeProfile;
    const TerminalProfile terminalBefore = _context.terminalProfile;
    // Settings and printer are remembered as a pair, because replaceSettingsInMemory sets both;
    // restoring one alone would leave the other from the failed recovery.
    const SystemSettings settingsBefore = _backOffice.systemSettings();
    const std::optional<std::string> printerBefore = _backOffice.selectedReceiptPrinterName();
    PosRepository& repository = *_context.repository;
    // Declared outside the try block because the audit entry and the final text read it after the
    // commit.
    CloudRecoveryBaselineReport report;
    // Stays open across the co_awaits below, so either the whole recovered shop is stored or
    // nothing of it.
    SqliteLocalStore::HeldTransaction transaction(*_context.store);
    try {
        repository.saveLocalCloudIdentityMapping(mapping);
        repository.saveDeviceRegistration(registration);
        // Set in memory before the baseline is built, which takes the store profile from the
        // context and would otherwise work with the old shop.
        _context.storeProfile = store;
        repository.saveStoreProfile(store);
        _context.terminalProfile = terminal;
        repository.saveTerminalProfile(terminal);
        // The identity of the shop this PC held before goes: its oldest registration would otherwise still
        // name this device.
        repository.retainShopIdentity(mapping.id, localDeviceId, option.storeId);
        // Accounts from before the recovery stay as rows but can no longer be used as active ones.
        // The loop must run before the new owner is saved, or it would switch off the only account
        // that can sign in.
        for (UserAccount account : repository.listUsers()) {
            account.isActive = false;
            repository.saveUser(account);
        }
        repository.saveUser(owner);
        // Gets the new device, owner id and username along with the records, as the downloaded
        // data has to be fitted to an identity made on this PC.
        CloudRecoveryBaseline baseline({.repository = repository,
                                        .clock = _context.clock,
                                        .option = option,
                                        .email = email,
                                        .localDeviceId = localDeviceId,
                                        .localOwnerId = localOwnerId,
                                        .ownerUsername = owner.username,
                                        .storeProfile = _context.storeProfile,
                                        .adoptSettings = [this](const SystemSettings& settings) {
                                            // Changes memory only, so the catch block below has to
                                            // undo it by hand. A blank printer name becomes no
                                            // printer.
                                            _backOffice.replaceSettingsInMemory(
                                                settings, text::trimToNull(settings.receiptPrinterName));
                                        }});
        // The callback hands control back between steps, so a long baseline does not run as one
        // block; its progress reaches the screen through pauseBetweenSteps.
        report = co_await baseline.applyInSteps(
            cloud.items, [this](int done, int total) { return pauseBetweenSteps(done, total); });
        // Inside the try block on purpose: a failed commit takes the same way back as a failed
        // step.
        co_await commitBesideEventLoop(transaction);
        _baselineProgress.reset();
    } catch (...) {
        // The database goes back first, then the copies in memory, since the rollback does not
        // reach those. Anything added to memory inside the transaction needs its own line here.
        transaction.rollBack();
        _baselineProgress.reset();
        _context.storeProfile = storeBefore;
        _context.terminalProfile = terminalBefore;
        _backOffice.replaceSettingsInMemory(settingsBefore, printerBefore);
        // Passed on so that the caller shows the reason; the code below must not run for a shop
        // that was not stored.
        throw;
    }

    // Only after the commit: switched earlier, the scope would name a shop that a rollback could
    // still take away.
    _scopeSwitch(SyncContext{.tenantId = option.tenantId,
                             .storeId = option.storeId,
                             .branchId = option.branchId,
                             .deviceId = localDeviceId});
    // The staff has just been replaced, so the sign-in service is refreshed first and the old
    // operator cleared. The new owner is seated last, because clearing afterwards would sign him
    // out again.
    _signIn.refreshAuthService();
    _signIn.clearSignedInState();
    _signIn.seatOperatorAfterSetup(owner);
    // The first shift is the recovered shop's own: nothing of the recovery is queued for upload.
    _shifts.adoptOpenShift(
        repository.getOrCreateOpenSession(option.branchId, localDeviceId, owner.id, option.storeId, option.tenantId));
    // The session has done its work; another recovery has to begin with a new login.
    _session.reset();

    // Counts what was downloaded, not what was written. The report splits the outcome into
    // applied, skipped, malformed and unsupported, so the audit entry shows why the two numbers
    // differ.
    const int pulled = static_cast<int>(cloud.items.size());
    _context.audit().recordBestEffort({.eventType = "device.recovered_existing_shop",
                                       .entityType = "deviceRegistration",
                                       .entityId = localDeviceId,
                                       .details = JsonMap{{"storeId", option.storeId},
                                                          {"branchId", option.branchId},
                                                          {"cloudDeviceId", cloud.deviceId},
                                                          {"pulledItems", pulled},
                                                          {"appliedItems", report.applied},
                                                          {"skippedItems", report.skipped},
                                                          {"malformedItems", report.malformed},
                                                          {"unsupportedItems", report.unsupported},
                                                          {"baselinePages", cloud.baselinePages},
                                                          {"nextRevision", cloud.nextRevision},
                                                          {"hasMore", false}}});
    // Names both numbers, so a gap is visible to the user: 500 records on 3 pages with 480 applied
    // reads "Downloaded 500 cloud baseline record(s) across 3 page(s), restored 480".
    co_return "Recovered " + option.storeName + " / " + option.branchName + ". Downloaded " +
              std::to_string(pulled) + " cloud baseline record(s) across " + std::to_string(cloud.baselinePages) +
              " page(s), restored " + std::to_string(report.applied) +
              ". You can continue offline with the new local PIN.";
}

}  // namespace pos
