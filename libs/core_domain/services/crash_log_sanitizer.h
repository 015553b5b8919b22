#pragma once

#include <string>

namespace pos {

// Replaces database URLs, bearer tokens, authorization headers, passwords, secrets, tokens and API keys.
std::string sanitizeCrashMessage(const std::string& text);

}  // namespace pos
