/*
 * Checks how single cells are quoted, how text that a spreadsheet could run as a formula is
 * guarded, and how a row combines the two. The guard is a leading apostrophe, and much of the
 * testing is that removing it restores the exact text.
 */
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

// Leading blanks don't hide a formula sign, and a plain negative number such as -42.5 needs no
// guard, though "-5%" does. Each row is checked in both directions.
TEST(CsvCells, FormulaGuardAndItsUndoing) {
    struct Case {
        const char* in;
        const char* guarded;
    } cases[] = {
        {"-42.5", "-42.5"}, {"-abc", "'-abc"}, {"@A1", "'@A1"}, {"=SUM(A1)", "'=SUM(A1)"},
        {"+233201234567", "'+233201234567"}, {"  =x", "'  =x"}, {"", ""}, {"   ", "   "},
        {"plain", "plain"}, {"-5%", "'-5%"}, {"-30.00", "-30.00"},
        // The value's own apostrophe is guarded too; the reader once took it for the guard.
        {"'=x", "''=x"}, {"'plain", "''plain"}, {"'", "''"}, {"''", "'''"}, {" '-1", "' '-1"}, {"'-1", "''-1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(spreadsheetSafeValue(c.in), c.guarded) << c.in;
        EXPECT_EQ(withoutSpreadsheetGuard(c.guarded), c.in) << c.guarded;
    }
    // Hand-written files: an apostrophe before ordinary text is the value's own.
    EXPECT_EQ(withoutSpreadsheetGuard("'plain"), "'plain");
    // With nothing after the apostrophe there is nothing it could be guarding, so it stays.
    EXPECT_EQ(withoutSpreadsheetGuard("'"), "'");
}

// Every text comes back from its guarded form exactly, whatever it starts with.
TEST(CsvCells, GuardRoundTripIsExactForEveryText) {
    // The 13 leads and 7 tails give 91 combinations, including apostrophes that belong to the
    // value.
    const std::string leads[] = {"", " ", "'", "''", "=", "+", "-", "@", " '", "\xC2\xA0'", "-1", "'-1", "x"};
    const std::string tails[] = {"", "=x", "'", "1", " ", "plain", "-2.5"};
    for (const std::string& lead : leads) {
        for (const std::string& tail : tails) {
            const std::string value = lead + tail;
            EXPECT_EQ(withoutSpreadsheetGuard(spreadsheetSafeValue(value)), value) << value;
        }
    }
}

// Guarding first puts the apostrophe inside the quotes; added afterwards, it would stand before
// the opening quote and break the cell.
TEST(CsvCells, JoinRowGuardsBeforeQuoting) {
    const std::vector<std::string> cells = {"=1+1", "a,b", "-2.50", ""};
    EXPECT_EQ(joinRow(cells, Quoting::whenNeeded, FormulaGuard::on), "'=1+1,\"a,b\",-2.50,");
    EXPECT_EQ(joinRow(cells, Quoting::whenNeeded, FormulaGuard::off), "=1+1,\"a,b\",-2.50,");
    EXPECT_EQ(joinRow(cells, Quoting::always, FormulaGuard::on), "\"'=1+1\",\"a,b\",\"-2.50\",\"\"");
}

}  // namespace
}  // namespace pos::csv
