#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/windows_folders.h"

namespace pos {

// The process environment as the configuration reads it: the variables in the environment's own order, the
// working directory, and the platform's stand-ins for the Windows folder variables. Tests build one by hand.
class RuntimeEnvironment {
public:
    // The platform's stand-ins for the Windows folder variables.
    using PlatformFolders = platform::WindowsFolders;

    RuntimeEnvironment() = default;
    RuntimeEnvironment(std::vector<std::pair<std::string, std::string>> variables, std::string workingDirectory,
                       PlatformFolders platformFolders = PlatformFolders());

    // A snapshot taken now: environ, the current directory and the platform's standard folders.
    static RuntimeEnvironment process();

    // Exact name first, then the first variable whose upper-cased name equals the key; values trimmed, and a
    // blank value counts as unset.
    std::optional<std::string> lookup(std::string_view key) const;
    // The exactly named variable, trimmed; nullopt when absent or blank.
    std::optional<std::string> exact(std::string_view key) const;
    // A Windows folder variable (LOCALAPPDATA, APPDATA, USERPROFILE, DOCUMENTS): the variable when set, else the
    // platform's folder of that meaning; nullopt when neither is known.
    std::optional<std::string> windowsFolder(std::string_view key) const;

    const std::string& workingDirectory() const { return _workingDirectory; }
    const PlatformFolders& platformFolders() const { return _platformFolders; }

private:
    std::vector<std::pair<std::string, std::string>> _variables;
    std::string _workingDirectory;
    PlatformFolders _platformFolders;
};

}  // namespace pos
