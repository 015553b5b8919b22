#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pos {

// The release bundle manifest "nelbar_release_bundle.json" in a release folder declares every file of the release
// (relative "/" path, size, SHA-256) and the release version. A release verifies when the files on disk are
// exactly the declared ones, unchanged, the program's executable among them, and nothing in the folder is a
// symbolic link.
inline constexpr std::int64_t kMaxReleaseBundleManifestBytes = 2'097'152;

// Nullopt when the folder verifies against its bundle manifest for `version`; otherwise the first reason it does
// not. Never throws.
std::optional<std::string> releaseBundleProblem(const std::filesystem::path& releaseFolder, std::string_view version,
                                                std::string_view executableName);

// A relative "/" path without a backslash, a leading "/" or a ".." segment, not blank.
bool isSafeRelativePath(std::string_view path);

}  // namespace pos
