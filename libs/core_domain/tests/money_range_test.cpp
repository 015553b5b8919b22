/*
 * Checks which typed amounts and which amount-times-quantity totals are accepted, and the exact
 * refusal text for the rest. Typed amounts are doubles in currency units, while totals are built
 * from integer minor units and a quantity, and both checks answer with an empty optional when
 * there is nothing to refuse. The caller's label, such as Unit price, opens each refusal.
 */
#include "core_domain/value_objects/money_range.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <limits>

namespace pos {
namespace {

// Typed amounts and the totals formed from them stay within GHS 999,999,999.99; a figure above it is named as
// too large, not as having too many decimals.
TEST(MoneyRange, EnteredAmountsAndTotalsStayWithinIt) {
    const std::string range = " is outside the supported range: at most GHS 999,999,999.99.";
    struct Case { double amount; std::optional<std::string> refusal; };
    const Case amounts[] = {
        {0, std::nullopt},
        {12.34, std::nullopt},
        {999'999'999.99, std::nullopt},
        {1'000'000'000.00, "Unit price" + range},
        {99'999'999'999.0, "Unit price" + range},
        {99'999'999'999'999.0, "Unit price" + range},   // beyond what doubles hold in pesewas
        {1e300, "Unit price" + range},
        {12.345, std::string("Unit price must use at most two decimal places.")},
        {-0.01, std::string("Unit price must be a finite non-negative amount.")},
        {std::numeric_limits<double>::infinity(), std::string("Unit price must be a finite non-negative amount.")},
        {std::numeric_limits<double>::quiet_NaN(), std::string("Unit price must be a finite non-negative amount.")},
    };
    for (const Case& c : amounts) {
        EXPECT_EQ(money::enteredAmountRefusal(c.amount, "Unit price"), c.refusal) << std::setprecision(17) << c.amount;
    }
    // The limit in minor units is 99,999,999,999, so 20,000,000,000 x 5 = 100,000,000,000 is
    // refused for being one over. The negative row shows that size counts and not sign.
    struct Total { std::int64_t minor; std::int64_t quantity; bool refused; };
    const Total totals[] = {
        {99'999'999'999, 1, false},
        {11'111'111'111, 9, false},          // 99,999,999,999 exactly
        {9'999'999'999'900, 5, true},        // 99,999,999,999.00 x 5
        {20'000'000'000, 5, true},
        {std::numeric_limits<std::int64_t>::max() / 2, 3, true},   // overflows 64 bits
        {-99'999'999'999, 2, true},
        {0, 999'999, false},
    };
    for (const Total& t : totals) {
        EXPECT_EQ(money::enteredTotalRefusal(t.minor, t.quantity, "Line total").has_value(), t.refused)
            << t.minor << " x " << t.quantity;
    }
    // The table checks only whether a total is refused; this line fixes the wording.
    EXPECT_EQ(money::enteredTotalRefusal(20'000'000'000, 5, "Line total"), "Line total" + range);
}

}  // namespace
}  // namespace pos
