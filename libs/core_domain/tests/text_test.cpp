/*
 * Checks the shared UTF-8 text helpers and the message forms of StateError. Inputs are written as
 * escaped bytes, so that the exact sequence under test is visible and does not depend on the
 * encoding of the source. The ill-formed cases run one input through decoding, length, UTF-16
 * conversion and re-encoding, which must agree on where each broken sequence ends.
 */
#include <gtest/gtest.h>

#include "core_domain/errors.h"
#include "core_domain/text.h"

namespace pos {
namespace {

TEST(TextTest, TrimRemovesUnicodeSpaceOnly) {
    EXPECT_EQ(text::trim("  a b \t\n"), "a b");
    EXPECT_EQ(text::trim("\xc2\xa0x\xe3\x80\x80"), "x");  // no-break space, ideographic space
    EXPECT_EQ(text::trim("caf\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_TRUE(text::isBlank(" \t"));
    EXPECT_EQ(text::trimToNull(std::optional<std::string>(" ")), std::nullopt);
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \xaf escape.
    EXPECT_TRUE(text::containsWhitespace("a\xe2\x80\xaf" "b"));  // narrow no-break space inside
    EXPECT_FALSE(text::containsWhitespace("caf\xc3\xa9@x"));
}

TEST(TextTest, LengthsControlsAndCase) {
    EXPECT_EQ(text::utf16Length("abc"), 3u);
    EXPECT_EQ(text::utf16Length("caf\xc3\xa9"), 4u);
    EXPECT_EQ(text::utf16Length("\xf0\x9f\x98\x80"), 2u);  // one emoji, a surrogate pair
    EXPECT_TRUE(text::hasControlCharacters("a\x1f"));
    EXPECT_TRUE(text::hasControlCharacters("a\x7f"));
    EXPECT_FALSE(text::hasControlCharacters("caf\xc3\xa9"));
    // The two bytes of the capital E with acute accent come back unchanged, since only A-Z folds.
    EXPECT_EQ(text::asciiLower("AbC\xc3\x89"), "abc\xc3\x89");
    EXPECT_TRUE(text::equalsIgnoreAsciiCase("MoMo", "momo"));
    EXPECT_EQ(text::truncateUtf16("ab\xf0\x9f\x98\x80", 3), "ab");  // never half a surrogate pair
    // Two letters and one surrogate pair make exactly 4 units, so a text that just fits is
    // returned whole.
    EXPECT_EQ(text::truncateUtf16("ab\xf0\x9f\x98\x80", 4), "ab\xf0\x9f\x98\x80");
}

TEST(TextTest, AlnumFoldingAndLeadingTrim) {
    EXPECT_EQ(text::keepAsciiAlnum("Card/POS caf\xc3\xa9 1"), "CardPOScaf1");
    // The blank and "(" form one run and "%)" another, hence one underscore on each side of the 5.
    EXPECT_EQ(text::collapseNonAsciiAlnum("Staff (5%)"), "Staff_5_");
    EXPECT_EQ(text::collapseNonAsciiAlnum("--a  b--", '-'), "-a-b-");
    EXPECT_EQ(text::trimStart("\xc2\xa0 card no "), "card no ");
    // The four break characters after "out" become one blank, while the two plain blanks before
    // "later" stay, because only CR, LF and TAB are folded.
    EXPECT_EQ(text::oneLine(" Timed out\r\n\t\nretry  later \n"), "Timed out retry  later");
}

TEST(TextTest, ShortIdSuffixPrefersTheTrailingDigits) {
    struct Case {
        const char* id;
        std::size_t length;
        const char* suffix;
    };
    // "sale_7" ends in the digit run "7", padded to 000007. "local-shift-x" ends in a letter, so
    // the whole LOCALSHIFTX is used and its last four characters are IFTX. An id with no letters
    // or digits gives only zeros.
    for (const Case& c : {Case{"shift_0042", 4, "0042"}, Case{"shift-20240301123456", 4, "3456"}, Case{"ab", 4, "00AB"},
                          Case{"local-shift-x", 4, "IFTX"}, Case{"", 4, "0000"}, Case{"--", 6, "000000"},
                          Case{"sale_7", 6, "000007"}, Case{"sale-abcdefgh", 6, "CDEFGH"}}) {
        EXPECT_EQ(text::shortIdSuffix(c.id, c.length), c.suffix) << c.id;
    }
}

TEST(TextTest, NameKeyJoinsSpacingAndCase) {
    EXPECT_EQ(text::nameKey("  Ama \t\xc2\xa0 MENSAH\n"), "ama mensah");
    // Only ASCII letters fold; the open o and open e stay as written.
    EXPECT_EQ(text::nameKey("K\u0254f\u025b \u3000 Ofori"), "k\u0254f\u025b ofori");
    EXPECT_EQ(text::nameKey(" \t "), "");
}

TEST(TextTest, FoldingSlugsAndEncodings) {
    EXPECT_EQ(text::foldAlphanumeric("  Join-Shop_2 "), "joinshop2");
    EXPECT_EQ(text::asciiSlug("--Branch__Accra Main!", '-'), "branch-accra-main");
    // Separators are written only between kept characters, so a text of nothing but separators
    // gives an empty slug.
    EXPECT_EQ(text::asciiSlug("__--!!", '-'), "");
    EXPECT_EQ(text::toUtf16("a\xc3\xa9\xf0\x9f\x98\x80"), (std::u16string{u'a', 0xE9, 0xD83D, 0xDE00}));
    EXPECT_EQ(text::toBase36(0), "0");
    EXPECT_EQ(text::toBase36(35), "z");
    // 1297 is 1 * 1296 + 0 * 36 + 1, which checks that a zero in the middle is kept.
    EXPECT_EQ(text::toBase36(36 * 36 + 1), "101");
}

// A stray lead byte once took the next byte as its continuation, whatever it was ("\xC3T" was one character).
TEST(TextTest, IllFormedSequencesDecodeAsOneReplacementEach) {
    struct Case {
        std::string in;
        std::u32string codePoints;
        std::size_t utf16Units;
    };
    for (const Case& c : {
             // The second row passes explicit lengths because its text holds a zero byte, where a
             // plain literal would be cut short. In the last row the literal is split so that "a"
             // is not read into the \x80 escape.
             Case{"\xC3T", U"\uFFFDT", 2},
             Case{std::string("\xC2\0/", 3), std::u32string(U"\uFFFD\0/", 3), 3},
             Case{"\xE2\x82", U"\uFFFD", 1},
             Case{"\xE2\x82\xACx", U"\u20ACx", 2},
             Case{"\xF0\x9F\x98\x80", U"\U0001F600", 2},
             Case{"\xF0\x9F\x98.", U"\uFFFD.", 2},
             Case{"\xC0\xAF", U"\uFFFD\uFFFD", 2},          // overlong "/"
             Case{"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", 3},  // a surrogate
             Case{"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", 4},  // above U+10FFFF
             Case{"\x80" "a\xFF", U"\uFFFDa\uFFFD", 3},
         }) {
        std::u32string decoded;
        // The loop has no step of its own: it ends only because nextCodePoint() moves i by at
        // least one byte, even on ill-formed input.
        for (std::size_t i = 0; i < c.in.size();) decoded += text::nextCodePoint(c.in, i);
        EXPECT_EQ(decoded, c.codePoints) << c.in;
        EXPECT_EQ(text::utf16Length(c.in), c.utf16Units) << c.in;
        EXPECT_EQ(text::toUtf16(c.in).size(), c.utf16Units) << c.in;
        std::string encoded;
        for (const char32_t cp : decoded) text::appendUtf8(encoded, cp);
        // Decoding and re-encoding must give the same bytes as toValidUtf8(), which works on
        // sequences without decoding them.
        EXPECT_EQ(encoded, text::toValidUtf8(c.in)) << c.in;
    }
    // Cutting never splits a code point nor a replaced sequence.
    EXPECT_EQ(text::truncateUtf16("a\xE2\x82" "bc", 2), "a\xE2\x82");
    // If the stray lead byte took the blank after it, that blank would survive the trim. The byte
    // itself comes back raw, not as U+FFFD.
    EXPECT_EQ(text::trim(" \xC3 "), "\xC3");
}

TEST(ErrorsTest, StateErrorTextForms) {
    const StateError e("Quantity must be positive.");
    EXPECT_STREQ(e.what(), "Bad state: Quantity must be positive.");
    EXPECT_EQ(plainErrorMessage(e), "Quantity must be positive.");
    // Repeated prefixes are all removed, and from other standard exceptions as well as StateError.
    EXPECT_EQ(plainErrorMessage(std::runtime_error("Bad state: Bad state: x")), "x");
}

}  // namespace
}  // namespace pos
