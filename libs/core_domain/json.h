#pragma once

#include <nlohmann/json_fwd.hpp>

namespace pos {

// JSON trees keep member order and keep integers apart from doubles.
using JsonMap = nlohmann::ordered_json;

}  // namespace pos
