#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pos {

inline constexpr std::uintmax_t kCrashLogRotateBytes = 524'288;

// Appends one sanitised entry to the crash log; never throws.
void writeSanitizedCrashEntry(const std::string& path, const std::string& message,
                              const std::optional<std::string>& stackTrace);

}  // namespace pos
