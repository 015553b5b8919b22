#pragma once

#include <qcoro/qcorotask.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core_domain/entities/audit_event.h"
#include "core_domain/entities/sync_task.h"
#include "core_domain/entities/user_account.h"
#include "core_domain/enums/staff_permission.h"
#include "core_domain/services/offline_support_public_keyring.h"
#include "core_domain/value_objects/offline_support_pass.h"
#include "data_remote/support/session_principal.h"

class QTimer;

namespace pos {

class ControllerContext;
class HotelWorkspace;
class NelbarSupportSessionRedeemer;
class NelbarSupportSessionStatusPort;
class CloudHttpClient;

// The maker's support staff on this register for a bounded time without a staff PIN: admitted online (a
// one-time credential redeemed with the support authority) or offline (a signed pass verified here). A synthetic
// operator with the pass profile's rights takes the till; the session ends at its expiry, on End Support or a
// lock, and an online session also when the authority ends it or cannot confirm it for 45 seconds. In a session
// opened from an offline pass every audit event travels with a "nelbar_support_evidence" sync task. Nothing here
// throws to its caller; every refusal is a status line and false.
class SupportSession {
public:
    // Slots of supportTimers().
    enum TimerSlot : std::size_t { expiryTimer = 0, expiryWaitTimer = 1, statusTimer = 2, authorityEndWaitTimer = 3 };
    static constexpr int kStatusCheckIntervalMs = 15'000;
    static constexpr int kWaitIntervalMs = 400;
    // How long an online session may go unconfirmed, on this register's monotonic clock.
    static constexpr std::int64_t kUnverifiedLimitMicros = 45'000'000;

    // The clients must outlive the session family (the controller's cloud ports).
    SupportSession(ControllerContext& context, HotelWorkspace& hotel, CloudHttpClient& redeemClient,
                   CloudHttpClient& statusClient, OfflineSupportPublicKeyring keyring);
    ~SupportSession();
    SupportSession(const SupportSession&) = delete;
    SupportSession& operator=(const SupportSession&) = delete;

    // --- Activation (the login screen's support dialog) ---------------------------------------------------------
    // Neither the credential nor the pass text is kept.
    QCoro::Task<bool> activateOnlineNelbarSupport(std::string credential);
    QCoro::Task<bool> activateOfflineNelbarSupport(std::string passText);

    // --- Ending ---------------------------------------------------------------------------------------------------
    // Reasons: "manual_end" (End Support), "lock" (sign-out), "expired", "revoked", "ended", "authority_rejected",
    // "authority_unreachable". Unforced, refused while a guarded command or a payment entry runs.
    bool endNelbarSupportSession(const std::string& reason = "manual_end", bool force = false);

    // --- State ----------------------------------------------------------------------------------------------------
    // A principal is set, its online authority has not ended and it has not expired now.
    bool isNelbarSupportSessionActive() const;
    const std::optional<NelbarSupportSessionPrincipal>& supportPrincipal() const;
    bool supportAuthorityEnded() const;
    const std::string& supportEndReason() const;
    // The authority's clock at its last good answer (the register's at activation); none for an offline pass.
    const std::optional<DateTime>& supportLastVerifiedAt() const { return _lastVerifiedAt; }
    bool supportStatusCheckRunning() const { return _statusCheckRunning; }
    // Ends of online sessions still being told to the authority (the register does not wait for them).
    int supportEndNoticesInFlight() const { return _endNoticesInFlight; }
    // Expiry, expiry wait, status and authority-end wait; empty slots without a session.
    const std::array<std::unique_ptr<QTimer>, 4>& supportTimers() const { return _timers; }

    // The register a support authorisation must be issued for: the sync context, no organisation.
    OfflineSupportPassBoundary nelbarSupportBoundary() const;
    // Pass ids whose activation is in this scope's audit trail.
    std::set<std::string> previouslyActivatedOfflineSupportPassIds() const;
    static UserAccount nelbarSupportSyntheticUser(const NelbarSupportSessionPrincipal& principal);
    static std::set<StaffPermission> nelbarSupportPermissions(OfflineSupportPermissionProfile profile);
    // One line, "Support authorization failed." when empty, cut to 240 characters and "…".
    static std::string safeSupportFailureReason(std::string_view error);

    // --- Offline evidence (the audit writer asks for it) ---------------------------------------------------------
    SyncTask prepareOfflineNelbarSupportEvidenceTask(const AuditEvent& event,
                                                     const NelbarSupportSessionPrincipal& principal) const;
    static std::string offlineNelbarSupportEvidenceType(std::string_view eventType);

    // One status check of the online session with this id (the status timer's tick).
    QCoro::Task<void> pollNelbarSupportStatus(std::string authorizationId);

    // Cancels the four timers; later checks and answers are dropped.
    void dispose();

private:
    bool activateNelbarSupportPrincipal(const NelbarSupportSessionPrincipal& principal, const std::string& entityType,
                                        const std::string& eventType);
    // The two refusals before any activation; true when the activation may go on.
    bool mayActivate();
    void scheduleNelbarSupportExpiry(const NelbarSupportSessionPrincipal& principal);
    void expireNelbarSupportSession();
    void scheduleNelbarSupportStatusChecks(const NelbarSupportSessionPrincipal& principal);
    void handleNelbarSupportStatusTransportFailure(const std::string& message);
    void endOnlineNelbarSupportAuthority(const std::string& message, const std::string& reasonCode);
    QCoro::Task<void> endOnlineNelbarSupportSessionBestEffort(NelbarSupportSessionPrincipal principal,
                                                              std::string reason);
    // Starts (again) the 400 ms wait in `slot` that ends the session with `reason` once nothing runs.
    void startWaitTimer(TimerSlot slot, std::string reason);
    void cancelTimer(TimerSlot slot);
    bool guardedWorkRunning() const;
    bool isCurrentOnlinePrincipal(const std::string& authorizationId) const;
    std::int64_t monotonicMicros() const;
    void clearTill();

    ControllerContext& _context;
    HotelWorkspace& _hotel;
    std::unique_ptr<NelbarSupportSessionRedeemer> _redeemer;
    std::unique_ptr<NelbarSupportSessionStatusPort> _statusPort;
    OfflineSupportPublicKeyring _keyring;
    std::optional<DateTime> _lastVerifiedAt{};
    // When the last good answer (or the activation) arrived, on the monotonic clock.
    std::optional<std::int64_t> _lastVerifiedMonotonic{};
    bool _statusCheckRunning = false;
    int _endNoticesInFlight = 0;
    std::array<std::unique_ptr<QTimer>, 4> _timers{};
    // False once the family is gone: a coroutine resumed after an await touches nothing then.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace pos
