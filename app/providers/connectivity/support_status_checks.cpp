/*
 * Runs one repeating timer per online session, and each tick asks the authority once. The answer
 * is sorted into confirmed, rejected or unreachable, and the last two go to handlers that either
 * warn or end the session. The checks share the current principal and the authorityEnded flag in
 * the context, so they must be scheduled after the principal is set. An answer counts only while
 * that same session is still current and not ended.
 */
#include <QTimer>

#include "core_domain/record_fields.h"
#include "core_domain/text.h"
#include "data_remote/support/authority_errors.h"
#include "data_remote/support/session_status_port.h"
#include "providers/audit_trail.h"
#include "providers/connectivity/support_session.h"
#include "providers/controller_context.h"

// The live checks of an online support session: every 15 seconds the authority confirms it, ends it or cannot be
// reached; unconfirmed for 45 seconds (on this register's monotonic clock, whatever the two wall clocks say) the
// session ends.
namespace pos {

// Clears what an earlier session left before deciding whether to start. An offline pass, or a
// principal with a blank control credential, therefore ends up with no status timer at all.
void SupportSession::scheduleNelbarSupportStatusChecks(const NelbarSupportSessionPrincipal& principal) {
    cancelTimer(statusTimer);
    cancelTimer(authorityEndWaitTimer);
    _statusCheckRunning = false;
    if (principal.source != NelbarSupportAuthorizationSource::onlineCredential ||
        text::isBlankOrNull(principal.controlCredential)) {
        return;
    }
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(kStatusCheckIntervalMs);
    // The id is captured by value, so a tick keeps naming the session it was scheduled for and is
    // dropped once another one is current. A QCoro task starts when called and goes on after its
    // handle is discarded, so the tick does not wait for it.
    QObject::connect(timer.get(), &QTimer::timeout,
                     [this, id = principal.authorizationId] { (void)pollNelbarSupportStatus(id); });
    timer->start();
    _timers[statusTimer] = std::move(timer);
}

QCoro::Task<void> SupportSession::pollNelbarSupportStatus(std::string authorizationId) {
    // A check slower than the 15 s interval makes the next tick return here, so answers do not
    // overlap.
    if (_context.isDisposed() || _statusCheckRunning || _context.support.authorityEnded) co_return;
    if (!isCurrentOnlinePrincipal(authorizationId)) co_return;
    // A copy, because the principal in the context may be cleared or replaced while the check is
    // awaited.
    const NelbarSupportSessionPrincipal principal = *_context.support.principal;
    // Local expiry is settled first, without asking the authority.
    if (principal.isExpiredAt(_context.clock.nowUtc())) {
        expireNelbarSupportSession();
        co_return;
    }
    // Held by the coroutine itself, so it can still be read after this object is destroyed during
    // the await.
    const std::shared_ptr<bool> alive = _alive;
    _statusCheckRunning = true;
    std::optional<NelbarSupportRemoteAuthorityStatus> status;
    std::optional<std::string> transportFailure;
    bool rejected = false;
    try {
        auto check = _statusPort->check(nelbarSupportBoundary(), principal);
        status = co_await std::move(check);
    } catch (const OnlineNelbarSupportStatusException& error) {
        // A terminal error is the authority's refusal and ends the session at once. Any other
        // failure counts as an outage and gets the 45 s allowance.
        if (error.terminal()) {
            rejected = true;
        } else {
            transportFailure = error.what();
        }
    } catch (const std::exception& error) {
        transportFailure = safeSupportFailureReason(error.what());
    } catch (...) {
        transportFailure = safeSupportFailureReason("");
    }
    // The local flag has to be tested first: when it is false, even reading _context would touch a
    // destroyed object.
    if (!*alive || _context.isDisposed()) co_return;
    _statusCheckRunning = false;
    // An answer for a session that ended or changed meanwhile is dropped.
    if (!isCurrentOnlinePrincipal(authorizationId) || _context.support.authorityEnded) co_return;

    if (rejected) {
        endOnlineNelbarSupportAuthority("Nelbar Support live authority was rejected. Support has ended.",
                                        "authority_rejected");
        co_return;
    }
    if (transportFailure) {
        handleNelbarSupportStatusTransportFailure(*transportFailure);
        co_return;
    }
    // The status holds a value here, since both ways of leaving the try without one have returned
    // above.
    switch (status->state) {
        case NelbarSupportRemoteAuthorityState::active:
            // The authority's time is kept for the record; the 45 s run from this arrival on our own clock.
            _lastVerifiedAt = status->serverTime.toUtc();
            _lastVerifiedMonotonic = monotonicMicros();
            break;
        case NelbarSupportRemoteAuthorityState::expired: expireNelbarSupportSession(); break;
        case NelbarSupportRemoteAuthorityState::ended:
            endOnlineNelbarSupportAuthority("Nelbar Support session was ended by the support authority.", "ended");
            break;
        case NelbarSupportRemoteAuthorityState::revoked:
            endOnlineNelbarSupportAuthority("Nelbar Support authorization was revoked by the support authority.",
                                            "revoked");
            break;
    }
}

void SupportSession::handleNelbarSupportStatusTransportFailure(const std::string& message) {
    const auto& principal = _context.support.principal;
    if (!principal || !isCurrentOnlinePrincipal(principal->authorizationId)) return;
    // The limit is tested only when a failure arrives. With the last confirmation at 0 s, failures
    // at 15 s and 30 s warn, and one at 45 s ends the session because the comparison is strict.
    const std::int64_t since = _lastVerifiedMonotonic.value_or(monotonicMicros());
    if (monotonicMicros() - since < kUnverifiedLimitMicros) {
        _context.setStatus(
            "Nelbar Support live authority check is temporarily unavailable. Support will stop if verification is "
            "not restored within 45 seconds. " +
            safeSupportFailureReason(message));
        _context.notify();
        return;
    }
    endOnlineNelbarSupportAuthority(
        "Nelbar Support live authority could not be verified for 45 seconds. Use a signed offline .nelsupport pass if "
        "support must continue without Internet.",
        "authority_unreachable");
}

void SupportSession::endOnlineNelbarSupportAuthority(const std::string& message, const std::string& reasonCode) {
    const auto& principal = _context.support.principal;
    if (!principal || !isCurrentOnlinePrincipal(principal->authorizationId) || _context.support.authorityEnded) return;
    // Set before anything else, so a second call returns above and polls stop, even while the
    // session waits for guarded work to finish.
    _context.support.authorityEnded = true;
    _context.support.endReason = reasonCode;
    cancelTimer(statusTimer);
    // Recorded while the principal is still set, as the entry takes its id from there.
    _context.audit().recordBestEffort(
        {.eventType = "nelbar.support.online.authority_ended",
         .entityType = "nelbar_support_authorization",
         .entityId = principal->authorizationId,
         .details = JsonMap{{"reasonCode", reasonCode},
                            {"lastVerifiedAt", fields::nullable(_lastVerifiedAt)},
                            {"thirdPartyViewerAuthority", false}}});
    if (guardedWorkRunning()) {
        _context.setStatus(message + " The current guarded operation may finish, but no new support action is allowed.");
        _context.notify();
        startWaitTimer(authorityEndWaitTimer, reasonCode);
        return;
    }
    _context.setStatus(message);
    _context.notify();
    // Nothing guarded is running at this point, so the end is forced rather than left open to
    // refusal.
    endNelbarSupportSession(reasonCode, true);
}

}  // namespace pos
