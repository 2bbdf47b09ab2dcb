#include <csignal>

#include "cli/command_line.h"
#include "dialogue/dialogue.h"

// With no argument the program is the console dialogue; with any, the command line.
int main(int argc, char** argv) {
    // A file-size limit makes a write fail with EFBIG, which each front end reports, instead
    // of ending the program with nothing said.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc <= 1) return Run_Console_Dialogue();
    return Run_Command_Line(argc, argv);
}
