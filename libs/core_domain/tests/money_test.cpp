#include <cmath>
#include <iomanip>
#include <limits>
#include <optional>

#include <fmt/format.h>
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

// Amounts beyond 9e15 minor units used to reach an unchecked conversion (undefined from about 9.2e16).
TEST(MoneyTest, RoundedMinorUnitsRefuseAmountsOutsideTheSupportedRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double amount; const char* message; };
    const Case refused[] = {
        {9.3e16, "Amount exceeds the supported range"},  {-9.3e16, "Amount exceeds the supported range"},
        {1e300, "Amount exceeds the supported range"},   {90'000'000'000'000.5, "Amount exceeds the supported range"},
        {nan, "Amount must be finite"},                  {-inf, "Amount must be finite"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(money::isSupportedAmount(c.amount)) << c.amount;
        try {
            money::roundedMinorUnits(c.amount);
            ADD_FAILURE() << c.amount;
        } catch (const StateError& e) {
            EXPECT_EQ(e.message(), c.message) << c.amount;
        }
    }
    EXPECT_EQ(money::roundedMinorUnits(90'000'000'000'000.0), money::kMaxMinorUnits);
    EXPECT_EQ(money::roundedMinorUnits(-90'000'000'000'000.0), -money::kMaxMinorUnits);
}

// Above about 2.25e13 the product amount x 100 rounds a fraction of a pesewa away; the exact test sees it,
// while an amount typed with two decimals (the double nearest to it) is still whole.
TEST(MoneyTest, ExactMinorUnitsSeeFractionsAtLargeAmounts) {
    struct Case { double amount; std::optional<std::int64_t> minor; };
    const Case cases[] = {
        {22'500'000'000'000.00390625, std::nullopt},       // 0.39 pesewa off, an exact double
        {-22'500'000'000'000.00390625, std::nullopt},
        {std::nextafter(30'000'000'000'000.0, 1e14), std::nullopt},
        {std::nextafter(5'000'000'000.0, 1e14), std::nullopt},
        {22'500'000'000'000.01, 2'250'000'000'000'001},    // the reading of "22500000000000.01"
        {1'000'000'000.01, 100'000'000'001},
        {-123'456'789'012.34, -12'345'678'901'234},
        {70'000'000'000'000.01, 7'000'000'000'000'001},
        {80'000'000'000'000.01, std::nullopt},             // 0.01 and 0.02 read as the same double here
        {90'000'000'000'000.0, 9'000'000'000'000'000},
        {0.1 + 0.2, 30},
        {-0.0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(money::tryMinorUnits(c.amount), c.minor) << std::setprecision(17) << c.amount;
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

// Screens, receipts, CSV files and documents print one text per amount: the minor units, half away from zero.
TEST(MoneyTest, AmountTextIsTheRoundedMinorUnits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double amount; const char* text; };
    const Case cases[] = {
        {0, "0.00"},
        {12.5, "12.50"},
        {1234567.891, "1234567.89"},
        {0.015, "0.02"},     // stored just below the half, but x100 is exactly 1.5
        {0.005, "0.01"},
        {1.005, "1.00"},     // x100 stays below the half
        {2.675, "2.68"},
        {0.125, "0.13"},
        {-0.125, "-0.13"},
        {-2.005, "-2.01"},
        {-12.5, "-12.50"},
        {-0.004, "0.00"},    // no "-0.00"
        {-0.0, "0.00"},
        {-0.005, "-0.01"},
        {2.125, "2.13"},
        {0.375, "0.38"},
        {-9.875, "-9.88"},
        {99.875, "99.88"},
        {-99.995, "-100.00"},
        {9.995, "9.99"},
        {0.1 + 0.2, "0.30"},
        {90'000'000'000'000.0, "90000000000000.00"},   // 9e15 minor units, the largest supported
        {-90'000'000'000'000.0, "-90000000000000.00"},
        {90'000'000'000'000.5, "invalid amount"},
        {999'999'999'999'999.9, "invalid amount"},
        {1e21, "invalid amount"},
        {-1.5e22, "invalid amount"},
        {nan, "invalid amount"},
        {inf, "invalid amount"},
        {-inf, "invalid amount"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(money::formatAmount(c.amount), c.text) << std::setprecision(17) << c.amount;
        EXPECT_EQ(money::formatGhs(c.amount), std::string("GHS ") + c.text) << std::setprecision(17) << c.amount;
    }
}

// Every amount typed with up to three decimals below 200 reads as its minor units, and the text reads back to them.
TEST(MoneyTest, AmountTextSweepMatchesTheMinorUnits) {
    for (int k = 0; k < 200'000; ++k) {
        const std::string typed = fmt::format("{}.{:03d}", k / 1000, k % 1000);
        const double amount = std::stod(typed);
        const std::int64_t minor = money::roundedMinorUnits(amount);
        const std::string text = money::formatAmount(amount);
        const std::string expected = fmt::format("{}.{:02d}", minor / 100, minor % 100);
        ASSERT_EQ(text, expected) << typed;
        ASSERT_EQ(money::tryMinorUnits(std::stod(text)), minor) << typed;
        ASSERT_EQ(money::formatAmount(-amount), minor == 0 ? expected : "-" + expected) << typed;
    }
}

}  // namespace
}  // namespace pos
