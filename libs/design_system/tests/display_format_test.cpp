#include "design_system/foundation/display_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace pos {
namespace {

TEST(DisplayFormatTest, MoneyRoundsTheExactBinaryValueAndKeepsTheSign) {
    struct Case {
        double amount;
        const char* text;
    };
    const Case cases[] = {
        {0, "GHS 0.00"},
        {12.5, "GHS 12.50"},
        {1234567.891, "GHS 1234567.89"},
        {0.125, "GHS 0.13"},
        {-0.125, "GHS -0.13"},
        {2.125, "GHS 2.13"},
        {1.005, "GHS 1.00"},
        {2.675, "GHS 2.67"},
        {-12.5, "GHS -12.50"},
        {-0.001, "GHS -0.00"},
        {-0.0, "GHS -0.00"},
        {0.005, "GHS 0.01"},
        {1e21, "GHS 1e+21"},
        {9.995, "GHS 9.99"},
        {99.875, "GHS 99.88"},
        {-99.995, "GHS -100.00"},
        {-9.875, "GHS -9.88"},
        {0.375, "GHS 0.38"},
        {-1.5e22, "GHS -1.5e+22"},
        {999999999999999.9, "GHS 999999999999999.88"},
        {std::numeric_limits<double>::quiet_NaN(), "GHS NaN"},
        {std::numeric_limits<double>::infinity(), "GHS Infinity"},
        {-std::numeric_limits<double>::infinity(), "GHS -Infinity"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatMoney(c.amount), c.text) << c.amount;
}

TEST(DisplayFormatTest, DateTimesInTheirOwnZone) {
    EXPECT_EQ(formatDateTime(DateTime::local(2026, 3, 5, 9, 7)), "05/03/2026 09:07");
    EXPECT_EQ(formatDateTime(DateTime::local(2026, 12, 31, 23, 59)), "31/12/2026 23:59");
    EXPECT_EQ(formatDateTime(DateTime::utc(2026, 3, 5, 23, 30)), "05/03/2026 23:30");
    EXPECT_EQ(dateOnly(DateTime::utc(999, 2, 1)), "0999-02-01");
    EXPECT_EQ(dateOnly(DateTime::local(2026, 3, 5, 23, 59)), "2026-03-05");
}

// Runs `body` with the process time zone set to `zone`, then restores it.
template <typename Body>
void inTimeZone(const char* zone, Body body) {
    const char* old = std::getenv("TZ");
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
        EXPECT_EQ(shortDateTime(DateTime::utc(2026, 3, 5, 23, 30)), "2026-03-06 00:30");
        EXPECT_EQ(shortDateTime(DateTime::local(2026, 3, 5, 8, 4)), "2026-03-05 08:04");
    });
}

TEST(DisplayFormatTest, SpreadsheetGuardLeavesNumbersAndPlainText) {
    struct Case {
        const char* value;
        const char* result;
    };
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
