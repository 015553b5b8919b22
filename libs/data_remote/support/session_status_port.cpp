/*
 * Asks the online authority whether a redeemed session still stands, and tells it when one ends.
 * check and end share a path: both take the control credential from the principal, post through
 * liveExchange and compare the session id and expiry in the answer with the principal before they
 * use its status. Failures raised through fail carry a terminal flag, which is false for a lost
 * answer and for most refusals by status, and true for the rest.
 */
#include "data_remote/support/session_status_port.h"

#include <nlohmann/json.hpp>

#include "data_remote/support/authority_wire.h"
#include "data_remote/support/credentials.h"

namespace pos {

namespace {

// Pass true when the outcome is final, such as an answer for another session, and false for
// transport trouble.
[[noreturn]] void fail(const std::string& message, bool terminal) {
    throw OnlineNelbarSupportStatusException(message, terminal);
}

// The live control credential of an online principal; anything else is refused for good.
std::string liveControlCredential(const NelbarSupportSessionPrincipal& principal, const char* offlineRefusal) {
    // The source is tested first, so an offline principal gets the caller's own text and not the
    // complaint about its credential.
    if (principal.source != NelbarSupportAuthorizationSource::onlineCredential) fail(offlineRefusal, true);
    const std::string control = principal.controlCredential.value_or("");
    if (!NelbarSupportCredentials::isControlCredential(control)) {
        fail("Nelbar support live authority credential is invalid.", true);
    }
    return control;
}

// The failure texts of one live call.
struct CallTexts {
    // This text and noAnswer are prefixes: the transport error is appended, hence their closing
    // colon and space.
    const char* couldNotSend;
    const char* noAnswer;
    // Used when the answer brings no message. The status is appended, so a 503 ends the text with
    // "rejected (503)."
    const char* rejected;
    const char* notAnObject;
};

// The answer object of a live call. Lost answers and refusals other than 401, 403 and 404 are transport trouble.
QCoro::Task<JsonMap> liveExchange(CloudHttpClient& client, const char* route, JsonMap body, CallTexts texts) {
    // This stands outside the try, so a missing base URI or a refused transport reaches the caller
    // as supportRouteUrl threw it, without a terminal flag.
    const QUrl url = support_wire::supportRouteUrl(client, route);
    support_wire::Answer answer;
    try {
        answer = co_await support_wire::post(client, url, std::move(body));
    } catch (const support_wire::TransportFailure& failure) {
        fail(std::string(failure.requestWritten ? texts.noAnswer : texts.couldNotSend) + failure.what(), false);
    }
    if (!answer.ok()) {
        // The status alone decides: a 500 or 429 stays non-terminal even when the authority sends
        // its own message.
        const bool terminal = answer.status == 401 || answer.status == 403 || answer.status == 404;
        fail(answer.errorMessage().value_or(std::string(texts.rejected) + " (" + std::to_string(answer.status) + ")."),
             terminal);
    }
    // A success status without an object is terminal, unlike a lost answer.
    if (!answer.object) fail(texts.notAnObject, true);
    co_return *answer.object;
}

}  // namespace

QCoro::Task<NelbarSupportRemoteAuthorityStatus> HttpNelbarSupportSessionStatusPort::check(
    OfflineSupportPassBoundary boundary, NelbarSupportSessionPrincipal principal) {
    // Tested before the body is built, so an offline pass never reaches the network.
    const std::string control =
        liveControlCredential(principal, "Offline support passes do not use live online authority checks.");
    JsonMap body = JsonMap::object();
    body["supportSessionId"] = principal.authorizationId;
    body["controlCredential"] = control;
    body["targetBoundary"] = support_wire::targetBoundary(boundary);
    const JsonMap root =
        co_await liveExchange(_client, kStatusRoute, std::move(body),
                              {.couldNotSend = "Could not verify live Nelbar support authority: ",
                               .noAnswer = "Nelbar support authority status check timed out: ",
                               .rejected = "Live Nelbar support authority check was rejected",
                               .notAnObject = "Nelbar support authority returned an invalid live-session response."});
    co_return readStatusAnswer(root, principal);
}

// Expired, revoked and ended come back as states and are not thrown. An answer that is malformed,
// has an unknown status or disagrees with the principal throws.
NelbarSupportRemoteAuthorityStatus HttpNelbarSupportSessionStatusPort::readStatusAnswer(
    const JsonMap& root, const NelbarSupportSessionPrincipal& principal) {
    if (support_wire::requiredText(root, "supportSessionId", 240) != principal.authorizationId) {
        fail("Live support authority response does not match this session.", true);
    }
    // The expiry must be equal, so a later one is refused just like an earlier one.
    if (support_wire::requiredUtc(root, "expiresAt") != principal.expiresAt.toUtc()) {
        fail("Live support authority expiry does not match the redeemed session.", true);
    }
    // Read before the state is known, so an ENDED answer without a serverTime fails too.
    const DateTime serverTime = support_wire::requiredUtc(root, "serverTime");
    const std::string status = support_wire::requiredText(root, "status", 20);
    NelbarSupportRemoteAuthorityState state = NelbarSupportRemoteAuthorityState::active;
    if (status == "ACTIVE") {
        state = NelbarSupportRemoteAuthorityState::active;
    } else if (status == "EXPIRED") {
        state = NelbarSupportRemoteAuthorityState::expired;
    } else if (status == "REVOKED") {
        state = NelbarSupportRemoteAuthorityState::revoked;
    } else if (status == "ENDED") {
        state = NelbarSupportRemoteAuthorityState::ended;
    } else {
        fail("Live support authority returned an unknown session state.", true);
    }
    // The values are dropped; these two calls only refuse an answer whose timestamps are present
    // but invalid.
    support_wire::optionalUtc(root, "revokedAt");
    support_wire::optionalUtc(root, "endedAt");
    return NelbarSupportRemoteAuthorityStatus{.state = state, .serverTime = serverTime};
}

QCoro::Task<void> HttpNelbarSupportSessionStatusPort::end(OfflineSupportPassBoundary boundary,
                                                          NelbarSupportSessionPrincipal principal,
                                                          std::string reasonCode) {
    // Checked ahead of the reason, so an offline principal gets this END text whatever reasonCode
    // holds.
    if (principal.source != NelbarSupportAuthorizationSource::onlineCredential) {
        fail("Offline support passes do not use the online session END endpoint.", true);
    }
    if (reasonCode != "manual_end" && reasonCode != "lock")
        fail("Online support END reason must be manual_end or lock.", true);
    // The source was checked above, so the offline text passed here is never used; this call tests
    // the credential's form.
    const std::string control = liveControlCredential(principal, "");
    JsonMap body = JsonMap::object();
    body["supportSessionId"] = principal.authorizationId;
    body["controlCredential"] = control;
    body["reasonCode"] = reasonCode;
    body["targetBoundary"] = support_wire::targetBoundary(boundary);
    const JsonMap root =
        co_await liveExchange(_client, kEndRoute, std::move(body),
                              {.couldNotSend = "Could not close the live Nelbar support authority: ",
                               .noAnswer = "Nelbar support authority END request timed out: ",
                               .rejected = "Nelbar support authority END was rejected",
                               .notAnObject = "Nelbar support authority returned an invalid END response."});
    // The same id and expiry checks as in readStatusAnswer, with END texts. Unlike check, end does
    // not read serverTime.
    if (support_wire::requiredText(root, "supportSessionId", 240) != principal.authorizationId) {
        fail("Nelbar support END response does not match this session.", true);
    }
    if (support_wire::requiredUtc(root, "expiresAt") != principal.expiresAt.toUtc()) {
        fail("Nelbar support END expiry does not match the redeemed session.", true);
    }
    const std::string status = support_wire::requiredText(root, "status", 20);
    // REVOKED and EXPIRED count as success, because a session may already be over when END
    // arrives. An answer of ACTIVE throws, so a normal return means the authority reported the
    // session as finished.
    if (status != "ENDED" && status != "REVOKED" && status != "EXPIRED") {
        fail("Nelbar support END did not converge to a terminal session state.", true);
    }
}

}  // namespace pos
