/*
 * Covers time-limited LAN trust records and the map forms of the audit and support records. The
 * trust test asks whether a credential or trusted device is active at a given instant. The map
 * test checks entry counts, JSON types, and that unset fields stay present as null. Both build on
 * one fixed noon in UTC.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core_domain/entities/audit_event.h"
#include "core_domain/entities/lan_client_credential.h"
#include "core_domain/entities/lan_trusted_device_record.h"
#include "core_domain/entities/support_bundle_intake_record.h"
#include "core_domain/entities/terminal_provisioning_attempt_record.h"

namespace pos {
namespace {

const DateTime kNoon = DateTime::utc(2024, 5, 1, 12);

TEST(LanTrustRecordsTest, ExpiryInstantIsStillActiveAndLocalTimesCompareByInstant) {
    const LanClientCredential credential{
        .host = "192.168.1.10", .port = 8787, .token = "t", .installedAt = kNoon.addSeconds(-60), .expiresAt = kNoon};
    // The expiry instant still counts as active, and one microsecond later does not.
    EXPECT_TRUE(credential.isActiveAt(kNoon));
    EXPECT_FALSE(credential.isActiveAt(kNoon.addMicros(1)));
    // The same instant in local time must give the same answer, whatever zone the machine uses.
    // Comparing the displayed clock fields would fail outside UTC.
    EXPECT_TRUE(credential.isActiveAt(kNoon.toLocal()));
    EXPECT_FALSE(credential.isActiveAt(kNoon.addMicros(1).toLocal()));

    LanTrustedDeviceRecord trust{.trustId = "trust_1", .issuedAt = kNoon.addSeconds(-60), .expiresAt = kNoon};
    EXPECT_TRUE(trust.isActiveAt(kNoon));
    trust.revokedAt = kNoon.addSeconds(-30);
    // The record was issued at 11:59 and revoked at 11:59:30, and the question is about 11:00,
    // before both. It is inactive there too.
    EXPECT_FALSE(trust.isActiveAt(kNoon.addSeconds(-3600)));
}

TEST(SupportRecordsTest, MapsKeepFieldOrderAndNulls) {
    // Just three fields are set. The map must still hold all twelve entries, so a reader finds
    // each key whether or not it has a value.
    const AuditEvent event{.id = "audit_1", .eventType = "receipt.generated", .occurredAt = kNoon};
    const JsonMap map = event.toMap();
    EXPECT_EQ(map.size(), 12u);
    EXPECT_EQ(map["occurredAt"], "2024-05-01T12:00:00.000Z");
    for (const char* key : {"tenantId", "actorUserId", "actorRole", "entityType", "entityId", "detailJson"}) {
        // The map is const, so looking up a key cannot add it, and a null found here is one that
        // toMap wrote.
        EXPECT_TRUE(map[key].is_null()) << key;
    }
    // The order of entries is part of the form, and id comes first.
    EXPECT_EQ(map.begin().key(), "id");

    const TerminalProvisioningAttemptRecord attempt{.attemptId = "a1",
                                                    .occurredAt = kNoon,
                                                    .eventType = "provision.failed",
                                                    .registrationStatus = "localOnly",
                                                    .errorMessage = "offline"};
    EXPECT_EQ(attempt.toMap().size(), 12u);
    EXPECT_EQ(attempt.toMap()["errorMessage"], "offline");

    const SupportBundleIntakeRecord intake{.recordId = "r1",
                                           .bundlePath = "C:\\bundles\\b1",
                                           .inspectedAt = kNoon,
                                           .isReadyForHandoff = true,
                                           .boundaryWarningCount = 2,
                                           .inspectionJson = "{}",
                                           .intakePacketJson = "{}"};
    // The flags must be JSON booleans and the count an integer, not text or a 0 or 1 standing for
    // a flag. intakeReady is not set above but still has to appear as a boolean.
    const JsonMap intakeMap = intake.toMap();
    EXPECT_EQ(intakeMap.size(), 13u);
    EXPECT_EQ(intakeMap["isReadyForHandoff"], true);
    EXPECT_TRUE(intakeMap["intakeReady"].is_boolean());
    EXPECT_TRUE(intakeMap["boundaryWarningCount"].is_number_integer());
    EXPECT_EQ(intakeMap["boundaryWarningCount"], 2);
}

}  // namespace
}  // namespace pos
