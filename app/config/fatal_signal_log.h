#pragma once

#include <string>

namespace pos::fatal_signal_log {

// When the process dies of SIGSEGV, SIGABRT, SIGFPE, SIGILL or SIGBUS, appends a short entry to the crash log (the
// same file, "--- crash <UTC time> ---" and one line naming the signal), then lets the signal end the process with its
// default action. A signal handler may only make async-signal-safe calls, so the paths are prepared here and the
// handler formats into a fixed buffer and writes with plain system calls.
void install(const std::string& crashLogPath);
// Puts back the handlers that were there before.
void uninstall();
bool isInstalled();
// The death about to happen already has its entry (an uncaught error, a fatal Qt message): the signal adds none.
void markEntryWritten();

}  // namespace pos::fatal_signal_log
