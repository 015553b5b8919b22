/*
 * Checks the form of the two support credentials without asking the authority. Both checks cap the
 * length, split the text at its dots and then test the parts one by one. A pass means well formed,
 * not accepted.
 */
#include "data_remote/support/credentials.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core_domain/text.h"

namespace pos {
namespace {

constexpr std::size_t kOneTimeMaxLength = 512;
constexpr std::size_t kControlMaxLength = 256;
constexpr std::size_t kUuidLength = 36;

// The views point into the text passed in, which must outlive them. Empty parts are kept, so
// "a..b" gives three parts and a trailing dot adds an empty last one.
std::vector<std::string_view> dotParts(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

bool isSecretPart(std::string_view part) {
    return part.size() >= 40 && part.size() <= 64 && std::all_of(part.begin(), part.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-';
           });
}

bool isUuidPart(std::string_view part) {
    return part.size() == kUuidLength && std::all_of(part.begin(), part.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
           });
}

}  // namespace

// The cap applies after trimming and before splitting. The longest text that can pass has 5 + 1 +
// 36 + 1 + 64 = 107 characters.
bool NelbarSupportCredentials::isOneTimeCredential(std::string_view input) {
    const std::string text = text::trim(input);
    if (text.size() > kOneTimeMaxLength) return false;
    const auto parts = dotParts(text);
    return parts.size() == 3 && parts[0] == kOneTimePrefix && isUuidPart(parts[1]) && isSecretPart(parts[2]);
}

// Nothing is trimmed here, so a surrounding space makes the prefix or the secret fail.
bool NelbarSupportCredentials::isControlCredential(std::string_view text) {
    if (text.size() > kControlMaxLength) return false;
    const auto parts = dotParts(text);
    return parts.size() == 2 && parts[0] == kControlPrefix && isSecretPart(parts[1]);
}

}  // namespace pos
