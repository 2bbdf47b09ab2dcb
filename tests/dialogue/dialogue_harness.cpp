/*
 * Runs the program in a scratch folder and reports its streams, its exit and the state of the
 * folder around the run. Run_Folders lays out the folders, Run_Dialogue builds a shell line for
 * them, and Run_Command takes a snapshot, executes the line and takes another. Running_Dialogue
 * uses the same layout but forks, so that a test can signal the program while it runs; its Wait
 * reaps the child. The Expect functions then compare such results with golden files or with the
 * earlier snapshot.
 */
#include "dialogue_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Must stay above promptBlock, which is built from it: objects in one source file are initialised
// in the order of their definitions.
const std::string stars45(45, '*');

// Gives the first line at which two texts differ, counted from 1, for the failure message.
std::size_t First_Differing_Line(const std::string& a, const std::string& b) {
    std::size_t line = 1;
    // Stops at the first mismatch or at the end of the shorter text. For "a\nb" and "a\nc" the
    // shared newline raises the count, so the result is 2.
    for (std::size_t k = 0; k < a.size() && k < b.size() && a[k] == b[k]; ++k) {
        if (a[k] == '\n') ++line;
    }
    return line;
}

}  // namespace

const std::string promptBlock =
    "\n" + stars45 + "\nPut down an RNA sequence as a string in a file.\n" +
    "We can analyze the RNA to tell you the top 2 most likely 2D structure\n" + stars45 +
    "\nNow please tell us the file name of the RNA structure (type q to quit):";

const std::string startBlock =
    "\n\nGot the RNA. \n\nNow doing the analysis to find the\n"
    " top 2 most likely secondary RNA structures\n\n";

std::string Closing_Block(const std::string& answerFileName) {
    return "\n\nSee the 2D rendering of the secondary RNA structures in\nthe file: " +
           answerFileName + "\n\n";
}

std::string Binary_Path() {
    return RNA_FOLD_BINARY;
}

std::string Shell_Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped
            // quote added and the quoting reopened: a'b becomes 'a'\''b'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

void Prepare_Folder(const fs::path& folder, const Folder_Setup& setup) {
    for (const auto& [name, content] : setup) {
        if (name.ends_with('/')) {
            fs::create_directories(folder / name);
        } else {
            // For a plain name such as "seq" the parent is the folder itself; create_directories
            // accepts one that already exists.
            fs::create_directories((folder / name).parent_path());
            Write_File(folder / name, content);
        }
    }
}

Folder_Contents Contents_Of(const fs::path& root) {
    Folder_Contents contents;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();
        // Links are tested first because is_directory follows them, and a link to a folder would
        // otherwise be listed as a folder. The iterator does not descend into linked folders by
        // default, so a link back to a parent causes no endless walk.
        if (entry.is_symlink()) {
            contents[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            contents[name + "/"] = "";
        } else if (entry.is_fifo()) {
            // Opening a FIFO to read it would block until some writer opened it too.
            contents[name] = "(fifo)";
        } else if (entry.is_socket()) {
            contents[name] = "(socket)";
        } else if (!entry.is_regular_file()) {
            contents[name] = "(device)";
        } else {
            contents[name] = Read_File(entry.path());
        }
    }
    return contents;
}

// The class declares scratch before work and io, so its path exists when theirs are derived from
// it; that order must be kept.
Run_Folders::Run_Folders(const Folder_Setup& setup, const std::string& input)
    : work(scratch.path / "work"), io(scratch.path / "io") {
    fs::create_directories(work);
    fs::create_directories(io);
    Prepare_Folder(work, setup);
    Write_File(io / "stdin", input);
}

Dialogue_Result Run_Command(const Run_Folders& folders, const std::string& command) {
    Dialogue_Result result;
    result.before = Contents_Of(folders.work);
    const int status = std::system(command.c_str());
    // std::system gives a wait status, not an exit code: on Linux an exit with 3 arrives as 768.
    // Anything but a normal exit becomes -1. A run stopped by the time limit shows as 124, the
    // code of timeout itself.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.standardOutput = Read_File(folders.io / "stdout");
    result.standardError = Read_File(folders.io / "stderr");
    result.after = Contents_Of(folders.work);
    return result;
}

Dialogue_Result Run_Dialogue(const Folder_Setup& setup, const std::string& input,
                             const Run_Options& options) {
    const Run_Folders folders(setup, input);
    // Runs after setup is in place and before Run_Command takes its first snapshot, so whatever it
    // makes counts as present from the start.
    if (options.prepare) options.prepare(folders.work);
    const std::string standardOutput = options.standardOutputPath.empty()
                                           ? (folders.io / "stdout").string()
                                           : options.standardOutputPath;
    // The redirections belong to the last command only, so output from shellSetup is not captured,
    // and a failing shellSetup stops the run. env is there because timeout would take NAME=value
    // for the command to run. The environment and arguments go in unquoted, so the shell splits
    // them into words.
    const std::string command =
        "cd " + Shell_Quoted(folders.work.string()) + " && " +
        (options.shellSetup.empty() ? "" : options.shellSetup + " && ") + "timeout " +
        std::to_string(options.timeLimitSeconds) + " env " + options.environment + " " +
        Shell_Quoted(Binary_Path()) + " " + options.arguments + " < " +
        Shell_Quoted((folders.io / "stdin").string()) + " > " + Shell_Quoted(standardOutput) +
        " 2> " + Shell_Quoted((folders.io / "stderr").string());
    return Run_Command(folders, command);
}

