/*
 * Pins down the exact text of the date formatters and of the CSV guard against spreadsheet
 * formulas. formatDateTime() and dateOnly() print a DateTime as it stands, while shortDateTime()
 * moves UTC values into the process time zone, so its test runs inside inTimeZone().
 */
#include "design_system/foundation/display_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace pos {
namespace {

TEST(DisplayFormatTest, DateTimesInTheirOwnZone) {
    EXPECT_EQ(formatDateTime(DateTime::local(2026, 3, 5, 9, 7)), "05/03/2026 09:07");
    EXPECT_EQ(formatDateTime(DateTime::local(2026, 12, 31, 23, 59)), "31/12/2026 23:59");
    EXPECT_EQ(formatDateTime(DateTime::utc(2026, 3, 5, 23, 30)), "05/03/2026 23:30");
    // A year below 1000 is padded to four digits.
    EXPECT_EQ(dateOnly(DateTime::utc(999, 2, 1)), "0999-02-01");
    EXPECT_EQ(dateOnly(DateTime::local(2026, 3, 5, 23, 59)), "2026-03-05");
}

// Runs `body` with the process time zone set to `zone`, then restores it.
template <typename Body>
void inTimeZone(const char* zone, Body body) {
    const char* old = std::getenv("TZ");
    // Copied before setenv(), which may change or free the text that getenv() points to.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("TZ", zone, 1);
    tzset();
    body();
    if (saved)
        setenv("TZ", saved->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(DisplayFormatTest, ShortDateTimeConvertsToLocalTime) {
    inTimeZone("UTC-1", [] {  // POSIX sign: one hour east of UTC
        // 23:30 UTC plus one hour passes midnight, so the date moves on as well.
        EXPECT_EQ(shortDateTime(DateTime::utc(2026, 3, 5, 23, 30)), "2026-03-06 00:30");
        EXPECT_EQ(shortDateTime(DateTime::local(2026, 3, 5, 8, 4)), "2026-03-05 08:04");
    });
}

TEST(DisplayFormatTest, SpreadsheetGuardLeavesNumbersAndPlainText) {
    struct Case {
        const char* value;
        const char* result;
    };
    // Leading blanks don't hide a formula: " +233" gets the quote, placed before the blank. A
    // leading minus gets it only when no number follows.
    const Case cases[] = {
        {"=SUM(A1)", "'=SUM(A1)"},
        {" +233", "' +233"},
        {"-42.5", "-42.5"},
        {"-1e3", "-1e3"},
        {"-abc", "'-abc"},
        {"@A1", "'@A1"},
        {"", ""},
        {"   ", "   "},
        {"plain text", "plain text"},
        {"\t=1", "'\t=1"},
    };
    for (const Case& c : cases) EXPECT_EQ(spreadsheetSafeCsvValue(c.value), c.result) << '"' << c.value << '"';
}

}  // namespace
}  // namespace pos
