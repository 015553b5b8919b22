#pragma once

#include <functional>

class QCoreApplication;

namespace pos::test {

// The process's Qt application, made on first use when the suite has none (sockets, timers and coroutines need
// one). A suite that shows widgets creates its QApplication first; this then returns it.
QCoreApplication& qtApplication();

// Runs the event loop until `done` holds, sleeping while no event is pending. No clock is read, so a slow machine
// only makes it take longer; work that never finishes is left to the test runner's own limit.
void processEventsUntil(const std::function<bool()>& done);

}  // namespace pos::test