Running_Dialogue::Running_Dialogue(const Folder_Setup& setup, const std::string& input,
                                   const std::vector<std::string>& environment)
    : folders(setup, input), assignments(environment) {
    // Added after the caller's assignments, and putenv is called in that order, so this value wins
    // over an earlier RNA_FOLD_THREADS.
    assignments.emplace_back("RNA_FOLD_THREADS=1");
    // Taken before the fork, while the program cannot yet have touched the folder.
    before = Contents_Of(folders.work);
    const std::string binary = Binary_Path();
    const std::string in = (folders.io / "stdin").string();
    const std::string out = (folders.io / "stdout").string();
    const std::string err = (folders.io / "stderr").string();
    child = fork();
    // The parent leaves here, also after a failed fork, when child is -1; Running, Signal and the
    // destructor test for that.
    if (child != 0) return;
    // Only async-signal-safe calls from here to exec.
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(signalNumber, SIG_DFL);
    // A blocked signal stays blocked across fork and exec, so the mask is emptied to let the
    // test's signals reach the program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int inFd = open(in.c_str(), O_RDONLY);
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit skips the exit handlers and stream buffers copied from the test process, which would
    // otherwise run or be flushed twice.
    if (inFd < 0 || outFd < 0 || errFd < 0 || chdir(folders.work.c_str()) != 0) _exit(127);
    dup2(inFd, STDIN_FILENO);
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    // putenv keeps the pointer instead of copying the text, so the strings live in a member, which
    // lasts until exec replaces the process.
    for (std::string& assignment : assignments) putenv(assignment.data());
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails; 127 is also the shell's code for a command it cannot find.
    _exit(127);
}

Running_Dialogue::~Running_Dialogue() {
    // A limit of zero kills a program that is still running and reaps it. This comes before the
    // members are destroyed, so the folder is not removed under a live process.
    if (child > 0) Wait(0);
}

bool Running_Dialogue::Running() const {
    // A child that has ended but is not yet reaped is a zombie: signal 0 still reaches it.
    if (child <= 0) return false;
    siginfo_t info{};
    // WNOWAIT leaves an ended child to be reaped, so a later Wait still gets its status. With
    // WNOHANG the call also succeeds when nothing has ended, and si_pid then stays 0.
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

void Running_Dialogue::Signal(int signalNumber) const {
    // The test matters after Wait has set child to -1: kill with -1 would signal every process the
    // user may signal.
    if (child > 0) kill(child, signalNumber);
}

int Running_Dialogue::Wait(int seconds) {
    constexpr auto pause = std::chrono::milliseconds(20);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    // Polls every 20 ms against a steady clock, which changes of the system time do not move. At
    // the deadline the child is killed and waited for without WNOHANG, so the status is final and
    // no zombie remains.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(pause);
    }
    // The system may give a reaped process number to another process, so it must not be used
    // again.
    child = -1;
    return status;
}

std::string Running_Dialogue::Standard_Output() const {
    return Read_File(folders.io / "stdout");
}

std::string Running_Dialogue::Standard_Error() const {
    return Read_File(folders.io / "stderr");
}

void Expect_Matches_Golden(const std::string& actual, const std::string& goldenName) {
    const std::string golden = (fs::path(GOLDEN_DIR) / goldenName).string();
    const std::string written = golden + ".actual";
    const char* update = std::getenv("RNA_FOLD_UPDATE_GOLDEN");
    // Only the value "1" switches to rewriting; nothing is compared then, so the check cannot fail
    // on a difference.
    if (update != nullptr && std::string(update) == "1") {
        Write_File(golden, actual);
        return;
    }
    // A missing golden counts as a failure and is not created, so a misspelt name cannot pass.
    if (!fs::exists(golden)) {
        Write_File(written, actual);
        ADD_FAILURE() << "no golden file " << golden << "; the output is in " << written;
        return;
    }
    const std::string expected = Read_File(golden);
    if (actual != expected) {
        Write_File(written, actual);
        ADD_FAILURE() << "output differs from " << golden << " at line "
                      << First_Differing_Line(actual, expected) << "; the output is in " << written;
    }
}

void Expect_Only_Changed(const Dialogue_Result& result, const std::set<std::string>& changed) {
    Folder_Contents before = result.before;
    Folder_Contents after = result.after;
    // Expected paths leave both copies, so the loops below see only what had to stay as it was.
    for (const std::string& name : changed) {
        EXPECT_TRUE(after.contains(name)) << name << " was not written";
        before.erase(name);
        after.erase(name);
    }
    for (const auto& [name, content] : before) {
        const auto found = after.find(name);
        if (found == after.end()) {
            ADD_FAILURE() << name << " was removed";
        } else if (found->second != content) {
            ADD_FAILURE() << name << " was changed";
        }
    }
    // Names in both snapshots were compared above, so only new ones are left to find.
    for (const auto& [name, content] : after) {
        if (!before.contains(name)) ADD_FAILURE() << name << " was created";
    }
}
