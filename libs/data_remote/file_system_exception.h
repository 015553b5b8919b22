#pragma once

#include <stdexcept>
#include <string>

namespace pos {

// A file or folder the call needs is missing or in the way; what() adds the path.
class FileSystemException : public std::runtime_error {
public:
    FileSystemException(std::string message, std::string path)
        : std::runtime_error(message + ", path = '" + path + "'"), _message(std::move(message)), _path(std::move(path)) {}
    const std::string& message() const noexcept { return _message; }
    const std::string& path() const noexcept { return _path; }

private:
    std::string _message;
    std::string _path;
};

}  // namespace pos
