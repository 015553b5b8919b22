#pragma once

#include <string_view>

namespace pos::platform {

// The operating system this build is for, as people call it: "Windows", "macOS" or "Linux". Texts that name the
// computer or its printers say this rather than assume one.
constexpr std::string_view hostPlatformName() {
#if defined(_WIN32)
    return "Windows";
#elif defined(__APPLE__)
    return "macOS";
#else
    return "Linux";
#endif
}

}  // namespace pos::platform
