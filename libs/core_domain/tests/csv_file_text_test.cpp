#include "core_domain/csv/csv_file_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core_domain/errors.h"

namespace pos {
namespace {

// Files spreadsheets save as "Unicode text" read as the same UTF-8 as "CSV UTF-8"; other encodings are refused
// with how to save the file again, never read as garbled names.
TEST(CsvFileText, ReadsUtf8AndMarkedUtf16AndRefusesTheRest) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> text;  // none: refused
    };
    const Case cases[] = {
        {"plain UTF-8", "sku,name\nA,Caf\xC3\xA9\n", "sku,name\nA,Caf\xC3\xA9\n"},
        {"UTF-8 with its mark", "\xEF\xBB\xBFsku", "\xEF\xBB\xBFsku"},
        {"empty", "", ""},
        {"UTF-16 LE", "\xFF\xFEs\0k\0u\0,\0\xE9\0\xB5\x20"s, "sku,\xC3\xA9\xE2\x82\xB5"},
        {"UTF-16 BE", "\xFE\xFF\0s\0k\0u\x20\xB5"s, "sku\xE2\x82\xB5"},
        {"UTF-16 LE surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
        {"UTF-16 mark alone", "\xFF\xFE", ""},
        {"UTF-16 odd length", "\xFF\xFEs\0k"s, std::nullopt},
        {"UTF-16 lone high surrogate", "\xFF\xFE\x3D\xD8s\0"s, std::nullopt},
        {"UTF-16 high surrogate at the end", "\xFF\xFE\x3D\xD8"s, std::nullopt},
        {"UTF-16 lone low surrogate", "\xFF\xFE\x00\xDE"s, std::nullopt},
        {"Latin-1", "sku,name\nA,Caf\xE9\n", std::nullopt},
        {"UTF-16 without a mark", "s\0k\0u\0\xE9\0"s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text) {
            EXPECT_EQ(csv::csvFileText(c.bytes), *c.text);
            continue;
        }
        try {
            (void)csv::csvFileText(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const FormatException& refused) {
            EXPECT_EQ(refused.message(), csv::kNotUtf8FileMessage);
        }
    }
}

}  // namespace
}  // namespace pos
