#include "test_support/run_task.h"

#include <QCoreApplication>

namespace pos::test {

void ensureCoreApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "pos_tests";
    static char* argv[] = {name, nullptr};
    // Lives for the whole test process, like the application object of the program.
    static QCoreApplication* application = new QCoreApplication(argc, argv);
    (void)application;
}

}  // namespace pos::test
