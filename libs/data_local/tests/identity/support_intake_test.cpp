/*
 * Checks how support bundle intake records are kept per scope: one record per bundle path, at most
 * ten records, and a purge that spares a single scope. The intake helper builds a record with a
 * chosen inspection minute, and the tests save such records through the repository of their own
 * TempStore. Lists are expected newest first, and ids flattens a list into one string so that a
 * single comparison covers both the rows and their order.
 */
#include <gtest/gtest.h>

#include <string>

#include "data_local/store/sqlite_local_store.h"
#include "test_support/temp_store.h"

namespace pos {
namespace support_bundle_intake_store_test {

SupportBundleIntakeRecord intake(std::string id, std::string path, int minute,
                                 std::optional<std::string> deviceId = "d1") {
    return SupportBundleIntakeRecord{.recordId = std::move(id),
                                     .bundlePath = std::move(path),
                                     .inspectedAt = DateTime::utc(2024, 1, 1, 10, minute),
                                     .tenantId = "t1",
                                     .storeId = "s1",
                                     .deviceId = std::move(deviceId),
                                     .isReadyForHandoff = true,
                                     .boundaryWarningCount = 2,
                                     .missingFileCount = 1,
                                     .inspectionJson = "{}",
                                     .intakePacketJson = R"({"ready":true})"};
}

// Each id is followed by a comma, the last one too, so an empty list gives an empty string and two
// records give "r3,r2,".
std::string ids(const std::vector<SupportBundleIntakeRecord>& records) {
    std::string out;
    for (const auto& r : records) out += r.recordId + ",";
    return out;
}

TEST(SupportBundleIntakeStore, ANewInspectionOfTheSameBundleReplacesTheOlderOne) {
    test::TempStore fixture;
    PosRepository& repository = fixture.repository();
    repository.saveSupportBundleIntakeRecord(intake("r1", "/bundles/a", 1));
    repository.saveSupportBundleIntakeRecord(intake("r2", "/bundles/b", 2));
    repository.saveSupportBundleIntakeRecord(intake("r3", "/bundles/a", 3));
    // Same path as r3 but device d2: it must not push r3 out, so the list without a scope holds
    // r4, r3 and r2.
    repository.saveSupportBundleIntakeRecord(intake("r4", "/bundles/a", 4, "d2"));  // another scope: kept apart

    EXPECT_EQ(ids(repository.listSupportBundleIntakeRecords("d1", "s1", "t1")), "r3,r2,");
    EXPECT_EQ(ids(repository.listSupportBundleIntakeRecords()), "r4,r3,r2,");
    const auto latest = repository.getLatestSupportBundleIntakeRecord("d1", "s1", "t1");
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->toMap(), intake("r3", "/bundles/a", 3).toMap());
}

TEST(SupportBundleIntakeStore, KeepsTheNewestTenOfAScope) {
    test::TempStore fixture;
    for (int i = 0; i < 12; ++i) {
        // Every record gets its own path, otherwise replacement by path would shrink the list
        // before the limit of ten applied. The ids run from r10 to r21, so r10 and r11 are the two
        // dropped.
        fixture.repository().saveSupportBundleIntakeRecord(
            intake("r" + std::to_string(10 + i), "/bundles/" + std::to_string(i), i));
    }
    // At minute 0 this would be among the oldest if devices shared one limit; it survives because
    // d2 is counted apart.
    fixture.repository().saveSupportBundleIntakeRecord(intake("other", "/bundles/x", 0, "d2"));
    const auto kept = fixture.repository().listSupportBundleIntakeRecords("d1");
    ASSERT_EQ(kept.size(), 10u);
    EXPECT_EQ(kept.front().recordId, "r21");
    EXPECT_EQ(kept.back().recordId, "r12");
    EXPECT_EQ(fixture.repository().listSupportBundleIntakeRecords("d2").size(), 1u);
}

TEST(SupportBundleIntakeStore, PurgeKeepsOnlyTheBranchlessRowsOfTheScope) {
    test::TempStore fixture;
    fixture.repository().saveSupportBundleIntakeRecord(intake("keep", "/a", 1));
    fixture.repository().saveSupportBundleIntakeRecord(intake("other-device", "/b", 2, "d2"));
    SupportBundleIntakeRecord branched = intake("branched", "/c", 3);
    // Same device, store and tenant as "keep", so the branch alone is what makes the purge remove
    // it.
    branched.branchId = "b1";
    fixture.repository().saveSupportBundleIntakeRecord(branched);
    EXPECT_EQ(ids(fixture.store().getSupportBundleIntakeRecords("b1", std::nullopt, std::nullopt, std::nullopt)),
              "branched,");

    fixture.repository().purgeSupportBundleIntakeRecordsOutsideScope("d1", "s1", "t1");
    EXPECT_EQ(ids(fixture.repository().listSupportBundleIntakeRecords()), "keep,");
    EXPECT_FALSE(fixture.repository().getLatestSupportBundleIntakeRecord("d2", "s1", "t1"));
}

}  // namespace support_bundle_intake_store_test
}  // namespace pos
