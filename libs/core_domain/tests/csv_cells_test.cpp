#include "core_domain/csv/csv_cells.h"

#include <gtest/gtest.h>

namespace pos::csv {
namespace {

TEST(CsvCells, QuotingStyles) {
    EXPECT_EQ(quoteAlways("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(quoteAlways(""), "\"\"");
    EXPECT_EQ(quoteWhenNeeded("plain"), "plain");
    EXPECT_EQ(quoteWhenNeeded("a,b"), "\"a,b\"");
    EXPECT_EQ(quoteWhenNeeded("line\nbreak"), "\"line\nbreak\"");
    EXPECT_EQ(quoteWhenNeeded("say \"hi\""), "\"say \"\"hi\"\"\"");
}

TEST(CsvCells, FormulaGuardAndItsUndoing) {
    struct Case {
        const char* in;
        const char* guarded;
    } cases[] = {
        {"-42.5", "-42.5"}, {"-abc", "'-abc"}, {"@A1", "'@A1"}, {"=SUM(A1)", "'=SUM(A1)"},
        {"+233201234567", "'+233201234567"}, {"  =x", "'  =x"}, {"", ""}, {"   ", "   "},
        {"plain", "plain"}, {"-5%", "'-5%"}, {"-30.00", "-30.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(spreadsheetSafeValue(c.in), c.guarded) << c.in;
        EXPECT_EQ(withoutSpreadsheetGuard(c.guarded), c.in) << c.guarded;
    }
    EXPECT_EQ(withoutSpreadsheetGuard("'plain"), "'plain");
}

TEST(CsvCells, JoinRowGuardsBeforeQuoting) {
    const std::vector<std::string> cells = {"=1+1", "a,b", "-2.50", ""};
    EXPECT_EQ(joinRow(cells, Quoting::whenNeeded, FormulaGuard::on), "'=1+1,\"a,b\",-2.50,");
    EXPECT_EQ(joinRow(cells, Quoting::whenNeeded, FormulaGuard::off), "=1+1,\"a,b\",-2.50,");
    EXPECT_EQ(joinRow(cells, Quoting::always, FormulaGuard::on), "\"'=1+1\",\"a,b\",\"-2.50\",\"\"");
}

}  // namespace
}  // namespace pos::csv
