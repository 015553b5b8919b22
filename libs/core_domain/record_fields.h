#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

// Readers and writers of record map forms. A required key that is missing, or any key holding a value of another
// kind, throws FormatException naming the key; an absent key reads as null.
namespace pos::fields {

std::string requiredText(const JsonMap& map, const char* key);
std::optional<std::string> optionalText(const JsonMap& map, const char* key);
double requiredDouble(const JsonMap& map, const char* key);
std::optional<double> optionalDouble(const JsonMap& map, const char* key);
// Money in major units; a number beyond the supported range (9e15 minor units) is refused, so no record read
// from outside can carry an amount that the minor-unit helpers cannot take.
double requiredAmount(const JsonMap& map, const char* key);
std::optional<double> optionalAmount(const JsonMap& map, const char* key);
// A fractional number is truncated toward zero; one beyond the 64-bit range is refused.
std::int64_t requiredInteger(const JsonMap& map, const char* key);
std::optional<std::int64_t> optionalInteger(const JsonMap& map, const char* key);
// ISO-8601 text kept as written: with a zone it is UTC, without one local.
DateTime requiredDateTime(const JsonMap& map, const char* key);
std::optional<DateTime> optionalDateTime(const JsonMap& map, const char* key);
// A 1/0 flag: a number or null; true only when the number equals 1; null gives fallback.
bool numericFlag(const JsonMap& map, const char* key, bool fallback);
// False only when the member is false or the number 0; true otherwise, also when absent.
bool flagDefaultTrue(const JsonMap& map, const char* key);
// The member, or nullptr when absent; throws FormatException when the map is not an object.
const JsonMap* findMember(const JsonMap& map, const char* key);

JsonMap nullable(const std::optional<std::string>& value);
JsonMap nullable(const std::optional<std::int64_t>& value);
JsonMap nullable(const std::optional<int>& value);
JsonMap nullable(const std::optional<double>& value);
// ISO-8601 text as held, or null.
JsonMap nullable(const std::optional<DateTime>& value);

// A JSON list of each item's toMap(), in order. (Json stays a template parameter so this header needs only the
// forward declaration of the JSON type.)
template <class T, class Json = JsonMap>
Json mapList(const std::vector<T>& items) {
    Json list = Json::array();
    for (const auto& item : items) list.push_back(item.toMap());
    return list;
}

}  // namespace pos::fields
