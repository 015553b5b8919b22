/*
 * Reads typed fields out of record maps and writes optional values back as JSON. Required readers
 * go through presentValue and optional ones through fieldValue; both then use the same converter,
 * textOf, doubleOf, amountOf or integerOf, so a present value meets the same checks either way.
 * Date readers take the text first and then parse it. flagDefaultTrue uses findMember instead,
 * because it must tell null from absent.
 */
#include "core_domain/record_fields.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"
#include "core_domain/value_objects/money.h"

namespace pos::fields {
namespace {

// Folds an absent key and an explicit null into nullptr. The pointer refers into the map and lasts
// no longer than the member does.
const JsonMap* fieldValue(const JsonMap& map, const char* key) {
    if (!map.is_object()) throw FormatException("Record map must be a JSON object");
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return nullptr;
    return &*it;
}

[[noreturn]] void wrongKind(const char* key, const char* kind) {
    throw FormatException(std::string("Map value \"") + key + "\" must be " + kind);
}

const JsonMap& presentValue(const JsonMap& map, const char* key, const char* kind) {
    const JsonMap* value = fieldValue(map, key);
    // A missing or null required field gets the same message as one of the wrong type, such as
    // "must be text".
    if (value == nullptr) wrongKind(key, kind);
    return *value;
}

std::string textOf(const JsonMap& value, const char* key) {
    if (!value.is_string()) wrongKind(key, "text");
    return value.get<std::string>();
}

double doubleOf(const JsonMap& value, const char* key) {
    if (!value.is_number()) wrongKind(key, "a number");
    return value.get<double>();
}

double amountOf(const JsonMap& value, const char* key) {
    const double amount = doubleOf(value, key);
    // Runs after the number check, so text in an amount field is reported as not a number and not
    // as out of range.
    if (!money::isSupportedAmount(amount)) wrongKind(key, "an amount within the supported range");
    return amount;
}

std::int64_t integerOf(const JsonMap& value, const char* key) {
    // The library's is_number_integer is also true for unsigned values, so these are ruled out
    // here and get their own range check below.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    // Parsed integers without a minus sign are stored as unsigned, so an ordinary 42 read from
    // text takes this branch.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(INT64_MAX)) wrongKind(key, "a 64-bit integer");
        return static_cast<std::int64_t>(n);
    }
    // 2.9 gives 2 and -2.9 gives -2. Text or a boolean throws in doubleOf.
    const double d = std::trunc(doubleOf(value, key));
    // -2^63 and 2^63 are exact doubles; the range is [-2^63, 2^63).
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) wrongKind(key, "a 64-bit integer");
    return static_cast<std::int64_t>(d);
}

}  // namespace

std::string requiredText(const JsonMap& map, const char* key) { return textOf(presentValue(map, key, "text"), key); }

std::optional<std::string> optionalText(const JsonMap& map, const char* key) {
    const JsonMap* value = fieldValue(map, key);
    if (value == nullptr) return std::nullopt;
    return textOf(*value, key);
}

double requiredDouble(const JsonMap& map, const char* key) {
    return doubleOf(presentValue(map, key, "a number"), key);
}

std::optional<double> optionalDouble(const JsonMap& map, const char* key) {
    const JsonMap* value = fieldValue(map, key);
    if (value == nullptr) return std::nullopt;
    return doubleOf(*value, key);
}

double requiredAmount(const JsonMap& map, const char* key) {
    return amountOf(presentValue(map, key, "a number"), key);
}

std::optional<double> optionalAmount(const JsonMap& map, const char* key) {
    const JsonMap* value = fieldValue(map, key);
    if (value == nullptr) return std::nullopt;
    return amountOf(*value, key);
}

std::int64_t requiredInteger(const JsonMap& map, const char* key) {
    return integerOf(presentValue(map, key, "a number"), key);
}

std::optional<std::int64_t> optionalInteger(const JsonMap& map, const char* key) {
    const JsonMap* value = fieldValue(map, key);
    if (value == nullptr) return std::nullopt;
    return integerOf(*value, key);
}

DateTime requiredDateTime(const JsonMap& map, const char* key) { return DateTime::parse(requiredText(map, key)); }

std::optional<DateTime> optionalDateTime(const JsonMap& map, const char* key) {
    const auto text = optionalText(map, key);
    if (!text) return std::nullopt;
    return DateTime::parse(*text);
}

bool numericFlag(const JsonMap& map, const char* key, bool fallback) {
    const auto number = optionalDouble(map, key);
    // 1 gives true, and 0 or 2 gives false. A JSON boolean is not a number and throws in
    // optionalDouble.
    return number ? *number == 1.0 : fallback;
}

bool flagDefaultTrue(const JsonMap& map, const char* key) {
    const JsonMap* member = findMember(map, key);
    if (!member) return true;
    if (member->is_boolean()) return member->get<bool>();
    // Unlike numericFlag, this accepts members of any type: null and text give true, and so does
    // the number 2.
    return !(member->is_number() && member->get<double>() == 0);
}

// Returns an explicit null as a member, where fieldValue reports it as absent.
const JsonMap* findMember(const JsonMap& map, const char* key) {
    if (!map.is_object()) throw FormatException("Record map must be a JSON object");
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// Without this overload an optional<int> would convert equally well to the int64 and double
// versions, and the call would be ambiguous.
JsonMap nullable(const std::optional<int>& value) { return value ? JsonMap(*value) : JsonMap(nullptr); }
JsonMap nullable(const std::optional<std::string>& value) { return value ? JsonMap(*value) : JsonMap(nullptr); }
JsonMap nullable(const std::optional<std::int64_t>& value) { return value ? JsonMap(*value) : JsonMap(nullptr); }
JsonMap nullable(const std::optional<double>& value) { return value ? JsonMap(*value) : JsonMap(nullptr); }
JsonMap nullable(const std::optional<DateTime>& value) {
    return value ? JsonMap(value->toIso8601()) : JsonMap(nullptr);
}

}  // namespace pos::fields
