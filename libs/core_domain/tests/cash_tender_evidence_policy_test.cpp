/*
 * Checks the text reference that records cash received and change given, both in minor units after
 * a fixed prefix. Encoding validates the two amounts and writes the reference; decoding parses it
 * and compares it with the amount due. Refusals are compared by message, which also fixes the
 * order of the checks.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "core_domain/errors.h"
#include "core_domain/services/cash_tender_evidence_policy.h"

namespace pos {
namespace {

using CashPolicy = CashTenderEvidencePolicy;

// Returns the refusal's message, or an empty string if the call went through. Only StateError is
// caught; other exceptions reach the test.
template <class F>
std::string cashRefusal(F&& call) {
    try {
        call();
    } catch (const StateError& e) {
        return e.message();
    }
    return "";
}

TEST(CashTenderEvidencePolicyTest, EncodeWritesMinorUnitsOrNothingWithoutChange) {
    EXPECT_EQ(CashPolicy::encode(47.5, 50), "nelbar-cash-v1:5000:250");
    EXPECT_EQ(CashPolicy::encode(47.5, 47.5), std::nullopt);
    // The sum is slightly above 0.3 in binary, yet counts as 30 minor units, leaving 100 - 30 = 70
    // as change.
    EXPECT_EQ(CashPolicy::encode(0.1 + 0.2, 1), "nelbar-cash-v1:100:70");
    EXPECT_EQ(CashPolicy::encode(0, 999999999.99), "nelbar-cash-v1:99999999999:99999999999");
}

// A hugely negative received amount is reported as less than the due, not as out of range.
TEST(CashTenderEvidencePolicyTest, EncodeRefusals) {
    struct Case { double due, received; const char* message; };
    const Case cases[] = {
        {47.5, 40, "Cash received cannot be less than the amount due"},
        {10.005, 20, "Cash amount due must use at most two decimal places"},
        {-1, 5, "Cash amount due must be non-negative"},
        {0, 1e9, "Cash received exceeds the supported cash tender range"},
        {NAN, 1e9, "Cash amount due must be finite"},  // the due is checked first
        {5, INFINITY, "Cash received must be finite"},
        {0, -1e300, "Cash received cannot be less than the amount due"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cashRefusal([&] { CashPolicy::encode(c.due, c.received); }), c.message) << c.due << " " << c.received;
    }
}

// Received minus change must equal the due: 5000 - 250 = 4750 fits 47.5 but not 47.49. Zero change
// is refused even where the sum fits, since encoding writes no reference in that case.
TEST(CashTenderEvidencePolicyTest, DecodeChecksTheReferenceAgainstTheDue) {
    EXPECT_EQ(CashPolicy::decode(" nelbar-cash-v1:5000:250 ", 47.5), (CashTenderEvidence{50.0, 2.5}));
    EXPECT_EQ(CashPolicy::decode(std::nullopt, 47.5), std::nullopt);
    EXPECT_EQ(CashPolicy::decode("  ", 47.5, true), std::nullopt);
    EXPECT_EQ(cashRefusal([] { CashPolicy::decode("nelbar-cash-v1:5000:250", 47.49); }),
              "Cash tender evidence does not match the payment amount");
    EXPECT_EQ(cashRefusal([] { CashPolicy::decode("nelbar-cash-v1:5000:0", 50); }),
              "Cash tender evidence does not match the payment amount");
    EXPECT_EQ(cashRefusal([] { CashPolicy::decode("nelbar-cash-v1:5000:250", -1); }),
              "Cash amount due must be non-negative");
    // The shape is right but the number is too big for 64 bits, hence a different exception.
    EXPECT_THROW(CashPolicy::decode("nelbar-cash-v1:99999999999999999999:1", 0), FormatException);
}

TEST(CashTenderEvidencePolicyTest, NonCanonicalReferences) {
    for (const char* reference : {"nelbar-cash-v1:05000:250", "NELBAR-CASH-V1:5000:250", "nelbar-cash-v1:5000",
                                  "nelbar-cash-v1:+5000:250", "nelbar-cash-v1:5000:250:1", "MM123"}) {
        EXPECT_EQ(CashPolicy::decode(reference, 47.5), std::nullopt) << reference;
        // With the strict flag the shape is judged before the due, so NAN goes unreported here.
        EXPECT_EQ(cashRefusal([&] { CashPolicy::decode(reference, NAN, true); }),
                  "Cash tender reference is not canonical")
            << reference;
    }
}

// Decoding trims and this test doesn't; a true result doesn't promise that the reference decodes.
TEST(CashTenderEvidencePolicyTest, IsEncodedReferenceIsAPrefixTestWithoutTrimming) {
    EXPECT_TRUE(CashPolicy::isEncodedReference("nelbar-cash-v1:junk"));
    EXPECT_FALSE(CashPolicy::isEncodedReference(" nelbar-cash-v1:5000:250"));
    EXPECT_FALSE(CashPolicy::isEncodedReference(std::nullopt));
}

}  // namespace
}  // namespace pos
