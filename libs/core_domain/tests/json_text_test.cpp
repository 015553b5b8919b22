#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"

namespace pos {
namespace {

TEST(JsonTextTest, DoublesUseShortestDigitsWithPointAndJsStyleExponent) {
    struct Case { double value; const char* text; };
    const Case cases[] = {
        {2.0, "2.0"}, {0.0, "0.0"}, {-0.0, "-0.0"}, {15.0, "15.0"}, {2.5, "2.5"}, {0.1, "0.1"},
        {1e-7, "1e-7"}, {1.5e-7, "1.5e-7"}, {0.000001, "0.000001"}, {1e21, "1e+21"}, {1.25e22, "1.25e+22"},
        {1e20, "100000000000000000000.0"}, {123456.789, "123456.789"}, {-19.99, "-19.99"}, {0.1 + 0.2, "0.30000000000000004"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::formatDouble(c.value), c.text) << c.text;
    EXPECT_THROW(json::formatDouble(std::numeric_limits<double>::quiet_NaN()), ArgumentError);
}

TEST(JsonTextTest, EscapesOnlyWhatMustBeEscaped) {
    EXPECT_EQ(json::quote("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(json::quote("\b\t\n\f\r\x01\x1f"), R"("\b\t\n\f\r\u0001\u001f")");
    EXPECT_EQ(json::quote("\x7f caf\xc3\xa9 /"), "\"\x7f caf\xc3\xa9 /\"");
    EXPECT_EQ(json::quote("\xed\xa0\x80"), R"("\ud800")");
}

TEST(JsonTextTest, LayoutsKeepOrderIndentOrSort) {
    JsonMap doc = JsonMap::object();
    doc["b"] = 1;
    doc["a"] = JsonMap::array({1.0, "x", nullptr, true});
    doc["c"] = JsonMap::object();
    doc["d"] = JsonMap::array();
    doc["e"] = JsonMap::object({{"z", 9100}, {"y", -3}});
    EXPECT_EQ(json::compact(doc), R"({"b":1,"a":[1.0,"x",null,true],"c":{},"d":[],"e":{"z":9100,"y":-3}})");
    EXPECT_EQ(json::canonical(doc), R"({"a":[1.0,"x",null,true],"b":1,"c":{},"d":[],"e":{"y":-3,"z":9100}})");
    EXPECT_EQ(json::indented(JsonMap::object({{"a", 1}, {"b", JsonMap::array({2.5})}, {"c", JsonMap::object()}})),
              "{\n  \"a\": 1,\n  \"b\": [\n    2.5\n  ],\n  \"c\": {}\n}");
}

TEST(JsonTextTest, ParseKeepsNumberKindsAndRefusesJunk) {
    const JsonMap doc = json::parse(R"({"i":2,"d":2.0})");
    EXPECT_TRUE(doc["i"].is_number_integer());
    EXPECT_TRUE(doc["d"].is_number_float());
    EXPECT_EQ(json::compact(doc), R"({"i":2,"d":2.0})");
    EXPECT_THROW(json::parse("{nope"), FormatException);
}

}  // namespace
}  // namespace pos
