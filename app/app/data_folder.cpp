/*
 * Picks the folder for this process's data: dataFolder gathers the inputs from the environment and
 * from Qt, and resolveDataFolder makes the choice from its arguments alone, without creating or
 * checking anything on disk.
 */
#include "app/data_folder.h"

#include <cstdlib>

#include <QStandardPaths>

#include "core_domain/text.h"

namespace pos {

std::filesystem::path resolveDataFolder(const std::optional<std::string>& configured,
                                        const std::filesystem::path& userDataBase) {
    if (auto folder = text::trimToNull(configured)) return std::filesystem::path(*folder);
    return userDataBase / "NelbarPOS" / "production" / "data";
}

std::filesystem::path dataFolder() {
    const char* configured = std::getenv(kDataFolderVariable);
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // getenv gives null for an unset variable, and a std::string must not be built from null, so
    // that case becomes nullopt.
    return resolveDataFolder(configured ? std::optional<std::string>(configured) : std::nullopt,
                             std::filesystem::path(base.toStdString()));
}

}  // namespace pos
