#pragma once

#include <string>
#include <string_view>

namespace pos::platform {

#ifdef _WIN32
inline constexpr bool kWindowsHost = true;
#else
inline constexpr bool kWindowsHost = false;
#endif

// Joins two path parts with "\" (isWindows) or "/" unless the left part already ends in '/' or '\'. Nothing else is
// normalised. An empty left part gives the right part alone, never a path from the root.
std::string joinPath(std::string_view left, std::string_view right, bool isWindows = kWindowsHost);

}  // namespace pos::platform
