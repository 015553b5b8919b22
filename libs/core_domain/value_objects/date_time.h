#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pos {

// An instant in microseconds since the Unix epoch, with a flag saying whether it is shown as UTC or local time.
class DateTime {
public:
    struct Fields {
        int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0, microsecond = 0;
    };

    constexpr DateTime() = default;
    static constexpr DateTime fromMicros(std::int64_t micros, bool utc = true) { return DateTime(micros, utc); }
    static DateTime fromMillis(std::int64_t millis, bool utc = true) { return DateTime(millis * 1000, utc); }
    static DateTime utc(int year, int month = 1, int day = 1, int hour = 0, int minute = 0, int second = 0,
                        int millisecond = 0, int microsecond = 0);
    static DateTime local(int year, int month = 1, int day = 1, int hour = 0, int minute = 0, int second = 0,
                          int millisecond = 0, int microsecond = 0);
    static DateTime nowUtc();
    // The UTC instant of exactly these fields, or nullopt when they name no real date and time
    // (month 13, 31 February, second 60) or a year outside 1..9999.
    static std::optional<DateTime> utcIfValid(const Fields& fields);

    // ISO-8601 reader: date, optional "T" or blank and time with fraction, optional "Z" or +hh:mm offset.
    // Text with a zone gives a UTC value; text without one is local time. Years outside 1..9999 are refused.
    // Throws FormatException.
    static DateTime parse(std::string_view text);
    static std::optional<DateTime> tryParse(std::string_view text);

    constexpr std::int64_t microsecondsSinceEpoch() const { return _micros; }
    constexpr std::int64_t millisecondsSinceEpoch() const {
        return _micros >= 0 ? _micros / 1000 : -((-_micros + 999) / 1000);
    }
    constexpr bool isUtc() const { return _utc; }
    constexpr DateTime toUtc() const { return DateTime(_micros, true); }
    constexpr DateTime toLocal() const { return DateTime(_micros, false); }
    constexpr DateTime addMicros(std::int64_t micros) const { return DateTime(_micros + micros, _utc); }
    DateTime addSeconds(std::int64_t seconds) const { return addMicros(seconds * 1'000'000); }

    // Calendar fields in the value's own zone.
    Fields fields() const;
    // "2024-01-01T00:00:00.000Z"; three more digits when the microseconds are not zero; no "Z" for local values.
    std::string toIso8601() const;

    constexpr bool isAtSameMomentAs(const DateTime& o) const { return _micros == o._micros; }
    constexpr bool isBefore(const DateTime& o) const { return _micros < o._micros; }
    constexpr bool isAfter(const DateTime& o) const { return _micros > o._micros; }
    // Equal when the instant and the zone flag are equal.
    constexpr bool operator==(const DateTime& o) const = default;
    constexpr std::strong_ordering operator<=>(const DateTime& o) const { return _micros <=> o._micros; }

private:
    constexpr DateTime(std::int64_t micros, bool utc) : _micros(micros), _utc(utc) {}
    std::int64_t _micros = 0;
    bool _utc = true;
};

// Source of "now"; tests pass a fixed clock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTime now() const = 0;
    DateTime nowUtc() const { return now().toUtc(); }
};

class SystemClock final : public Clock {
public:
    DateTime now() const override { return DateTime::nowUtc().toLocal(); }
    static const SystemClock& instance();
};

}  // namespace pos
