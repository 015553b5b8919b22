#include <QCoreApplication>
#include <cstdio>
#include <string>

#include "update_handoff/handoff_parameters.h"
#include "update_handoff/update_handoff.h"

// pos_update_handoff <parameter file> <its SHA-256> [<process id>]: started detached by the program just before it
// ends; with a process id, by the new release that found the hand-off ended after the switch, which then only checks
// the running release (that process) as it would have.
int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: pos_update_handoff <parameter file> <sha256> [<process id>]\n");
        return 2;
    }
    try {
        pos::UpdateHandoff handoff(pos::HandoffParameters::read(argv[1], argv[2]));
        if (argc == 3) return handoff.run();
        return handoff.resumeAfterSwitch(std::stoll(argv[3]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 87;
    }
}
