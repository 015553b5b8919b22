/*
 * Takes a snapshot of the process environment and answers name lookups from it. process() fills
 * the variable list in environ order; exact() scans it for one spelling, lookup() widens that to
 * other letter cases, and windowsFolder() falls back further to the platform's folder. Nothing is
 * read again later, so changes to the environment after the snapshot do not show.
 */
#include "config/runtime_environment.h"

#include <filesystem>

#include "core_domain/text.h"

extern char** environ;

namespace pos {

RuntimeEnvironment::RuntimeEnvironment(std::vector<std::pair<std::string, std::string>> variables,
                                       std::string workingDirectory, PlatformFolders platformFolders)
    : _variables(std::move(variables)),
      _workingDirectory(std::move(workingDirectory)),
      _platformFolders(std::move(platformFolders)) {}

RuntimeEnvironment RuntimeEnvironment::process() {
    std::vector<std::pair<std::string, std::string>> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        // Splitting at the first '=' leaves later ones in the value: A=b=c gives A and b=c.
        variables.emplace_back(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    return RuntimeEnvironment(std::move(variables), error ? std::string() : cwd.string(),
                              platform::standardWindowsFolders());
}

std::optional<std::string> RuntimeEnvironment::exact(std::string_view key) const {
    for (const auto& [name, value] : _variables) {
        if (name == key) return text::trimToNull(value);
    }
    return std::nullopt;
}

std::optional<std::string> RuntimeEnvironment::lookup(std::string_view key) const {
    if (auto value = exact(key)) return value;
    for (const auto& [name, value] : _variables) {
        // Only the name is upper-cased, so a key holding lower-case letters finds nothing here. A
        // blank match is passed over and the scan goes on.
        if (text::asciiUpper(name) != key) continue;
        if (auto trimmed = text::trimToNull(value)) return trimmed;
    }
    return std::nullopt;
}

std::optional<std::string> RuntimeEnvironment::windowsFolder(std::string_view key) const {
    if (auto value = lookup(key)) return value;
    const std::string* folder = _platformFolders.forVariable(key);
    return folder ? text::trimToNull(*folder) : std::nullopt;
}

}  // namespace pos
