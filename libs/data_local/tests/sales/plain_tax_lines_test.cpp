/*
 * Holds the quick reader of tax line lists, sale_row::readPlainTaxLines, to the answers of the
 * slower route through a JSON tree. Where the quick reader returns a list, that list must equal
 * what generalReading makes of the same text; an empty result means the text is left to the
 * general route. One test runs a written list and a table of taken and refused shapes. The other
 * sends thousands of decimals through both readers and compares the bits of the doubles they give.
 */
#include "data_local/sales/plain_tax_lines.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/record_fields.h"

namespace pos {
namespace {

// The general reading: a JSON tree, each object through SaleTaxLine::fromMap.
std::optional<std::vector<SaleTaxLine>> generalReading(const std::string& text) {
    try {
        const JsonMap decoded = json::parse(text);
        if (!decoded.is_array()) return std::nullopt;
        std::vector<SaleTaxLine> lines;
        for (const JsonMap& element : decoded) {
            // Elements that are not objects are dropped, not refused, so [1] gives an empty list
            // here, while the table below wants the quick reader to give up on that text.
            if (element.is_object()) lines.push_back(SaleTaxLine::fromMap(element));
        }
        return lines;
    } catch (const FormatException&) {
        return std::nullopt;
    }
}

TEST(PlainTaxLines, ReadWhatTheStoreWritesAndLeaveEverythingElseToTheGeneralReader) {
    const std::vector<SaleTaxLine> ghana = {{"VAT", "VAT", 15, 12.34},
                                            {"NHIL", "NHIL", 2.5, 2.06},
                                            {"GETFL", "GETFund Levy", 2.5, 0.1},
                                            {"COVID", "COVID-19 Levy", 1, 1e-2}};
    const std::string written = json::compact(fields::mapList(ghana));
    const std::optional<std::vector<SaleTaxLine>> read = sale_row::readPlainTaxLines(written);
    // Stops the test on an empty result, since the next check dereferences it.
    ASSERT_TRUE(read.has_value()) << written;
    EXPECT_EQ(*read, ghana);

    struct Case {
        const char* name;
        std::string text;
        // True when the quick reader must take the text. False asks only that it give up, not that
        // the text be bad JSON: a null amount or a fifth key is well formed, a trailing comma is
        // not, and both count as false.
        bool plain;
    };
    // The refused numbers are of two kinds: 01 and 1. break the JSON grammar, while -0,
    // 12345678901234567 and 1e300 are valid JSON that the quick reader still has to pass up. The
    // limits on -0 and on length are for integers; the next test requires -0.0 and
    // 0.1234567890123456789 to be read.
    const std::vector<Case> cases = {
        {"empty list", "[]", true},
        {"spaces between tokens", " [ {\"code\" : \"VAT\", \"label\":\"VAT\",\n\"ratePercent\":15,\"amount\":1.5} ] ", true},
        {"keys in another order", R"([{"amount":0.3,"ratePercent":12.5,"label":"L","code":"C"}])", true},
        {"exponent and negative amount", R"([{"code":"R","label":"Refund","ratePercent":1.5e1,"amount":-2.25}])", true},
        {"integral amount", R"([{"code":"A","label":"A","ratePercent":0,"amount":7}])", true},
        {"repeated key", R"([{"code":"A","code":"B","label":"A","ratePercent":1,"amount":1}])", false},
        {"missing key", R"([{"code":"A","label":"A","ratePercent":1}])", false},
        {"extra key", R"([{"code":"A","label":"A","ratePercent":1,"amount":1,"note":"x"}])", false},
        {"null amount", R"([{"code":"A","label":"A","ratePercent":1,"amount":null}])", false},
        {"amount as text", R"([{"code":"A","label":"A","ratePercent":1,"amount":"1"}])", false},
        {"escaped text", R"([{"code":"A\"","label":"A","ratePercent":1,"amount":1}])", false},
        {"text beyond ASCII", "[{\"code\":\"A\",\"label\":\"Lev\xC3\xA9\",\"ratePercent\":1,\"amount\":1}]", false},
        {"negative zero", R"([{"code":"A","label":"A","ratePercent":-0,"amount":1}])", false},
        {"long integer", R"([{"code":"A","label":"A","ratePercent":1,"amount":12345678901234567}])", false},
        {"leading zero", R"([{"code":"A","label":"A","ratePercent":01,"amount":1}])", false},
        {"bare point", R"([{"code":"A","label":"A","ratePercent":1.,"amount":1}])", false},
        {"amount out of range", R"([{"code":"A","label":"A","ratePercent":1,"amount":1e300}])", false},
        {"not an object", R"([1])", false},
        {"an object, not a list", R"({"code":"A"})", false},
        {"trailing comma", R"([{"code":"A","label":"A","ratePercent":1,"amount":1},])", false},
        {"text after the list", R"([] [])", false},
        {"cut short", R"([{"code":"A","label":"A","ratePercent":1,"amount":1})", false},
    };
    for (const Case& c : cases) {
        const auto plain = sale_row::readPlainTaxLines(c.text);
        EXPECT_EQ(plain.has_value(), c.plain) << c.name;
        // Whatever the plain reader takes, it reads as the general reader does.
        if (plain) {
            // Compares the optionals themselves, so a text that the quick reader takes and the
            // general one refuses fails as well.
            EXPECT_EQ(plain, generalReading(c.text)) << c.name;
        }
    }
}

// Decimals are read to the very double the general reader gives, whatever their length: short ones take a quicker
// way than long ones, and a cent off in the last bit would change a report's sums.
TEST(PlainTaxLines, ReadEveryDecimalToTheGeneralReadersDouble) {
    std::vector<std::string> numbers = {"0.1", "0.3", "-0.0", "2.675", "1.005", "0.000000000000001", "999999999999.99",
                                        "9007199254740.993", "123456789012345.6", "0.1234567890123456789", "-12.5"};
    // A fixed start makes the xorshift steps below give the same numbers on every run, so a
    // failure can be repeated. It must not be zero, or the steps would yield nothing but zero.
    std::uint64_t seed = 88172645463325252u;
    for (int fraction = 1; fraction <= 16; ++fraction) {
        for (int k = 0; k < 200; ++k) {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            const std::string digits = std::to_string(seed % 100000000000000000u);
            // Puts the point so that `fraction` digits follow it. Digits 1234567 with fraction 2
            // give cut 5 and the text 12345.67; digits 123 with fraction 5 give cut 0, a whole
            // part of 0 and two filling zeros, so 0.00123. The whole part gets no needless leading
            // zero, which the quick reader would refuse.
            const std::size_t cut = digits.size() > static_cast<std::size_t>(fraction) ? digits.size() - fraction : 0;
            const std::string whole = cut == 0 ? "0" : digits.substr(0, cut);
            numbers.push_back((k % 3 == 0 ? "-" : "") + whole + "." +
                              std::string(fraction - (digits.size() - cut), '0') + digits.substr(cut));
        }
    }
    for (const std::string& number : numbers) {
        const std::string text = R"([{"code":"A","label":"A","ratePercent":)" + number + R"(,"amount":1}])";
        const auto plain = sale_row::readPlainTaxLines(text);
        const auto general = generalReading(text);
        ASSERT_TRUE(plain && general) << number;
        // Bits are compared because == takes -0.0 and 0.0 for equal and would let a lost sign
        // pass.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(plain->front().ratePercent),
                  std::bit_cast<std::uint64_t>(general->front().ratePercent))
            << number;
    }
}

}  // namespace
}  // namespace pos
