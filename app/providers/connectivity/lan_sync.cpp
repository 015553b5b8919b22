/*
 * Keeps the LAN side of sync in step with the settings, the stored credential and the current
 * scope. On a client, verifyInstalledLanDelegationAuthority copies the stored credential into
 * _activeCredential, and credentialFor checks it again at each read before handing it out. On a
 * Main register, refreshLanAuthorityRuntime replaces the listener and its own coordinator, with
 * _refreshGeneration telling a current start from an overtaken one. Code that changes the active
 * credential calls rebuildTransport afterwards where the choice of transport may change.
 */
#include "providers/connectivity/lan_sync.h"

#include <algorithm>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/lan_pairing_grant.h"
#include "data_local/repository/pos_repository.h"
#include "data_local/store/sqlite_local_store.h"
#include "providers/audit_trail.h"
#include "providers/back_office/back_office.h"
#include "providers/command_guard.h"
#include "providers/controller_context.h"
#include "sync_engine/lan/lan_sync_authority.h"
#include "sync_engine/lan/lan_trust_refusal.h"
#include "sync_engine/port/remote_sync_errors.h"
#include "sync_engine/sync_coordinator.h"

namespace pos {

LanSync::LanSync(ControllerContext& context, BackOffice& backOffice) : _context(context), _backOffice(backOffice) {}

LanSync::~LanSync() { stopListener(); }

// --- Credentials ------------------------------------------------------------------------------------------------------

bool LanSync::credentialFitsScope(const LanClientCredential& credential) const {
    // All four ids must agree: a credential issued for the same shop but another branch, or for
    // another device id, does not fit.
    const SyncContext& scope = _context.syncContext;
    return credential.tenantId == scope.tenantId && credential.storeId == scope.storeId &&
           credential.branchId == scope.branchId && credential.clientDeviceId == scope.deviceId;
}

// Answers for the POS when pos is true and for the hotel workspace when false. Nothing is cached,
// so an expired credential, a changed role or a switched scope takes effect at the next call
// without a timer.
std::optional<LanClientCredential> LanSync::credentialFor(bool pos) const {
    if (!_activeCredential) return std::nullopt;
    if (pos ? !_backOffice.desktopIncludesPos() : !_backOffice.desktopIncludesHotel()) return std::nullopt;
    const SystemSettings& settings = _backOffice.systemSettings();
    if (!settings.lanSyncEnabled || settings.lanSyncRole != LanSyncRole::client) return std::nullopt;
    if (!_activeCredential->isActiveAt(_context.clock.nowUtc()) || !credentialFitsScope(*_activeCredential)) {
        return std::nullopt;
    }
    return _activeCredential;
}

std::optional<LanClientCredential> LanSync::activeLanClientCredential() const { return credentialFor(true); }
std::optional<LanClientCredential> LanSync::activeHotelLanClientCredential() const { return credentialFor(false); }

// Reads the stored credential without judging it, so the result may be expired or belong to
// another scope. Use the active variants to decide whether LAN sync may run.
std::optional<LanClientCredential> LanSync::installedLanClientCredential() const {
    if (_context.isDisposed()) return std::nullopt;
    return _context.repository->getLanClientCredential(_context.syncContext.deviceId);
}

// An authority object alone is not enough; it must also report a bound port.
bool LanSync::lanAuthorityRunning() const { return _authority && _authority->boundPort().has_value(); }

std::optional<std::uint16_t> LanSync::lanAuthorityPort() const {
    return _authority ? _authority->boundPort() : std::nullopt;
}

std::vector<LanTrustedDeviceRecord> LanSync::lanTrustedDevices() const {
    const SyncContext& scope = _context.syncContext;
    return _context.repository->listLanTrustedDevices(scope.deviceId, scope.branchId, scope.storeId, scope.tenantId);
}

// Both conditions count: a manager without the settings permission is refused, and so is a
// non-manager who holds it.
bool LanSync::canManageLanTrust() const {
    return _context.operatorIsManager() && _context.operatorHasPermission(StaffPermission::settings);
}

std::optional<std::string> LanSync::mainRegisterFingerprint() const {
    const SystemSettings& settings = _backOffice.systemSettings();
    if (!settings.lanSyncEnabled || settings.lanSyncRole != LanSyncRole::authority || !settings.lanPort) {
        return std::nullopt;
    }
    const SyncContext& scope = _context.syncContext;
    // Takes the same six values as fingerprintOf on a client. The host is trimmed because the
    // pairing grant carries it trimmed; a stray space here would make the inputs on the two
    // registers differ.
    return LanPairingGrant::mainRegisterFingerprint(scope.deviceId, scope.tenantId, scope.storeId, scope.branchId,
                                                    text::trim(settings.lanHost.value_or("")), *settings.lanPort);
}

std::string LanSync::fingerprintOf(const LanClientCredential& credential) {
    return LanPairingGrant::mainRegisterFingerprint(credential.authorityDeviceId, credential.tenantId,
                                                    credential.storeId, credential.branchId, credential.host,
                                                    credential.port);
}

// A device without a registration record counts as not joined.
bool LanSync::joinedShop() const {
    if (_context.isDisposed()) return false;
    const std::optional<DeviceRegistrationRecord> registration =
        _context.repository->getDeviceRegistration(_context.syncContext.deviceId);
    return registration && registration->setupMode == DeviceSetupMode::joinExistingShop;
}

// An expired credential counts like a missing one, so a joined register whose 30-day pairing has
// lapsed can take a new code without a manager signing in on it.
bool LanSync::awaitingFirstPairing() const {
    if (!joinedShop()) return false;
    const std::optional<LanClientCredential> installed = installedLanClientCredential();
    return !installed || !installed->isActiveAt(_context.clock.nowUtc());
}

// Offers the same two ways in that installLanPairingCode enforces; change both together.
bool LanSync::canImportLanPairing() const {
    return canManageLanTrust() || (_context.currentOperator().has_value() && awaitingFirstPairing());
}

void LanSync::rebuildTransport() {
    if (_rebuildTransport) _rebuildTransport();
}

// Decides anew whether the stored credential may be used. Without the client role or a stored
// credential there is nothing to report, so the error is cleared and the transport is left as it
// is.
QCoro::Task<void> LanSync::verifyInstalledLanDelegationAuthority() {
    if (_context.isDisposed()) co_return;
    const std::optional<LanClientCredential> installed = installedLanClientCredential();
    const SystemSettings& settings = _backOffice.systemSettings();
    if (!settings.lanSyncEnabled || settings.lanSyncRole != LanSyncRole::client || !installed) {
        _activeCredential.reset();
        _credentialError.reset();
        co_return;
    }
    if (installed->isActiveAt(_context.clock.nowUtc()) && credentialFitsScope(*installed)) {
        _activeCredential = installed;
        _credentialError.reset();
    } else {
        // Expiry and a scope mismatch share this branch and its one message.
        _activeCredential.reset();
        _credentialError = std::string(kScopeMismatch);
        _context.setStatus(std::string(kScopeMismatch));
    }
    // Runs after either outcome, since gaining and losing the active credential both change which
    // transport applies.
    rebuildTransport();
    _context.notify();
}

// --- Listener ---------------------------------------------------------------------------------------------------------

void LanSync::stopListener() {
    // The member is emptied before stop() runs, so lanAuthorityRunning already answers false
    // meanwhile. The coordinator is released only after the authority built over it has stopped.
    std::unique_ptr<LanSyncAuthority> authority = std::move(_authority);
    if (authority) authority->stop();
    _authorityCoordinator.reset();
}

QCoro::Task<void> LanSync::refreshLanAuthorityRuntime() {
    // Marks this call as the latest. If another refresh or dispose() runs before start() returns,
    // the numbers differ, say 4 here against 5 in the member, and this call gives up its listener.
    const std::uint64_t generation = ++_refreshGeneration;
    // Stops first whatever the settings say: leaving the Main-register role closes the listener,
    // and a restart on the same port needs that port free.
    stopListener();
    if (_context.isDisposed()) co_return;
    const SystemSettings& settings = _backOffice.systemSettings();
    if (!settings.lanSyncEnabled || settings.lanSyncRole != LanSyncRole::authority || !settings.lanPort) co_return;
    // The relay is offered with the listener; it refuses each request itself while this register cannot serve it
    // (POS only, or hotel never loaded), since the hotel context usually loads after the listener started.
    auto coordinator =
        std::make_unique<SyncCoordinator>(*_context.store, _context.syncPort, _context.syncContext, _context.clock);
    // Built over the coordinator object itself. Moving the unique_ptr into the member later leaves
    // that object at the same address.
    auto authority = std::make_unique<LanSyncAuthority>(*_context.store, *_context.repository, *coordinator,
                                                        _context.syncContext, _hotelRelay,
                                                        _context.clock);
    try {
        const std::uint16_t port = authority->start(static_cast<int>(*settings.lanPort));
        if (_context.isDisposed() || generation != _refreshGeneration) {
            // A later refresh or disposal owns the port now.
            authority->stop();
            co_return;
        }
        // The members are filled only after a successful start, so a failed one leaves the
        // register reported as not listening.
        _authorityCoordinator = std::move(coordinator);
        _authority = std::move(authority);
        _context.setStatus("Main register LAN/Wi-Fi sync is listening on port " + std::to_string(port) + ".");
        _context.audit().recordBestEffort({.eventType = "lan.authority.started",
                                           .entityType = "deviceRegistration",
                                           .entityId = _context.syncContext.deviceId,
                                           .details = JsonMap{{"port", port}}});
        _context.notify();
    } catch (const std::exception& error) {
        authority->stop();
        // An overtaken start stays silent, so its failure does not replace the status of the later
        // one.
        if (generation != _refreshGeneration) co_return;
        _context.setStatus("Main register LAN/Wi-Fi listener could not start: " + CommandGuard::sanitizedReason(error));
        _context.audit().recordBestEffort({.eventType = "lan.authority.start_failed",
                                           .entityType = "deviceRegistration",
                                           .entityId = _context.syncContext.deviceId,
                                           .details = JsonMap{{"error", std::string(error.what())}}});
        _context.notify();
    }
}

// --- Settings ---------------------------------------------------------------------------------------------------------

bool LanSync::updateLanSettings(bool enabled, const std::optional<std::string>& host,
                                std::optional<std::int64_t> port, LanSyncRole role) {
    // Turning LAN sync off also drops the role, host and port, whatever the caller passed for
    // them.
    return _backOffice.runSystemSettingsMutation("LAN sync settings", [&] {
        const LanSyncRole savedRole = enabled ? role : LanSyncRole::disabled;
        std::optional<std::string> savedHost = enabled ? text::trimToNull(host) : std::nullopt;
        // Out of range either way: the check below names it.
        const std::optional<int> savedPort =
            enabled && port ? std::optional<int>(static_cast<int>(std::clamp<std::int64_t>(*port, 0, 65536)))
                            : std::nullopt;
        SystemSettings candidate = _backOffice.systemSettings();
        candidate.lanSyncEnabled = enabled;
        candidate.lanSyncRole = savedRole;
        candidate.lanHost = savedHost;
        candidate.lanPort = savedPort;
        // A port of 70000 arrives here as 65536 and -5 as 0, both still invalid. Without the
        // clamp, 4294976083 would wrap to 8787 in the cast to int and look like a good port.
        BackOffice::validateLanCandidate(candidate);
        // The audit details say whether a host was set, not which one.
        _backOffice.saveSystemSettings(candidate,
                                       JsonMap{{"enabled", enabled},
                                               {"role", std::string(name(savedRole))},
                                               {"hostConfigured", savedHost.has_value()},
                                               {"port", savedPort ? JsonMap(*savedPort) : JsonMap()}},
                                       "settings.lan.updated");
        _activeCredential.reset();
        _credentialError.reset();
        // Needed although the next call can rebuild too: for a role other than client that call
        // returns early, and the old LAN transport would stay in use.
        rebuildTransport();
        // Takes the stored credential back into use if the saved role is client. Neither task
        // suspends, so the credential is settled before the listener is refreshed.
        verifyInstalledLanDelegationAuthority();
        refreshLanAuthorityRuntime();
    });
}

// --- Refusals by the Main register ------------------------------------------------------------------------------------

bool LanSync::isLanAuthorityRejection(const std::exception_ptr& error) {
    // Rethrowing is the way to learn the type held by an exception_ptr. A null pointer or an
    // exception of another type simply answers false.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const RemoteSyncRejectedException& refusal) {
        // The LAN port lets no unsigned refusal of this kind through.
        return isLanTrustRefusal(refusal);
    } catch (...) {
    }
    return false;
}

