#include <gtest/gtest.h>

#include "core_domain/bounded_regex.h"

namespace pos {
namespace {

TEST(BoundedRegex, APatternSeesAtMostTheBoundAndOnlyWholeCharacters) {
    const std::regex digits("[0-9]+");
    EXPECT_TRUE(bounded_regex::matches(std::string(64, '7'), 64, digits));
    EXPECT_FALSE(bounded_regex::matches(std::string(65, '7'), 64, digits));
    EXPECT_FALSE(bounded_regex::matches(std::string(100'000, '7'), 64, digits));

    EXPECT_EQ(bounded_regex::replace("token " + std::string(100'000, 'x'), 2048, std::regex("x+"), "[hidden]"),
              "token [hidden]");
    // Five bytes hold two of the two-byte "é" and never half of the third.
    EXPECT_EQ(bounded_regex::replace("\xC3\xA9\xC3\xA9\xC3\xA9", 5, std::regex("z"), ""), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(bounded_regex::replace("short", 5, std::regex("o"), "0"), "sh0rt");
}

}  // namespace
}  // namespace pos
