/*
 * Checks a one-line text that records a supplier return and can be parsed back. Building trims and
 * validates the inputs, cuts a long purchase reference, and puts a fingerprint of the purchase and
 * line ids in front. Parsing accepts only text that fits that layout and its limits, and the
 * parsed result can then be matched against a full order reference.
 */
#include <gtest/gtest.h>

#include "core_domain/errors.h"
#include "core_domain/value_objects/supplier_return_evidence.h"

namespace pos {
namespace {

using Evidence = SupplierReturnEvidence;

// Purchase and line ids are fixed, so each text built here carries the value that fingerprint()
// returns.
std::string buildFor(const std::string& reference, SupplierReturnReason reason = SupplierReturnReason::wrongDelivery,
                     std::optional<std::string> detail = std::nullopt) {
    return Evidence::build({.detail = std::move(detail), .purchaseId = "po_1", .purchaseLineId = "line_1",
                            .purchaseReference = reference, .reason = reason});
}

std::string fingerprint() { return Evidence::fingerprintFor("po_1", "line_1"); }

TEST(SupplierReturnEvidenceTest, BuildsTheCanonicalText) {
    EXPECT_EQ(fingerprint().size(), 24u);
    // The ids are trimmed before they are fingerprinted, so stray spaces or tabs do not change the
    // result.
    EXPECT_EQ(Evidence::fingerprintFor("  po_1 ", "\tline_1 "), fingerprint());
    EXPECT_NE(Evidence::fingerprintFor("po_1", "line_2"), fingerprint());
    EXPECT_EQ(buildFor(" PO-17 ", SupplierReturnReason::expiredOrShortDated, " past date "),
              "Supplier return v1 [" + fingerprint() + "] PO-17 [expired_short_dated]: Expired / short-dated | past date");
    // The opening "Supplier return v1 [" is 20 characters and the fingerprint 24, so position 44
    // is the closing bracket.
    EXPECT_EQ(buildFor("PO-17", SupplierReturnReason::other, "x").substr(44), "] PO-17 [other]: Other | x");
}

TEST(SupplierReturnEvidenceTest, BuildRefusals) {
    struct Case { std::string reference; SupplierReturnReason reason; std::optional<std::string> detail; const char* message; };
    // A blank detail counts as missing, which matters for the reason other because it requires
    // one. Line breaks and tabs inside a value are refused, not trimmed away.
    const Case cases[] = {
        {"  ", SupplierReturnReason::wrongDelivery, std::nullopt, "Purchase reference must contain normal text"},
        {"PO\n17", SupplierReturnReason::wrongDelivery, std::nullopt, "Purchase reference must contain normal text"},
        {"PO-17", SupplierReturnReason::other, "   ", "Other supplier return requires factual detail"},
        {"PO-17", SupplierReturnReason::other, std::string(81, 'd'),
         "Supplier return detail must be 1-80 normal-text characters"},
        {"PO-17", SupplierReturnReason::qualityIssue, "bad\tlot",
         "Supplier return detail must be 1-80 normal-text characters"},
    };
    for (const auto& c : cases) {
        try {
            buildFor(c.reference, c.reason, c.detail);
            // Without this line a build that wrongly succeeds would skip the catch block and the
            // test would pass.
            ADD_FAILURE() << "accepted " << c.reference;
        } catch (const StateError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    // The limit is inclusive: 80 characters pass, 81 were refused above.
    EXPECT_NO_THROW(buildFor("PO-17", SupplierReturnReason::other, std::string(80, 'd')));
}

TEST(SupplierReturnEvidenceTest, LongOrderReferencesStillMatchTheirOrder) {
    // Three characters plus 72 digits make 75, so the text keeps only the first 60. Matching must
    // apply the same trim and cut to the full reference, yet a mere shared beginning such as
    // "PO-7" is not enough.
    const std::string reference75 = "PO-" + std::string(72, '7');
    const auto parsed = Evidence::tryParse(buildFor(reference75));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->purchaseReference, reference75.substr(0, 60));
    EXPECT_EQ(parsed->fingerprint, fingerprint());
    EXPECT_TRUE(parsed->matchesPurchaseReference(reference75));
    EXPECT_TRUE(parsed->matchesPurchaseReference("  " + reference75 + " "));
    EXPECT_FALSE(parsed->matchesPurchaseReference("PO-7"));

    // 59 letters and an emoji: the cut keeps whole characters.
    const std::string emojiReference = std::string(59, 'R') + "\xf0\x9f\x93\xa6";
    // The emoji is the 60th code point and still does not fit, so the limit is not counted in code
    // points. It is dropped whole, never split.
    EXPECT_EQ(Evidence::purchaseReferenceFor(emojiReference), std::string(59, 'R'));
    const auto emoji = Evidence::tryParse(buildFor(emojiReference));
    ASSERT_TRUE(emoji);
    EXPECT_TRUE(emoji->matchesPurchaseReference(emojiReference));
}

TEST(SupplierReturnEvidenceTest, EveryBuiltTextReadsBack) {
    // These references contain the text's own separators, so a parser that stops at the first
    // bracket, colon or bar would misread them. The last one is 61 characters, and the cut to 60
    // leaves it ending in " [", right before the real " [" of the reason.
    const std::string references[] = {"PO [2024] 17", "A]: Wrong delivery", "PO | 9", "x [other]: Other",
                                      std::string(58, 'q') + " [z"};
    for (const auto& reference : references) {
        for (auto reason : kSupplierReturnReasons) {
            const auto parsed = Evidence::tryParse(buildFor(reference, reason, "see [note] | twice"));
            ASSERT_TRUE(parsed) << reference << " " << toString(reason);
            EXPECT_TRUE(parsed->matchesPurchaseReference(reference)) << reference;
        }
    }
}

TEST(SupplierReturnEvidenceTest, ParseRefusals) {
    const std::string head = "Supplier return v1 [" + fingerprint() + "] PO-17 [";
    EXPECT_TRUE(Evidence::tryParse(head + "EXPIREDORSHORTDATED]: Expired / short-dated"));
    EXPECT_TRUE(Evidence::tryParse("  " + head + "Over_Supply]: Over-supply  "));
    // Each entry breaks one rule: the label must match its code exactly, a bar needs a detail
    // after it, other needs a detail, the reason must be known, the fingerprint may not be upper
    // case, and reference, detail and version are checked too.
    const std::optional<std::string> refused[] = {
        std::nullopt,
        head + "over_supply]: Over supply",
        head + "over_supply]: Over-supply | ",
        head + "other]: Other",
        head + "shrinkage]: Shrinkage",
        "Supplier return v1 [" + std::string(24, 'A') + "] PO-17 [over_supply]: Over-supply",
        "Supplier return v1 [" + fingerprint() + "]  [over_supply]: Over-supply",
        "Supplier return v1 [" + fingerprint() + "] " + std::string(61, 'r') + " [over_supply]: Over-supply",
        head + "quality_issue]: Quality issue | " + std::string(81, 'd'),
        "Supplier return v2 [" + fingerprint() + "] PO-17 [over_supply]: Over-supply",
    };
    for (const auto& text : refused) EXPECT_FALSE(Evidence::tryParse(text)) << text.value_or("null");

    // The parts add up to 20 + 24 + 2 + 60 + 24 + 24 + 80 = 234 characters.
    const std::string longest =
        "Supplier return v1 [" + fingerprint() + "] " + std::string(60, 'r') + " [expired_short_dated]: " +
        "Expired / short-dated | " + std::string(80, 'd');
    EXPECT_TRUE(Evidence::tryParse(longest));
    // Seven more characters bring the text to 241 and the detail to 87. The subtraction is
    // unsigned, so longest must not grow past 241 or it would wrap to a huge count.
    EXPECT_FALSE(Evidence::tryParse(longest + std::string(241 - longest.size(), 'd')));
}

}  // namespace
}  // namespace pos
