/*
 * Maps Windows folder variable names to the current user's standard folders as Qt reports them.
 */
#include "platform/windows_folders.h"

#include <QStandardPaths>

namespace pos::platform {

namespace {

std::string standardFolder(QStandardPaths::StandardLocation location) {
    return QStandardPaths::writableLocation(location).toStdString();
}

}  // namespace

// Names match case-sensitively and without percent signs. The pointer refers to a member of this
// object, so it must not outlive it.
const std::string* WindowsFolders::forVariable(std::string_view name) const {
    if (name == "LOCALAPPDATA") return &localAppData;
    if (name == "APPDATA") return &appData;
    if (name == "USERPROFILE") return &userProfile;
    if (name == "DOCUMENTS") return &documents;
    return nullptr;
}

WindowsFolders standardWindowsFolders() {
    // On Linux the generic data and configuration locations are by default ~/.local/share and
    // ~/.config, without an application subfolder.
    return WindowsFolders{.localAppData = standardFolder(QStandardPaths::GenericDataLocation),
                          .appData = standardFolder(QStandardPaths::GenericConfigLocation),
                          .userProfile = standardFolder(QStandardPaths::HomeLocation),
                          .documents = standardFolder(QStandardPaths::DocumentsLocation)};
}

}  // namespace pos::platform
