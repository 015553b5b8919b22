/*
 * Signs the owner in and hands out a fixed account token, which the store, branch, registration
 * and token handlers require in the authorization header before they answer. Nothing is remembered
 * between requests: answers come from constants and the request itself, so sign-in has to come
 * first only because it supplies the token.
 */
#include "test_support/fake_cloud/fake_cloud.h"

// A new PC taking over a shop: the owner's sign-in, the shop's stores and branches, registering the PC and
// issuing its device sync token. The baseline comes from the sync pull route.
namespace pos::test {

namespace {

FakeAnswer unauthorised() { return FakeAnswer::json(401, JsonMap{{"message", "Sign-in required."}}); }

// An exact match: the bare token, or "bearer" in lower case, is refused.
bool hasAccountToken(const FakeRequest& request) { return request.header("authorization") == "Bearer account-token"; }

}  // namespace

void FakeCloud::_installRecoveryRoutes() {
    route("POST", QStringLiteral("/api/auth/login"), [](const FakeRequest& request) {
        const JsonMap body = request.json();
        // E-mail addresses sign in whatever their letter case.
        const QString email = QString::fromStdString(body.value("email", std::string())).toLower();
        // The typed address is already in lower case, so kRecoveryEmail must be too or no sign-in
        // would match. The password is compared as sent.
        if (email != QLatin1String(kRecoveryEmail) || body.value("password", "") != kRecoveryPassword) {
            return FakeAnswer::json(401, JsonMap{{"message", "Invalid email or password."}});
        }
        JsonMap answer = JsonMap::object();
        answer["accessToken"] = "account-token";
        answer["context"] = JsonMap{{"tenantId", "ct_1"}, {"organizationId", "org_1"}};
        return FakeAnswer::json(200, answer);
    });
    route("POST", QStringLiteral("/api/domain/stores/list"), [](const FakeRequest& request) {
        if (!hasAccountToken(request)) return unauthorised();
        return FakeAnswer::json(
            200, JsonMap{{"items", JsonMap::array({JsonMap{{"id", "cs_1"}, {"name", "Adwoa Provisions"}}})}});
    });
    route("POST", QStringLiteral("/api/domain/branches/list"), [](const FakeRequest& request) {
        if (!hasAccountToken(request)) return unauthorised();
        // The storeId must stay equal to the id in the stores list, which ties the branch to its
        // store.
        return FakeAnswer::json(
            200, JsonMap{{"items", JsonMap::array({JsonMap{{"id", "cb_1"}, {"storeId", "cs_1"}, {"name", "Kumasi"}}})}});
    });
    route("POST", QStringLiteral("/api/domain/devices/register"), [](const FakeRequest& request) {
        if (!hasAccountToken(request)) return unauthorised();
        JsonMap answer = JsonMap::object();
        // Echoes the client's own device id, or an empty string when none was sent.
        answer["id"] = request.json().value("deviceId", "");
        answer["registeredAt"] = "2026-03-02T09:00:00Z";
        return FakeAnswer::json(200, answer);
    });
    route("POST", QStringLiteral("/api/onboarding/devices/issue-sync-session"), [](const FakeRequest& request) {
        if (!hasAccountToken(request)) return unauthorised();
        JsonMap answer = JsonMap::object();
        // Differs from the token in onboardingMapping(), so a test can tell which route issued it.
        answer["deviceSyncToken"] = "recovered-device-token";
        answer["deviceSyncTokenIssuedAt"] = "2026-03-02T09:00:00Z";
        answer["deviceSyncTokenExpiresAt"] = "2026-06-02T09:00:00Z";
        return FakeAnswer::json(200, answer);
    });
}

}  // namespace pos::test
