/*
 * Checks how a receipt number, an optional sale id and an optional copy suffix become an archive
 * path. The name is "receipt_", the cleaned number, the sale tag and the suffix, joined by
 * underscores, and the part after "receipt_" is held to 60 characters by shortening the number.
 * The builder creates the folder and looks there for a name already taken, but leaves writing the
 * file to its caller. The clock matters when the number has nothing usable in it.
 */
#include "hardware/receipt_print_path_builder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "core_domain/crypto.h"
#include "core_domain/text.h"
#include "test_support/fixed_clock.h"
#include "test_support/temp_dir.h"

namespace pos {
namespace {
namespace fs = std::filesystem;

class ReceiptPrintPathBuilderTest : public testing::Test {
protected:
    // Also creates the receipts folder as a side effect, which lets a test write files there
    // afterwards. Repeated calls give the same name until such a file exists.
    std::string nameFor(const std::optional<std::string>& suffix, const std::string& number,
                        const std::optional<std::string>& saleId = std::nullopt) {
        return builder.build(suffix, dir / "receipts", number, saleId).path.filename().string();
    }

    test::TempDir dir;
    // Has 123 microseconds and zero milliseconds, so the fallback name has a fraction that is easy
    // to recognise: 000123.
    test::FixedClock clock{DateTime::utc(2025, 1, 8, 9, 30, 15, 0, 123)};
    ReceiptPrintPathBuilder builder{clock};
};

// Windows device names count up to the first dot and in any case, so "Com9.log.txt" is replaced by
// "receipt", while COM0 and CONSOLE are ordinary names. Blanks in a row become one underscore, and
// a suffix of blanks and dots disappears along with its separator.
TEST_F(ReceiptPrintPathBuilderTest, NamesFollowTheNumberSuffixAndLengthRules) {
    struct Case {
        std::optional<std::string> suffix;
        std::string number;
        std::string file;
    };
    // With a suffix of 28 and one underscore, 60 - 28 - 1 leaves 31 of these 40 characters. The
    // one-character suffix further down leaves 58.
    const std::string forty(40, 'A');
    for (const Case& c : {
             Case{std::nullopt, "RCP-20250107-004217", "receipt_RCP-20250107-004217.txt"},
             Case{"REPRINT_20250108_093015_000123", "RCP-20250107-004217",
                  "receipt_RCP-20250107-004217_REPRINT_20250108_093015_0001.txt"},
             Case{std::nullopt, "CON", "receipt_receipt.txt"},
             Case{std::nullopt, " nul.txt ", "receipt_receipt.txt"},
             Case{std::nullopt, "lpt1", "receipt_receipt.txt"},
             Case{std::nullopt, "Com9.log.txt", "receipt_receipt.txt"},
             Case{std::nullopt, "COM0", "receipt_COM0.txt"},
             Case{std::nullopt, "CONSOLE", "receipt_CONSOLE.txt"},
             // Long numbers once went through a pattern engine that recursed per character.
             Case{std::nullopt, "CON." + std::string(200'000, 'x'), "receipt_receipt.txt"},
             Case{std::nullopt, std::string(200'000, 'B'), "receipt_" + std::string(60, 'B') + ".txt"},
             Case{" copy  two ", "R", "receipt_R_copy_two.txt"},
             Case{" . . ", "R", "receipt_R.txt"},
             Case{std::nullopt, "a<b>c:d\"e|f?g*h\\i/j", "receipt_a_b_c_d_e_f_g_h_i_j.txt"},
             Case{std::string(28, 'S'), forty, "receipt_" + forty.substr(0, 31) + "_" + std::string(28, 'S') + ".txt"},
             Case{"1", std::string(70, 'B'), "receipt_" + std::string(58, 'B') + "_1.txt"},
             Case{std::nullopt, std::string(70, 'B'), "receipt_" + std::string(60, 'B') + ".txt"},
         }) {
        EXPECT_EQ(nameFor(c.suffix, c.number), c.file) << c.number << " / " << c.suffix.value_or("(none)");
    }
}

// A stray lead byte once carried the next byte, "/" or NUL included, into the name.
TEST_F(ReceiptPrintPathBuilderTest, IllFormedBytesNeverCarryAReservedCharacterIn) {
    // U+FFFD in UTF-8, which stands in for each broken sequence so that the name itself remains
    // valid.
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        std::string number;
        std::string file;
    };
    // In the first case C2 is replaced alone and the slash after it is still seen and turned into
    // an underscore. The dots may stay, since without a separator they cannot climb out of the
    // folder. DEL and the C1 control stand side by side and share one underscore.
    for (const Case& c : {
             Case{"R\xC2/../x", "receipt_R" + replacement + "_.._x.txt"},
             Case{std::string("R\xC2\0B", 4), "receipt_R" + replacement + "_B.txt"},
             Case{"R\xE2\x82\\x", "receipt_R" + replacement + "_x.txt"},
             Case{"R\xF0\x9F\x98\nx", "receipt_R" + replacement + "_x.txt"},
             Case{"R\x7F\xC2\x85x", "receipt_R_x.txt"},  // DEL and a C1 control
             Case{"R\xC3\xA9", "receipt_R\xC3\xA9.txt"},
         }) {
        EXPECT_EQ(nameFor(std::nullopt, c.number), c.file) << c.number;
        // The copy suffix goes through the same cleaning, so it is tried with a stray lead byte
        // before a slash too.
        EXPECT_EQ(nameFor("x\xC2/y", c.number).find('/'), std::string::npos) << c.number;
    }
}

// Whatever the receipt number or copy suffix, the archive lands directly in the receipts folder under a valid
// UTF-8 name free of reserved and control characters.
TEST_F(ReceiptPrintPathBuilderTest, ArchiveStaysInTheReceiptsFolderForAnyNumber) {
    // A fixed seed gives the same sequence on every platform, so a failing number can be
    // reproduced.
    std::mt19937 random(20250108);
    static constexpr char kBytes[] = "/\\\0\x7F\x80\xBF\xC2\xE2\x82\xF0\x9F ._:*?<>|\"\n\tA9-";
    // The length comes from the array because the bytes include a NUL; minus one drops the
    // literal's own terminator.
    const std::string_view alphabet(kBytes, sizeof kBytes - 1);
    auto randomText = [&] {
        // Lengths run from 0 to 23, so empty numbers and suffixes come up too.
        std::string out(random() % 24, ' ');
        for (char& c : out) c = alphabet[random() % alphabet.size()];
        return out;
    };
    for (int i = 0; i < 2000; ++i) {
        const std::string number = randomText();
        // Odd rounds have a suffix and even ones have none, which covers both forms of the name.
        const std::optional<std::string> suffix = i % 2 ? std::optional(randomText()) : std::nullopt;
        const fs::path path = builder.build(suffix, dir / "receipts", number, "sale_1").path;
        // A separator left in the name would move the parent folder, so this catches an escape
        // that a look at the file name alone would miss.
        EXPECT_EQ(path.parent_path(), dir / "receipts") << number;
        const std::string name = path.filename().string();
        EXPECT_TRUE(text::isValidUtf8(name)) << number;
        EXPECT_FALSE(text::hasControlCharacters(name)) << number;
        EXPECT_EQ(name.find_first_of("<>:\"/\\|?*"), std::string::npos) << number;
    }
}

// The tag is the first eight hex digits of the sale id's SHA-256, placed between number and
// suffix. It depends on the sale id alone, so reprints of a sale share it.
TEST_F(ReceiptPrintPathBuilderTest, SaleTagKeepsSalesThatShareANumberApart) {
    const std::string tag = crypto::sha256Hex("sale_1").substr(0, 8);
    EXPECT_EQ(receiptArchiveSaleTag("sale_1"), tag);
    EXPECT_EQ(nameFor("REPRINT_20250108_093015_000123", "RCP-20250107-004217", "sale_1"),
              "receipt_RCP-20250107-004217_" + tag + "_REPRINT_20250108_093015_0001.txt");
    EXPECT_NE(nameFor(std::nullopt, "RCP-20250107-004217", "sale_1"),
              nameFor(std::nullopt, "RCP-20250107-004217", "other_sale_1"));
    // A long number gives way to the tag and the suffix, which stay whole within the 60 characters.
    const std::string name = nameFor(std::string(28, 'S'), std::string(70, 'B'), "sale_1");
    // The number gets what is left: 60 - 28 for the suffix - 8 for the tag - 2 underscores = 22.
    EXPECT_EQ(name, "receipt_" + std::string(22, 'B') + "_" + tag + "_" + std::string(28, 'S') + ".txt");
}

// The files are written by the test, since the builder just looks for a free name. The counter
// goes before ".txt" and starts at 2, the first file having none.
TEST_F(ReceiptPrintPathBuilderTest, AnArchiveOnDiskIsNeverReplaced) {
    const std::string first = nameFor(std::nullopt, "RCP-20250107-004217", "sale_1");
    std::ofstream(dir / "receipts" / first) << "first print";
    const std::string second = nameFor(std::nullopt, "RCP-20250107-004217", "sale_1");
    std::ofstream(dir / "receipts" / second) << "second print";
    EXPECT_EQ(second, first.substr(0, first.size() - 4) + "_2.txt");
    EXPECT_EQ(nameFor(std::nullopt, "RCP-20250107-004217", "sale_1"), first.substr(0, first.size() - 4) + "_3.txt");
}

// Cleaning leaves nothing of this number, so the name is built from the date, the fraction of the
// second and a hash.
TEST_F(ReceiptPrintPathBuilderTest, NumberWithNothingSafeFallsBackToDateTimeAndHash) {
    const std::string name = nameFor(std::nullopt, " <> ?? ", "sale_1");
    EXPECT_TRUE(name.starts_with("receipt_20250108_000123_")) << name;  // 09:30:15.000123 UTC
    EXPECT_NE(name, nameFor(std::nullopt, " <> ?? ", "sale_2"));
    // 24 is the length of "receipt_20250108_000123_". The hash runs from there to the underscore
    // before the sale tag.
    const std::string stem = name.substr(24, name.find('_', 24) - 24);
    EXPECT_FALSE(stem.empty());
    EXPECT_EQ(stem.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << stem;
}

// Missing parent folders are created as well, and a folder given with a trailing slash leads to
// the same path without a doubled one.
TEST_F(ReceiptPrintPathBuilderTest, FolderIsCreatedAndJoinedWithOneSeparator) {
    const auto plain = builder.build(std::nullopt, dir / "a" / "b", "RCP-1", std::nullopt).path;
    const auto trailing = builder.build(std::nullopt, dir.path().string() + "/a/b/", "RCP-1", std::nullopt).path;
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
    EXPECT_EQ(plain.lexically_normal(), trailing.lexically_normal());
    EXPECT_EQ(trailing.string().find("//"), std::string::npos) << trailing;
}

}  // namespace
}  // namespace pos
