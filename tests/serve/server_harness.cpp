#include "server_harness.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <thread>

namespace {

constexpr auto waitStep = std::chrono::milliseconds(20);
// Long enough for a start under the sanitizers on a loaded machine.
constexpr auto startLimit = std::chrono::seconds(120);

// Gives the program to run under limits: as root limited in processes, a copy of rna_fold and
// its server in folder, which the user it drops to can reach wherever the build is.
std::string Program_For(const Server_Limits& limits, const std::string& folder) {
    namespace fs = std::filesystem;
    if (!limits.processes || geteuid() != 0) return RNA_FOLD_BINARY;
    const fs::path program(RNA_FOLD_BINARY);
    for (const fs::path& name : {program.filename(), fs::path("rna_fold_serve")}) {
        fs::copy_file(program.parent_path() / name, fs::path(folder) / name,
                      fs::copy_options::overwrite_existing);
    }
    fs::permissions(folder, fs::perms::all);
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        fs::permissions(entry.path(), fs::perms::all);
    }
    return (fs::path(folder) / program.filename()).string();
}

// Gives this process's environment with the assignments (NAME=VALUE) added, each replacing
// any of its name.
std::vector<std::string> Environment_With(const std::vector<std::string>& assignments) {
    std::vector<std::string> all;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view kept(*entry);
        const bool replaced =
            std::any_of(assignments.begin(), assignments.end(), [&](const std::string& added) {
                const std::size_t name = added.find('=') + 1;
                return kept.substr(0, name) == std::string_view(added).substr(0, name);
            });
        if (!replaced) all.emplace_back(kept);
    }
    all.insert(all.end(), assignments.begin(), assignments.end());
    return all;
}

// Starts the program with the arguments in folder under the limits and with the assignments
// added to its environment, standard error into errPath.
pid_t Start(const std::vector<std::string>& arguments, const std::string& folder,
            const std::string& errPath, const Server_Limits& limits = {},
            const std::vector<std::string>& environment = {}) {
    const bool dropRoot = limits.processes && geteuid() == 0;
    std::vector<std::string> words = {Program_For(limits, folder)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> added = environment;
    // The leak checker stops the world with a thread of its own, which a process limit denies.
    if (limits.processes) added.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<std::string> assignments = Environment_With(added);
    std::vector<char*> envp;
    for (std::string& assignment : assignments) envp.push_back(assignment.data());
    envp.push_back(nullptr);
    const pid_t child = fork();
    if (child != 0) return child;
    // Only async-signal-safe calls from here to exec.
    for (const int signalNumber : {SIGINT, SIGTERM, SIGPIPE}) signal(signalNumber, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int nullFd = open("/dev/null", O_RDWR);
    if (errFd < 0 || nullFd < 0 || chdir(folder.c_str()) != 0) _exit(127);
    dup2(nullFd, STDIN_FILENO);
    dup2(nullFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    if (dropRoot && (setgroups(0, nullptr) != 0 || setgid(unprivilegedServerUser) != 0 ||
                     setuid(unprivilegedServerUser) != 0)) {
        _exit(126);
    }
    if (dropRoot && access(argv[0], X_OK) != 0) _exit(unreachableServer);
    if (limits.processes) {
        const rlimit both{*limits.processes, *limits.processes};
        if (setrlimit(RLIMIT_NPROC, &both) != 0) _exit(126);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

// Waits for child to end, killing it after the seconds; gives its wait status.
int Wait_For(pid_t child, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            // Collects the killed child, so its status shows SIGKILL and no zombie remains.
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(waitStep);
    }
    return status;
}

}  // namespace

Running_Server::Running_Server(const std::vector<std::string>& arguments,
                               const Server_Limits& limits,
                               const std::vector<std::string>& environment) {
    std::vector<std::string> all = {"--serve", "--port", "0"};
    // A connection is not closed for being slow to send what a loaded machine delays, unless
    // the test sets the timeout itself.
    if (std::find(arguments.begin(), arguments.end(), "--timeout") == arguments.end()) {
        all.insert(all.end(), {"--timeout", "600"});
    }
    all.insert(all.end(), arguments.begin(), arguments.end());
    child = Start(all, folder.path.string(), folder.File("stderr"), limits, environment);
}

Running_Server::~Running_Server() {
    if (child > 0) Wait(0);
}

bool Running_Server::Wait_Until_Listening() {
    const std::string mark = "Serving on http://127.0.0.1:";
    const auto deadline = std::chrono::steady_clock::now() + startLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string err = Standard_Error();
        const std::size_t at = err.find(mark);
        const std::size_t end = at == std::string::npos ? at : err.find("/\n", at);
        if (end != std::string::npos) {
            port = std::stoi(err.substr(at + mark.size(), end - at - mark.size()));
            return true;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            child = -1;
            earlyStatus = status;
            return false;
        }
        std::this_thread::sleep_for(waitStep);
    }
    return false;
}

std::string Running_Server::Standard_Error() const {
    return Read_File(folder.File("stderr"));
}

void Running_Server::Signal(int signalNumber) const {
    // The check matters because kill with -1 would signal every process it may reach.
    if (child > 0) kill(child, signalNumber);
}

int Running_Server::Wait(int seconds) {
    if (child <= 0) return -1;
    const int status = Wait_For(child, seconds);
    child = -1;
    return status;
}

int Run_Once(const std::vector<std::string>& arguments, std::string& err) {
    const Temp_Folder folder;
    const int status = Wait_For(Start(arguments, folder.path.string(), folder.File("stderr")), 120);
    // Read before the temporary folder goes out of scope.
    err = Read_File(folder.File("stderr"));
    return status;
}
