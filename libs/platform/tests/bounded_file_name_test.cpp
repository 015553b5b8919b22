/*
 * Pins the length limit of file stems: short ones pass unchanged, long ones are cut to exactly the
 * limit and stay distinguishable.
 */
#include <gtest/gtest.h>

#include "platform/bounded_file_name.h"

namespace pos::platform {
namespace {

TEST(BoundedFileStem, KeepsWhatFitsAndCutsTheRestToADigestedStem) {
    EXPECT_EQ(boundedFileStem("receipt_RCP-20260302-000123"), "receipt_RCP-20260302-000123");
    // A stem of exactly the limit still fits; the cut starts one byte later.
    const std::string exact(kMaxFileStemBytes, 'a');
    EXPECT_EQ(boundedFileStem(exact), exact);

    const std::string stem = "receipt_customer_statement_" + std::string(600, 'x');
    const std::string bounded = boundedFileStem(stem);
    EXPECT_EQ(bounded.size(), kMaxFileStemBytes);
    // The 27 bytes of readable prefix survive, so whatever tells long stems apart comes after
    // them.
    EXPECT_EQ(bounded.substr(0, 27), "receipt_customer_statement_");
    EXPECT_EQ(bounded, boundedFileStem(stem)) << "the same stem always gives the same name";
    EXPECT_NE(bounded, boundedFileStem(stem + "y")) << "stems that differ past the cut stay apart";
    EXPECT_EQ(boundedFileStem(stem, 40).size(), 40u);
}

}  // namespace
}  // namespace pos::platform
