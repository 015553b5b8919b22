#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pos {

// Sends every error nobody handled to the crash log, always through the sanitiser (no PIN, token or credential
// reaches the file or the console): the Qt message handler (critical and fatal messages become entries; every
// message reaches the console sanitised), std::terminate, and the program's catching event loop. A fatal signal
// (SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS) leaves a short entry of its own before the process ends.
class CrashHooks {
public:
    static void install(const std::string& crashLogPath);
    // Back to Qt's own handler and the previous terminate handler (tests).
    static void uninstall();
    static bool isInstalled();
    static const std::string& crashLogPath();

    // An error that was caught and survived: one crash entry under `context`, and a console line.
    static void reportHandledError(std::string_view context, std::string_view description,
                                   const std::optional<std::string>& stackTrace = std::nullopt);
};

}  // namespace pos
