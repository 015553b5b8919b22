/*
 * Pins down which fault an identity string is given and how the throwing wrapper reports it. A
 * table drives the plain check and its yes-or-no form together, so the two can't drift apart. The
 * second test then goes through the wrapper, looking at the returned reference and at the message
 * for each fault.
 */
#include "core_domain/services/canonical_identity.h"

#include <gtest/gtest.h>

#include "core_domain/errors.h"

namespace pos {
namespace {

using canonical_id::Fault;

TEST(CanonicalIdentityTest, FaultsInTheOrderTheChecksRun) {
    // Length is counted in neither bytes nor characters: "a" plus this emoji is 5 bytes, 2
    // characters and 3 units, so a limit of 2 refuses it.
    const std::string emoji = "\xf0\x9f\x98\x80";  // two UTF-16 units
    struct Case {
        const char* name;
        std::string value;
        std::size_t limit;
        Fault expected;
    } cases[] = {
        {"plain", "sale_t1_1704067200000000", 512, Fault::none},
        {"inner blank kept", "Store A", 512, Fault::none},
        {"non-ASCII", "caf\xc3\xa9", 4, Fault::none},
        {"empty", "", 512, Fault::blankOrPadded},
        {"only blanks", " \t ", 512, Fault::blankOrPadded},
        {"leading blank", " s1", 512, Fault::blankOrPadded},
        {"trailing no-break space", "s1\xc2\xa0", 512, Fault::blankOrPadded},
        {"at the limit", std::string(64, 'k'), 64, Fault::none},
        {"one over", std::string(65, 'k'), 64, Fault::tooLong},
        {"limit counts UTF-16 units", "a" + emoji, 2, Fault::tooLong},
        {"tab inside", "a\tb", 512, Fault::controlCharacter},
        {"delete inside", "a\u007fb", 512, Fault::controlCharacter},
        // Padding is named before length and control characters.
        {"padded and long", " " + std::string(80, 'x'), 10, Fault::blankOrPadded},
        {"long with a control", std::string(20, 'x') + "\x01", 10, Fault::tooLong},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canonical_id::faultOf(c.value, c.limit), c.expected) << c.name;
        EXPECT_EQ(canonical_id::isCanonical(c.value, c.limit), c.expected == Fault::none) << c.name;
    }
    // With no limit passed, 512 units is the longest identity accepted.
    EXPECT_TRUE(canonical_id::isCanonical(std::string(512, 'i')));
    EXPECT_FALSE(canonical_id::isCanonical(std::string(513, 'i')));
}

TEST(CanonicalIdentityTest, RequireReturnsTheValueOrNamesTheFault) {
    const std::string id = "pay-1";
    // Comparing addresses shows that the argument itself comes back, not a copy, so the result
    // lives only as long as the argument.
    EXPECT_EQ(&canonical_id::require(id, "Payment ID"), &id);
    // Returning "accepted" makes a missing exception show up as a wrong message.
    const auto messageOf = [](const std::string& value, std::size_t limit) {
        try {
            canonical_id::require(value, "Sale ID", limit);
        } catch (const StateError& error) {
            return error.message();
        }
        return std::string("accepted");
    };
    EXPECT_EQ(messageOf("s1 ", 512), "Sale ID must be a canonical non-empty identity");
    EXPECT_EQ(messageOf("s123", 3), "Sale ID exceeds the supported length");
    EXPECT_EQ(messageOf("s\n1", 512), "Sale ID contains unsupported characters");
}

}  // namespace
}  // namespace pos
