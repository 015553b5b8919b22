/*
 * Converts between a microsecond count since the Unix epoch and calendar fields, and reads and
 * writes the fields as ISO-8601 text. The calendar arithmetic knows only UTC: for local values the
 * system's offset is added before an instant is split and subtracted after fields are combined.
 * utc() and local() take their fields unchecked and let any excess carry over, while utcIfValid()
 * and tryParse() can refuse and return nullopt.
 */
#include "core_domain/value_objects/date_time.h"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "core_domain/errors.h"

namespace pos {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
// Years a text may name. Beyond them the microsecond count would overflow (from about year 292,000), and no
// record of a shop has a reason to go there.
constexpr int kMinYear = 1;
constexpr int kMaxYear = 9999;

// Rounds towards minus infinity, where C++ division rounds towards zero. Instants before 1970 need
// this: floorDiv(-1, 1000000) is -1, which leaves a remainder of 999999 instead of a negative one.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March here, so January and February belong to the year before and the
    // leap day falls at the end, where it shifts no other month.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The month becomes 0 for March up to 11 for February, and (153 * month + 2) / 5 gives the
    // days before it: April is 1, so 155 / 5 = 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters on the final day of an
    // era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

std::int64_t utcMicrosOf(const DateTime::Fields& f) {
    const std::int64_t days = daysFromCivil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day));
    const std::int64_t seconds = days * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
    return seconds * kMicrosPerSecond + f.millisecond * 1000 + f.microsecond;
}

DateTime::Fields fieldsOfUtcMicros(std::int64_t micros) {
    DateTime::Fields f;
    // Both divisions round down so that the time parts stay non-negative: -1 microsecond splits
    // into second -1 and 999999, which is 1969-12-31 23:59:59.999999.
    const std::int64_t seconds = floorDiv(micros, kMicrosPerSecond);
    const std::int64_t subMicros = micros - seconds * kMicrosPerSecond;
    const std::int64_t days = floorDiv(seconds, 86400);
    const std::int64_t secOfDay = seconds - days * 86400;
    civilFromDays(days, f.year, f.month, f.day);
    f.hour = static_cast<int>(secOfDay / 3600);
    f.minute = static_cast<int>(secOfDay % 3600 / 60);
    f.second = static_cast<int>(secOfDay % 60);
    f.millisecond = static_cast<int>(subMicros / 1000);
    f.microsecond = static_cast<int>(subMicros % 1000);
    return f;
}

// Offset of local time from UTC, in seconds, at the given UTC instant.
std::int64_t localOffsetAt(std::int64_t utcSeconds) {
    std::time_t t = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_gmtoff;
}

// Local wall-clock fields to an instant, resolving the offset in two passes (DST edges pick the first match).
std::int64_t localFieldsToMicros(const DateTime::Fields& f) {
    const std::int64_t wall = utcMicrosOf(f);
    // The first pass looks up the offset as if the wall time were UTC, which can land on the wrong
    // side of a clock change; the second looks it up at the corrected instant. With an offset of
    // +2 h, 12:00 gives a guess of 10:00 UTC, and the offset in force then is used.
    std::int64_t guess = wall - localOffsetAt(floorDiv(wall, kMicrosPerSecond)) * kMicrosPerSecond;
    return wall - localOffsetAt(floorDiv(guess, kMicrosPerSecond)) * kMicrosPerSecond;
}

// Needs exactly count digits. On failure i and out are left part-way, so the caller has to give up
// the parse.
bool readDigits(std::string_view s, std::size_t& i, int count, int& out) {
    out = 0;
    for (int k = 0; k < count; ++k, ++i) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second, int millisecond,
                       int microsecond) {
    return DateTime(utcMicrosOf({year, month, day, hour, minute, second, millisecond, microsecond}), true);
}

std::optional<DateTime> DateTime::utcIfValid(const Fields& f) {
    if (f.year < kMinYear || f.year > kMaxYear) return std::nullopt;
    const bool inRange = f.month >= 1 && f.month <= 12 && f.day >= 1 && f.day <= 31 && f.hour >= 0 && f.hour <= 23 &&
                         f.minute >= 0 && f.minute <= 59 && f.second >= 0 && f.second <= 59 && f.millisecond >= 0 &&
                         f.millisecond <= 999 && f.microsecond >= 0 && f.microsecond <= 999;
    if (!inRange) return std::nullopt;
    // The ranges above allow day 31 in every month, so the value is split again and compared: 31
    // February 2023 comes back as 3 March and is refused.
    const DateTime value(utcMicrosOf(f), true);
    const Fields back = value.fields();
    const bool same = back.year == f.year && back.month == f.month && back.day == f.day && back.hour == f.hour &&
                      back.minute == f.minute && back.second == f.second && back.millisecond == f.millisecond &&
                      back.microsecond == f.microsecond;
    return same ? std::optional<DateTime>(value) : std::nullopt;
}

DateTime DateTime::local(int year, int month, int day, int hour, int minute, int second, int millisecond,
                         int microsecond) {
    return DateTime(localFieldsToMicros({year, month, day, hour, minute, second, millisecond, microsecond}), false);
}

DateTime DateTime::nowUtc() {
    using namespace std::chrono;
    return DateTime(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count(), true);
}

