#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The one rule for identity texts (record ids, scope ids, keys) that are stored and compared as given: never
// repaired, only accepted or refused. Each caller words its own refusal and, where its records allow longer or
// shorter texts, passes its own limit.
namespace pos::canonical_id {

inline constexpr std::size_t kDefaultMaxLength = 512;

// Why a text is not canonical, by the first check it fails, in this order.
enum class Fault {
    none,
    blankOrPadded,     // empty, only white space, or white space around it
    tooLong,           // over the limit in UTF-16 code units
    controlCharacter,  // U+0000-U+001F or U+007F inside
};

Fault faultOf(std::string_view value, std::size_t maxLength = kDefaultMaxLength);
bool isCanonical(std::string_view value, std::size_t maxLength = kDefaultMaxLength);

// The value when canonical; otherwise StateError "<label> must be a canonical non-empty identity",
// "<label> exceeds the supported length" or "<label> contains unsupported characters".
const std::string& require(const std::string& value, std::string_view label, std::size_t maxLength = kDefaultMaxLength);

}  // namespace pos::canonical_id
