#pragma once

#include <string>
#include <string_view>

namespace pos::platform {

// What %LOCALAPPDATA%, %APPDATA%, %USERPROFILE% and %DOCUMENTS% mean on a machine without such variables (on
// Linux: the user's data, configuration, home and documents folders).
struct WindowsFolders {
    std::string localAppData;
    std::string appData;
    std::string userProfile;
    std::string documents;

    // The folder of a Windows folder variable (LOCALAPPDATA, APPDATA, USERPROFILE, DOCUMENTS); nullptr for any
    // other name.
    const std::string* forVariable(std::string_view name) const;
};

// The current user's standard folders, as the platform names them.
WindowsFolders standardWindowsFolders();

}  // namespace pos::platform
