#pragma once

#include <cstddef>
#include <regex>
#include <string>
#include <string_view>

// Every std::regex of the program runs through these. std::regex recurses once per character that a repetition
// consumes, so a long enough text overflows the stack, which no exception handler catches: a pattern only ever
// sees text of a bounded length.
namespace pos::bounded_regex {

// Enough of any message shown to a person: what a replace over such text reads.
inline constexpr std::size_t kMaxMessageBytes = 2048;

// Whether the whole text matches; text longer than maxBytes never reaches the pattern and does not match.
bool matches(std::string_view text, std::size_t maxBytes, const std::regex& pattern);
// Each match replaced, in the longest start of the text that fits in maxBytes without splitting a character; the
// rest of the text is dropped. For text that is shortened for showing anyway.
std::string replace(std::string_view text, std::size_t maxBytes, const std::regex& pattern, const std::string& with);

}  // namespace pos::bounded_regex
