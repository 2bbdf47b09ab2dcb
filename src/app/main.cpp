#include "cli/command_line.h"
#include "dialogue/dialogue.h"

// With no argument the program is the console dialogue; with any, the command line.
int main(int argc, char** argv) {
    if (argc <= 1) return Run_Console_Dialogue();
    return Run_Command_Line(argc, argv);
}
