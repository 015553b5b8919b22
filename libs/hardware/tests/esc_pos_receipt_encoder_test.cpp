/*
 * Checks receipt encoding from the finished job down to its parts. Table-driven cases compare
 * whole jobs with hand-written bytes, so a change in command order or in a default shows up as a
 * byte difference. Later tests call the code page lookup, the character conversion and the paper
 * width parser directly, without building a job around them. A page pointer from the lookup is
 * what the conversion takes, and a null one leaves it with ASCII alone.
 */
#include "hardware/esc_pos_receipt_encoder.h"

#include <gtest/gtest.h>

#include "hardware/esc_pos_code_page.h"
#include "hardware/receipt_paper_width.h"

namespace pos {
namespace {

// Built from a range rather than a literal, since many commands hold a 0x00 byte at which a C
// string would end.
std::string bytes(std::initializer_list<unsigned char> values) { return std::string(values.begin(), values.end()); }

// One job to build. The name becomes part of the test's own name, so GoogleTest needs it unique
// and made of letters and digits.
struct EncodingCase {
    const char* name;
    std::string text;
    // Cases that pass {} rest on the defaults: no width command, no drawer kick, and CP437 for
    // text beyond ASCII.
    EscPosReceiptOptions options;
    std::string expected;
};

class EscPosEncodingTest : public testing::TestWithParam<EncodingCase> {};

TEST_P(EscPosEncodingTest, BuildsTheJobByteForByte) {
    EXPECT_EQ(buildEscPosReceiptBytes(GetParam().text, GetParam().options), GetParam().expected);
}

// The tail of a job without a drawer kick. A kick goes between the three feeds and the cut, so the
// case with one spells out its whole tail.
const std::string kFeedAndCut = bytes({0x0A, 0x0A, 0x0A, 0x1D, 0x56, 0x41, 0x10});

INSTANTIATE_TEST_SUITE_P(
    Jobs, EscPosEncodingTest,
    testing::Values(
        EncodingCase{"EmptyText80mmNoKick", "", {}, bytes({0x1B, 0x40, 0x0A, 0x0A, 0x0A, 0x1D, 0x56, 0x41, 0x10})},
        EncodingCase{"Text58mmWithKick",
                     "Shop\nTotal 5.00",
                     {.paperWidth = ReceiptPaperWidth::mm58, .cashDrawerKick = true},
                     bytes({0x1B, 0x40, 0x1B, 0x21, 0x00}) + "Shop\nTotal 5.00" +
                         bytes({0x0A, 0x0A, 0x0A, 0x1B, 0x70, 0x00, 0x19, 0xFA, 0x1D, 0x56, 0x41, 0x10})},
        EncodingCase{"FinalLineEndStillGetsThreeFeeds", "Thanks\n", {}, bytes({0x1B, 0x40}) + "Thanks\n" + kFeedAndCut},
        // ESC @ puts the printer back on its own table, so the table is named only for text beyond ASCII.
        EncodingCase{"Cp437Characters",
                     "Caf\u00E9 \u2014 Paid \u00B7 MoMo \u2022 \u20B55",
                     {},
                     bytes({0x1B, 0x40, 0x1B, 0x74, 0x00}) + "Caf" + bytes({0x82}) + " - Paid " + bytes({0xFA}) +
                         " MoMo * GHS5" + kFeedAndCut},
        EncodingCase{"Cp1252HasDashAndBullet",
                     "\u2014\u2022\u00E9\u0254",
                     {.codePage = "Windows-1252"},
                     bytes({0x1B, 0x40, 0x1B, 0x74, 0x10, 0x97, 0x95, 0xE9}) + "o" + kFeedAndCut},
        EncodingCase{"UnknownCodePageWritesAsciiOnly",
                     "Ama \u025Bs\u025B \u00E9 \u00C6",
                     {.codePage = "KOI8-R"},
                     bytes({0x1B, 0x40}) + "Ama ese e AE" + kFeedAndCut},
        // A name holding ESC p would open the drawer; control characters never reach the printer.
        EncodingCase{"ControlCharactersCannotSmuggleCommands",
                     std::string("Milk\x1Bp\x00\x19!\x7F\tx\r\n", 14),
                     {},
                     bytes({0x1B, 0x40}) + "Milk?p??" "!?\tx\r\n" + kFeedAndCut}),
    [](const testing::TestParamInfo<EncodingCase>& info) { return std::string(info.param.name); });

// Lookup ignores case and outer blanks and takes several spellings of one table: "WPC1252" and the
// bare "1252" both find CP1252, which the printer knows as table 16.
TEST(EscPosCodePageTest, SettingNamesFindTheirTable) {
    struct Case {
        const char* setting;
        const char* table;
        int escPosTable;
    };
    for (const Case& c : {Case{"CP437", "CP437", 0}, Case{" cp850 ", "CP850", 2}, Case{"PC858", "CP858", 19},
                          Case{"WPC1252", "CP1252", 16}, Case{"1252", "CP1252", 16}, Case{"IBM866", "CP866", 17},
                          Case{"cp852", "CP852", 18}}) {
        const EscPosCodePage* page = escPosCodePageFor(c.setting);
        ASSERT_NE(page, nullptr) << c.setting;
        EXPECT_EQ(page->name, c.table) << c.setting;
        EXPECT_EQ(page->escPosTable, c.escPosTable) << c.setting;
    }
    // An unknown or empty setting gives null instead of a default table, so a caller has to handle
    // null before reading the page.
    EXPECT_EQ(escPosCodePageFor("UTF-8"), nullptr);
    EXPECT_EQ(escPosCodePageFor(""), nullptr);
}

// One character may grow into several: the ellipsis, absent from CP437, becomes three dots.
TEST(EscPosCodePageTest, CharactersOutsideTheTableTakeCloseAsciiForms) {
    const EscPosCodePage* cp437 = escPosCodePageFor("CP437");
    EXPECT_EQ(encodeForEscPos("\u201CYaw\u201D \u2013 \u0186kom\u0254 \u2026", cp437), "\"Yaw\" - Okomo ...");
    // A decomposed accent keeps its base letter; a character with no form is a question mark.
    EXPECT_EQ(encodeForEscPos("Ko\u0301fi \u4E2D", cp437), "Kofi ?");
}

// Bytes that are not UTF-8 do not break the job: each ill-formed sequence prints as one "?", and a stray lead
// byte no longer swallows the character after it.
TEST(EscPosCodePageTest, IllFormedBytesPrintAsOneQuestionMarkEach) {
    const EscPosCodePage* cp437 = escPosCodePageFor("CP437");
    struct Case {
        std::string in;
        std::string out;
    };
    // Both modes must agree, as broken bytes belong to no table. E2 82 is the start of one longer
    // character and counts once, whereas C0 can start nothing, so C0 AF counts twice. Literals are
    // split after \x98 because a following "ab" would be read as more hex digits.
    for (const Case& c : {
             Case{"a\xC3", "a?"},
             Case{"\xC3T", "?T"},
             Case{"\xE2\x82T", "?T"},
             Case{"\xF0\x9F\x98"
                  "ab",
                  "?ab"},
             Case{"\x80\xBF", "??"},
             Case{"\xC0\xAF", "??"},       // overlong "/"
             Case{"\xED\xA0\x80", "???"},  // surrogate
             Case{std::string("\xC2\x1B"
                              "p",
                              3),
                  "??p"},
         }) {
        EXPECT_EQ(encodeForEscPos(c.in, nullptr), c.out) << c.in;
        EXPECT_EQ(encodeForEscPos(c.in, cp437), c.out) << c.in;
    }
}

// Anything unrecognised counts as 80 mm, even "58 mm" with its inner blank, so a mistyped setting
// never fails.
TEST(ReceiptPaperWidthTest, FromNameIsTolerantAndDefaultsTo80mm) {
    for (const char* text : {" 58MM ", "58", "mm58", "58mm"}) {
        EXPECT_EQ(receiptPaperWidthFromName(text), ReceiptPaperWidth::mm58) << text;
    }
    for (const char* text : {"57", "80", "mm80", "", "58 mm"}) {
        EXPECT_EQ(receiptPaperWidthFromName(text), ReceiptPaperWidth::mm80) << text;
    }
}

}  // namespace
}  // namespace pos
