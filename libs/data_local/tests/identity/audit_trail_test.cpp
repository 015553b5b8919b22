/*
 * Checks how audit events and terminal provisioning attempts are stored and listed, with a
 * temporary store set up in each test. Events come from one builder, go in through the repository
 * and are read back by scope or, through the store, without a filter. Attempts are inserted with
 * plain SQL, and the listing tests compare positions as well as content.
 */
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <string>

#include "core_domain/errors.h"
#include "data_local/store/sqlite_local_store.h"
#include "test_support/temp_store.h"

namespace pos {
namespace audit_trail_store_test {

// Events share scope, actor and entity, so tests vary just ID, time and detail. No branch is set,
// and the branch filter check below relies on that.
AuditEvent event(std::string id, DateTime occurredAt, std::string detail = R"({"a":1})") {
    return AuditEvent{.id = std::move(id),
                      .eventType = "receipt.generated",
                      .occurredAt = occurredAt,
                      .tenantId = "t1",
                      .storeId = "s1",
                      .deviceId = "d1",
                      .actorUserId = "u1",
                      .actorRole = "cashier",
                      .entityType = "sale",
                      .entityId = "sale-1",
                      .detailJson = std::move(detail)};
}

// Puts a comma after each ID in list order, so one string comparison covers both content and
// order.
std::string ids(const std::vector<AuditEvent>& events) {
    std::string out;
    for (const auto& e : events) out += e.id + ",";
    return out;
}

TEST(AuditTrailStore, EventsAreWrittenOnce) {
    test::TempStore fixture;
    const AuditEvent first = event("audit_1", DateTime::utc(2024, 1, 1));
    fixture.repository().saveAuditEvent(first);
    fixture.repository().saveAuditEvent(first);  // an identical repeat is harmless

    // Same ID and time as the stored event; only the detail differs, so the refusal has to come
    // from comparing content.
    AuditEvent reused = event("audit_1", DateTime::utc(2024, 1, 1), R"({"a":2})");
    try {
        fixture.repository().saveAuditEvent(reused);
        FAIL() << "a different event under a stored id must be refused";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), "Audit event ID is already owned by a different audit event");
    }
    const auto stored = fixture.repository().listAuditEvents("d1", "s1", "t1");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].toMap(), first.toMap());
}

TEST(AuditTrailStore, ListsLatestFirstWithTiesByIdDescending) {
    test::TempStore fixture;
    fixture.repository().saveAuditEvent(event("a", DateTime::utc(2024, 1, 1, 0, 0, 0, 678)));
    fixture.repository().saveAuditEvent(event("b", DateTime::utc(2024, 1, 1, 0, 0, 0, 678)));
    // Shares the millisecond of a and b but lies 123 microseconds later, so it precedes them; a
    // and b tie and fall back to descending ID.
    fixture.repository().saveAuditEvent(event("c", DateTime::utc(2024, 1, 1, 0, 0, 0, 678, 123)));
    // The latest event, but on device d2: absent from the d1 list, first in the unfiltered one.
    AuditEvent elsewhere = event("d", DateTime::utc(2024, 6, 1));
    elsewhere.deviceId = "d2";
    fixture.repository().saveAuditEvent(elsewhere);

    EXPECT_EQ(ids(fixture.repository().listAuditEvents("d1", "s1", "t1")), "c,b,a,");
    EXPECT_EQ(ids(fixture.store().getAuditEvents(std::nullopt, std::nullopt, std::nullopt, std::nullopt)), "d,c,b,a,");
    // A branch filter leaves out events without a branch, unlike the provisioning attempts below.
    EXPECT_TRUE(fixture.repository().listAuditEvents("d1", "s1", "t1", "b1").empty());
}

TEST(AuditTrailStore, ProvisioningAttemptsAdmitBranchlessRowsUnderABranchFilter) {
    test::TempStore fixture;
    // a1 has no branch, a2 has b1 and a3 has b2. Filtering by b1 gives a2, then a1, latest first.
    fixture.store().connection().exec(R"(
        INSERT INTO terminal_provisioning_attempts (attempt_id, tenant_id, store_id, branch_id, device_id,
          occurred_at, event_type, registration_status, error_message)
        VALUES ('a1', 't1', 's1', NULL, 'd1', '2024-01-01T00:00:00.000Z', 'register', 'pending_registration', NULL),
               ('a2', 't1', 's1', 'b1', 'd1', '2024-01-02T00:00:00.000Z', 'register', 'registered', NULL),
               ('a3', 't1', 's1', 'b2', 'd1', '2024-01-03T00:00:00.000Z', 'register', 'failed', 'timeout'))");
    const auto attempts = fixture.store().getTerminalProvisioningAttempts("t1", "s1", "b1", "d1");
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_EQ(attempts[0].attemptId, "a2");
    EXPECT_EQ(attempts[1].attemptId, "a1");
    EXPECT_EQ(attempts[1].registrationStatus, "pending_registration");
    EXPECT_EQ(fixture.store().getTerminalProvisioningAttempts("t1", "s1", std::nullopt, "d1").size(), 3u);
}

}  // namespace audit_trail_store_test
}  // namespace pos
