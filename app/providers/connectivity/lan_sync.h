#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "sync_engine/lan/lan_hotel_request.h"
#include "core_domain/entities/lan_client_credential.h"
#include "core_domain/entities/lan_trusted_device_record.h"
#include "core_domain/entities/system_settings.h"

namespace pos {

class BackOffice;
class ControllerContext;
class LanSyncAuthority;
class SyncCoordinator;

// The registers of one shop over the shop's LAN: the Main register's listener and its pairing codes, and on a
// client register the credential it syncs with instead of the cloud. Every command reports through the status
// line and never throws.
class LanSync {
public:
    static constexpr std::string_view kTrustRejected =
        "The Main register rejected this LAN trust. Re-pair this device from an authorised Main register.";
    static constexpr std::string_view kScopeMismatch =
        "LAN client credential does not match this active business/device scope.";

    LanSync(ControllerContext& context, BackOffice& backOffice);
    ~LanSync();
    LanSync(const LanSync&) = delete;
    LanSync& operator=(const LanSync&) = delete;

    // The sync transport is rebuilt through this whenever the credential in use changes.
    void setTransportRebuilder(std::function<void()> rebuild) { _rebuildTransport = std::move(rebuild); }
    // The hotel relay the Main register's listener serves its clients with (the hotel workspace's handler).
    void setHotelRelay(LanHotelRequestHandler relay) { _hotelRelay = std::move(relay); }

    // --- Credentials -------------------------------------------------------------------------------------------
    // The credential used for sync: the active one, on a client register whose workspace includes POS, not expired
    // and of the sync context's scope and device.
    std::optional<LanClientCredential> activeLanClientCredential() const;
    // The same for hotel requests: the workspace must include Hotel instead.
    std::optional<LanClientCredential> activeHotelLanClientCredential() const;
    bool posLanClientSyncConfigured() const { return activeLanClientCredential().has_value(); }
    bool hotelLanClientSyncConfigured() const { return activeHotelLanClientCredential().has_value(); }
    bool lanClientSyncConfigured() const { return posLanClientSyncConfigured() || hotelLanClientSyncConfigured(); }
    // This register's stored credential, active or not.
    std::optional<LanClientCredential> installedLanClientCredential() const;
    const std::optional<LanClientCredential>& activeLanCredential() const { return _activeCredential; }
    const std::optional<std::string>& lanCredentialError() const { return _credentialError; }
    bool lanAuthorityRunning() const;
    // The clients this register trusts as Main register, newest issue first.
    std::vector<LanTrustedDeviceRecord> lanTrustedDevices() const;
    bool canManageLanTrust() const;
    // On the Main register, the fingerprint its pairing codes carry (this device, the scope, the saved address and
    // port); none while this register is not the Main register.
    std::optional<std::string> mainRegisterFingerprint() const;
    // The fingerprint of the Main register a credential points at.
    static std::string fingerprintOf(const LanClientCredential& credential);
    // This register joined its shop from a setup file or code.
    bool joinedShop() const;
    // A register that joined the shop from a setup file or code and holds no pairing that is active now. Its first
    // pairing code was issued for its device id by a manager on the Main register, so whoever is signed in here
    // (a joined register has only its cashier) may install it; replacing a working pairing stays with managers.
    bool awaitingFirstPairing() const;
    // Whether the signed-in operator may install a pairing code on this register.
    bool canImportLanPairing() const;
    // Re-activates the stored credential when the settings make this register a client; not awaited.
    QCoro::Task<void> verifyInstalledLanDelegationAuthority();

    // --- Listener ----------------------------------------------------------------------------------------------
    // Stops the listener, then starts one when the settings make this register the Main register; not awaited.
    QCoro::Task<void> refreshLanAuthorityRuntime();
    // The port the listener is bound to, when one runs.
    std::optional<std::uint16_t> lanAuthorityPort() const;

    // --- Commands ----------------------------------------------------------------------------------------------
    bool updateLanSettings(bool enabled, const std::optional<std::string>& host, std::optional<std::int64_t> port,
                           LanSyncRole role);
    // The pairing code for one client register, issued on the Main register; none when refused.
    std::optional<std::string> createLanPairingCode(const std::string& clientDeviceId);
    QCoro::Task<bool> installLanPairingCode(std::string code);
    bool revokeLanTrustedDevice(const std::string& clientDeviceId);
    bool forgetLanClientPairing();

    // --- Refusals by the Main register ------------------------------------------------------------------------
    static bool isLanAuthorityRejection(const std::exception_ptr& error);
    bool failedSyncTasksHaveLanAuthorityRejection() const;
    // Drops the active credential (the stored one stays) and rebuilds the transport; no status, no notification.
    void invalidateVerifiedLanDelegation();

    // A scope change: the credential waits for re-activation.
    void resetForScopeChange();
    // Disposal: the listener is stopped.
    void dispose();

private:
    std::optional<LanClientCredential> credentialFor(bool pos) const;
    bool credentialFitsScope(const LanClientCredential& credential) const;
    void rebuildTransport();
    void stopListener();

    ControllerContext& _context;
    BackOffice& _backOffice;
    std::function<void()> _rebuildTransport{};
    LanHotelRequestHandler _hotelRelay{};
    std::optional<LanClientCredential> _activeCredential{};
    std::optional<std::string> _credentialError{};
    // The listener and the coordinator its pushes are queued through (its own: the sync transport's coordinator
    // is replaced at every rebuild).
    std::unique_ptr<SyncCoordinator> _authorityCoordinator;
    std::unique_ptr<LanSyncAuthority> _authority;
    // Every refresh takes the next number; a refresh that finds a later one started stops its own listener.
    std::uint64_t _refreshGeneration = 0;
};

}  // namespace pos
