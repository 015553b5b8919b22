#include <QCoreApplication>
#include <cstdio>

#include "update_handoff/handoff_parameters.h"
#include "update_handoff/update_handoff.h"

// pos_update_handoff <parameter file> <its SHA-256>: started detached by the program just before it ends.
int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: pos_update_handoff <parameter file> <sha256>\n");
        return 2;
    }
    try {
        return pos::UpdateHandoff(pos::HandoffParameters::read(argv[1], argv[2])).run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 87;
    }
}
