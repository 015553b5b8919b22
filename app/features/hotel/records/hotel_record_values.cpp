/*
 * Turns JSON records into screen text in two strands that meet in the labels. One strand shapes
 * keys: flattenRecord yields dotted names such as "roomType.name", and the ranked key lists below
 * then decide the order of entries, the columns and the title. The other shapes values: textForm
 * gives the raw text, compactValue trims and shortens it, and displayValue picks a format from the
 * key's spelling. Flatten before asking for columns, titles or entries, because dotted names are
 * looked up as literal keys. A "-" means no value, and the title and label builders skip on it. No
 * state is kept between calls except the constant status sets.
 */
#include "features/hotel/records/hotel_record_values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>

#include "core_domain/json_text.h"
#include "core_domain/text.h"
#include "core_domain/value_objects/date_time.h"
#include "core_domain/value_objects/date_time_text.h"
#include "core_domain/value_objects/money.h"
#include "features/hotel/catalogue/hotel_workspace_rules.h"

namespace pos::hotel_values {

namespace {

// Counted in bytes of UTF-8, with the closing "..." included.
constexpr std::size_t kCompactLimit = 120;
constexpr std::size_t kColumnCount = 6;
constexpr std::size_t kColumnSampleRows = 30;

// Position is rank: an earlier key is shown earlier in a record's entries. The array size must
// follow the list, since a size that is too large would leave empty keys at the end.
constexpr std::array<std::string_view, 23> kFieldOrder = {
    "roomNumber",    "confirmationNumber", "reservationCode", "folioNumber",  "name",         "fullName",
    "guestName",     "status",             "roomType.name",   "roomType.code", "checkInDate", "checkOutDate",
    "arrivalDate",   "departureDate",      "currencyCode",    "balanceMinor", "totalMinor",   "amountMinor",
    "floor",         "building",           "createdAt",       "updatedAt",    "id"};

// Unlike kFieldOrder, this puts the room type before the status and leaves out "createdAt" and
// "id", so those two become columns only when the preferred keys leave room.
constexpr std::array<std::string_view, 21> kColumnPreference = {
    "roomNumber",  "confirmationNumber", "reservationCode", "folioNumber",   "name",         "fullName",
    "guestName",   "roomType.name",      "roomType.code",   "status",        "checkInDate",  "checkOutDate",
    "arrivalDate", "departureDate",      "currencyCode",    "balanceMinor",  "totalMinor",   "amountMinor",
    "floor",       "building",           "updatedAt"};

// The first key with a value names the record, so a room number wins over a name and "id" is the
// last resort.
constexpr std::array<std::string_view, 9> kTitleKeys = {"roomNumber", "confirmationNumber", "reservationCode",
                                                        "folioNumber", "name", "fullName", "guestName", "code", "id"};

constexpr std::array<std::string_view, 6> kBoundaryKeys = {"tenantId", "organizationId", "storeId",
                                                           "branchId", "targetBoundary", "idempotencyKey"};

// The length is compared first because substr throws when its start wraps round past the end of a
// shorter text.
bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// A key that is not in the list gets N, one past the last rank, and so sorts after every listed
// key.
template <std::size_t N>
std::size_t rankIn(const std::array<std::string_view, N>& list, std::string_view key) {
    return static_cast<std::size_t>(std::find(list.begin(), list.end(), key) - list.begin());
}

// UTF-16 order of two UTF-8 keys: equal to byte order except where a character beyond U+FFFF meets one in
// U+E000…U+FFFF, which the hotel's keys never hold; byte order is used.
bool keyBefore(const std::string& a, const std::string& b) { return a < b; }

}  // namespace

// The key is matched whole: "roomType.name" is found in a flattened record but is not followed
// into a nested object. A value that is not an object gives null instead of throwing.
JsonMap valueAt(const JsonMap& map, std::string_view key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(std::string(key));
    return it == map.end() ? JsonMap(nullptr) : *it;
}

// Strings are returned before the JSON form is tried, so they carry no quotes. Null becomes an
// empty text, which asInt and formatDateTime treat as no value.
std::string textForm(const JsonMap& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_float()) return json::formatDouble(value.get<double>());
    if (value.is_null()) return "";
    return json::compact(value);
}

