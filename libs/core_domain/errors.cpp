/*
 * Builds the prefixed what() text of the error types and recovers the plain message from a caught
 * exception. The base class is initialised before _message, so the prefix is joined to the text
 * before it is moved away.
 */
#include "core_domain/errors.h"

namespace pos {

StateError::StateError(std::string message)
    : std::runtime_error("Bad state: " + message), _message(std::move(message)) {}

FormatException::FormatException(std::string message)
    : std::runtime_error("FormatException: " + message), _message(std::move(message)) {}

ArgumentError::ArgumentError(std::string message)
    : std::invalid_argument("Invalid argument(s): " + message), _message(std::move(message)) {}

std::string plainErrorMessage(const std::exception& error) {
    if (auto* e = dynamic_cast<const StateError*>(&error)) return e->message();
    if (auto* e = dynamic_cast<const FormatException*>(&error)) return e->message();
    if (auto* e = dynamic_cast<const ArgumentError*>(&error)) return e->message();
    std::string text = error.what();
    // Removes repeated prefixes from other exception types: "Bad state: Bad state: x" gives "x".
    const std::string prefix = "Bad state: ";
    while (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
    return text;
}

}  // namespace pos
