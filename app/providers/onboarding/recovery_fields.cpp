/*
 * Reads typed values from loosely formed JSON, where one field may appear under several key names
 * and as different JSON types. The readers share one pattern: look up the keys in the given order,
 * skip what is missing, null or unreadable, and otherwise return a fallback or nothing. Lookup
 * goes through valueAt, and conversion through small helpers that answer nullopt when a value
 * cannot be used, which is what lets a reader move on to the next key. No state is kept between
 * calls.
 */
#include "providers/onboarding/recovery_fields.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core_domain/json_text.h"
#include "core_domain/text.h"

namespace pos::recovery_fields {

namespace {

// Makes an explicit JSON null equal to a missing key. The pointer leads into payload and holds
// only while payload lives unchanged.
const JsonMap* valueAt(const JsonMap& payload, std::string_view key) {
    if (!payload.is_object()) return nullptr;
    const auto found = payload.find(std::string(key));
    if (found == payload.end() || found->is_null()) return nullptr;
    return &*found;
}

// The whole text must be a finite number: "12.5" is read, while "12.5kg" stops early, "1e400" is
// out of range, and "inf" or "nan", which strtod accepts, fail the finite test.
std::optional<double> parseDecimal(const std::string& text) {
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Drops the fraction towards zero, so -2.7 gives -2, and limits values beyond the 64-bit range to
// its ends. NaN must be excluded by the caller, since it would pass both comparisons and reach the
// cast.
std::int64_t truncated(double value) {
    constexpr double kMax = static_cast<double>(std::numeric_limits<std::int64_t>::max());
    constexpr double kMin = static_cast<double>(std::numeric_limits<std::int64_t>::min());
    // As a double, kMax rounds up to 2^63, one more than the type can hold. The test must
    // therefore include equality, because casting 2^63 itself is undefined.
    if (value >= kMax) return std::numeric_limits<std::int64_t>::max();
    if (value <= kMin) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(value));
}

std::optional<std::int64_t> intOf(const JsonMap& value) {
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) return truncated(static_cast<double>(value.get<std::uint64_t>()));
    if (value.is_number_float()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? std::optional<std::int64_t>(truncated(number)) : std::nullopt;
    }
    if (!value.is_string()) return std::nullopt;
    const std::string trimmed = text::trim(value.get_ref<const std::string&>());
    // Without this, strtoll would consume nothing, end would still equal the end of the text, and
    // a blank string would be read as 0.
    if (trimmed.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    // Whole numbers are tried first because a double is exact only up to 2^53; "9007199254740993"
    // would lose its last digit's value. "12.9" stops at the point and goes on to the decimal
    // reading, which gives 12.
    const long long whole = std::strtoll(trimmed.c_str(), &end, 10);
    if (end == trimmed.c_str() + trimmed.size() && errno != ERANGE) return static_cast<std::int64_t>(whole);
    const auto decimal = parseDecimal(trimmed);
    return decimal ? std::optional<std::int64_t>(truncated(*decimal)) : std::nullopt;
}

std::optional<bool> boolOf(const JsonMap& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (!value.is_string()) return std::nullopt;
    const std::string folded = text::asciiLower(text::trim(value.get_ref<const std::string&>()));
    for (const char* yes : {"true", "yes", "y", "1", "active"}) {
        if (folded == yes) return true;
    }
    for (const char* no : {"false", "no", "n", "0", "inactive"}) {
        if (folded == no) return false;
    }
    // An unknown word is neither true nor false, so readBool tries its next key instead of
    // guessing.
    return std::nullopt;
}

// Accepts a JSON array or one comma-separated text. Blank entries are kept: "cash, card,," gives
// "cash", "card" and two empty texts, so callers must cope with those.
std::vector<std::string> entriesOf(const JsonMap& value) {
    std::vector<std::string> entries;
    if (value.is_array()) {
        for (const JsonMap& element : value) {
            if (auto text = textForm(element)) entries.push_back(text::trim(*text));
        }
    } else if (value.is_string()) {
        const std::string& whole = value.get_ref<const std::string&>();
        std::size_t start = 0;
        while (true) {
            const std::size_t comma = whole.find(',', start);
            // On the last entry comma is npos, and substr cuts the oversized length at the end of
            // the text.
            entries.push_back(text::trim(std::string_view(whole).substr(start, comma - start)));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return entries;
}

}  // namespace

// Lets an id sent as the number 42 be read as "42". Null, arrays and objects have no text form.
std::optional<std::string> textForm(const JsonMap& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
    if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_float()) return json::formatDouble(value.get<double>());
    return std::nullopt;
}

// A blank value does not end the search, so a filled alias behind it is still found. The result is
// trimmed, but the fallback is returned as given.
std::optional<std::string> readOptionalString(const JsonMap& payload, Keys keys,
                                              const std::optional<std::string>& fallback) {
    for (const std::string_view key : keys) {
        const JsonMap* value = valueAt(payload, key);
        if (!value) continue;
        const auto form = textForm(*value);
        if (!form) continue;
        std::string trimmed = text::trim(*form);
        if (!trimmed.empty()) return trimmed;
    }
    if (fallback && !text::isBlank(*fallback)) return fallback;
    return std::nullopt;
}

// The fallback may itself be empty, which is why callers test required ids and names afterwards.
std::string readString(const JsonMap& payload, Keys keys, const std::string& fallback) {
    return readOptionalString(payload, keys).value_or(fallback);
}

std::optional<std::int64_t> readOptionalInt(const JsonMap& payload, Keys keys) {
    for (const std::string_view key : keys) {
        const JsonMap* value = valueAt(payload, key);
        if (!value) continue;
        if (auto number = intOf(*value)) return number;
    }
    return std::nullopt;
}

std::int64_t readInt(const JsonMap& payload, Keys keys, std::int64_t fallback) {
    return readOptionalInt(payload, keys).value_or(fallback);
}

// Text prices are accepted, so "12.50" gives 12.5; booleans are not taken as numbers.
double readDouble(const JsonMap& payload, Keys keys, double fallback) {
    for (const std::string_view key : keys) {
        const JsonMap* value = valueAt(payload, key);
        if (!value) continue;
        if (value->is_number() && std::isfinite(value->get<double>())) return value->get<double>();
        if (value->is_string()) {
            if (auto number = parseDecimal(text::trim(value->get_ref<const std::string&>()))) return *number;
        }
    }
    return fallback;
}

bool readBool(const JsonMap& payload, Keys keys, bool fallback) {
    for (const std::string_view key : keys) {
        const JsonMap* value = valueAt(payload, key);
        if (!value) continue;
        if (auto flag = boolOf(*value)) return *flag;
    }
    return fallback;
}

// Only text is read as a date, so a numeric timestamp is passed over. The result is in UTC.
std::optional<DateTime> readDate(const JsonMap& payload, Keys keys) {
    for (const std::string_view key : keys) {
        const JsonMap* value = valueAt(payload, key);
        if (!value || !value->is_string()) continue;
        if (auto time = DateTime::tryParse(text::trim(value->get_ref<const std::string&>()))) return time->toUtc();
    }
    return std::nullopt;
}

// The first key holding an array decides, even when that array is empty. Elements that are not
// objects are dropped.
std::vector<JsonMap> readMapList(const JsonMap& payload, Keys keys) {
    for (const std::string_view key : keys) {
        const JsonMap* value = valueAt(payload, key);
        if (!value || !value->is_array()) continue;
        std::vector<JsonMap> maps;
        for (const JsonMap& element : *value) {
            if (element.is_object()) maps.push_back(element);
        }
        return maps;
    }
    return {};
}

// Keeps two cases apart: nullopt when neither key is present, and an empty set when a key is there
// but null or without a recognized name. Unrecognized names are dropped.
std::optional<std::set<StaffPermission>> readPermissions(const JsonMap& payload) {
    if (!payload.is_object() || (!payload.contains("permissions") && !payload.contains("permissionNames"))) {
        return std::nullopt;
    }
    const JsonMap* value = valueAt(payload, "permissions");
    if (!value) value = valueAt(payload, "permissionNames");
    std::set<StaffPermission> permissions;
    if (!value) return permissions;
    for (const std::string& entry : entriesOf(*value)) {
        if (auto permission = staffPermissionTryParse(entry)) permissions.insert(*permission);
    }
    return permissions;
}

// Keeps the order of first appearance and drops repeats, so the result can serve as a display
// order. A key that yields no method gives way to the next.
std::vector<PaymentMethod> readPaymentMethodOrder(const JsonMap& payload, const std::vector<PaymentMethod>& fallback,
                                                  Keys keys) {
    for (const std::string_view key : keys) {
        const JsonMap* value = valueAt(payload, key);
        if (!value) continue;
        std::vector<PaymentMethod> methods;
        for (const std::string& entry : entriesOf(*value)) {
            if (entry.empty()) continue;
            const PaymentMethod method = paymentMethodFromName(entry);
            if (std::find(methods.begin(), methods.end(), method) == methods.end()) methods.push_back(method);
        }
        if (!methods.empty()) return methods;
    }
    return fallback;
}

std::vector<PaymentMethod> readPaymentMethods(const JsonMap& payload, const std::vector<PaymentMethod>& fallback) {
    // The empty fallback makes "nothing found" visible as an empty list, which is then replaced by
    // the caller's fallback.
    const auto methods = readPaymentMethodOrder(payload, {}, {"enabledPaymentMethods", "enabled_payment_methods"});
    return methods.empty() ? fallback : methods;
}

}  // namespace pos::recovery_fields
