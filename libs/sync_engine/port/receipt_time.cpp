/*
 * Turns a JSON value into a UTC instant, or into the fault that tells why it is none. The shape is
 * checked first, because the digit readers index the text without bounds checks of their own. The
 * parts then become a date, which is written back as text and compared with the input, so a
 * spelling that is not canonical is refused even when it names a real instant.
 */
#include "sync_engine/port/receipt_time.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core_domain/text.h"

namespace pos {

namespace {

bool digitsAt(std::string_view s, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    return true;
}

int numberAt(std::string_view s, std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (s[i] - '0');
    return value;
}

// ^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d{3}|\.\d{6})?Z$
bool hasCanonicalShape(std::string_view s) {
    // No fraction, three digits or six. Testing the length first keeps the fixed positions below
    // in range.
    if (s.size() != 20 && s.size() != 24 && s.size() != 27) return false;
    if (!digitsAt(s, 0, 4) || s[4] != '-' || !digitsAt(s, 5, 2) || s[7] != '-' || !digitsAt(s, 8, 2) ||
        s[10] != 'T' || !digitsAt(s, 11, 2) || s[13] != ':' || !digitsAt(s, 14, 2) || s[16] != ':' ||
        !digitsAt(s, 17, 2) || s.back() != 'Z') {
        return false;
    }
    if (s.size() == 20) return true;
    // The 21 are the 20 characters before the fraction and the final Z: 24 leaves 3 digits, 27
    // leaves 6.
    return s[19] == '.' && digitsAt(s, 20, s.size() - 21);
}

}  // namespace

ReceiptTime ReceiptTime::parse(const JsonMap& value) {
    if (!value.is_string()) return {.fault = Fault::notCanonicalText};
    const std::string text = value.get<std::string>();
    if (!hasCanonicalShape(text)) return {.fault = Fault::notCanonicalText};
    const int fraction = text.size() == 20 ? 0 : numberAt(text, 20, text.size() - 21);
    // Three digits count milliseconds: ".250" gives 250000 and so 250 ms and 0 us, while ".250001"
    // gives 250 and 1.
    const int micros = text.size() == 27 ? fraction : fraction * 1000;
    const DateTime::Fields fields{.year = numberAt(text, 0, 4),
                                  .month = numberAt(text, 5, 2),
                                  .day = numberAt(text, 8, 2),
                                  .hour = numberAt(text, 11, 2),
                                  .minute = numberAt(text, 14, 2),
                                  .second = numberAt(text, 17, 2),
                                  .millisecond = micros / 1000,
                                  .microsecond = micros % 1000};
    if (fields.year < 1) return {.fault = Fault::notAnInstant};
    // A date the calendar cannot hold would roll over into another one, whose canonical text differs.
    const std::optional<DateTime> instant = DateTime::utcIfValid(fields);
    if (!instant) return {.fault = Fault::notRealCanonical};
    const std::string canonical = instant->toIso8601();
    // ".250000Z" fails here because the canonical text ends in ".250Z".
    const bool matches = text == canonical ||
                         (text::endsWith(canonical, ".000Z") && text == canonical.substr(0, 19) + "Z");
    if (!matches) return {.fault = Fault::notRealCanonical};
    return {.instant = instant};
}

}  // namespace pos
