/*
 * Gives tests one shared Qt application and an event loop that runs until a condition holds.
 */
#include "test_support/qt_application.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace pos::test {

QCoreApplication& qtApplication() {
    if (auto* existing = QCoreApplication::instance()) return *existing;
    // QCoreApplication keeps using argc and argv after its constructor, so they must live as long
    // as it does.
    static int argc = 1;
    static char name[] = "pos_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// The loop may sleep between checks, so `done` has to become true through an event.
void processEventsUntil(const std::function<bool()>& done) {
    qtApplication();
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace pos::test
