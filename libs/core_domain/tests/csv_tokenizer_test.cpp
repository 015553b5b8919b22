/*
 * Checks how CSV text is split into rows and cells, and how a quote left open is reported. Quoting
 * is a state switched by each quote mark, and commas and line ends separate only while it is off.
 * The caller supplies the error text, so each import can word its own message.
 */
#include "core_domain/csv/csv_tokenizer.h"

#include <gtest/gtest.h>

#include "core_domain/errors.h"

namespace pos::csv {
namespace {

using Rows = std::vector<CsvRow>;

TEST(CsvTokenizer, RowsAndCells) {
    struct Case {
        const char* name;
        std::string text;
        Rows rows;
    } cases[] = {
        {"empty text", "", {}},
        {"CR LF ends a row", "a,b\r\nc", {{"a", "b"}, {"c"}}},
        {"a final line end adds no row", "a,b\r\nc\r\n", {{"a", "b"}, {"c"}}},
        {"blank line is one empty cell", "a\n\nb", {{"a"}, {""}, {"b"}}},
        {"lone CR ends a row", "a\rb", {{"a"}, {"b"}}},
        {"LF then CR is two line ends", "a\n\rb", {{"a"}, {""}, {"b"}}},
        {"trailing comma", "a,\nb", {{"a", ""}, {"b"}}},
        {"quoted comma, line feed and doubled quote", "\"x,\ny\"\"z\",w", {{"x,\ny\"z", "w"}}},
        {"quoted CR LF kept as written", "\"1\r\n2\"", {{"1\r\n2"}}},
        {"a quote anywhere toggles quoting", "a\"b,c\"d", {{"ab,cd"}}},
        {"empty quoted cell ends the text", "a,\"\"", {{"a", ""}}},
        {"multi-byte text untouched", "caf\xc3\xa9,\xe2\x82\xb5 5", {{"caf\xc3\xa9", "\xe2\x82\xb5 5"}}},
        {"byte-order mark stays in the first cell", "\xEF\xBB\xBFsku", {{"\xEF\xBB\xBFsku"}}},
    };
    // No row here leaves a quote open, so the message passed in goes unused.
    for (const auto& c : cases) EXPECT_EQ(tokenize(c.text, "unterminated"), c.rows) << c.name;
}

// In the first text the opening quote is followed by a doubled one, which stands for a literal
// quote, so the cell is still open at the end.
TEST(CsvTokenizer, UnterminatedQuoteRaisesTheCallersMessage) {
    for (const char* text : {"a,\"\"\"", "\"open", "a\n\"b,c"}) {
        try {
            tokenize(text, "Customer list contains an unterminated quoted field.");
            ADD_FAILURE() << text;
        } catch (const FormatException& e) {
            EXPECT_EQ(e.message(), "Customer list contains an unterminated quoted field.");
        }
    }
}

}  // namespace
}  // namespace pos::csv
