/*
 * Reads typed members out of a JSON object and writes optional values back. The readers go through
 * findMember, which checks that the map is an object, and the text and number readers then pass
 * the member to textOf or numberOf for the type check. Failures surface as FormatException
 * carrying the key.
 */
#include "core_domain/json_members.h"

#include <nlohmann/json.hpp>

#include "core_domain/errors.h"

namespace pos::json {
namespace {

// Checks presence only: a null member gets through and is then refused by textOf or numberOf as
// the wrong type.
const JsonMap& presentMember(const JsonMap& map, std::string_view key) {
    const JsonMap* member = findMember(map, key);
    if (!member) throw FormatException(std::string(key) + " is required");
    return *member;
}

std::string textOf(const JsonMap& value, std::string_view key) {
    if (!value.is_string()) throw FormatException(std::string(key) + " must be text");
    return value.get<std::string>();
}

double numberOf(const JsonMap& value, std::string_view key) {
    if (!value.is_number()) throw FormatException(std::string(key) + " must be a number");
    // Integers are accepted too, but beyond 2^53 the conversion to double can lose their last
    // digits.
    return value.get<double>();
}

}  // namespace

const JsonMap* findMember(const JsonMap& map, std::string_view key) {
    if (!map.is_object()) throw FormatException("Expected a JSON object with " + std::string(key));
    const auto it = map.find(std::string(key));
    // The pointer refers into the map, so it must not be used after the map is changed or
    // destroyed.
    return it == map.end() ? nullptr : &*it;
}

std::string requireText(const JsonMap& map, std::string_view key) { return textOf(presentMember(map, key), key); }

double requireNumber(const JsonMap& map, std::string_view key) { return numberOf(presentMember(map, key), key); }

std::optional<std::string> optionalText(const JsonMap& map, std::string_view key) {
    const JsonMap* member = findMember(map, key);
    if (!member || member->is_null()) return std::nullopt;
    return textOf(*member, key);
}

std::optional<double> optionalNumber(const JsonMap& map, std::string_view key) {
    const JsonMap* member = findMember(map, key);
    if (!member || member->is_null()) return std::nullopt;
    return numberOf(*member, key);
}

bool flagDefaultTrue(const JsonMap& map, std::string_view key) {
    const JsonMap* member = findMember(map, key);
    if (!member) return true;
    if (member->is_boolean()) return member->get<bool>();
    // Null, text, lists and objects count as true here; even the text "false" does.
    return !(member->is_number() && member->get<double>() == 0);
}

JsonMap nullable(const std::optional<std::string>& value) { return value ? JsonMap(*value) : JsonMap(); }
JsonMap nullable(const std::optional<int>& value) { return value ? JsonMap(*value) : JsonMap(); }
JsonMap nullable(const std::optional<DateTime>& value) { return value ? JsonMap(value->toIso8601()) : JsonMap(); }

}  // namespace pos::json
