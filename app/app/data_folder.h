#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pos {

inline constexpr const char* kDataFolderVariable = "TOLSA_POS_DATA_DIR";

// The configured folder when it is non-blank (trimmed), otherwise the program's folder under the user's data base.
std::filesystem::path resolveDataFolder(const std::optional<std::string>& configured,
                                        const std::filesystem::path& userDataBase);
// The data folder of this process: TOLSA_POS_DATA_DIR, or the user's local application data folder.
std::filesystem::path dataFolder();

}  // namespace pos
