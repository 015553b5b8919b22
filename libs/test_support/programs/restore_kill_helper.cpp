// Runs one full restore and kills itself with SIGKILL right after the named step ("-": never), as a power loss
// there would: restore_kill_helper <backup> <database> <product image folder> <step>.
#include <csignal>
#include <cstdio>
#include <string>

#include "data_local/store/sqlite_local_store.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const std::string stopAfter = argv[4];
    try {
        pos::SqliteLocalStore::restoreBackup(argv[1], argv[3], argv[2], [&](std::string_view step) {
            if (step == stopAfter) std::raise(SIGKILL);
        });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
