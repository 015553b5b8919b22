/*
 * Exports a setup file for another register, and makes this register join a shop from such a file,
 * its text or a setup code. The three join commands run through runJoinCommand, which holds the
 * busy flag and turns exceptions into status text, and they all end in joinInternal. That function
 * validates its input, writes identity, profiles and operator in one database transaction, and
 * only then updates the context, scope, sign-in and shift in memory. Export and import share one
 * size limit and the .json extension.
 */
#include "providers/onboarding/shop_joining.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "auth/pin_auth_service.h"
#include "core_domain/entities/device_setup_pack.h"
#include "core_domain/errors.h"
#include "core_domain/services/scoped_id_factory.h"
#include "core_domain/services/user_facing_status_labels.h"
#include "core_domain/text.h"
#include "data_local/identity/offline_first_identity_service.h"
#include "data_local/repository/pos_repository.h"
#include "platform/atomic_file.h"
#include "providers/audit_trail.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "providers/onboarding/onboarding_text.h"
#include "providers/onboarding/owner_onboarding.h"
#include "providers/shifts/shifts.h"
#include "providers/sign_in/sign_in.h"

namespace pos {

namespace fs = std::filesystem;

namespace {

// Used both by the atomic write and by the recovery of an interrupted export. The two must agree,
// or the recovery would look for the wrong file.
constexpr std::string_view kAsideSuffix = ".previous";

// Ignores case, so "Shop.JSON" is accepted on import and gets no second extension on export.
bool hasJsonExtension(std::string_view path) { return text::endsWith(text::asciiLower(path), ".json"); }

// An export stopped after moving the old file aside leaves only "<path>.previous": it goes back first, so the
// atomic replace below sees the file it replaces.
void finishInterruptedExport(const fs::path& file) {
    // A leftover temporary file is usually absent, and failing to remove one is no reason to stop
    // the export.
    std::error_code ignored;
    fs::remove(file.string() + ".tmp", ignored);
    const fs::path aside = file.string() + std::string(kAsideSuffix);
    // The old file goes back only when the target is missing; an existing target is never
    // overwritten by it. These calls throw on a filesystem error, which ends the export before the
    // new file is written.
    if (!fs::exists(file) && fs::exists(aside)) fs::rename(aside, file);
}

std::string readSetupFile(const fs::path& file) {
    // Binary mode keeps the bytes exactly as stored, without newline translation, for the UTF-8
    // check and the parser.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read the setup file");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read error ends the stream iterators just as the end of the file does. Without this test a
    // partly read file would pass as a whole one.
    if (in.bad()) throw std::runtime_error("Cannot read the setup file");
    return bytes;
}

}  // namespace

ShopJoining::ShopJoining(ControllerContext& context, OwnerOnboarding& onboarding, SignIn& signIn, Shifts& shifts,
                         ScopeSwitch scopeSwitch)
    : _context(context), _onboarding(onboarding), _signIn(signIn), _shifts(shifts), _scopeSwitch(std::move(scopeSwitch)) {}

// --- The setup file ---------------------------------------------------------------------------------------------------

std::string ShopJoining::generateDeviceSetupPackJson() const {
    return _context.identityService->generateDeviceSetupPackJson();
}

std::string ShopJoining::deviceSetupPackDefaultFileName() const {
    std::string slug = text::asciiSlug(text::trim(_context.storeProfile.name), '-');
    // A shop name that leaves nothing usable in the slug still gives a file name with a readable
    // start.
    if (slug.empty()) slug = "shop";
    std::string time = _context.clock.nowUtc().toIso8601();
    for (char& c : time) {
        // Windows does not allow colons in file names, so a time such as 10:15:30 becomes
        // 10-15-30.
        if (c == ':') c = '-';
    }
    return slug + "-device-setup-" + time + ".corvanstel-device-setup.json";
}

// Returns the path actually written, which may have gained ".json", or none when the export was
// busy, refused or failed.
QCoro::Task<std::optional<std::string>> ShopJoining::exportDeviceSetupPackFile(std::string path) {
    if (_context.isBusy()) {
        _context.setStatus("Device setup file export paused while another action finishes.");
        _context.notify();
        co_return std::nullopt;
    }
    // The catch below does not return, so success and failure both reach the reset at the end. An
    // early co_return inside the try would leave the register marked busy.
    _context.setBusy(true);
    _context.notify();
    std::optional<std::string> written;
    try {
        // Checked inside the try, so a refused permission is reported like any other export
        // failure and the busy flag is still cleared.
        _context.guard().requirePermission(StaffPermission::settings, "Link register");
        _context.guard().requireBusinessWriteAllowed("Link register");
        std::string target = text::trim(path);
        if (target.empty()) throw StateError("Choose where to save the setup file.");
        if (!hasJsonExtension(target)) target += ".json";
        const std::string bytes = generateDeviceSetupPackJson();
        // The limit is the one the import applies, so an export never produces a file too large to
        // be read back.
        if (bytes.size() > kMaxSetupBytes) throw StateError("Device setup file is larger than 256 KB.");
        const fs::path file(target);
        if (file.has_parent_path()) fs::create_directories(file.parent_path());
        finishInterruptedExport(file);
        platform::writeFileAtomically(file, bytes, kAsideSuffix);
        // Set only after the write has succeeded, so a failed export keeps the path of the last
        // good one.
        _lastExportPath = target;
        written = target;
        const std::string fileName = file.filename().string();
        // Recorded after the file is in place, and on a best-effort basis, since the export itself
        // is already done.
        _context.audit().recordBestEffort(
            {.eventType = "device.setup_pack_exported",
             .entityType = "deviceSetupPack",
             .entityId = fileName.empty() ? "device_setup_pack" : fileName,
             .details = JsonMap{{"allowedDeviceRole", "cashier"}, {"validForHours", 24}, {"containsSecrets", false}}});
        _context.setStatus("Device setup file saved. Use it to join another device.");
    } catch (const std::exception& error) {
        _context.setStatus("Device setup file export failed: " + CommandGuard::sanitizedReason(error));
    }
    _context.setBusy(false);
    _context.notify();
    co_return written;
}

// --- Joining ----------------------------------------------------------------------------------------------------------

bool ShopJoining::hasActiveLocalDataBeforeImport() {
    // One sign is enough: finished onboarding, an identity mapping, a device registration, an open
    // session or a sale. The sales lookup covers only the current tenant, store, branch and
    // device.
    if (!_onboarding.needsOwnerOnboarding()) return true;
    PosRepository& repository = *_context.repository;
    if (repository.getLocalCloudIdentityMapping() || repository.getDeviceRegistration()) return true;
    if (_context.currentSession()) return true;
    const SyncContext& scope = _context.syncContext;
    return !repository.listSales(scope.storeId, scope.tenantId, scope.branchId, scope.deviceId).empty();
}

// Only "manager", in any case and with surrounding blanks, keeps its role. Other text, including
// "owner" or an empty role, gives a cashier, so a setup file cannot hand out more than manager
// rights.
UserRole ShopJoining::safeJoinedDeviceRole(std::string_view role) {
    return text::asciiLower(text::trim(role)) == "manager" ? UserRole::manager : UserRole::cashier;
}

std::string ShopJoining::uniqueJoinedOperatorUsername(std::string_view operatorName) const {
    const std::string slug = onboarding_text::slugFor(operatorName);
    std::set<std::string> taken;
    // Inactive accounts are counted too, so the name of a switched-off operator is not given out
    // again.
    for (const UserAccount& account : _context.repository->listUsers()) {
        taken.insert(text::asciiLower(text::trim(account.username)));
    }
    if (!taken.contains(slug)) return slug;
    // With "asha" and "asha_2" taken, the result is "asha_3". The loop ends because the set of
    // taken names is finite.
    for (int suffix = 2;; ++suffix) {
        std::string candidate = slug + "_" + std::to_string(suffix);
        if (!taken.contains(candidate)) return candidate;
    }
}

// The work runs to its end without suspending. The callers' lambdas capture their parameters by
// reference, which holds because each caller awaits this task and so keeps its own frame alive.
QCoro::Task<void> ShopJoining::runJoinCommand(std::string_view busyText, std::string_view prefix,
                                              const std::function<void()>& work) {
    if (_context.isBusy()) {
        // An empty busy text means a silent refusal, leaving the running action's status as it is.
        // Only the file import passes a text.
        if (!busyText.empty()) {
            _context.setStatus(std::string(busyText));
            _context.notify();
        }
        co_return;
    }
    _context.setBusy(true);
    _context.notify();
    try {
        work();
    } catch (const std::exception& error) {
        // Only failures are reported here; on success the status set by the work itself stands.
        _context.setStatus(std::string(prefix) + CommandGuard::sanitizedReason(error));
    }
    _context.setBusy(false);
    _context.notify();
}

QCoro::Task<void> ShopJoining::joinExistingShopWithSetupPackJson(bool allowReplacingActiveLocalData,
                                                                 std::string deviceName, std::string operatorName,
                                                                 std::string pin, std::string packText) {
    co_await runJoinCommand({}, "Import setup file failed: ", [&] {
        // The question of replacing local data is settled before the setup text is parsed, so the
        // user is asked to confirm first.
        if (hasActiveLocalDataBeforeImport() && !allowReplacingActiveLocalData) {
            throw StateError(std::string(kLocalDataNeedsConfirmation));
        }
        joinInternal(deviceName, operatorName, pin, packText, allowReplacingActiveLocalData, std::nullopt);
    });
}

QCoro::Task<void> ShopJoining::joinExistingShopWithSetupCode(std::string deviceName, std::string operatorName,
                                                             std::string pin, std::string setupCode) {
    co_await runJoinCommand({}, "Join shop failed: ", [&] {
        if (text::trim(setupCode).empty()) throw StateError("Setup code is required to join an existing shop.");
        if (setupCode.size() > kMaxSetupBytes) throw StateError("Setup details cannot exceed 256 KB.");
        // Replacing local data is always off on this path. The missing file path makes the audit
        // record a join without a file.
        joinInternal(deviceName, operatorName, pin, setupCode, false, std::nullopt);
    });
}

QCoro::Task<void> ShopJoining::importDeviceSetupPackFile(bool allowReplacingActiveLocalData, std::string deviceName,
                                                         std::string path, std::string operatorName, std::string pin,
                                                         bool requireSettingsPermission) {
    co_await runJoinCommand("Setup file import paused while another action finishes.", "Import setup file failed: ",
                            [&] {
        // The caller decides whether the import needs the settings permission. When it does, the
        // check comes before the path is looked at.
        if (requireSettingsPermission) {
            _context.guard().requirePermission(StaffPermission::settings, "Import setup file");
            _context.guard().requireBusinessWriteAllowed("Import setup file");
        }
        const std::string target = text::trim(path);
        if (target.empty()) throw StateError("Choose a setup file to import.");
        if (!hasJsonExtension(target)) throw StateError("Setup files must use the .json extension.");
        if (hasActiveLocalDataBeforeImport() && !allowReplacingActiveLocalData) {
            throw StateError(std::string(kLocalDataNeedsConfirmation));
        }
        std::error_code error;
        // The error code overload makes a missing or unreachable path read as no regular file, so
        // the user gets this message and not a filesystem exception.
        if (!fs::is_regular_file(target, error)) throw StateError("The selected setup file is not a regular file.");
        const auto size = fs::file_size(target, error);
        // The error is tested first because the size is meaningless after a failed lookup.
        // Checking before the read keeps an oversized file out of memory; joinInternal checks
        // again on the bytes actually read.
        if (error || size < 1 || size > kMaxSetupBytes) {
            throw StateError("Setup files must be between 1 byte and 256 KB.");
        }
        const std::string bytes = readSetupFile(target);
        if (!text::isValidUtf8(bytes)) throw StateError("Setup file is not valid UTF-8 text.");
        joinInternal(deviceName, operatorName, pin, bytes, allowReplacingActiveLocalData, target);
    });
}

// Input and setup text are checked before the transaction starts, so a bad name, PIN or file is
// refused before anything is written. Failures are thrown, and runJoinCommand reports them.
void ShopJoining::joinInternal(const std::string& deviceNameInput, const std::string& operatorNameInput,
                               const std::string& pinInput, const std::string& packText,
                               bool allowReplacingActiveLocalData, const std::optional<std::string>& importedPath) {
    if (packText.empty() || packText.size() > kMaxSetupBytes) {
        throw StateError("Setup details must be between 1 byte and 256 KB.");
    }
    std::string deviceName = text::trim(deviceNameInput);
    if (deviceName.empty()) deviceName = std::string(OfflineFirstIdentityService::kJoinedDeviceName);
    const std::string operatorName = text::trim(operatorNameInput);
    // Trimmed before the check, so blanks around four digits do not make the PIN fail.
    const std::string pin = text::trim(pinInput);
    onboarding_text::validate(deviceName, "Device name", 120);
    onboarding_text::validate(operatorName, "Operator name", 120);
    if (!SignIn::isFourDigitPin(pin)) throw StateError("PIN must be exactly 4 digits.");
    const DeviceSetupPack pack = DeviceSetupPack::fromJoinSource(packText);
    const OnboardingJoinPayload payload = pack.toJoinPayload();
    onboarding_text::validate(payload.shopName, "Shop name", 120);
    onboarding_text::validate(payload.branchName, "Branch name", 120);
    // The reduced role, not the text in the pack, is what the identity, the operator's account,
    // its permissions and the audit all use.
    const UserRole role = safeJoinedDeviceRole(pack.allowedDeviceRole);
    const DateTime now = _context.clock.nowUtc();

    PosRepository& repository = *_context.repository;
    // Declared outside the transaction because the block fills them and the steps after the commit
    // read them.
    OfflineFirstIdentityResult identity;
    StoreProfile store;
    TerminalProfile terminal;
    UserAccount op;
    // In-memory state changes only after the commit: a refused join leaves profiles, operator, shift and scope
    // exactly as they were.
    repository.runInImmediateTransaction([&] {
        // Must come first in the block: the mapping it returns supplies the tenant, store, branch
        // and device ids under which the records below are saved.
        identity = _context.identityService->joinExistingShopFromSetupPack(allowReplacingActiveLocalData, deviceName,
                                                                           std::string(name(role)), pack);
        const LocalCloudIdentityMapping& mapping = identity.mapping;
        store = StoreProfile{.id = mapping.localStoreId,
                             .tenantId = mapping.localTenantId,
                             .branchId = mapping.localBranchId,
                             .branchName = payload.branchName,
                             .deviceId = mapping.localDeviceId,
                             .name = payload.shopName,
                             .currencyCode = std::string(OfflineFirstIdentityService::kCurrencyCode),
                             .countryCode = std::string(OfflineFirstIdentityService::kCountryCode),
                             .timeZone = std::string(OfflineFirstIdentityService::kTimeZone),
                             // The store record never travels between registers: the shop's workspaces come
                             // with the file, all of them from a file made before it carried them.
                             .desktopProductEdition =
                                 pack.desktopProductEdition.value_or(DesktopProductEdition::posHotel)};
        repository.saveStoreProfile(store);
        // Both statuses start as pending, in line with the closing message that sync waits for
        // online setup.
        terminal = TerminalProfile{.deviceId = mapping.localDeviceId,
                                   .deviceLabel = deviceName,
                                   .provisionedAt = now,
                                   .tenantId = mapping.localTenantId,
                                   .storeId = mapping.localStoreId,
                                   .branchId = mapping.localBranchId,
                                   .registrationStatus = TerminalRegistrationStatus::pendingRegistration,
                                   .lastSeenAt = now,
                                   .cloudProvisioningStatus = CloudProvisioningStatus::pending};
        repository.saveTerminalProfile(terminal);
        // Earlier accounts are switched off, not deleted. This has to run before the new operator
        // is saved, or that account would be switched off as well.
        for (UserAccount account : repository.listUsers()) {
            if (!account.isActive) continue;
            account.isActive = false;
            repository.saveUser(account);
        }
        const std::string username = uniqueJoinedOperatorUsername(operatorName);
        // The username is part of the id, so it has to be settled before the id is made.
        op = UserAccount{.id = ScopedIdFactory::create("operator", {.tenantId = mapping.localTenantId,
                                                                    .storeId = mapping.localStoreId,
                                                                    .deviceId = mapping.localDeviceId,
                                                                    .parts = {username},
                                                                    .now = now}),
                         .username = username,
                         .displayName = operatorName,
                         .role = role,
                         .tenantId = mapping.localTenantId,
                         .storeId = mapping.localStoreId,
                         .branchId = mapping.localBranchId,
                         .deviceId = mapping.localDeviceId,
                         .pinHash = PinAuthService::hashPin(pin),
                         .isActive = true,
                         .permissions = defaultPermissions(role)};
        repository.saveUser(op);
    });

    const LocalCloudIdentityMapping& mapping = identity.mapping;
    _context.storeProfile = store;
    _context.terminalProfile = terminal;
    // The scope changes before sign-in and shift are touched, so the steps below run with the
    // joined shop's ids in place.
    _scopeSwitch(SyncContext{.tenantId = mapping.localTenantId,
                             .storeId = mapping.localStoreId,
                             .branchId = mapping.localBranchId,
                             .deviceId = mapping.localDeviceId});
    _signIn.refreshAuthService();
    // The former operator's state is cleared before the new one is seated; the other way round
    // would sign the new operator out again.
    _signIn.clearSignedInState();
    _signIn.seatOperatorAfterSetup(op);
    // Comes last of the in-memory steps, when both the new scope and the new operator are set.
    _shifts.ensureSession();
    // Joining by code or pasted text passes no path, which also clears the path of an earlier
    // import.
    _lastImportPath = importedPath;
    // The join is already committed here, so the audit is best effort. A file path selects the
    // setup-pack event, its absence the plain join event.
    _context.audit().recordBestEffort(
        {.eventType = importedPath ? "device.joined_from_setup_pack" : "device.joined_existing_shop",
         .entityType = "deviceRegistration",
         .entityId = identity.registration.localDeviceId,
         .details = JsonMap{{"setupMode", std::string(name(identity.registration.setupMode))},
                            {"registrationState", std::string(name(identity.registration.registrationState))},
                            {"shopName", payload.shopName},
                            {"branchName", payload.branchName},
                            {"setupPackId", payload.setupPackId},
                            {"importedFromFile", importedPath.has_value()},
                            {"localOperatorId", op.id},
                            {"localOperatorRole", std::string(name(role))}}});
    // Replaces whatever status the steps above may have set, so the user ends on the outcome of
    // the join.
    _context.setStatus(UserFacingStatusLabels::labelFor("join-linked") + ". Local " +
                       text::asciiLower(label(role)) + " PIN is ready; sync will start when online setup is available.");
}

}  // namespace pos
