#include "auth/pin_hash.h"

#include <algorithm>

#include "core_domain/crypto.h"
#include "core_domain/text.h"

namespace pos {

std::string hashPinText(const std::string& pin) { return crypto::sha256Hex(pin); }

bool isValidPinHashText(const std::optional<std::string>& text) {
    const std::string trimmed = text::trim(text.value_or(""));
    return trimmed.size() == 64 && std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

}  // namespace pos
