#pragma once

#include <filesystem>
#include <string>

namespace pos::platform {

// Lower-case hex SHA-256 of the whole file, streamed in 64 KiB reads (never loaded at once). Throws
// std::filesystem::filesystem_error when the file cannot be opened or read.
std::string sha256FileHex(const std::filesystem::path& path);

}  // namespace pos::platform