// Works on the error text saved with each failed task, as the exception itself is gone by then.
// The first match is enough, and without an active credential the answer is false.
bool LanSync::failedSyncTasksHaveLanAuthorityRejection() const {
    if (!_activeCredential) return false;
    const SyncContext& scope = _context.syncContext;
    const ScopeFilter filter{
        .branchId = scope.branchId, .deviceId = scope.deviceId, .storeId = scope.storeId, .tenantId = scope.tenantId};
    for (const SyncTask& task : _context.store->getFailedSyncTasks(filter)) {
        if (mentionsLanTrustRefusal(task.lastError.value_or(""))) return true;
    }
    return false;
}

// Drops the credential from memory after the Main register refused it. The stored one is not
// deleted here, so a later verification can make it active again.
void LanSync::invalidateVerifiedLanDelegation() {
    const std::optional<LanClientCredential> dropped = std::move(_activeCredential);
    // Moving from an optional leaves it engaged with a moved-from value, so it must be reset
    // explicitly.
    _activeCredential.reset();
    _credentialError = std::string(kTrustRejected);
    JsonMap details = JsonMap::object();
    if (dropped) details["authorityDeviceId"] = dropped->authorityDeviceId;
    details["reason"] = std::string(kTrustRejected);
    _context.audit().recordBestEffort({.eventType = "lan.peer_trust.invalidated",
                                       .entityType = "deviceRegistration",
                                       .entityId = _context.syncContext.deviceId,
                                       .details = std::move(details)});
    rebuildTransport();
}

// Clears memory only; the transport is not rebuilt here.
void LanSync::resetForScopeChange() {
    _activeCredential.reset();
    _credentialError.reset();
}

// The raised generation makes a start still under way stop its own listener instead of installing
// it after disposal.
void LanSync::dispose() {
    ++_refreshGeneration;
    stopListener();
}

}  // namespace pos
