#pragma once

#include <cstddef>
#include <string>

namespace pos {

// Text past this many UTF-16 code units is dropped before the redactions run; a crash entry has no use for more.
inline constexpr std::size_t kCrashTextLimit = 65'536;

// The text cut to kCrashTextLimit, with database URLs, bearer tokens, authorization headers, passwords, secrets,
// tokens and API keys replaced (redactSecrets).
std::string sanitizeCrashMessage(const std::string& text);

}  // namespace pos
