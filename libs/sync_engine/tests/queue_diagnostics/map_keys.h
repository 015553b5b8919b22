#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core_domain/json.h"

namespace pos::test {

// The member names of a map form, in their stored order.
inline std::vector<std::string> keysOf(const JsonMap& map) {
    std::vector<std::string> keys;
    for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it.key());
    return keys;
}

}  // namespace pos::test
