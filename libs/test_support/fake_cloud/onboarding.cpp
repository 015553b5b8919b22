#include "test_support/fake_cloud/fake_cloud.h"

// Linking an offline shop to its cloud tenant, and resolving a duplicate shop: both answer the cloud ids and a
// fresh device sync token. Refusals and odd answers are scripted per test.
namespace pos::test {

JsonMap FakeCloud::onboardingMapping() {
    JsonMap mapping = JsonMap::object();
    mapping["cloudTenantId"] = "ct_1";
    mapping["cloudStoreId"] = "cs_1";
    mapping["cloudBranchId"] = "cb_1";
    mapping["cloudDeviceId"] = "cd_1";
    mapping["cloudOwnerAdminId"] = "co_1";
    mapping["linkedAt"] = "2026-03-01T10:00:00Z";
    mapping["deviceSyncToken"] = "fresh-device-token";
    mapping["deviceSyncTokenIssuedAt"] = "2026-03-01T10:00:00Z";
    mapping["deviceSyncTokenExpiresAt"] = "2026-06-01T10:00:00Z";
    return mapping;
}

void FakeCloud::_installOnboardingRoutes() {
    auto linked = [](const FakeRequest&) {
        JsonMap body = JsonMap::object();
        body["status"] = "linked";
        body["mapping"] = onboardingMapping();
        return FakeAnswer::json(200, body);
    };
    route("POST", QStringLiteral("/api/offline-onboarding/provision"), linked);
    route("POST", QStringLiteral("/api/offline-onboarding/resolve-duplicate"), linked);
}

}  // namespace pos::test
