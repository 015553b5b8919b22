#include <QCoreApplication>
#include <csignal>

#include "update_handoff/handoff_parameters.h"
#include "update_handoff/update_handoff.h"

// The hand-off as the program starts it, ended by SIGKILL right after it switched current (as a power loss there
// would end it): handoff_kill_helper <parameter file> <its SHA-256>.
int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    if (argc != 3) return 2;
    pos::UpdateHandoff handoff(pos::HandoffParameters::read(argv[1], argv[2]), [](std::string_view step) {
        if (step == "switch") std::raise(SIGKILL);
    });
    return handoff.run();
}