DateTime::Fields DateTime::fields() const {
    if (_utc) return fieldsOfUtcMicros(_micros);
    // Shifts the instant by its offset and splits the result as if it were UTC. The shifted count
    // serves only this split.
    const std::int64_t offset = localOffsetAt(floorDiv(_micros, kMicrosPerSecond));
    return fieldsOfUtcMicros(_micros + offset * kMicrosPerSecond);
}

std::string DateTime::toIso8601() const {
    const Fields f = fields();
    std::string out;
    if (f.year >= 0 && f.year <= 9999) {
        out = fmt::format("{:04}", f.year);
    } else {
        out = fmt::format("{}{:06}", f.year < 0 ? "-" : "+", f.year < 0 ? -f.year : f.year);
    }
    out += fmt::format("-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}", f.month, f.day, f.hour, f.minute, f.second,
                       f.millisecond);
    if (f.microsecond != 0) out += fmt::format("{:03}", f.microsecond);
    // A local value's text carries no offset, so reading it back under other time zone rules can
    // give a different instant.
    if (_utc) out += 'Z';
    return out;
}

std::optional<DateTime> DateTime::tryParse(std::string_view s) {
    std::size_t i = 0;
    int sign = 1;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) { sign = s[i] == '-' ? -1 : 1; ++i; }
    Fields f;
    std::size_t yearStart = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    const std::size_t yearDigits = i - yearStart;
    if (yearDigits != 4 && yearDigits != 6) return std::nullopt;
    std::size_t yearAt = yearStart;
    readDigits(s, yearAt, static_cast<int>(yearDigits), f.year);  // digits all, checked above
    f.year *= sign;
    if (f.year < kMinYear || f.year > kMaxYear) return std::nullopt;
    const bool dashed = i < s.size() && s[i] == '-';
    auto sep = [&](char c) { if (dashed) { if (i >= s.size() || s[i] != c) return false; ++i; } return true; };
    if (!sep('-') || !readDigits(s, i, 2, f.month) || !sep('-') || !readDigits(s, i, 2, f.day)) return std::nullopt;
    // The month's length is not checked here: 2023-02-31 carries over to 3 March. utcIfValid is
    // the strict check.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31) return std::nullopt;
    bool hasZone = false;
    std::int64_t offsetSeconds = 0;
    if (i < s.size() && (s[i] == 'T' || s[i] == 't' || s[i] == ' ')) {
        ++i;
        if (!readDigits(s, i, 2, f.hour)) return std::nullopt;
        // The character after the hour settles the style for the whole time: 09:07:30 and 090730
        // are read, 09:0730 is refused.
        const bool colon = i < s.size() && s[i] == ':';
        auto tsep = [&]() { if (colon) { if (i >= s.size() || s[i] != ':') return false; ++i; } return true; };
        if (i < s.size() && (s[i] == ':' || (s[i] >= '0' && s[i] <= '9'))) {
            if (!tsep() || !readDigits(s, i, 2, f.minute)) return std::nullopt;
            if (i < s.size() && (s[i] == ':' || (s[i] >= '0' && s[i] <= '9'))) {
                if (!tsep() || !readDigits(s, i, 2, f.second)) return std::nullopt;
                if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
                    ++i;
                    std::int64_t micros = 0;
                    int digits = 0;
                    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
                        // Digits past the sixth are dropped, not rounded, and shorter fractions
                        // are padded below: .5 becomes 500000 microseconds, which is 500 ms.
                        if (digits < 6) { micros = micros * 10 + (s[i] - '0'); }
                        ++digits;
                        ++i;
                    }
                    if (digits == 0) return std::nullopt;
                    for (int k = digits; k < 6; ++k) micros *= 10;
                    f.millisecond = static_cast<int>(micros / 1000);
                    f.microsecond = static_cast<int>(micros % 1000);
                }
            }
        }
        // Hour 24 passes and carries over in utcMicrosOf, so 2024-01-01T24:00 is midnight at the
        // start of 2 January.
        if (f.hour > 24 || f.minute > 59 || f.second > 59) return std::nullopt;
        if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
            hasZone = true;
            ++i;
        } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            const int zsign = s[i] == '-' ? -1 : 1;
            ++i;
            int oh = 0, om = 0;
            if (!readDigits(s, i, 2, oh)) return std::nullopt;
            if (i < s.size() && s[i] == ':') ++i;
            if (i < s.size() && !readDigits(s, i, 2, om)) return std::nullopt;
            hasZone = true;
            offsetSeconds = zsign * (oh * 3600 + om * 60);
        }
    }
    if (i != s.size()) return std::nullopt;
    // The offset is how far the written time is ahead of UTC, so it is subtracted:
    // 2024-01-01T00:00+02:00 is 2023-12-31T22:00Z.
    const std::int64_t micros = hasZone ? utcMicrosOf(f) - offsetSeconds * kMicrosPerSecond : localFieldsToMicros(f);
    // An offset or hour 24 can carry a text at either end past the range, where it could not be written back.
    static const std::int64_t first = utcMicrosOf({kMinYear, 1, 1});
    static const std::int64_t last = utcMicrosOf({kMaxYear, 12, 31, 23, 59, 59, 999, 999});
    if (micros < first || micros > last) return std::nullopt;
    return DateTime(micros, hasZone);
}

DateTime DateTime::parse(std::string_view text) {
    if (auto parsed = tryParse(text)) return *parsed;
    throw FormatException("Invalid date format: " + std::string(text));
}

const SystemClock& SystemClock::instance() {
    static const SystemClock clock;
    return clock;
}

}  // namespace pos
