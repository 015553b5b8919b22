/*
 * Routes Qt messages, std::terminate and caught errors to the crash log and the console, with one
 * shared HookState holding the log path and the handlers that were replaced. Fatal signals go to
 * fatal_signal_log, which install() gives the same path. A path that ends in abort sets its
 * entry-written flag, so the SIGABRT that follows adds no second entry.
 */
#include "config/crash_hooks.h"

#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <QString>
#include <QtGlobal>

#include "config/fatal_signal_log.h"
#include "core_domain/services/crash_log_handler.h"
#include "core_domain/services/crash_log_sanitizer.h"

namespace pos {

namespace {

struct HookState {
    std::string path;
    QtMessageHandler previousHandler = nullptr;
    std::terminate_handler previousTerminate = nullptr;
    bool installed = false;
};

HookState& state() {
    static HookState s;
    return s;
}

void toConsole(QtMsgType type, const QMessageLogContext& context, const std::string& sanitized) {
    const QString text = QString::fromStdString(sanitized);
    // Null until install() has run, in which case the line goes straight to stderr.
    if (state().previousHandler) {
        state().previousHandler(type, context, text);
    } else {
        std::fprintf(stderr, "%s\n", sanitized.c_str());
    }
}

std::string currentStack() {
    void* frames[48];
    const int count = ::backtrace(frames, 48);
    char** symbols = ::backtrace_symbols(frames, count);
    if (!symbols) return {};
    std::string trace;
    for (int i = 0; i < count; ++i) trace += std::string(symbols[i]) + "\n";
    // backtrace_symbols allocates one block for the array and its strings, so only the array is
    // freed.
    std::free(symbols);
    return trace;
}

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Cleaned once, up front, so the log and the console get the same text.
    const std::string sanitized = sanitizeCrashMessage(message.toStdString());
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        writeSanitizedCrashEntry(state().path, sanitized,
                                 type == QtFatalMsg ? std::optional(currentStack()) : std::nullopt);
        // Qt aborts after a fatal message; that SIGABRT is already explained.
        if (type == QtFatalMsg) fatal_signal_log::markEntryWritten();
    }
    toConsole(type, context, sanitized);
}

[[noreturn]] void terminateHandler() {
    // Stays when no exception is active, for example when a joinable std::thread is destroyed.
    std::string description = "Terminated without a handled error.";
    if (const std::exception_ptr error = std::current_exception()) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            description = std::string("Uncaught error: ") + e.what();
        } catch (...) {
            description = "Uncaught error of an unknown kind.";
        }
    }
    writeSanitizedCrashEntry(state().path, description, currentStack());
    // Set after the write: if writing the entry itself crashes, the signal handler can still leave
    // its own.
    fatal_signal_log::markEntryWritten();
    std::abort();
}

}  // namespace

void CrashHooks::install(const std::string& crashLogPath) {
    HookState& s = state();
    s.path = crashLogPath;
    fatal_signal_log::install(crashLogPath);
    // A repeated call only changes the path. Installing again would save messageHandler as its own
    // predecessor, and toConsole would then call it without end.
    if (s.installed) return;
    s.previousHandler = qInstallMessageHandler(messageHandler);
    s.previousTerminate = std::set_terminate(terminateHandler);
    s.installed = true;
}

void CrashHooks::uninstall() {
    HookState& s = state();
    fatal_signal_log::uninstall();
    if (!s.installed) return;
    qInstallMessageHandler(s.previousHandler);
    std::set_terminate(s.previousTerminate);
    // Comes last, because it drops the saved handlers restored above.
    s = HookState{};
}

bool CrashHooks::isInstalled() { return state().installed; }

const std::string& CrashHooks::crashLogPath() { return state().path; }

void CrashHooks::reportHandledError(std::string_view context, std::string_view description,
                                    const std::optional<std::string>& stackTrace) {
    // "disk full" with context "backup" becomes "disk full (backup)".
    const std::string message = std::string(description) + (context.empty() ? "" : " (" + std::string(context) + ")");
    writeSanitizedCrashEntry(state().path, message, stackTrace);
    toConsole(QtWarningMsg, QMessageLogContext(), sanitizeCrashMessage(message));
}

}  // namespace pos
