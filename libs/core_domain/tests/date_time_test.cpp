/*
 * Checks that moments survive the trip between a microsecond count, ISO text and calendar fields,
 * and that text outside the accepted form or years is refused. A value carries both an instant and
 * whether it is UTC or local, and several tests depend on that difference. Failed parsing is
 * checked in both its forms, the empty result and the exception.
 */
#include <gtest/gtest.h>

#include "core_domain/errors.h"
#include "core_domain/value_objects/date_time.h"

namespace pos {
namespace {

// Microseconds are written only when they aren't zero. A count before the epoch rounds down to the
// earlier second, so -1 becomes 23:59:59.999999 of the day before.
TEST(DateTimeTest, WritesMillisecondsAndOptionalMicroseconds) {
    struct Case { std::int64_t micros; const char* text; };
    const Case cases[] = {
        {1704067200000000, "2024-01-01T00:00:00.000Z"},
        {1704067200678000, "2024-01-01T00:00:00.678Z"},
        {1704067200678123, "2024-01-01T00:00:00.678123Z"},
        {1704067200000001, "2024-01-01T00:00:00.000001Z"},
        {-1, "1969-12-31T23:59:59.999999Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateTime::fromMicros(c.micros).toIso8601(), c.text);
        EXPECT_EQ(DateTime::parse(c.text), DateTime::fromMicros(c.micros)) << c.text;
    }
}

TEST(DateTimeTest, ParsesOffsetsAndLocalText) {
    // Half past two at an offset of +02:30 is midnight UTC.
    EXPECT_EQ(DateTime::parse("2024-01-01T02:30:00+02:30").microsecondsSinceEpoch(),
              DateTime::utc(2024, 1, 1).microsecondsSinceEpoch());
    // Text without a zone is read as local time, and ".5" means 500 milliseconds.
    const DateTime local = DateTime::parse("2024-06-01T10:15:00.5");
    EXPECT_FALSE(local.isUtc());
    EXPECT_EQ(local.fields().hour, 10);
    EXPECT_EQ(local.fields().millisecond, 500);
    EXPECT_EQ(DateTime::parse("2024-06-01").fields().day, 1);
    EXPECT_TRUE(local.toUtc().isAtSameMomentAs(local));
    // Equality includes the UTC flag, so two values for the same moment can still differ.
    EXPECT_NE(local.toUtc(), local);
}

TEST(DateTimeTest, RefusesMalformedText) {
    for (const char* bad : {"", "2024", "2024-13-01", "2024-01-01T25:00", "2024-01-01T00:00:00Zjunk", "abc"}) {
        EXPECT_FALSE(DateTime::tryParse(bad).has_value()) << bad;
    }
    EXPECT_THROW(DateTime::parse("nope"), FormatException);
}

// Six-digit years once overflowed the microsecond count; only years 1..9999 are read.
TEST(DateTimeTest, RefusesYearsOutsideOneToNineThousandNineHundredNinetyNine) {
    // The range applies to the instant after the offset is taken off: 00:30 on the first day of
    // year 1 at +01:00 falls in year 0, and 23:30 on the last day of 9999 at -01:00 falls in year
    // 10000.
    for (const char* bad : {"802024-03-22", "802024-03-22T00:00:00.000Z", "+802024-03-22T10:00:00+05:00",
                            "-802024-03-22T00:00:00Z", "999999-12-31T23:59:59.999999Z", "+010000-01-01T00:00:00Z",
                            "0000-01-01T00:00:00Z", "-000001-12-31", "000000-06-01",
                            // within the years as written, outside them as an instant
                            "0001-01-01T00:30:00+01:00", "9999-12-31T23:30:00-01:00", "9999-12-31T24:00:00Z"}) {
        EXPECT_FALSE(DateTime::tryParse(bad).has_value()) << bad;
        EXPECT_THROW(DateTime::parse(bad), FormatException) << bad;
    }
    struct Case { const char* text; const char* written; };
    // A signed six-digit year is accepted while its value is in range, as +002024 is.
    const Case edges[] = {
        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00.000Z"},
        {"9999-12-31T23:59:59.999999Z", "9999-12-31T23:59:59.999999Z"},
        {"+002024-03-22T00:00:00Z", "2024-03-22T00:00:00.000Z"},
        {"0001-01-01T00:30:00-01:00", "0001-01-01T01:30:00.000Z"},
    };
    for (const auto& c : edges) EXPECT_EQ(DateTime::parse(c.text).toIso8601(), c.written) << c.text;
    // Building from fields keeps the same year limits as parsing.
    EXPECT_FALSE(DateTime::utcIfValid({.year = 802024}).has_value());
    EXPECT_FALSE(DateTime::utcIfValid({.year = 0}).has_value());
    EXPECT_TRUE(DateTime::utcIfValid({.year = 9999, .month = 12, .day = 31}).has_value());
}

TEST(DateTimeTest, LocalRoundTripKeepsWallClock) {
    const DateTime local = DateTime::local(2024, 3, 9, 13, 45, 7, 12, 34);
    const auto f = local.fields();
    EXPECT_EQ(f.year, 2024);
    EXPECT_EQ(f.hour, 13);
    EXPECT_EQ(f.microsecond, 34);
    // Since equality includes the flag, local text must be written without a zone mark to be read
    // back as local.
    EXPECT_EQ(DateTime::parse(local.toIso8601()), local);
}

}  // namespace
}  // namespace pos
