/*
 * Checks the principal that stands for an authorized support session, whether it came from an
 * offline pass or from an online credential. A pass payload is turned into a principal, which then
 * answers how much time is left and writes itself out as an audit map. The tests follow what must
 * survive that path, such as the ids, the instants and a short fingerprint, and what must stay out
 * of the audit map: the pass's proofs and the control credential.
 */
#include "data_remote/support/session_principal.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core_domain/crypto.h"
#include "core_domain/tests/test_pass_issuer.h"
#include "core_domain/value_objects/offline_support_pass.h"

namespace pos {
namespace {

using std::chrono::microseconds;

// The audit test expects 09:45:00 UTC for a time 900 seconds later, so this instant has to be
// 09:30:00 UTC on 2025-03-01.
const DateTime kIssued = test::kPassIssuedAt;

// A checked pass with every optional member, its times not all in UTC.
OfflineSupportPassSignedPayload verifiedPayload() {
    auto payload = test::TestPassIssuer::basePayload();
    payload.actorSuperadminUserId = "superadmin_1";
    payload.supportCaseId = "case_77";
    payload.permissionProfile = OfflineSupportPermissionProfile::assistedOperations;
    // The same instant in local time, so the principal has to convert it to UTC itself.
    payload.issuedAt = kIssued.toLocal();
    payload.notBefore = kIssued.addSeconds(60);
    // Made-up proofs are enough because the conversion does not verify them. Their patterns are
    // easy to find again when the audit text is searched.
    payload.signature = std::string(86, 'S');
    payload.checksum = "0123456789abcdef";
    return payload;
}

// Gives the keys in iteration order. It can serve as an order check because JsonMap keeps members
// as they were inserted and does not sort them.
std::vector<std::string> keysOf(const JsonMap& map) {
    std::vector<std::string> keys;
    for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it.key());
    return keys;
}

TEST(NelbarSupportSessionPrincipalTest, OfflinePassBecomesAnOfflinePrincipalWithoutItsProofs) {
    const auto payload = verifiedPayload();
    const auto principal = NelbarSupportSessionPrincipal::fromOfflinePass(payload);
    EXPECT_EQ(principal.authorizationId, "pass_0001");
    EXPECT_EQ(principal.source, NelbarSupportAuthorizationSource::offlinePass);
    EXPECT_EQ(principal.actorSuperadminUserId, "superadmin_1");
    EXPECT_EQ(principal.supportCaseId, "case_77");
    EXPECT_EQ(principal.permissionProfile, OfflineSupportPermissionProfile::assistedOperations);
    EXPECT_TRUE(principal.issuedAt.isUtc());
    // Equality holds across the change of zone, as the two values are the same instant.
    EXPECT_EQ(principal.issuedAt, kIssued);
    EXPECT_EQ(principal.notBefore, kIssued.addSeconds(60));
    EXPECT_FALSE(principal.controlCredential.has_value());
    const std::string signedJson = canonicalOfflineSupportJson(payload.toSignedCanonicalMap());
    // The fingerprint is the first 16 hex digits, or 8 bytes, of the SHA-256 over the canonical
    // signed JSON. A change to any signed member or to the canonical form therefore gives another
    // fingerprint.
    EXPECT_EQ(principal.authorizationFingerprint, crypto::sha256Hex(signedJson).substr(0, 16));

    const std::string audit = principal.toAuditMap().dump();
    // The last two are the checksum and a piece of the signature set in verifiedPayload. A string
    // that the payload did not hold would pass here without proving anything, so this list has to
    // follow the payload's values.
    for (const char* secret : {"role_assignment_2", "console-2025", "0123456789abcdef", "SSSSSSSS"}) {
        EXPECT_EQ(audit.find(secret), std::string::npos) << secret;
    }
}

// The end is exclusive: one microsecond before expiresAt the session still lives with 1 left, and
// at expiresAt it is expired with 0 left. Later times stay at 0 and do not go negative. The local
// time in the last case shows that instants are compared, not clock readings.
TEST(NelbarSupportSessionPrincipalTest, TimeLeftAndExpiryMeetAtExpiresAt) {
    const auto principal = NelbarSupportSessionPrincipal::fromOfflinePass(verifiedPayload());
    const DateTime expiresAt = kIssued.addSeconds(3600);
    const struct {
        DateTime at;
        std::int64_t remainingMicros;
        bool expired;
    } cases[] = {
        {kIssued, 3'600'000'000, false},
        {expiresAt.addMicros(-1), 1, false},
        {expiresAt, 0, true},
        {expiresAt.addSeconds(5), 0, true},
        {expiresAt.addMicros(-100).toLocal(), 100, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(principal.remainingAt(c.at), microseconds(c.remainingMicros)) << c.at.toIso8601();
        EXPECT_EQ(principal.isExpiredAt(c.at), c.expired) << c.at.toIso8601();
    }
}

TEST(NelbarSupportSessionPrincipalTest, AuditMapKeepsItsOrderAndNeverHoldsTheControlCredential) {
    // The source and the permission profile are not set here, so the values expected below are the
    // defaults of the type.
    NelbarSupportSessionPrincipal online{.authorizationId = "session_5",
                                         .actorPlatformUserId = "platform_user_9",
                                         .actorDisplayName = "Esi Quartey",
                                         .actorEmail = "esi@support.example",
                                         .targetSupportDelegateUserId = "delegate_4",
                                         .tenantId = "tenant_a",
                                         .storeId = "store_a",
                                         .branchId = "branch_a",
                                         .deviceId = "device_a",
                                         .reason = "Printer set-up",
                                         .issuedAt = kIssued,
                                         .notBefore = kIssued,
                                         .expiresAt = kIssued.addSeconds(900),
                                         .controlCredential = "ctl-control-credential-secret-value"};
    const JsonMap bare = online.toAuditMap();
    // Optional members without a value are left out entirely and not written as null. The full map
    // further down shows the place each of them takes when present.
    EXPECT_EQ(keysOf(bare), (std::vector<std::string>{"authorizationId", "source", "actorPlatformUserId",
                                                      "actorDisplayName", "actorEmail", "targetSupportDelegateUserId",
                                                      "tenantId", "storeId", "branchId", "deviceId", "reason",
                                                      "permissionProfile", "issuedAt", "notBefore", "expiresAt"}));
    EXPECT_EQ(bare["source"], "onlineCredential");
    EXPECT_EQ(bare["permissionProfile"], "DIAGNOSTICS");
    EXPECT_EQ(bare["expiresAt"], "2025-03-01T09:45:00.000Z");
    EXPECT_EQ(bare.dump().find("control-credential-secret"), std::string::npos);

    const JsonMap full = NelbarSupportSessionPrincipal::fromOfflinePass(verifiedPayload()).toAuditMap();
    EXPECT_EQ(keysOf(full),
              (std::vector<std::string>{"authorizationId", "source", "actorPlatformUserId", "actorSuperadminUserId",
                                        "actorDisplayName", "actorEmail", "targetSupportDelegateUserId", "tenantId",
                                        "storeId", "branchId", "deviceId", "supportCaseId", "reason",
                                        "permissionProfile", "issuedAt", "notBefore", "expiresAt",
                                        "authorizationFingerprint"}));
    EXPECT_EQ(full["source"], "offlinePass");
}

}  // namespace
}  // namespace pos
