/*
 * Serves the life of a support session over three POST routes that share two maps: one-time
 * credentials pointing at session ids, and the sessions themselves. A test first issues a
 * credential; redeeming it once yields the control credential, which the status and end routes
 * then demand. Refusals carry an HTTP status and a message, and leave the stored state as it was.
 */
#include <cstdio>
#include <nlohmann/json.hpp>

#include "test_support/fake_cloud/fake_cloud.h"

// The online support authority's routes: what a sound authority does with sessions a test issued.
namespace pos::test {

namespace {

// A missing key and a value that is not a string both read as empty text, so a malformed request
// ends in an ordinary refusal at the lookups below.
std::string supportTextOf(const JsonMap& map, const char* key) {
    const auto it = map.find(key);
    return it != map.end() && it->is_string() ? it->get<std::string>() : std::string();
}

FakeAnswer supportRefusal(int status, const std::string& message) {
    JsonMap body = JsonMap::object();
    body["message"] = message;
    return FakeAnswer::json(status, body);
}

// 40 to 64 characters of the credentials' alphabet, distinct per number.
std::string secretPart(const char* stem, std::size_t number) {
    // The number stands before the filler, so the cut cannot remove it: "once_1_" has 7
    // characters, grows by fours to 51 and is cut to 48.
    std::string part = std::string(stem) + "_" + std::to_string(number) + "_";
    while (part.size() < 48) part += "Xy9-";
    return part.substr(0, 48);
}

}  // namespace

void FakeCloud::_installSupportRoutes() {
    route("POST", "/api/platform/support-sessions/redeem",
          [this](const FakeRequest& request) { return _redeemSupport(request); });
    route("POST", "/api/platform/support-sessions/status",
          [this](const FakeRequest& request) { return _supportSessionState(request, false); });
    route("POST", "/api/platform/support-sessions/end",
          [this](const FakeRequest& request) { return _supportSessionState(request, true); });
}

std::string FakeCloud::issueSupportCredential(JsonMap session, JsonMap actor) {
    // Counts from 1 by the credentials already issued, so the uuid and both secrets of one call
    // carry the same number.
    const std::size_t number = _oneTimeCredentials.size() + 1;
    // The fixed prefix takes 24 characters and the padded number 12, which leaves one for the
    // terminating null.
    char uuid[37];
    std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012zu", number);
    const std::string oneTime = "nsup1." + std::string(uuid) + "." + secretPart("once", number);
    // Must be read before the session is moved into the map on the next statement.
    const std::string id = supportTextOf(session, "id");
    _supportSessions[id] = SupportSession{.session = std::move(session),
                                          .actor = std::move(actor),
                                          .controlCredential = "nctl1." + secretPart("control", number),
                                          .status = "ACTIVE"};
    _oneTimeCredentials[oneTime] = id;
    return oneTime;
}

FakeAnswer FakeCloud::_redeemSupport(const FakeRequest& request) {
    const JsonMap body = request.json();
    const auto found = _oneTimeCredentials.find(supportTextOf(body, "supportCredential"));
    if (found == _oneTimeCredentials.end()) return supportRefusal(401, "Support credential is not recognised.");
    // The lookup with at() finds its entry because issuing stores the session under the same id as
    // the credential.
    SupportSession& held = _supportSessions.at(found->second);
    if (held.redeemed) return supportRefusal(409, "Support credential was already redeemed.");
    held.redeemed = true;
    JsonMap answer = JsonMap::object();
    answer["session"] = held.session;
    answer["actor"] = held.actor;
    answer["controlCredential"] = held.controlCredential;
    return FakeAnswer::json(200, answer);
}

FakeAnswer FakeCloud::_supportSessionState(const FakeRequest& request, bool end) {
    const JsonMap body = request.json();
    const auto found = _supportSessions.find(supportTextOf(body, "supportSessionId"));
    if (found == _supportSessions.end()) return supportRefusal(404, "Support session not found.");
    SupportSession& held = found->second;
    // Knowing the control credential is not enough: until the session is redeemed, both routes
    // refuse it.
    if (!held.redeemed || supportTextOf(body, "controlCredential") != held.controlCredential) {
        return supportRefusal(403, "Support session control credential is not valid.");
    }
    // Ending twice is harmless: the second call finds "ENDED", changes nothing and still answers
    // 200.
    if (end && held.status == "ACTIVE") held.status = "ENDED";
    JsonMap answer = JsonMap::object();
    answer["supportSessionId"] = found->first;
    // A session issued without an expiry answers null here.
    answer["expiresAt"] = held.session.value("expiresAt", JsonMap());
    if (!end) answer["serverTime"] = supportServerTime;
    answer["status"] = held.status;
    return FakeAnswer::json(200, answer);
}

}  // namespace pos::test
