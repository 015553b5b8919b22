#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pos::platform {

// Writes a small state file so that a crash at any moment leaves either the old or the new content readable under
// the main name: temporary sibling, flush, one rename over the current file. A copy at <path><asideSuffix> (moved
// aside by an older writer) is deleted afterwards. Throws on failure (the old content stays in place).
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::string_view asideSuffix = ".previous");

// The file's content, or the moved-aside copy when the file is missing; nullopt when neither exists.
std::optional<std::string> readFileWithFallback(const std::filesystem::path& path,
                                                std::string_view asideSuffix = ".previous");

std::optional<std::string> readWholeFile(const std::filesystem::path& path);

}  // namespace pos::platform
