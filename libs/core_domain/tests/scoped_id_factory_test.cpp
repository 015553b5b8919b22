/*
 * Checks how ids are composed from a prefix, scope, parts and a number, and how they stay unique.
 * Ordinary ids draw on a counter held by the factory class, which starts from the clock in
 * microseconds and moves only upward, even when the clock goes back. Long ids swap pieces for
 * digests to stay within the limit. Evidence-bound ids use no counter: equal inputs give the same
 * id.
 */
#include <regex>

#include <gtest/gtest.h>

#include "core_domain/services/scoped_id_factory.h"

namespace pos {
namespace {

// The factory keeps its state in static members, so it is reset before and after each test.
// Otherwise numbers issued by one test would shift the exact ids another expects.
class ScopedIdFactoryTest : public ::testing::Test {
protected:
    void SetUp() override { ScopedIdFactory::resetForTesting(); }
    void TearDown() override { ScopedIdFactory::resetForTesting(); }
    const DateTime t0 = DateTime::utc(2024, 1, 1);
};

TEST_F(ScopedIdFactoryTest, NormalisesWords) {
    struct Case { const char* in; const char* out; };
    // Letters become lower case, other characters become underscores and those at the ends are
    // dropped. The two bytes of the accented letter count as other characters, so only "caf"
    // remains. When nothing is left the word is "na".
    for (const Case& c : {Case{"Store A-1", "store_a_1"}, Case{"  __X__ ", "x"}, Case{"---", "na"},
                          Case{"", "na"}, Case{"receipt.generated", "receipt_generated"}, Case{"Caf\xc3\xa9", "caf"}}) {
        EXPECT_EQ(ScopedIdFactory::normalizeWord(c.in), c.out) << c.in;
    }
}

TEST_F(ScopedIdFactoryTest, CreateLaysOutScopeAndStrictlyIncreasingNumber) {
    EXPECT_EQ(ScopedIdFactory::create("audit", {.tenantId = "T1", .storeId = "Store A",
                                                .parts = {"receipt.generated"}, .now = t0}),
              "audit_t1_store_a_receipt_generated_1704067200000000");
    // The same call at the same instant gets the next number, so the clock alone does not decide
    // it.
    EXPECT_EQ(ScopedIdFactory::create("audit", {.tenantId = "T1", .storeId = "Store A",
                                                .parts = {"receipt.generated"}, .now = t0}),
              "audit_t1_store_a_receipt_generated_1704067200000001");
    // A time in the past still gets the next number.
    EXPECT_EQ(ScopedIdFactory::create("Sale Line", {.now = t0.addSeconds(-60)}), "sale_line_1704067200000002");
    // An empty prefix becomes "na", but a blank branch or part is left out altogether.
    EXPECT_EQ(ScopedIdFactory::create("", {.branchId = "  ", .parts = {"  ", "A B"}, .now = t0}),
              "na_a_b_1704067200000003");
}

// A shop made by onboarding nests ids in ids: a held sale's parts are the owner's and the shift's ids, each of
// which carries the scope again. Such an id stays within what every store accepts, keeps its prefix, scope and
// number, and still tells different parts apart.
TEST_F(ScopedIdFactoryTest, IdsOfNestedLongIdsStayWithinTheStoredLimit) {
    const std::string tenant = "local_tenant_offline_first_1772440200000001";
    const std::string store = "local_store_offline_first_1772440200000002";
    const std::string device = "local_device_offline_first_1772440200000003";
    const std::string owner = ScopedIdFactory::create(
        "admin", {.tenantId = tenant, .storeId = store, .deviceId = device, .parts = {"abena_owusu"}, .now = t0});
    const std::string shift = ScopedIdFactory::create(
        "session", {.tenantId = tenant, .storeId = store, .deviceId = device, .parts = {owner}, .now = t0});
    ASSERT_LT(shift.size(), ScopedIdFactory::kMaxLength) << "ids that fit keep the plain layout";
    EXPECT_NE(shift.find(owner), std::string::npos);

    // The owner and shift ids already contain the full scope, so repeating them beside it would
    // exceed the limit.
    const auto held = [&](const std::string& name) {
        return ScopedIdFactory::create("held_sale", {.tenantId = tenant, .storeId = store, .deviceId = device,
                                                     .parts = {owner, shift, name}, .now = t0});
    };
    const std::string first = held("Table 4");
    EXPECT_LE(first.size(), ScopedIdFactory::kMaxLength);
    // Only the two long parts turn into digests of 16 hex digits; the scope and the short
    // "table_4" stay readable.
    EXPECT_TRUE(std::regex_match(first, std::regex("held_sale_" + tenant + "_" + store + "_" + device +
                                                   "_h[0-9a-f]{16}_h[0-9a-f]{16}_table_4_[0-9]+")))
        << first;
    EXPECT_NE(held("Table 5"), first);

    // Scope ids that are themselves too long (a cloud may hand out anything up to the limit) fold into one digest.
    const std::string huge(ScopedIdFactory::kMaxLength, 't');
    const std::string folded = ScopedIdFactory::create("audit", {.tenantId = huge, .storeId = huge, .now = t0});
    EXPECT_LE(folded.size(), ScopedIdFactory::kMaxLength);
    EXPECT_TRUE(std::regex_match(folded, std::regex("audit_h[0-9a-f]{64}_[0-9]+"))) << folded;
    EXPECT_NE(folded, ScopedIdFactory::create("audit", {.tenantId = huge, .storeId = huge + "u", .now = t0}));
}

TEST_F(ScopedIdFactoryTest, ReservedNumbersSurviveARestartWithTheClockSetBack) {
    std::int64_t persisted = 0;
    // The sink is told a ceiling 1,000,000 above the first number, one second in microseconds, so
    // numbers below it need no further saving.
    ScopedIdFactory::setReservationSink([&](std::int64_t ceiling) { persisted = ceiling; }, 1'000'000);
    ScopedIdFactory::create("x", {.now = t0});
    EXPECT_EQ(persisted, t0.microsecondsSinceEpoch() + 1'000'000);

    ScopedIdFactory::resetForTesting();  // restart
    // The floor has to be restored before the first id is made. Any number up to the ceiling may
    // have been issued before the restart, so the next one is 1704067201000001, although the clock
    // is an hour behind.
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
    // Blanks around the tenant are trimmed and the time counts as an instant, so its zone makes no
    // difference.
    EXPECT_EQ(id, make(" t1 ", {"a", "b"}, at.toLocal()));
    // Parts are taken as they are: a leading blank, a different order or a single microsecond
    // changes the id.
    EXPECT_NE(id, make("t1", {" a", "b"}, at));
    EXPECT_NE(id, make("t1", {"b", "a"}, at));
    EXPECT_NE(id, make("t1", {"a", "b"}, at.addMicros(1)));
    EXPECT_NE(id, make("t2", {"a", "b"}, at));
}

}  // namespace
}  // namespace pos
