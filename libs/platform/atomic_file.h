#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pos::platform {

// Writes a small state file so that a crash at any moment leaves either the old or the new content readable:
// temporary sibling, flush, current file moved aside to <path><asideSuffix>, temporary moved into place,
// the aside copy deleted. Throws std::runtime_error on failure (the old content stays readable).
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string_view asideSuffix = ".previous");

// The file's content, or the moved-aside copy when the file is missing; nullopt when neither exists.
std::optional<std::string> readFileWithFallback(const std::filesystem::path& path,
                                                std::string_view asideSuffix = ".previous");

std::optional<std::string> readWholeFile(const std::filesystem::path& path);

}  // namespace pos::platform