std::optional<std::int64_t> asInt(const JsonMap& value) {
    if (value.is_number_integer()) {
        return value.is_number_unsigned() ? static_cast<std::int64_t>(value.get<std::uint64_t>())
                                          : value.get<std::int64_t>();
    }
    // A fraction is cut towards zero, so 12.9 gives 12 and -12.9 gives -12. The bound lies just
    // under the 64-bit maximum of about 9.22e18, because converting a double outside the range is
    // undefined.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(std::trunc(number));
    }
    // Other values are read as text that must be a whole number from end to end: " 42 " gives 42,
    // while "12.5", "true" and null give nothing.
    std::string text = text::trim(textForm(value));
    bool negative = false;
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    int base = 10;
    // The sign is already off, so "-0x10" is read as 16 in base 16 and returned as -16. A bare
    // "0x" is too short to qualify, and then fails in base 10 at the "x".
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    // from_chars accepts a minus sign of its own, so without this check "--5" would pass as 5.
    if (digits.empty() || digits.front() == '-' || digits.front() == '+') return std::nullopt;
    std::int64_t parsed = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed, base);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return negative ? -parsed : parsed;
}

// A missing or unreadable count shows as "0", and 12.7 shows as "12".
std::string countLabel(const JsonMap& value) { return std::to_string(asInt(value).value_or(0)); }

std::string formatMinor(std::int64_t minor, std::string_view currency) {
    return std::string(currency) + " " + money::formatAmount(money::fromMinorUnits(minor));
}

// Gives nothing for empty or unparsable text and leaves the fallback to the caller, as
// displayValue does with compactValue.
std::optional<std::string> formatDateTime(const JsonMap& value) {
    const std::string text = text::trim(textForm(value));
    if (text.empty()) return std::nullopt;
    const std::optional<DateTime> parsed = DateTime::tryParse(text);
    if (!parsed) return std::nullopt;
    const DateTime local = parsed->toLocal();
    std::string shown = dateOnly(local);
    if (contains(text, "T")) {
        const DateTime::Fields f = local.fields();
        // A space, five characters such as "14:05" and the terminator take seven of the eight
        // bytes.
        char clock[8];
        std::snprintf(clock, sizeof clock, " %02d:%02d", f.hour, f.minute);
        shown += clock;
    }
    return shown;
}

std::string compactValue(const JsonMap& value) {
    if (value.is_null()) return "-";
    std::string text = value.is_object() || value.is_array() ? json::compact(value) : text::trim(textForm(value));
    if (text.empty()) return "-";
    // A text of 130 bytes keeps its first 117 and gains three dots, which makes 120.
    if (text.size() > kCompactLimit) text = text.substr(0, kCompactLimit - 3) + "...";
    return text;
}

// The order of the tests matters: amounts first, then dates, then booleans, then plain text. Keys
// are compared in lower case, so "balanceMinor" and "balanceminor" act alike.
std::string displayValue(std::string_view key, const JsonMap& value) {
    if (value.is_null()) return "-";
    const std::string lower = text::asciiLower(key);
    if (endsWith(lower, "minor") && value.is_number()) {
        // Both branches hold a number here, and one that is not a float is an integer, so asInt
        // has a result to dereference. A float of 12345.0 is divided to 123.45.
        const double major = value.is_number_float() ? value.get<double>() / 100.0
                                                     : money::fromMinorUnits(*asInt(value));
        return money::formatAmount(major);
    }
    // The key test is loose: "updatedBy" contains "date" too. Its value is then tried as a date
    // and, when that fails, shown as plain text.
    if (endsWith(lower, "at") || contains(lower, "date")) return formatDateTime(value).value_or(compactValue(value));
    if (value.is_boolean()) return value.get<bool>() ? "Yes" : "No";
    return compactValue(value);
}

std::string prettyJson(const JsonMap& value) { return json::indented(value); }

JsonMap flattenRecord(const JsonMap& record) {
    JsonMap flat = JsonMap::object();
    if (!record.is_object()) return flat;
    for (const auto& [key, value] : record.items()) {
        if (value.is_object()) {
            // Only one level is opened: an object inside a nested object stays a value, lists are
            // kept whole, and an empty nested object leaves no entry.
            for (const auto& [member, inner] : value.items()) flat[key + "." + member] = inner;
        } else {
            flat[key] = value;
        }
    }
    return flat;
}

bool hiddenBoundaryKey(std::string_view key) {
    // Only the part before the first dot is compared, so "targetBoundary.storeId" is hidden along
    // with its parent. The match is exact and case-sensitive.
    const std::string_view head = key.substr(0, key.find('.'));
    return std::find(kBoundaryKeys.begin(), kBoundaryKeys.end(), head) != kBoundaryKeys.end();
}

std::string recordTitle(const JsonMap& record) {
    for (const std::string_view key : kTitleKeys) {
        const std::string value = compactValue(valueAt(record, key));
        if (value == "-") continue;
        if (key == "roomNumber") return "Room " + value;
        if (key == "folioNumber") return "Folio " + value;
        return value;
    }
    return "Hotel record";
}

