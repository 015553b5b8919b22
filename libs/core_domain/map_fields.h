#pragma once

#include <optional>
#include <string>

#include "core_domain/json.h"
#include "core_domain/value_objects/date_time.h"

// Values of map forms for nullable fields.
namespace pos {

// The text, or JSON null.
JsonMap nullableText(const std::optional<std::string>& value);
// The ISO-8601 text of the time as held, or JSON null.
JsonMap nullableIso(const std::optional<DateTime>& value);

}  // namespace pos
