/*
 * Copies an exception's text and cuts one marker out of the copy; text without the marker comes
 * back unchanged.
 */
#include "providers/sell/sell_messages.h"

#include <string_view>

namespace pos::sell_messages {

std::string withoutBadState(const std::exception& error) {
    constexpr std::string_view kPrefix = "Bad state: ";
    std::string text = error.what();
    if (const auto at = text.find(kPrefix); at != std::string::npos) text.erase(at, kPrefix.size());
    return text;
}

}  // namespace pos::sell_messages
