#include "cli/command_line.h"
#include "dialogue/dialogue.h"
#include "serve/server.h"

// With no argument the program is the console dialogue; with --serve, the server of its page;
// with any other, the command line.
int main(int argc, char** argv) {
    if (argc <= 1) return Run_Console_Dialogue();
    if (Asks_For_Server(argc, argv)) return Run_Server(argc, argv);
    return Run_Command_Line(argc, argv);
}
