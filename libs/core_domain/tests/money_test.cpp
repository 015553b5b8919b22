#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core_domain/errors.h"
#include "core_domain/value_objects/money.h"

namespace pos {
namespace {

TEST(MoneyTest, MinorUnitsRoundHalfAwayFromZero) {
    struct Case { double amount; std::int64_t minor; };
    for (const Case& c : {Case{0.125, 13}, Case{-0.125, -13}, Case{0.1 + 0.2, 30}, Case{19.99, 1999},
                          Case{-0.005, -1}, Case{0.0, 0}}) {
        EXPECT_EQ(money::roundedMinorUnits(c.amount), c.minor) << c.amount;
    }
}

TEST(MoneyTest, ExactMinorUnitsRefuseFractionsInfinitiesAndHugeValues) {
    EXPECT_EQ(money::tryMinorUnits(12.34), 1234);
    EXPECT_EQ(money::tryMinorUnits(0.1 + 0.2), 30);
    EXPECT_EQ(money::tryMinorUnits(90'000'000'000'000.0), 9'000'000'000'000'000LL);
    EXPECT_FALSE(money::tryMinorUnits(0.125));
    EXPECT_FALSE(money::tryMinorUnits(90'000'000'000'000.02 * 10));
    EXPECT_FALSE(money::tryMinorUnits(std::numeric_limits<double>::quiet_NaN()));
    try {
        money::requireMinorUnits(std::numeric_limits<double>::infinity(), "Sale total");
        FAIL();
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), "Sale total must be finite");
    }
    try {
        money::requireMinorUnits(1.001, "Payment amount");
        FAIL();
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), "Payment amount must use supported two-decimal currency");
        EXPECT_STREQ(e.what(), "Bad state: Payment amount must use supported two-decimal currency");
    }
}

TEST(MoneyTest, MatchAndText) {
    EXPECT_TRUE(money::amountsMatch(10.0, 10.005));
    EXPECT_FALSE(money::amountsMatch(10.0, 10.01));
    EXPECT_FALSE(money::amountsMatch(NAN, NAN));
    EXPECT_EQ(money::formatGhs(0), "GHS 0.00");
    EXPECT_EQ(money::formatGhs(1234.5), "GHS 1234.50");
    EXPECT_EQ(money::formatGhs(-2.005), "GHS -2.01");
    EXPECT_EQ(money::formatGhs(-0.001), "GHS 0.00");
}

}  // namespace
}  // namespace pos
