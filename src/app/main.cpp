#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <system_error>

#include "cli/command_line.h"
#include "dialogue/dialogue.h"
#include "system/thread_team.h"

namespace {

// The server's program, beside this one in a build, in libexec/rna_fold once installed.
constexpr const char* serverName = "rna_fold_serve";

// Gives true when one of the arguments is --serve.
bool Asks_For_Server(int argc, char** argv) {
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--serve") == 0) return true;
    }
    return false;
}

// Becomes the server's program with the same arguments; gives status 1, having said why, when
// it cannot be found or started.
int Become_Server(char** argv) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path folder = self.parent_path();
    for (const std::filesystem::path& server :
         {folder / serverName, folder.parent_path() / "libexec" / "rna_fold" / serverName}) {
        if (!error && access(server.c_str(), X_OK) == 0) {
            execv(server.c_str(), argv);
            std::cerr << "rna_fold: cannot start " << server.string() << ": "
                      << std::strerror(errno) << '\n';
            return 1;
        }
    }
    std::cerr << "rna_fold: the server (" << serverName << ") is not installed beside "
              << (error ? std::string("this program") : self.string()) << '\n';
    return 1;
}

// Says that memory ran out, without allocating; gives the exit status.
int Out_Of_Memory() {
    static constexpr char message[] = "rna_fold: out of memory\n";
    std::fflush(stdout);
    [[maybe_unused]] const auto said = write(STDERR_FILENO, message, sizeof message - 1);
    return 1;
}

// Runs the front end the arguments ask for.
int Run_Front_End(int argc, char** argv) {
    try {
        if (argc <= 1) return Run_Console_Dialogue();
        if (Asks_For_Server(argc, argv)) return Become_Server(argv);
        return Run_Command_Line(argc, argv);
    } catch (const std::bad_alloc&) {
        return Out_Of_Memory();
    } catch (const std::exception& error) {
        // Whatever a library throws that no front end foresaw is said, never an abort.
        std::fflush(stdout);
        std::cerr << "rna_fold: " << error.what() << std::endl;
        return 1;
    }
}

}  // namespace

// With no argument the program is the console dialogue; with --serve, the server of its page;
// with any other, the command line. Memory that runs out where nothing else catches it ends
// the program with a word and status 1, never an abort, and so does any other exception. The
// work runs on a stack of its own size, so that a small stack limit is the loader's business
// alone.
int main(int argc, char** argv) {
    // A file-size limit makes a write fail with EFBIG, which each front end reports, instead
    // of ending the program with nothing said.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        return Run_On_Ample_Stack([argc, argv] { return Run_Front_End(argc, argv); });
    } catch (const std::bad_alloc&) {
        return Out_Of_Memory();
    }
}
