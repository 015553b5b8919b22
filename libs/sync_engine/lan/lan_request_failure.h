#pragma once

#include <stdexcept>
#include <string>

namespace pos {

// A refusal of the Main-register server: answered with its status and {"error": {"code", "message"}}.
class LanRequestFailure : public std::runtime_error {
public:
    static constexpr const char* kDefaultMessage = "LAN request was rejected.";

    LanRequestFailure(int statusCode, std::string code, std::string message = kDefaultMessage)
        : std::runtime_error(message), _statusCode(statusCode), _code(std::move(code)), _message(std::move(message)) {}

    int statusCode() const { return _statusCode; }
    const std::string& code() const { return _code; }
    const std::string& message() const { return _message; }

private:
    int _statusCode;
    std::string _code;
    std::string _message;
};

}  // namespace pos
