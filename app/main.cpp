/*
 * Builds the application from the command line and returns runProgram's result.
 */
#include "app/pos_application.h"
#include "app/program_entry.h"

int main(int argc, char* argv[]) {
    pos::PosApplication app(argc, argv);
    return pos::runProgram(app);
}
