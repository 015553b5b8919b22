#pragma once

#include <stdexcept>
#include <string>

namespace pos {

// A rule was broken; message() is the plain sentence for screens, what() adds "Bad state: ".
class StateError : public std::runtime_error {
public:
    explicit StateError(std::string message);
    const std::string& message() const noexcept { return _message; }

private:
    std::string _message;
};

// Malformed document or wire data.
class FormatException : public std::runtime_error {
public:
    explicit FormatException(std::string message);
    const std::string& message() const noexcept { return _message; }

private:
    std::string _message;
};

// A caller passed a value the function cannot take.
class ArgumentError : public std::invalid_argument {
public:
    explicit ArgumentError(std::string message);
    const std::string& message() const noexcept { return _message; }

private:
    std::string _message;
};

// The message of an exception without its "Bad state: " style prefix, for status lines.
std::string plainErrorMessage(const std::exception& error);

}  // namespace pos
