/*
 * Turns the texts that describe and fill a hotel form into typed values, and turns keys, enum
 * names and failures into texts a person can read. An initial value is resolved against one given
 * moment; text entered later becomes a JSON value, which is stored in a request body under a
 * dotted key. The functions keep no state between calls, and text that does not read as its kind
 * is reported by throwing.
 */
#include "features/hotel/catalogue/hotel_workspace_rules.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <nlohmann/json.hpp>
#include <vector>

#include "core_domain/errors.h"
#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/date_time_text.h"

namespace pos::hotel_rules {

namespace {

constexpr std::int64_t kThirtyDaysSeconds = 2'592'000;

DateTime localAt(const DateTime::Fields& day, int hour) { return DateTime::local(day.year, day.month, day.day, hour); }

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// std::from_chars takes no leading "+", so one is removed first: "+7" gives 7. The whole text must
// be used up, so "12a" stops at "a" and throws, as do an empty text and a number too large for 64
// bits.
std::int64_t parseInteger(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || digits.front() == '+') {
        throw FormatException("Invalid integer: " + std::string(text));
    }
    return value;
}

}  // namespace

std::string resolveInitialValue(const std::optional<std::string>& value, const DateTime& now) {
    if (!value) return "";
    const DateTime local = now.toLocal();
    const std::string& token = *value;
    if (token == "@today") return dateOnly(local);
    if (token == "@plus30days") return dateOnly(local.addSeconds(kThirtyDaysSeconds));
    if (token == "@now") return local.toIso8601();
    if (token == "@today14") return localAt(local.fields(), 14).toIso8601();
    if (token == "@tomorrow10") {
        // Noon plus a day lands on the next calendar day whatever the clock change in between.
        const DateTime tomorrow = localAt(local.fields(), 12).addSeconds(86'400);
        return localAt(tomorrow.fields(), 10).toIso8601();
    }
    // Built from `now` alone, so resolving twice with the same moment gives the same key.
    if (token == "@idempotency") return "desktop-hotel-" + std::to_string(now.microsecondsSinceEpoch());
    return token;
}

JsonMap csvList(std::string_view text) {
    JsonMap list = JsonMap::array();
    std::size_t start = 0;
    while (start <= text.size()) {
        // With no comma left, find gives npos, which min turns into the text's size; start then
        // becomes size + 1 and ends the loop. For "a," the last pass sees an empty part, which is
        // dropped.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        std::string part = text::trim(text.substr(start, comma - start));
        if (!part.empty()) list.push_back(std::move(part));
        start = comma + 1;
    }
    return list;
}

JsonMap typedValue(HotelWorkspaceFieldKind kind, const std::string& text) {
    using Kind = HotelWorkspaceFieldKind;
    switch (kind) {
        case Kind::integer:
            return parseInteger(text);
        case Kind::boolean:
            return text::asciiLower(text) == "true";
        case Kind::csv:
            return csvList(text);
        case Kind::json:
            return json::parse(text);
        case Kind::dateTime:
            // Stored in UTC, whatever offset the text was entered with.
            return DateTime::parse(text).toUtc().toIso8601();
        case Kind::text:
        case Kind::option:
        case Kind::date:
            break;
    }
    return text;
}

void assignNested(JsonMap& body, std::string_view key, JsonMap value) {
    JsonMap* current = &body;
    std::size_t start = 0;
    for (std::size_t dot = key.find('.'); dot != std::string_view::npos; dot = key.find('.', start)) {
        const std::string part(key.substr(start, dot - start));
        // operator[] adds a missing key as null, which the next line turns into an object. A
        // second key with the same prefix finds that object and adds to it, so "settings.a" and
        // "settings.b" end up side by side.
        JsonMap& next = (*current)[part];
        if (!next.is_object()) next = JsonMap::object();
        current = &next;
        start = dot + 1;
    }
    (*current)[std::string(key.substr(start))] = std::move(value);
}

std::string humanize(std::string_view text) {
    std::string spaced;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] == '.' ? ' ' : text[i];
        // Looks back at the original text, so a space goes in only where a small letter or digit
        // meets a capital: "roomID" gives "room ID", with the run of capitals kept whole.
        if (i > 0 && isUpper(c) && isLowerOrDigit(text[i - 1])) spaced += ' ';
        spaced += c == '_' ? ' ' : c;
    }
    std::string joined;
    std::size_t i = 0;
    const std::string trimmed = text::trim(spaced);
    while (i < trimmed.size()) {
        while (i < trimmed.size() && std::isspace(static_cast<unsigned char>(trimmed[i]))) ++i;
        std::size_t end = i;
        while (end < trimmed.size() && !std::isspace(static_cast<unsigned char>(trimmed[end]))) ++end;
        if (end == i) break;
        std::string word = trimmed.substr(i, end - i);
        word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
        if (!joined.empty()) joined += ' ';
        joined += word;
        i = end;
    }
    return joined;
}

// Lowercasing first leaves no capitals to split at, so only "_" and "." separate words.
std::string humanizeEnum(std::string_view text) { return humanize(text::asciiLower(text)); }

std::string cleanError(const std::exception& error) {
    std::string message;
    if (const auto* state = dynamic_cast<const StateError*>(&error)) {
        message = state->message();
    } else if (const auto* argument = dynamic_cast<const ArgumentError*>(&error)) {
        message = argument->message();
    } else {
        message = error.what();
    }
    message = text::trim(message);
    return message.empty() ? "Hotel request failed." : message;
}

// The inner max keeps the upper bound from falling below 300, which std::clamp requires. With a
// maximum of 700, a screen of 1024 gives 700, one of 720 gives 640 and one of 350 gives 300.
int dialogContentWidth(int screenWidth, int maximum) { return std::clamp(screenWidth - 80, 300, std::max(300, maximum)); }

bool isDateText(std::string_view text) {
    // The length is tested first, so positions 4 and 7 exist when they are read.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    return std::all_of(text.begin(), text.end(), [i = 0](char c) mutable {
        const bool separator = i == 4 || i == 7;
        ++i;
        return separator || (c >= '0' && c <= '9');
    });
}

}  // namespace pos::hotel_rules
