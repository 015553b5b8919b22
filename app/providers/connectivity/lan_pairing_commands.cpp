/*
 * Issues, installs, revokes and removes the trust between a Main register and the LAN clients that
 * sync with it. The Main register saves a trust record and returns a code; the client turns that
 * code into a stored credential, switches its settings to the client role and rebuilds its
 * transport. Each command that changes the client's own pairing updates the credential and the
 * settings first, because the transport and the listener are chosen from both. Failures derived
 * from std::exception end as a status text and an empty or false result.
 */
#include <chrono>

#include "core_domain/errors.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/lan_pairing_grant.h"
#include "data_local/repository/pos_repository.h"
#include "providers/audit_trail.h"
#include "providers/back_office/back_office.h"
#include "providers/command_guard.h"
#include "providers/connectivity/lan_sync.h"
#include "providers/controller_context.h"

namespace pos {

namespace {

// 30 days: 30 x 86,400 seconds = 2,592,000.
constexpr std::chrono::seconds kPairingValidity{2'592'000};

std::string failureReason(const std::exception& error) { return CommandGuard::sanitizedReason(error); }

}  // namespace

// Runs on the Main register and returns the code as its only output of the pairing token. A busy
// controller gets nullopt with no status text; a failed check throws into the catch below, which
// sets one.
std::optional<std::string> LanSync::createLanPairingCode(const std::string& clientDeviceId) {
    if (_context.isBusy()) return std::nullopt;
    const std::string action = "LAN device pairing";
    try {
        _context.guard().requirePermission(StaffPermission::settings, action);
        if (!_context.operatorIsManager()) throw StateError("LAN device pairing requires a manager, admin, or owner.");
        _context.guard().requireBusinessWriteAllowed(action, _backOffice.desktopIncludesPos(),
                                                     _backOffice.desktopProductEdition() == DesktopProductEdition::hotel);
        const SystemSettings& settings = _backOffice.systemSettings();
        if (!settings.lanSyncEnabled || settings.lanSyncRole != LanSyncRole::authority) {
            throw StateError("Set this device as the Main register before pairing LAN clients.");
        }
        // Checked before the host and port go into the grant, so a throw here ends the command
        // with no trust saved.
        BackOffice::validateLanCandidate(settings);
        const SyncContext& scope = _context.syncContext;
        const LanPairingGrant grant = LanPairingGrant::create(
            scope.deviceId, scope.branchId, text::trim(clientDeviceId), text::trim(settings.lanHost.value_or("")),
            _context.clock.nowUtc(), settings.lanPort.value_or(0), scope.storeId, scope.tenantId,
            std::chrono::duration_cast<std::chrono::microseconds>(kPairingValidity));
        // Saved before the code is returned: if the write throws, nobody receives a code this
        // register has no record of. The record takes the token's SHA-256 and not the token, so
        // the code cannot be put together again from it later.
        _context.repository->saveLanTrustedDevice(LanTrustedDeviceRecord{.trustId = grant.grantId(),
                                                                         .tenantId = grant.tenantId(),
                                                                         .storeId = grant.storeId(),
                                                                         .branchId = grant.branchId(),
                                                                         .authorityDeviceId = grant.authorityDeviceId(),
                                                                         .clientDeviceId = grant.clientDeviceId(),
                                                                         .tokenSha256 = grant.tokenSha256(),
                                                                         .issuedAt = grant.issuedAt(),
                                                                         .expiresAt = grant.expiresAt()});
        // The details name the grant and its expiry only; neither the code nor the token belongs
        // in the audit trail.
        _context.audit().recordBestEffort(
            {.eventType = "lan.peer_trust.issued",
             .entityType = "deviceRegistration",
             .entityId = grant.clientDeviceId(),
             .details = JsonMap{{"grantId", grant.grantId()}, {"expiresAt", grant.expiresAt().toIso8601()}}});
        _context.setStatus("LAN pairing code created for " + grant.clientDeviceId() + ".");
        _context.notify();
        return grant.toCode();
    } catch (const std::exception& error) {
        _context.setStatus("LAN pairing failed: " + failureReason(error));
        _context.notify();
        return std::nullopt;
    }
}

// Runs on the client register. The code is taken by value so that the coroutine frame owns its own
// copy, which can be overwritten at the end without touching the caller's string. The busy flag
// stays up for the whole command, and the steps run in a fixed order: permission, grant checks,
// credential, settings, transport.
QCoro::Task<bool> LanSync::installLanPairingCode(std::string code) {
    if (_context.isBusy()) co_return false;
    _context.setBusy(true);
    _context.notify();
    bool installed = false;
    try {
        _context.guard().assertOperationalContext();
        // A joined register's first code carries the authority of the manager who issued it on the Main register.
        const bool firstPairing = _context.currentOperator().has_value() && awaitingFirstPairing();
        // The first-pairing way still needs a signed-in operator, and it applies only to a
        // register that joined an existing shop and has no unexpired credential. Everyone else
        // needs the settings permission and a manager's standing.
        if (!firstPairing) {
            _context.guard().requirePermission(StaffPermission::settings, "LAN pairing import");
            if (!_context.operatorIsManager()) {
                throw StateError("LAN pairing import requires a manager, admin, or owner.");
            }
        }
        const LanPairingGrant grant = LanPairingGrant::fromCode(code);
        const SyncContext& scope = _context.syncContext;
        const DateTime now = _context.clock.nowUtc();
        // The grant must name this register as client, match its tenant, store and branch, and
        // come from another device, so a register cannot pair with itself. The expiry moment
        // itself still passes: a grant expiring at 12:00:00 is accepted at 12:00:00 and refused
        // just after.
        const bool authorized = !(grant.expiresAt() < now) && grant.authorityDeviceId() != scope.deviceId &&
                                grant.clientDeviceId() == scope.deviceId && grant.tenantId() == scope.tenantId &&
                                grant.storeId() == scope.storeId && grant.branchId() == scope.branchId;
        if (!authorized) throw StateError("LAN pairing code does not authorize this register and business scope.");
        // The credential takes over the grant's own expiry, so installing a code late does not
        // lengthen the pairing: a code installed on day 10 of its 30 leaves 20 days.
        const LanClientCredential credential{.authorityDeviceId = grant.authorityDeviceId(),
                                             .clientDeviceId = grant.clientDeviceId(),
                                             .tenantId = grant.tenantId(),
                                             .storeId = grant.storeId(),
                                             .branchId = grant.branchId(),
                                             .host = grant.host(),
                                             .port = grant.port(),
                                             .token = grant.token(),
                                             .installedAt = now,
                                             .expiresAt = grant.expiresAt()};
        _context.repository->saveLanClientCredential(credential);
        _activeCredential = credential;
        _credentialError.reset();
        // Works on a copy, so the live settings stay as they are until the candidate has been
        // validated and saved. Host and port become those of the Main register, not of this PC.
        SystemSettings candidate = _backOffice.systemSettings();
        candidate.lanSyncEnabled = true;
        candidate.lanSyncRole = LanSyncRole::client;
        candidate.lanHost = grant.host();
        candidate.lanPort = static_cast<int>(grant.port());
        BackOffice::validateLanCandidate(candidate);
        _backOffice.saveSystemSettings(candidate,
                                       JsonMap{{"authorityDeviceId", grant.authorityDeviceId()},
                                               {"expiresAt", grant.expiresAt().toIso8601()}},
                                       "lan.peer_trust.installed");
        // Needs both the active credential and the client role set above, since credentialFor
        // returns nothing when either is absent.
        rebuildTransport();
        // The role is now client, so this closes a listener left from an earlier Main-register
        // role and starts none. The task need not be awaited: QCoro tasks start at once and this
        // one has no suspension point.
        refreshLanAuthorityRuntime();
        _context.setStatus("LAN pairing installed. This register now syncs with Main register " +
                           grant.authorityDeviceId() + ".");
        installed = true;
    } catch (const std::exception& error) {
        _activeCredential.reset();
        _context.setStatus("LAN pairing import failed: " + failureReason(error));
    }
    // The code holds the pairing token: not kept past the command.
    code.assign(code.size(), '\0');
    // Success and a caught failure both arrive here, so the busy flag is lowered either way.
    _context.setBusy(false);
    _context.notify();
    co_return installed;
}

// Runs on the Main register. The client is looked up by device id within the current scope, and
// the record found supplies the trust id that is revoked.
bool LanSync::revokeLanTrustedDevice(const std::string& clientDeviceId) {
    if (_context.isBusy()) return false;
    try {
        _context.guard().requirePermission(StaffPermission::settings, "LAN device revocation");
        if (!_context.operatorIsManager()) {
            throw StateError("LAN device revocation requires a manager, admin, or owner.");
        }
        const SyncContext& scope = _context.syncContext;
        // createLanPairingCode trims the id before it goes into the grant, so it must be trimmed
        // here too for the lookup to match.
        const std::string client = text::trim(clientDeviceId);
        const std::optional<LanTrustedDeviceRecord> record = _context.repository->getLanTrustedDevice(
            scope.deviceId, scope.branchId, client, scope.storeId, scope.tenantId);
        if (!record) throw StateError("Trusted LAN device was not found.");
        _context.repository->revokeLanTrustedDevice(record->trustId);
        _context.audit().recordBestEffort({.eventType = "lan.peer_trust.revoked",
                                           .entityType = "deviceRegistration",
                                           .entityId = client,
                                           .details = JsonMap::object()});
        _context.setStatus("LAN device trust revoked.");
        _context.notify();
        return true;
    } catch (const std::exception& error) {
        _context.setStatus("LAN device revocation failed: " + failureReason(error));
        _context.notify();
        return false;
    }
}

// Undoes installLanPairingCode on the client, inside the settings mutation that back office runs.
// With no stored credential left, a register that joined a shop counts as awaiting its first
// pairing again.
bool LanSync::forgetLanClientPairing() {
    return _backOffice.runSystemSettingsMutation("LAN pairing removal", [&] {
        const std::string deviceId = _context.syncContext.deviceId;
        _context.repository->clearLanClientCredentials(deviceId);
        _activeCredential.reset();
        _credentialError.reset();
        SystemSettings candidate = _backOffice.systemSettings();
        candidate.lanSyncEnabled = false;
        candidate.lanSyncRole = LanSyncRole::disabled;
        // Host and port were the Main register's address, which means nothing once the pairing is
        // gone.
        candidate.lanHost.reset();
        candidate.lanPort.reset();
        _backOffice.saveSystemSettings(candidate, JsonMap{{"clientDeviceId", deviceId}}, "lan.peer_trust.removed");
        // Comes after the credential and the role are cleared, so the new transport cannot be
        // built from the old pairing.
        rebuildTransport();
        refreshLanAuthorityRuntime();
    });
}

}  // namespace pos
