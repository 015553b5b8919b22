/*
 * Fixes the exact text the JSON layer writes and the input it refuses. Numbers and strings are
 * checked first, then ill-formed UTF-8, the nesting limit and the three layouts: compact,
 * canonical and indented. Many tests parse the written text again, since whatever the writer
 * produces must be readable by the parser. Bad input to the reader raises FormatException, while a
 * value that cannot be written raises ArgumentError.
 */
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"

namespace pos {
namespace {

TEST(JsonTextTest, DoublesUseShortestDigitsWithPointAndJsStyleExponent) {
    struct Case { double value; const char* text; };
    // A whole number keeps ".0" so that it reads back as a double. Plain notation runs from
    // 0.000001 up to 1e20, and the exponent form takes over at 1e-7 and at 1e21, where a plus sign
    // is written. Negative zero keeps its sign.
    const Case cases[] = {
        {2.0, "2.0"}, {0.0, "0.0"}, {-0.0, "-0.0"}, {15.0, "15.0"}, {2.5, "2.5"}, {0.1, "0.1"},
        {1e-7, "1e-7"}, {1.5e-7, "1.5e-7"}, {0.000001, "0.000001"}, {1e21, "1e+21"}, {1.25e22, "1.25e+22"},
        {1e20, "100000000000000000000.0"}, {123456.789, "123456.789"}, {-19.99, "-19.99"}, {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::formatDouble(c.value), c.text) << c.text;
    // JSON has no spelling for NaN, so formatting refuses it and does not write text that a parser
    // would reject.
    EXPECT_THROW(json::formatDouble(std::numeric_limits<double>::quiet_NaN()), ArgumentError);
}

TEST(JsonTextTest, EscapesOnlyWhatMustBeEscaped) {
    EXPECT_EQ(json::quote("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(json::quote("\b\t\n\f\r\x01\x1f"), R"("\b\t\n\f\r\u0001\u001f")");
    // The delete character, the slash and non-ASCII bytes go out unchanged. Escaping them would
    // still be valid JSON but would change the exact text.
    EXPECT_EQ(json::quote("\x7f caf\xc3\xa9 /"), "\"\x7f caf\xc3\xa9 /\"");
}

// Whatever bytes a string holds, the writer's text must parse back; ill-formed UTF-8 (a lone surrogate, a cut
// or overlong sequence) becomes U+FFFD once per maximal subpart, and valid text keeps every byte.
TEST(JsonTextTest, IllFormedUtf8IsWrittenAsReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    struct Case { std::string in; std::string text; };
    // In the first row ED may not be followed by A0, so ED, A0 and 80 are replaced one by one. E2
    // 82 is a proper start of a longer sequence and becomes a single replacement. The literal
    // before "Ay" is split because A is a hex digit and would otherwise be taken into the escape.
    const Case cases[] = {
        {"\xED\xA0\x80", r + r + r},                             // lone high surrogate
        {"\xED\xB0\x80", r + r + r},                             // lone low surrogate
        {"\xED\xA0\x80\xED\xB0\x80", r + r + r + r + r + r},       // a pair spelt as two surrogates
        {"x\xED\xA0" "Ay", "x" + r + r + "Ay"},                   // broken three-byte sequence keeps the A
        {"\xE2\x82" "x", r + "x"},                                // cut sequence: one replacement
        {"a\xC3", "a" + r},                                       // cut at the end
        {"\xC0\xAF", r + r},                                      // overlong
        {"\xF4\x90\x80\x80", r + r + r + r},                       // above U+10FFFF
        {"\x80\xFF", r + r},                                      // stray continuation, never a lead byte
        {"caf\xC3\xA9 \xE2\x82\xB5 \xF0\x9F\x98\x80 \xEF\xBF\xBD",                // valid: unchanged
         "caf\xC3\xA9 \xE2\x82\xB5 \xF0\x9F\x98\x80 \xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        const std::string quoted = json::quote(c.in);
        EXPECT_EQ(quoted, "\"" + c.text + "\"");
        // The brackets turn the quoted string into a small document, which shows that the parser
        // gives the repaired text back.
        EXPECT_EQ(json::parse("[" + quoted + "]")[0].get<std::string>(), c.text);
        EXPECT_EQ(text::toValidUtf8(c.in), c.text);
        // Text counts as valid exactly when the repair leaves it unchanged, so the two functions
        // must agree on each row.
        EXPECT_EQ(text::isValidUtf8(c.in), c.in == c.text);
    }
    JsonMap doc = JsonMap::object();
    // Keys are repaired in the same way as values; this one holds a lone surrogate.
    doc["k\xED\xA0\x80"] = "v\xC3";
    EXPECT_EQ(json::parse(json::canonical(doc)), json::parse("{\"k" + r + r + r + "\":\"v" + r + "\"}"));
}

TEST(JsonTextTest, NestingDeeperThanTheLimitIsRefusedWhenReadAndWritten) {
    // Repeats the opening text and then the closing text the same number of times. An empty
    // closing text leaves the document open.
    auto nested = [](int levels, const std::string& open, const std::string& close) {
        std::string text;
        for (int i = 0; i < levels; ++i) text += open;
        for (int i = 0; i < levels; ++i) text += close;
        return text;
    };
    struct Case { std::string text; bool accepted; };
    // Each opening {"a": is five characters long, so the offset of depth times five lies just
    // behind the last one, where the 1 gives the innermost object its value. The row with 10,000
    // repeats opens two levels each time, 20,000 in all.
    const Case cases[] = {
        {nested(json::kMaxNestingDepth, "[", "]"), true},
        {nested(json::kMaxNestingDepth, "{\"a\":", "}").replace(json::kMaxNestingDepth * 5, 0, "1"), true},
        {nested(json::kMaxNestingDepth + 1, "[", "]"), false},
        {nested(10'000, "{\"a\":[", "]}"), false},
        {nested(100'000, "[", ""), false},  // unclosed as well
        {"[\"" + std::string(1000, '[') + "\", \"\\\"[[\"]", true},  // brackets in strings do not count
    };
    for (const auto& c : cases) {
        if (c.accepted) {
            const JsonMap doc = json::parse(c.text);
            EXPECT_EQ(json::parse(json::compact(doc)), doc);
            EXPECT_EQ(json::parse(json::indented(doc)), doc);
        } else {
            try {
                json::parse(c.text);
                // Reached when parse returns normally. Just the first 40 characters are printed,
                // since some of these inputs are very long.
                ADD_FAILURE() << c.text.substr(0, 40);
            } catch (const FormatException& e) {
                EXPECT_EQ(e.message(), "Invalid JSON: nested deeper than 256 levels");
            }
        }
    }
    JsonMap deep = JsonMap::array();
    // The array made above is already one level, so counting from 1 ends exactly at the limit. One
    // more wrap goes past it and must be refused on writing too.
    for (int i = 1; i < json::kMaxNestingDepth; ++i) deep = JsonMap::array({deep});
    EXPECT_NO_THROW(json::compact(deep));
    deep = JsonMap::array({deep});
    EXPECT_THROW(json::compact(deep), ArgumentError);
    EXPECT_THROW(json::canonical(JsonMap::object({{"a", deep}})), ArgumentError);
}

TEST(JsonTextTest, LayoutsKeepOrderIndentOrSort) {
    JsonMap doc = JsonMap::object();
    doc["b"] = 1;
    doc["a"] = JsonMap::array({1.0, "x", nullptr, true});
    doc["c"] = JsonMap::object();
    doc["d"] = JsonMap::array();
    doc["e"] = JsonMap::object({{"z", 9100}, {"y", -3}});
    // Compact keeps the order of insertion. Canonical sorts the keys at each level, y before z
    // inside e as well, but leaves array elements in place because their order carries meaning.
    EXPECT_EQ(json::compact(doc), R"({"b":1,"a":[1.0,"x",null,true],"c":{},"d":[],"e":{"z":9100,"y":-3}})");
    EXPECT_EQ(json::canonical(doc), R"({"a":[1.0,"x",null,true],"b":1,"c":{},"d":[],"e":{"y":-3,"z":9100}})");
    // Indented uses two blanks per level and keeps an empty object on one line.
    EXPECT_EQ(json::indented(JsonMap::object({{"a", 1}, {"b", JsonMap::array({2.5})}, {"c", JsonMap::object()}})),
              "{\n  \"a\": 1,\n  \"b\": [\n    2.5\n  ],\n  \"c\": {}\n}");
}

TEST(JsonTextTest, ParseKeepsNumberKindsAndRefusesJunk) {
    const JsonMap doc = json::parse(R"({"i":2,"d":2.0})");
    // 2 and 2.0 stay different kinds after parsing, so writing the document again gives the same
    // text.
    EXPECT_TRUE(doc["i"].is_number_integer());
    EXPECT_TRUE(doc["d"].is_number_float());
    EXPECT_EQ(json::compact(doc), R"({"i":2,"d":2.0})");
    EXPECT_THROW(json::parse("{nope"), FormatException);
}

}  // namespace
}  // namespace pos