// Joins the title with up to three columns, for example "Room 204, " followed by a humanized
// column name and its value. A skipped column still uses up one of the three places.
std::string semanticRecordLabel(const JsonMap& record, const std::vector<std::string>& columns) {
    std::vector<std::string> parts{recordTitle(record)};
    std::vector<std::string> seen{parts.front()};
    for (std::size_t i = 0; i < columns.size() && i < 3; ++i) {
        const std::string value = compactValue(valueAt(record, columns[i]));
        // A value already spoken is dropped, so a record titled by its "name" does not repeat that
        // name when "name" is also a column.
        if (value == "-" || std::find(seen.begin(), seen.end(), value) != seen.end()) continue;
        seen.push_back(value);
        parts.push_back(hotel_rules::humanize(columns[i]) + " " + value);
    }
    std::string label;
    for (const std::string& part : parts) label += (label.empty() ? "" : ", ") + part;
    return label;
}

std::vector<std::pair<std::string, JsonMap>> orderedRecordEntries(const JsonMap& flattened) {
    std::vector<std::pair<std::string, JsonMap>> entries;
    if (flattened.is_object()) {
        for (const auto& [key, value] : flattened.items()) entries.emplace_back(key, value);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const std::size_t rankA = rankIn(kFieldOrder, a.first);
        const std::size_t rankB = rankIn(kFieldOrder, b.first);
        if (rankA != rankB) return rankA < rankB;
        return keyBefore(a.first, b.first);
    });
    return entries;
}

// Keys are gathered from the first 30 rows only, so one that first appears in row 31 gets no
// column. A key counts even when its values are null.
std::vector<std::string> displayColumns(const std::vector<JsonMap>& rows) {
    std::vector<std::string> collected;
    std::set<std::string> known;
    for (std::size_t i = 0; i < rows.size() && i < kColumnSampleRows; ++i) {
        if (!rows[i].is_object()) continue;
        for (const auto& [key, value] : rows[i].items()) {
            if (hiddenBoundaryKey(key) || !known.insert(key).second) continue;
            collected.push_back(key);
        }
    }
    // With no rows, or with nothing but hidden keys, the table still gets one column.
    if (collected.empty()) return {"id"};
    std::vector<std::string> columns;
    for (const std::string_view preferred : kColumnPreference) {
        if (columns.size() == kColumnCount) break;
        if (known.count(std::string(preferred))) columns.emplace_back(preferred);
    }
    // Places left after the preferred keys go to the remaining ones in the order they were first
    // met, up to six columns.
    for (const std::string& key : collected) {
        if (columns.size() == kColumnCount) break;
        if (std::find(columns.begin(), columns.end(), key) == columns.end()) columns.push_back(key);
    }
    return columns;
}

int columnFlex(std::string_view column) {
    const std::string lower = text::asciiLower(column);
    return contains(lower, "name") || contains(lower, "description") ? 3 : 2;
}

// "roomType.name" qualifies through its ending, while "fullName" and "guestName" do not.
// "currencyCode" does, because it contains "code".
bool isIdentityColumn(std::string_view column) {
    const std::string lower = text::asciiLower(column);
    return contains(lower, "number") || contains(lower, "code") || lower == "name" || endsWith(lower, ".name");
}

bool isStatusColumn(std::string_view column) {
    const std::string lower = text::asciiLower(column);
    return endsWith(lower, "status") || contains(lower, "state");
}

// Case does not matter, but the spelling must match: "checked_in" is a success, while "checked in"
// with a space falls to info like other unknown statuses.
StatusTone statusTone(std::string_view status) {
    static const std::set<std::string, std::less<>> success = {
        "ACTIVE", "ENABLED", "VACANT", "INSPECTED", "CLEAN", "CONFIRMED", "CHECKED_IN", "PAID", "CLOSED", "RESOLVED",
        "COMPLETED"};
    static const std::set<std::string, std::less<>> warning = {"DIRTY",    "CLEANING",    "PENDING", "TENTATIVE",
                                                               "ASSIGNED", "IN_PROGRESS", "OPEN"};
    static const std::set<std::string, std::less<>> danger = {"CANCELLED",   "VOIDED", "ARCHIVED", "OUT_OF_SERVICE",
                                                              "MAINTENANCE", "NO_SHOW", "FAILED",  "DISABLED"};
    const std::string upper = text::asciiUpper(status);
    if (success.count(upper)) return StatusTone::success;
    if (warning.count(upper)) return StatusTone::warning;
    if (danger.count(upper)) return StatusTone::danger;
    return StatusTone::info;
}

}  // namespace pos::hotel_values
