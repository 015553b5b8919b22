/*
 * Turns optional text and times into JSON values, with null standing for an empty optional.
 */
#include "core_domain/map_fields.h"

#include <nlohmann/json.hpp>

namespace pos {

JsonMap nullableText(const std::optional<std::string>& value) { return value ? JsonMap(*value) : JsonMap(nullptr); }

JsonMap nullableIso(const std::optional<DateTime>& value) {
    return value ? JsonMap(value->toIso8601()) : JsonMap(nullptr);
}

}  // namespace pos
