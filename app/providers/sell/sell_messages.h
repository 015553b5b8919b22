#pragma once

#include <exception>
#include <string>

namespace pos::sell_messages {

// The failure's text with its first "Bad state: " removed: a validation error reads as its own sentence.
std::string withoutBadState(const std::exception& error);

}  // namespace pos::sell_messages
