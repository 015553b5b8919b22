#pragma once

class QCoreApplication;

namespace pos::test {

// The process's Qt application, made on first use when the suite has none (sockets, timers and coroutines need
// one). A suite that shows widgets creates its QApplication first; this then returns it.
QCoreApplication& qtApplication();

}  // namespace pos::test
