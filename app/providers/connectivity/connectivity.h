#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "data_remote/support/session_principal.h"
#include "sync_engine/sync_overview.h"

class QTimer;

namespace pos {

class ControllerContext;
class BackOffice;
class LocalIdentity;

// The controller's connectivity as far as the frame needs it: the sync route and its headers, the support
// session's timers, the LAN listener slot and the business-settings revision. Sync runs, LAN serving and support
// sign-in arrive with their own subsystems; until then each member here stays idle or says it is not available.
class Connectivity {
public:
    Connectivity(ControllerContext& context, BackOffice& backOffice, LocalIdentity& identity);
    ~Connectivity();

    // Does nothing without a sync route; never throws. With a route, a forced run says that delivery is not
    // available in this build rather than pretending it synced.
    QCoro::Task<void> runPeriodicSyncProtection(bool force = false);
    bool hasSyncRoute() const;
    // The hotel queue's replay, run by every sync run whatever its route (its own failures are ignored).
    void setHotelReplay(std::function<QCoro::Task<void>()> replay) { _hotelReplay = std::move(replay); }
    // How the outbox of the active scope stands: queued and failed tasks, read now.
    SyncOverview syncOverview() const;
    // Receipts of the store whose sync task failed (entity type "sale"); the receipts desk and reports flag them.
    std::set<std::string> failedSaleSyncIds() const;
    // A new port and coordinator for the active scope: the cloud's port with the current token when a cloud API
    // is configured, else the unconfigured one, which sends nothing and says so.
    void rebuildRuntimeSyncTransport();
    // The terminal's device sync token (trimmed), else the configured access token, else empty. A secret.
    std::string runtimeSyncAccessToken() const;
    // "accept" and, with a token, "authorization: Bearer <token>".
    std::vector<std::pair<std::string, std::string>> remoteSyncHeaders() const;

    // Support sign-in. Redeeming a one-time credential and verifying a support pass arrive with support access;
    // until then both refuse (signed-in operator first) and say why in the status line. Never throw.
    QCoro::Task<bool> activateOnlineNelbarSupport(std::string credential);
    QCoro::Task<bool> activateOfflineNelbarSupport(std::string passText);

    // Starts the Main-register listener when the settings ask for one; not awaited by the controller.
    QCoro::Task<void> refreshLanAuthorityRuntime();
    // Start-up check of the local onboarding; aligning the profiles with the identity mapping arrives with
    // onboarding.
    void localOnboardingCompletion() {}

    // A scope change: the business-settings revision starts again and any LAN pairing of the old scope is dropped.
    void resetForScopeChange();
    std::int64_t businessSettingsRevision() const { return _businessSettingsRevision; }
    const std::optional<std::string>& businessSettingsFingerprint() const { return _businessSettingsFingerprint; }
    bool lanListenerRunning() const { return false; }
    // The support session's expiry, status, expiry-wait and authority-end-wait timers; empty without a session.
    const std::array<std::unique_ptr<QTimer>, 4>& supportTimers() const { return _supportTimers; }

    // The support person acting on this register, while a support session runs.
    const std::optional<NelbarSupportSessionPrincipal>& supportPrincipal() const;
    // Ends the support session (sign-out calls it with "lock"): timers cancelled, the support operator and its
    // shift cleared. Refused with a status line while a command or a payment entry runs. Notifies.
    void endNelbarSupportSession(const std::string& reason = "manual_end");

    // Disposal: cancels the support timers, stops the listener and forgets the cloud-recovery secrets.
    void dispose();

private:
    ControllerContext& _context;
    BackOffice& _backOffice;
    LocalIdentity& _identity;
    std::int64_t _businessSettingsRevision = -1;
    std::optional<std::string> _businessSettingsFingerprint{};
    std::optional<std::string> _cloudRecoveryPassword{};
    std::array<std::unique_ptr<QTimer>, 4> _supportTimers{};
    std::function<QCoro::Task<void>()> _hotelReplay{};
};

}  // namespace pos
