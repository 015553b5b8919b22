/*
 * Runs a support session on this register from sign-in to end. An online credential is redeemed or
 * an offline pass verified; both paths meet in one activation step that checks time window and
 * register, clears the till, seats a synthetic operator and writes an audit record, without which
 * the session does not start. Timers then watch expiry and live authority, and endings wait for
 * running register work unless forced. The session's state lives in the controller context, while
 * a shared alive flag tells a resumed coroutine whether this object may still be touched.
 */
#include "providers/connectivity/support_session.h"

#include <QTimer>

#include <algorithm>
#include <limits>

#include "core_domain/services/offline_support_pass_verifier.h"
#include "core_domain/text.h"
#include "data_local/repository/pos_repository.h"
#include "data_remote/support/session_redeemer.h"
#include "data_remote/support/session_status_port.h"
#include "providers/audit_trail.h"
#include "providers/controller_context.h"
#include "providers/hotel/hotel_workspace.h"

namespace pos {

namespace {

// Sets synthetic operators apart from staff accounts: authorization "A1" gives the user id
// "nelbar_support:A1".
constexpr std::string_view kSyntheticIdPrefix = "nelbar_support:";

// Separates sessions with a live authority to ask from the rest. An online principal with a blank
// control credential counts as having none: it gets no verification times and sends no end notice.
bool hasControlCredential(const NelbarSupportSessionPrincipal& principal) {
    return principal.source == NelbarSupportAuthorizationSource::onlineCredential &&
           !text::isBlankOrNull(principal.controlCredential);
}

// Overwrites the characters at the same length, so the string is not empty afterwards; clearing it
// would only set the length to zero.
void wipe(std::string& secret) { secret.assign(secret.size(), '\0'); }

// Reasons without a text of their own, such as "manual_end" and "lock", get the plain last
// sentence.
std::string endStatusFor(const std::string& reason) {
    if (reason == "expired") return "Nelbar Support session expired. Sign in again to continue.";
    if (reason == "revoked") return "Nelbar Support session was revoked remotely.";
    if (reason == "ended") return "Nelbar Support session was ended remotely.";
    if (reason == "authority_rejected") return "Nelbar Support session ended because live authority was rejected.";
    if (reason == "authority_unreachable") {
        return "Nelbar Support session ended because live authority could not be verified.";
    }
    return "Nelbar Support session ended.";
}

// Lost authority is filed as a revocation, whether it was rejected or unreachable; the exact
// reason is kept in the event's details. "manual_end" and "lock" fall through to the ended event.
std::string endEventFor(const std::string& reason) {
    if (reason == "expired") return "nelbar.support.session.expired";
    if (reason == "revoked" || reason == "authority_rejected" || reason == "authority_unreachable") {
        return "nelbar.support.session.revoked";
    }
    return "nelbar.support.session.ended";
}

}  // namespace

// Holds references to the context and the hotel workspace, so both must outlive this object.
SupportSession::SupportSession(ControllerContext& context, HotelWorkspace& hotel, CloudHttpClient& redeemClient,
                               CloudHttpClient& statusClient, OfflineSupportPublicKeyring keyring)
    : _context(context),
      _hotel(hotel),
      _redeemer(std::make_unique<HttpNelbarSupportSessionRedeemer>(redeemClient, context.clock)),
      _statusPort(std::make_unique<HttpNelbarSupportSessionStatusPort>(statusClient)),
      _keyring(std::move(keyring)) {
    // The callback captures this object, so the destructor has to take it back from the audit
    // trail.
    _context.audit().setEvidencePreparer(
        [this](const AuditEvent& event, const NelbarSupportSessionPrincipal& principal) {
            return prepareOfflineNelbarSupportEvidenceTask(event, principal);
        });
}

// The flag is cleared first and is shared with the suspended coroutines: it can still be read
// after this object is gone, and they return on seeing it false.
SupportSession::~SupportSession() {
    *_alive = false;
    // An empty preparer replaces the callback, which would otherwise be left pointing at a
    // destroyed session.
    _context.audit().setEvidencePreparer({});
    for (auto& timer : _timers) timer.reset();
}

// --- State -------------------------------------------------------------------------------------------------------

const std::optional<NelbarSupportSessionPrincipal>& SupportSession::supportPrincipal() const {
    return _context.support.principal;
}

bool SupportSession::supportAuthorityEnded() const { return _context.support.authorityEnded; }

const std::string& SupportSession::supportEndReason() const { return _context.support.endReason; }

// A session can be seated and yet inactive: past its expiry the principal stays in place while
// guarded work finishes, but this already answers false.
bool SupportSession::isNelbarSupportSessionActive() const {
    const auto& principal = _context.support.principal;
    return principal && !_context.support.authorityEnded && !principal->isExpiredAt(_context.clock.nowUtc());
}

// Read from the sync context at each call, so it follows the scope the register has now, not the
// one a session was opened in.
OfflineSupportPassBoundary SupportSession::nelbarSupportBoundary() const {
    const SyncContext& scope = _context.syncContext;
    return {.tenantId = scope.tenantId, .storeId = scope.storeId, .branchId = scope.branchId, .deviceId = scope.deviceId};
}

// Rebuilds the list of used passes from the audit trail instead of a store of its own. It depends
// on the event type, entity type and entity id that the offline activation records; changing those
// strings in one place only would make used passes look new.
std::set<std::string> SupportSession::previouslyActivatedOfflineSupportPassIds() const {
    const SyncContext& scope = _context.syncContext;
    std::set<std::string> ids;
    for (const AuditEvent& event : _context.repository->listAuditEvents(scope.deviceId, scope.storeId, scope.tenantId)) {
        // The query is asked by device, store and tenant, so the branch is compared here.
        if (event.branchId != scope.branchId) continue;
        if (event.eventType != "nelbar.support.pass.activated" || event.entityType != "nelbar_support_pass") continue;
        if (const auto id = text::trimToNull(event.entityId)) ids.insert(*id);
    }
    return ids;
}

// The shared test for work that must not be cut off: it blocks activation and an unforced end, and
// delays the end of an expired session.
bool SupportSession::guardedWorkRunning() const { return _context.isBusy() || _context.isPaymentEntryOpen(); }

// Compares the id as well as the kind of session, so work begun for one session can tell that
// another has since taken its place.
bool SupportSession::isCurrentOnlinePrincipal(const std::string& authorizationId) const {
    const auto& principal = _context.support.principal;
    return principal && principal->authorizationId == authorizationId && hasControlCredential(*principal);
}

std::int64_t SupportSession::monotonicMicros() const { return _context.monotonicMicros(); }

// Makes an error fit for the status line and the audit details: one line of at most 240 UTF-16
// units plus an ellipsis. A 300-unit message becomes 240 units and the ellipsis; an empty one, as
// passed for exceptions of unknown type, becomes the general sentence.
std::string SupportSession::safeSupportFailureReason(std::string_view error) {
    constexpr std::size_t kMaxLength = 240;
    const std::string line = text::oneLine(error);
    if (line.empty()) return "Support authorization failed.";
    if (text::utf16Length(line) <= kMaxLength) return line;
    return text::truncateUtf16(line, kMaxLength) + "\u2026";
}

// --- The synthetic operator ----------------------------------------------------------------------------------------

std::set<StaffPermission> SupportSession::nelbarSupportPermissions(OfflineSupportPermissionProfile profile) {
    using P = StaffPermission;
    // The base for the operational and assisted profiles. Diagnostics lists its own narrower set,
    // so a permission added here does not reach it.
    const std::set<P> hotelRead = {P::hotelWorkspace,        P::hotelOverviewRead,     P::hotelRoomsRead,
                                   P::hotelGuestsRead,       P::hotelReservationsRead, P::hotelFoliosRead,
                                   P::hotelHousekeepingRead, P::hotelRatesRead,        P::hotelReportsRead,
                                   P::hotelNightAuditRead};
    switch (profile) {
        case OfflineSupportPermissionProfile::diagnostics:
            return {P::reports, P::hotelWorkspace, P::hotelOverviewRead, P::hotelReportsRead, P::hotelNightAuditRead};
        case OfflineSupportPermissionProfile::operationalReadOnly: {
            std::set<P> granted = hotelRead;
            granted.insert(P::reports);
            return granted;
        }
        case OfflineSupportPermissionProfile::assistedOperations: {
            std::set<P> granted = hotelRead;
            granted.insert({P::productEdit, P::stockAdjust, P::reports, P::settings, P::backup});
            return granted;
        }
        case OfflineSupportPermissionProfile::recoveryElevated: {
            // Built by subtraction, unlike the other profiles: a permission newly added to the
            // full staff list is granted here unless it is also withheld below.
            std::set<P> granted(allStaffPermissions().begin(), allStaffPermissions().end());
            for (const P withheld : {P::sell, P::refund, P::userManagement, P::shiftManagement, P::hotelPostToRoom}) {
                granted.erase(withheld);
            }
            return granted;
        }
    }
    // Reached only by a value outside the listed profiles, which is granted nothing.
    return {};
}

// Builds the operator in memory from the principal, with no PIN or PIN hash. The role follows the
// profile, manager for the assisted and recovery profiles and cashier for the others, while the
// explicit permission set spells out what the profile grants.
UserAccount SupportSession::nelbarSupportSyntheticUser(const NelbarSupportSessionPrincipal& principal) {
    const bool elevated = principal.permissionProfile == OfflineSupportPermissionProfile::assistedOperations ||
                          principal.permissionProfile == OfflineSupportPermissionProfile::recoveryElevated;
    return UserAccount{.id = std::string(kSyntheticIdPrefix) + principal.authorizationId,
                       .username = "nelbar_support",
                       .displayName = principal.actorDisplayName,
                       .role = elevated ? UserRole::manager : UserRole::cashier,
                       .tenantId = principal.tenantId,
                       .storeId = principal.storeId,
                       .branchId = principal.branchId,
                       .deviceId = principal.deviceId,
                       .pin = std::nullopt,
                       .pinHash = std::nullopt,
                       .isActive = true,
                       .permissions = nelbarSupportPermissions(principal.permissionProfile)};
}

// --- Activation ----------------------------------------------------------------------------------------------------

bool SupportSession::mayActivate() {
    // A support session neither replaces a signed-in operator nor stacks on another support
    // session. Each refusal sets its own status, so callers just return.
    if (_context.currentOperator() || _context.support.principal) {
        _context.setStatus("Lock the current operator before starting a Nelbar support session.");
        _context.notify();
        return false;
    }
    if (guardedWorkRunning()) {
        _context.setStatus("Wait for the current register operation to finish.");
        _context.notify();
        return false;
    }
    return true;
}

// Takes the credential by value and wipes its copies here on each path, including refusal before
// the request. A failure is kept as text, so that wiping and the alive check come before it is
// reported.
QCoro::Task<bool> SupportSession::activateOnlineNelbarSupport(std::string credential) {
    if (!mayActivate()) {
        wipe(credential);
        co_return false;
    }
    // Copied into the coroutine's own frame, because this object may be destroyed while the answer
    // is awaited.
    const std::shared_ptr<bool> alive = _alive;
    std::string trimmed = text::trim(credential);
    wipe(credential);
    std::optional<NelbarSupportSessionPrincipal> principal;
    std::optional<std::string> failure;
    try {
        // The trimmed copy stays in the coroutine's frame until the await is over, and is wiped
        // only after that.
        auto redeem = _redeemer->redeem(nelbarSupportBoundary(), trimmed);
        principal = co_await std::move(redeem);
    } catch (const std::exception& error) {
        failure = safeSupportFailureReason(error.what());
    } catch (...) {
        failure = safeSupportFailureReason("");
    }
    wipe(trimmed);
    // The flag has to be tested first: once it is false, even reading the context member would
    // touch a destroyed object.
    if (!*alive || _context.isDisposed()) co_return false;
    if (failure) {
        // Records the bounded reason and a placeholder id, since a failed redemption yields no
        // authorization id.
        _context.audit().recordBestEffort(
            {.eventType = "nelbar.support.online.rejected",
             .entityType = "nelbar_support_session",
             .entityId = "online_redeem",
             .details = JsonMap{{"reason", *failure}, {"credentialStored", false}}});
        _context.setStatus("Nelbar online support authorization failed: " + *failure);
        _context.notify();
        co_return false;
    }
    // Someone may have signed in while the authority answered.
    if (!mayActivate()) co_return false;
    // With no failure caught, the await has returned normally and the principal is set.
    co_return activateNelbarSupportPrincipal(*principal, "nelbar_support_session", "nelbar.support.online.activated");
}

// Has no suspension point, so it runs through in one go and needs neither the alive flag nor a
// second check of the till.
QCoro::Task<bool> SupportSession::activateOfflineNelbarSupport(std::string passText) {
    if (!mayActivate()) {
        wipe(passText);
        co_return false;
    }
    const OfflineSupportPassVerifier verifier(_keyring, _context.clock);
    // The verifier gets the register's scope and the ids of passes activated here before, so it
    // can judge both place and reuse.
    const OfflineSupportPassVerificationResult result =
        verifier.verify(passText, nelbarSupportBoundary(), previouslyActivatedOfflineSupportPassIds());
    wipe(passText);
    // The pass is optional in the result, so its presence is checked before it is dereferenced.
    if (result.isValid && result.pass) {
        co_return activateNelbarSupportPrincipal(NelbarSupportSessionPrincipal::fromOfflinePass(result.pass->payload()),
                                                 "nelbar_support_pass", "nelbar.support.pass.activated");
    }
    // The rejection is logged under a placeholder id with the verification code and message,
    // without the pass text.
    _context.audit().recordBestEffort({.eventType = "nelbar.support.pass.rejected",
                                       .entityType = "nelbar_support_pass",
                                       .entityId = "offline_import",
                                       .details = JsonMap{{"verificationCode", std::string(name(result.code))},
                                                          {"message", result.message},
                                                          {"artifactStored", false}}});
    _context.setStatus("Nelbar support pass rejected: " + result.message);
    _context.notify();
    co_return false;
}

// Runs at both ends of a session, so that support does not inherit the cashier's shift, basket or
// hotel context, and the next operator does not inherit those of support.
void SupportSession::clearTill() {
    _context.forgetOperatorAndShift();
    _context.abandonBasket();
    _hotel.resetContext();
}

// The common last step of both sign-in paths. The checks come first and change nothing; after them
// the session is put in place, and it is taken back if its audit record cannot be written.
bool SupportSession::activateNelbarSupportPrincipal(const NelbarSupportSessionPrincipal& principal,
                                                    const std::string& entityType, const std::string& eventType) {
    const DateTime now = _context.clock.nowUtc();
    // The start of the window is inclusive: a principal whose start equals the present moment
    // passes, one that starts later is refused.
    if (principal.isExpiredAt(now) || now.isBefore(principal.notBefore)) {
        _context.setStatus("Nelbar support authorization is outside its valid time window.");
        _context.notify();
        return false;
    }
    const SyncContext& scope = _context.syncContext;
    // All four parts must match; a principal for another device of the same branch is refused.
    if (principal.tenantId != scope.tenantId || principal.storeId != scope.storeId ||
        principal.branchId != scope.branchId || principal.deviceId != scope.deviceId) {
        _context.setStatus("Nelbar support authorization is not issued for this exact register.");
        _context.notify();
        return false;
    }

    const UserAccount synthetic = nelbarSupportSyntheticUser(principal);
    _context.support = SupportSessionState{.principal = principal, .authorityEnded = false, .endReason = {}};
    const bool online = hasControlCredential(principal);
    // Only a session with a live authority starts with a verification time; redeeming the
    // credential counts as its first check. The monotonic reading is kept beside the clock time
    // because it does not move when the clock is set.
    _lastVerifiedAt = online ? std::optional<DateTime>(now) : std::nullopt;
    _lastVerifiedMonotonic = online ? std::optional<std::int64_t>(monotonicMicros()) : std::nullopt;
    // Must come before the seating: it forgets the current operator and would otherwise remove the
    // synthetic one.
    clearTill();
    _context.seatSupportOperator(synthetic);

    // Uses the recording call that can throw, not the best-effort one, since the session must not
    // run without this record. For an offline pass the record is also what marks the pass as used.
    try {
        _context.audit().record({.eventType = eventType,
                                 .entityType = entityType,
                                 .entityId = principal.authorizationId,
                                 .details = JsonMap{{"support", principal.toAuditMap()},
                                                    {"oneTimeAuthorization", true},
                                                    {"thirdPartyViewerAuthority", false}}});
    } catch (...) {
        // Takes back the state, the verification times and the seated operator. No timer has been
        // started yet, so there is none to cancel.
        _context.support = SupportSessionState{};
        _lastVerifiedAt.reset();
        _lastVerifiedMonotonic.reset();
        _context.forgetOperatorAndShift();
        _context.setStatus("Nelbar support login stopped because local audit evidence could not be saved.");
        _context.notify();
        return false;
    }

    // Timers start only once the activation is on record.
    scheduleNelbarSupportExpiry(principal);
    scheduleNelbarSupportStatusChecks(principal);
    _context.setStatus("Nelbar Support active: " + principal.actorDisplayName + " \u2022 " +
                       std::string(label(principal.permissionProfile)) + " \u2022 expires " +
                       principal.expiresAt.toLocal().toIso8601() + ".");
    (void)_hotel.refreshHotelDesktopContextBestEffort();
    _context.notify();
    return true;
}

// --- Timers --------------------------------------------------------------------------------------------------------

void SupportSession::cancelTimer(TimerSlot slot) {
    // Releasing the pointer empties the slot at once, so a second cancel does nothing and a new
    // timer can take the slot before the old one is deleted.
    std::unique_ptr<QTimer>& timer = _timers[slot];
    if (!timer) return;
    timer->stop();
    timer->disconnect();
    // A timer may be cancelled from its own tick: it goes once its signal has returned.
    timer.release()->deleteLater();
}

// Ends the session as soon as guarded work is over. The timer repeats: each tick looks again, and
// the first look comes one interval after the start.
void SupportSession::startWaitTimer(TimerSlot slot, std::string reason) {
    cancelTimer(slot);
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(kWaitIntervalMs);
    QObject::connect(timer.get(), &QTimer::timeout, [this, slot, reason] {
        // The session may have ended another way since the last tick, and then there is nothing
        // left to wait for.
        if (!_context.support.principal) {
            cancelTimer(slot);
            return;
        }
        // Returning without a cancel leaves the timer running, so the next tick tries again.
        if (guardedWorkRunning()) return;
        cancelTimer(slot);
        // Forced, because the guarded work was tested just above.
        endNelbarSupportSession(reason, true);
    });
    timer->start();
    _timers[slot] = std::move(timer);
}

void SupportSession::scheduleNelbarSupportExpiry(const NelbarSupportSessionPrincipal& principal) {
    // Timers left from an earlier schedule go first, the waiting one too, so that they cannot end
    // the session on old terms.
    cancelTimer(expiryTimer);
    cancelTimer(expiryWaitTimer);
    // Rounds microseconds up to whole milliseconds, so a remainder is not mistaken for expiry: 1
    // gives 1, 1,500 gives 2, and 0 stays 0.
    const std::int64_t remainingMs = (principal.remainingAt(_context.clock.nowUtc()).count() + 999) / 1000;
    if (remainingMs <= 0) {
        expireNelbarSupportSession();
        return;
    }
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    // The interval is an int of milliseconds, so longer spans are capped at 2,147,483,647, a
    // little under 25 days.
    timer->setInterval(static_cast<int>(std::min<std::int64_t>(remainingMs, std::numeric_limits<int>::max())));
    QObject::connect(timer.get(), &QTimer::timeout, [this] { expireNelbarSupportSession(); });
    timer->start();
    _timers[expiryTimer] = std::move(timer);
}

// Does nothing when the session is already gone. While guarded work runs it only announces the
// expiry and leaves the end to the waiting timer, with the same reason.
void SupportSession::expireNelbarSupportSession() {
    if (!_context.support.principal) return;
    cancelTimer(expiryTimer);
    if (guardedWorkRunning()) {
        _context.setStatus(
            "Nelbar Support authorization expired. The current guarded operation may finish, but no new support "
            "action is allowed.");
        _context.notify();
        startWaitTimer(expiryWaitTimer, "expired");
        return;
    }
    endNelbarSupportSession("expired", true);
}

// --- Ending --------------------------------------------------------------------------------------------------------

bool SupportSession::endNelbarSupportSession(const std::string& reason, bool force) {
    // False means nothing was ended: either no session was in place, or guarded work was running
    // and the end was not forced.
    if (!_context.support.principal) return false;
    if (!force && guardedWorkRunning()) {
        _context.setStatus("Finish the current register operation before ending Nelbar Support.");
        _context.notify();
        return false;
    }
    const NelbarSupportSessionPrincipal principal = *_context.support.principal;
    // The authority is told only of ends chosen on this register. The notice is not awaited, so a
    // slow or failing answer does not hold up the local end.
    if (hasControlCredential(principal) && (reason == "manual_end" || reason == "lock")) {
        (void)endOnlineNelbarSupportSessionBestEffort(principal, reason);
    }
    // Written while the principal is still in the context, before the reset below. Best effort is
    // enough here: a failed record must not keep the session open.
    _context.audit().recordBestEffort({.eventType = endEventFor(reason),
                                       .entityType = "nelbar_support_authorization",
                                       .entityId = principal.authorizationId,
                                       .details = JsonMap{{"endReason", reason},
                                                          {"support", principal.toAuditMap()},
                                                          {"thirdPartyViewerAuthority", false}}});
    // Covers the waiting timers too; one left behind could end the next session with this one's
    // reason.
    for (const TimerSlot slot : {expiryTimer, expiryWaitTimer, statusTimer, authorityEndWaitTimer}) cancelTimer(slot);
    _statusCheckRunning = false;
    _context.support = SupportSessionState{};
    _lastVerifiedAt.reset();
    _lastVerifiedMonotonic.reset();
    // Removes the synthetic operator with its shift, basket and hotel context, so the register is
    // left with nobody signed in.
    clearTill();
    _context.setStatus(endStatusFor(reason));
    _context.notify();
    return true;
}

// Takes the principal and reason by value: the caller returns and resets the session while the
// answer is still awaited.
QCoro::Task<void> SupportSession::endOnlineNelbarSupportSessionBestEffort(NelbarSupportSessionPrincipal principal,
                                                                          std::string reason) {
    const std::shared_ptr<bool> alive = _alive;
    ++_endNoticesInFlight;
    std::optional<std::string> failure;
    try {
        auto end = _statusPort->end(nelbarSupportBoundary(), principal, reason);
        co_await std::move(end);
    } catch (const std::exception& error) {
        failure = safeSupportFailureReason(error.what());
    } catch (...) {
        failure = safeSupportFailureReason("");
    }
    // Checked before the counter, which is a member. The flag is also false after disposal, and
    // then the count is left as it is.
    if (!*alive) co_return;
    --_endNoticesInFlight;
    if (!failure || _context.isDisposed()) co_return;
    // A failed notice is only noted in the audit trail; the session has already ended on this
    // register and is not reopened.
    _context.audit().recordBestEffort({.eventType = "nelbar.support.online.end_sync_failed",
                                       .entityType = "nelbar_support_authorization",
                                       .entityId = principal.authorizationId,
                                       .details = JsonMap{{"reasonCode", reason},
                                                          {"failure", *failure},
                                                          {"thirdPartyViewerAuthority", false}}});
}

// Stops the timers and turns away coroutines still waiting, but does not end the session: no audit
// event is written and the support state stays. The timers are deleted at once, not deferred as in
// a cancel, so this must not be called from a timer's own tick.
void SupportSession::dispose() {
    *_alive = false;
    for (auto& timer : _timers) {
        if (timer) timer->stop();
        timer.reset();
    }
    _statusCheckRunning = false;
}

}  // namespace pos
