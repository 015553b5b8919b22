/*
 * Keeps text within a byte limit before std::regex sees it: a full match refuses text that is too
 * long, while a replace works on a shortened start.
 */
#include "core_domain/bounded_regex.h"

#include <iterator>

namespace pos::bounded_regex {

namespace {

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string_view fittingStart(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[end] is the first byte cut off; a continuation byte there means the cut splits a
    // character. For "a€" with a limit of 2, end steps back from 2 to 1 and "a" is kept.
    std::size_t end = maxBytes;
    // A UTF-8 character has at most three continuation bytes.
    for (int back = 0; back < 3 && end > 0 && isContinuationByte(text[end]); ++back) --end;
    return text.substr(0, end);
}

}  // namespace

bool matches(std::string_view text, std::size_t maxBytes, const std::regex& pattern) {
    return text.size() <= maxBytes && std::regex_match(text.begin(), text.end(), pattern);
}

std::string replace(std::string_view text, std::size_t maxBytes, const std::regex& pattern, const std::string& with) {
    const std::string_view start = fittingStart(text, maxBytes);
    std::string out;
    std::regex_replace(std::back_inserter(out), start.begin(), start.end(), pattern, with);
    return out;
}

}  // namespace pos::bounded_regex
