#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <new>

#include "cli/command_line.h"
#include "dialogue/dialogue.h"

// With no argument the program is the console dialogue; with any, the command line. Memory
// that runs out where nothing else catches it ends the program with a word and status 1,
// never an abort.
int main(int argc, char** argv) {
    // A file-size limit makes a write fail with EFBIG, which each front end reports, instead
    // of ending the program with nothing said.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        if (argc <= 1) return Run_Console_Dialogue();
        return Run_Command_Line(argc, argv);
    } catch (const std::bad_alloc&) {
        static constexpr char message[] = "rna_fold: out of memory\n";
        std::fflush(stdout);
        [[maybe_unused]] const auto said = write(STDERR_FILENO, message, sizeof message - 1);
        return 1;
    }
}
