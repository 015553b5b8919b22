#pragma once

#include <optional>
#include <string>

namespace pos {

// The stored form of a staff PIN: SHA-256 of the text as given (callers trim first), 64 lower-case hex digits.
std::string hashPinText(const std::string& pin);
// True when the trimmed text is exactly 64 hexadecimal digits of either letter case.
bool isValidPinHashText(const std::optional<std::string>& text);

}  // namespace pos
