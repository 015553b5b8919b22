#pragma once

#include <QApplication>
#include <functional>

#include "app/instance_lock.h"
#include "shell/pos_shell_page.h"

namespace pos {

struct AppConfig;

struct ProgramEntryOptions {
    quint16 lockPort = InstanceLock::kPort;
    // The configuration; AppConfig::current() by default. Read only once the lock is held.
    std::function<const AppConfig&()> config;
    std::function<PosShellOptions()> shellOptions;
    // Called with the first window shown (tests drive it from here).
    std::function<void(QWidget& window)> onWindowShown;
};

// The whole start in order: the instance lock, the configuration and its folders, the crash hooks, the updater and
// the window with its splash. Returns the event loop's exit code.
int runProgram(QApplication& app, ProgramEntryOptions options = {});
// Hands the system's printing (printers and the print dialog) to every receipt preview; runProgram does it first.
void installSystemReceiptPrinting();

}  // namespace pos
