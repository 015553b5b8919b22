/*
 * Exchanges a one-time credential for an online support principal. redeem checks the credential's
 * form, posts it with the register's ids and hands the answer to readRedeemAnswer, which does no
 * I/O and takes the time as an argument. That method builds a principal only once product,
 * register, time window, session state and control credential have all passed. The object holds
 * just references to the client and the clock.
 */
#include "data_remote/support/session_redeemer.h"

#include <nlohmann/json.hpp>

#include "core_domain/text.h"
#include "data_remote/support/authority_errors.h"
#include "data_remote/support/authority_wire.h"
#include "data_remote/support/credentials.h"

namespace pos {

namespace {

// Longest id accepted from the answer, passed to the readers as their limit.
constexpr std::size_t kIdLength = 240;

// Being noreturn, it lets the code after a failed check use the checked value without an else
// branch.
[[noreturn]] void refuse(const std::string& message) { throw OnlineNelbarSupportRedeemException(message); }

}  // namespace

HttpNelbarSupportSessionRedeemer::HttpNelbarSupportSessionRedeemer(CloudHttpClient& client, const Clock& clock)
    : _client(client), _clock(clock) {}

QCoro::Task<NelbarSupportSessionPrincipal> HttpNelbarSupportSessionRedeemer::redeem(OfflineSupportPassBoundary boundary,
                                                                                    std::string credential) {
    const std::string oneTime = text::trim(credential);
    // The credential is a secret: no copy outlives the call.
    credential.assign(credential.size(), '\0');
    // A malformed credential is refused here, before the URL is built or a request sent.
    if (!NelbarSupportCredentials::isOneTimeCredential(oneTime)) {
        refuse("Enter a valid one-time Nelbar support credential.");
    }
    const QUrl url = support_wire::supportRouteUrl(_client, kRoute);
    JsonMap body = JsonMap::object();
    body["supportCredential"] = oneTime;
    body["targetBoundary"] = support_wire::targetBoundary(boundary);

    support_wire::Answer answer;
    try {
        // The boundary is a by-value parameter held in the coroutine frame, so it is still valid
        // after this suspension.
        answer = co_await support_wire::post(_client, url, std::move(body));
    } catch (const support_wire::TransportFailure& failure) {
        // Only a lost answer is translated here; other exceptions from post pass through
        // unchanged.
        refuse(std::string(failure.requestWritten ? "Nelbar support authority did not respond: "
                                                  : "Could not contact Nelbar support authority: ") +
               failure.what());
    }
    // The clock is read after the answer has arrived, so the time spent waiting counts against the
    // session's window.
    co_return readRedeemAnswer(answer, boundary, _clock.nowUtc());
}

NelbarSupportSessionPrincipal HttpNelbarSupportSessionRedeemer::readRedeemAnswer(
    const support_wire::Answer& answer, const OfflineSupportPassBoundary& boundary, const DateTime& now) {
    if (!answer.ok()) {
        // The authority's own message wins; without one, status 403 gives "Nelbar support
        // authorization was rejected (403)."
        refuse(answer.errorMessage().value_or("Nelbar support authorization was rejected (" +
                                              std::to_string(answer.status) + ")."));
    }
    if (!answer.object) refuse("Nelbar support authority returned an invalid response.");
    const JsonMap& root = *answer.object;
    const auto session = root.find("session");
    const auto actor = root.find("actor");
    if (session == root.end() || !session->is_object() || actor == root.end() || !actor->is_object()) {
        refuse("Nelbar support authority response is incomplete.");
    }
    using support_wire::optionalText;
    using support_wire::requiredText;
    if (requiredText(*session, "productCode", 40) != kProductCode) {
        refuse("Support session is issued for a different Nelbar product.");
    }
    const std::string tenantId = requiredText(*session, "tenantId", kIdLength);
    const std::string storeId = requiredText(*session, "storeId", kIdLength);
    const std::string branchId = requiredText(*session, "branchId", kIdLength);
    const std::string deviceId = requiredText(*session, "deviceId", kIdLength);
    const std::optional<std::string> organizationId = optionalText(*session, "organizationId", kIdLength);
    // All four ids must match exactly. The organisation is read but not compared, and the request
    // does not send it either.
    if (tenantId != boundary.tenantId || storeId != boundary.storeId || branchId != boundary.branchId ||
        deviceId != boundary.deviceId) {
        refuse("Support session is not issued for this tenant/store/branch/device.");
    }
    const DateTime issuedAt = support_wire::requiredUtc(*session, "issuedAt");
    // Without a notBefore the session is valid from issuedAt.
    const DateTime notBefore = support_wire::optionalUtc(*session, "notBefore").value_or(issuedAt);
    const DateTime expiresAt = support_wire::requiredUtc(*session, "expiresAt");
    // The window includes notBefore and excludes expiresAt: for 10:00 to 11:00, a time of 10:00 is
    // accepted and 11:00 is refused.
    if (now.isBefore(notBefore) || !now.isBefore(expiresAt))
        refuse("Support session is outside its valid time window.");
    if (requiredText(*session, "status", 20) != "ACTIVE") refuse("Support session is no longer active.");
    // controlCredential sits beside session in the answer, not inside it. The later status and end
    // calls depend on it, so a malformed one fails the redeem now.
    const std::string control = requiredText(root, "controlCredential", 256);
    if (!NelbarSupportCredentials::isControlCredential(control)) {
        refuse("Nelbar support live authority credential is invalid.");
    }

    NelbarSupportSessionPrincipal principal{.source = NelbarSupportAuthorizationSource::onlineCredential};
    principal.authorizationId = requiredText(*session, "id", kIdLength);
    principal.actorPlatformUserId = requiredText(*session, "actorPlatformUserId", kIdLength);
    principal.actorSuperadminUserId = optionalText(*session, "actorSuperadminUserId", kIdLength);
    principal.actorDisplayName = requiredText(*actor, "displayName", 200);
    principal.actorEmail = requiredText(*actor, "email", 254);
    principal.targetSupportDelegateUserId = requiredText(*session, "targetSupportDelegateUserId", kIdLength);
    principal.supportCaseId = optionalText(*session, "supportCaseId", kIdLength);
    principal.reason = requiredText(*session, "reason", 500);
    // An unknown profile fails with the parser's own error, not through refuse.
    principal.permissionProfile = offlineSupportPermissionProfileParse(requiredText(*session, "permissionProfile", 60));
    principal.authorizationFingerprint = optionalText(*session, "tokenFingerprint", 32);
    principal.tenantId = tenantId;
    principal.organizationId = organizationId;
    principal.storeId = storeId;
    principal.branchId = branchId;
    principal.deviceId = deviceId;
    principal.issuedAt = issuedAt;
    principal.notBefore = notBefore;
    principal.expiresAt = expiresAt;
    principal.controlCredential = control;
    return principal;
}

}  // namespace pos
