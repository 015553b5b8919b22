#pragma once

#include <string>
#include <string_view>

namespace pos::platform {

// Joins two path parts with the native separator unless the left part already ends in '/' or '\'.
std::string joinPath(std::string_view left, std::string_view right);

}  // namespace pos::platform
