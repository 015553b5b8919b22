/*
 * Wraps Qt's event delivery so that an exception thrown by a handler ends that one delivery and
 * goes to CrashHooks as a handled error.
 */
#include "app/pos_application.h"

#include <exception>

#include "config/crash_hooks.h"

namespace pos {

PosApplication::PosApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool PosApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        CrashHooks::reportHandledError("while handling an event", error.what());
    } catch (...) {
        CrashHooks::reportHandledError("while handling an event", "An error of an unknown kind.");
    }
    // The handler was cut short, so the event is reported as not handled.
    return false;
}

}  // namespace pos
