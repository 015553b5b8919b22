#include <regex>

#include <gtest/gtest.h>

#include "core_domain/services/scoped_id_factory.h"

namespace pos {
namespace {

class ScopedIdFactoryTest : public ::testing::Test {
protected:
    void SetUp() override { ScopedIdFactory::resetForTesting(); }
    void TearDown() override { ScopedIdFactory::resetForTesting(); }
    const DateTime t0 = DateTime::utc(2024, 1, 1);
};

TEST_F(ScopedIdFactoryTest, NormalisesWords) {
    struct Case { const char* in; const char* out; };
    for (const Case& c : {Case{"Store A-1", "store_a_1"}, Case{"  __X__ ", "x"}, Case{"---", "na"},
                          Case{"", "na"}, Case{"receipt.generated", "receipt_generated"}, Case{"Caf\xc3\xa9", "caf"}}) {
        EXPECT_EQ(ScopedIdFactory::normalizeWord(c.in), c.out) << c.in;
    }
}

TEST_F(ScopedIdFactoryTest, CreateLaysOutScopeAndStrictlyIncreasingNumber) {
    EXPECT_EQ(ScopedIdFactory::create("audit", {.tenantId = "T1", .storeId = "Store A",
                                                .parts = {"receipt.generated"}, .now = t0}),
              "audit_t1_store_a_receipt_generated_1704067200000000");
    EXPECT_EQ(ScopedIdFactory::create("audit", {.tenantId = "T1", .storeId = "Store A",
                                                .parts = {"receipt.generated"}, .now = t0}),
              "audit_t1_store_a_receipt_generated_1704067200000001");
    // A time in the past still gets the next number.
    EXPECT_EQ(ScopedIdFactory::create("Sale Line", {.now = t0.addSeconds(-60)}), "sale_line_1704067200000002");
    EXPECT_EQ(ScopedIdFactory::create("", {.branchId = "  ", .parts = {"  ", "A B"}, .now = t0}),
              "na_a_b_1704067200000003");
}

TEST_F(ScopedIdFactoryTest, ReservedNumbersSurviveARestartWithTheClockSetBack) {
    std::int64_t persisted = 0;
    ScopedIdFactory::setReservationSink([&](std::int64_t ceiling) { persisted = ceiling; }, 1'000'000);
    ScopedIdFactory::create("x", {.now = t0});
    EXPECT_EQ(persisted, t0.microsecondsSinceEpoch() + 1'000'000);

    ScopedIdFactory::resetForTesting();  // restart
    ScopedIdFactory::restoreIssuedFloor(persisted);
    const auto id = ScopedIdFactory::create("x", {.now = t0.addSeconds(-3600)});
    EXPECT_EQ(id, "x_" + std::to_string(persisted + 1));
}

TEST_F(ScopedIdFactoryTest, EvidenceBoundIdsAreDeterministicAndBindEveryInput) {
    auto make = [](std::string tenant, std::vector<std::string> parts, DateTime at) {
        return ScopedIdFactory::createEvidenceBound("Stock Movement", tenant, "s1", "b1", "d1", parts, at);
    };
    const DateTime at = DateTime::utc(2024, 5, 6, 7, 8, 9, 10, 11);
    const auto id = make("t1", {"a", "b"}, at);
    EXPECT_TRUE(std::regex_match(id, std::regex("stock_movement_[0-9a-f]{64}"))) << id;
    EXPECT_EQ(id, make(" t1 ", {"a", "b"}, at.toLocal()));
    EXPECT_NE(id, make("t1", {" a", "b"}, at));
    EXPECT_NE(id, make("t1", {"b", "a"}, at));
    EXPECT_NE(id, make("t1", {"a", "b"}, at.addMicros(1)));
    EXPECT_NE(id, make("t2", {"a", "b"}, at));
}

}  // namespace
}  // namespace pos
