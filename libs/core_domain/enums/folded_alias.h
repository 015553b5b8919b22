#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core_domain/text.h"

namespace pos {

// The tolerant enum parsers: the text is folded (trimmed, lower-cased, only a-z and 0-9 kept) and looked up
// among alias words in the order given; no match gives the fallback.
template <class E>
E fromFoldedAlias(const std::optional<std::string>& text, std::initializer_list<std::pair<std::string_view, E>> aliases,
                  E fallback) {
    const std::string folded = text::foldAlphanumeric(text.value_or(""));
    for (const auto& [word, value] : aliases) {
        if (folded == word) return value;
    }
    return fallback;
}

}  // namespace pos
