#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "cli_harness.h"
#include "sanitizers.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t megabyte = std::size_t{1} << 20;

// The user a run limited in processes becomes when the tests run as root, whom the kernel
// exempts from that limit.
constexpr uid_t unprivilegedUser = 65534;

// The exit status of a run whose unprivileged user cannot reach the program: a folder on the
// way is closed to others (the root of a chroot made by mkdtemp, say).
constexpr int unreachableProgram = 125;

// How one run is limited.
struct Limits {
    std::optional<rlim_t> addressSpace;
    std::optional<rlim_t> processes;
    std::optional<rlim_t> stack;
    // Assignments for its environment beside the test's own.
    std::vector<std::string> environment;
    // The run gets those assignments alone, none of the test's: its strings lie on the
    // stack, which a small stack limit bounds.
    bool ownEnvironmentOnly = false;
};

struct Limited_Run {
    // The exit status, or -1 when a signal ended the program.
    int exitStatus = -1;
    std::string standardOutput;
    std::string standardError;
};

// Runs rna_fold with arguments (none: the dialogue, fed input) in folder under limits, as a
// child set up between fork and exec so that only the program itself is limited.
Limited_Run Run_Limited(const Temp_Folder& folder, const std::vector<std::string>& arguments,
                        const std::string& input, const Limits& limits) {
    Write_File(folder.File("stdin"), input);
    const bool dropRoot = limits.processes && geteuid() == 0;
    std::vector<std::string> words = {RNA_FOLD_BINARY};
    if (dropRoot) {
        // The user the run drops to may not reach the build folder (a clone under /root), so
        // it runs a copy of the program in its own folder.
        words.front() = folder.File("rna_fold");
        fs::copy_file(RNA_FOLD_BINARY, words.front(), fs::copy_options::overwrite_existing);
        fs::permissions(folder.path, fs::perms::all);
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.path)) {
            fs::permissions(entry.path(), fs::perms::all);
        }
    }
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> assignments = limits.environment;
    // The leak checker stops the world with a thread of its own, which a process limit denies.
    if (limits.processes) assignments.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    const std::string in = folder.File("stdin");
    const std::string out = folder.File("stdout");
    const std::string err = folder.File("stderr");

    const pid_t child = fork();
    if (child == 0) {
        if (limits.ownEnvironmentOnly) clearenv();
        for (std::string& assignment : assignments) putenv(assignment.data());
        const int inFd = open(in.c_str(), O_RDONLY);
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (inFd < 0 || outFd < 0 || errFd < 0 || dup2(inFd, 0) < 0 || dup2(outFd, 1) < 0 ||
            dup2(errFd, 2) < 0 || chdir(folder.path.c_str()) != 0) {
            _exit(126);
        }
        if (dropRoot && (setgroups(0, nullptr) != 0 || setgid(unprivilegedUser) != 0 ||
                         setuid(unprivilegedUser) != 0)) {
            _exit(126);
        }
        if (dropRoot && access(argv[0], X_OK) != 0) _exit(unreachableProgram);
        const auto limit = [](int resource, const std::optional<rlim_t>& value) {
            if (!value) return true;
            const rlimit both{*value, *value};
            return setrlimit(resource, &both) == 0;
        };
        if (!limit(RLIMIT_AS, limits.addressSpace) || !limit(RLIMIT_NPROC, limits.processes) ||
            !limit(RLIMIT_STACK, limits.stack)) {
            _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(126);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read_File(out), Read_File(err)};
}

// A way to start the program on the file seq.
struct Front_End {
    std::string name;
    bool dialogue;
    std::vector<std::string> arguments;
};

const Front_End frontEnds[] = {
    {"dialogue on every core", true, {}},
    {"command line on every core", false, {"seq"}},
    {"command line -j 1024", false, {"-j", "1024", "seq"}},
};

// What one run did with the sequence.
enum class Outcome { notStarted, folded, refused, other };

// Gives what the front end did with sequence under limits, and fails the test on anything but
// a whole fold, the too-long message, or a program that could not even be loaded.
// The standard output of the run goes to output, when given.
Outcome Fold_Under(const Front_End& frontEnd, const std::string& sequence, const Limits& limits,
                   std::string* output = nullptr) {
    const Temp_Folder folder;
    Write_File(folder.File("seq"), sequence + "\n");
    const Limited_Run run =
        Run_Limited(folder, frontEnd.arguments, frontEnd.dialogue ? "seq\nq\n" : "", limits);
    if (output != nullptr) *output = run.standardOutput;
    const std::string bases = std::to_string(sequence.size());
    const std::string tooLong = "The sequence is too long to analyse here: " + bases +
                                " bases need about [0-9.]+ [KMGT]?B\\.";
    if (run.exitStatus == 127 && run.standardOutput.empty() &&
        run.standardError.find("error while loading shared libraries") != std::string::npos) {
        return Outcome::notStarted;
    }
    if (frontEnd.dialogue) {
        const std::string echo = promptBlock + "RNA=" + sequence + "\n";
        const std::string& out = run.standardOutput;
        if (run.exitStatus == 0 && run.standardError.empty() && out.starts_with(echo)) {
            const std::string rest = out.substr(echo.size());
            const std::string end = "\n\n" + promptBlock;
            if (rest.starts_with("\n\n") && rest.ends_with(end) &&
                std::regex_match(rest.substr(2, rest.size() - 2 - end.size()),
                                 std::regex(tooLong))) {
                return Outcome::refused;
            }
            if (rest.starts_with(startBlock) &&
                rest.ends_with(Closing_Block("ANS_seq") + promptBlock) &&
                fs::exists(folder.path / "ANS_seq")) {
                return Outcome::folded;
            }
        }
    } else {
        if (run.exitStatus == 0 && run.standardError.empty() &&
            run.standardOutput.starts_with(">seq\n" + sequence + "\n") &&
            std::count(run.standardOutput.begin(), run.standardOutput.end(), '\n') == 3) {
            return Outcome::folded;
        }
        if (run.exitStatus == 1 && run.standardOutput.empty() &&
            std::regex_match(run.standardError,
                             std::regex("rna_fold: seq: record \"seq\": " + tooLong + "\n"))) {
            return Outcome::refused;
        }
    }
    const std::string& out = run.standardOutput;
    ADD_FAILURE() << frontEnd.name << ", " << sequence.size() << " bases: exit " << run.exitStatus
                  << ", stderr " << run.standardError.substr(0, 400) << ", stdout ends "
                  << out.substr(out.size() - std::min<std::size_t>(300, out.size()));
    return Outcome::other;
}

std::string Seeded_Sequence(std::size_t length) {
    std::mt19937 generator(static_cast<std::mt19937::result_type>(length));
    return Random_Sequence(generator, length);
}

TEST(MachineLimits, AtTheEdgeOfTheAddressSpaceEveryFrontEndFoldsOrSaysTooLong) {
    if (Under_Sanitizer()) GTEST_SKIP() << "the sanitiser needs more address space";
    // For each front end, halving between an address-space limit that folds 6,000 bases and
    // one that does not finds the edge where the analysis stops fitting, where an allocation
    // or a thread the estimate missed would fail; lengths on both sides of the edge then run
    // under the last limits, on every core.
    const std::string sequence = Seeded_Sequence(6000);
    for (const Front_End& frontEnd : frontEnds) {
        SCOPED_TRACE(frontEnd.name);
        rlim_t notFolded = 8 * megabyte;
        rlim_t folded = 200 * megabyte;
        ASSERT_EQ(Fold_Under(frontEnd, sequence, {folded, {}, {}, {}}), Outcome::folded);
        ASSERT_NE(Fold_Under(frontEnd, sequence, {notFolded, {}, {}, {}}), Outcome::folded);
        while (folded - notFolded > megabyte / 4) {
            const rlim_t middle = notFolded + (folded - notFolded) / 2;
            const Outcome outcome = Fold_Under(frontEnd, sequence, {middle, {}, {}, {}});
            ASSERT_NE(outcome, Outcome::other) << middle << " bytes";
            (outcome == Outcome::folded ? folded : notFolded) = middle;
        }
        EXPECT_EQ(Fold_Under(frontEnd, sequence, {notFolded, {}, {}, {}}), Outcome::refused);
        for (const std::size_t length : {5900, 6100}) {
            for (const rlim_t limit : {notFolded, folded}) {
                SCOPED_TRACE(std::to_string(length) + " bases under " + std::to_string(limit) +
                             " bytes");
                const Outcome outcome =
                    Fold_Under(frontEnd, Seeded_Sequence(length), {limit, {}, {}, {}});
                EXPECT_TRUE(outcome == Outcome::folded || outcome == Outcome::refused);
            }
        }
    }
}

TEST(MachineLimits, TheLengthsOnceFatalFoldUnderAHundredMegabytesOnEveryCore) {
    if (Under_Sanitizer()) GTEST_SKIP() << "the sanitiser needs more address space";
    for (const Front_End& frontEnd : frontEnds) {
        for (const std::size_t length : {9000, 9690}) {
            SCOPED_TRACE(frontEnd.name + ", " + std::to_string(length) + " bases");
            EXPECT_EQ(Fold_Under(frontEnd, Seeded_Sequence(length), {100'000'000, {}, {}, {}}),
                      Outcome::folded);
        }
    }
}

TEST(MachineLimits, AProcessLimitThatLeavesNoSecondThreadFoldsOnOneAsWithout) {
    if (Under_Thread_Sanitizer()) GTEST_SKIP() << "the sanitiser's runtime starts threads itself";
    // Allowed no process beside itself, the program cannot start a single thread.
    for (const std::size_t length : {2000, 5000}) {
        const std::string sequence = Seeded_Sequence(length);
        const Temp_Folder folder;
        Write_File(folder.File("seq"), sequence + "\n");
        const Limited_Run free = Run_Limited(folder, {"-j", "1", "seq"}, "", {});
        ASSERT_EQ(free.exitStatus, 0) << free.standardError;
        if (Run_Limited(folder, {"--version"}, "", {{}, 3, {}, {}}).exitStatus ==
            unreachableProgram) {
            GTEST_SKIP() << "the unprivileged user cannot reach the program here";
        }
        for (const Front_End& frontEnd : frontEnds) {
            SCOPED_TRACE(frontEnd.name + ", " + std::to_string(length) + " bases");
            for (const rlim_t processes : {1, 3}) {
                SCOPED_TRACE(std::to_string(processes) + " processes");
                std::string output;
                EXPECT_EQ(Fold_Under(frontEnd, sequence, {{}, processes, {}, {}}, &output),
                          Outcome::folded);
                if (!frontEnd.dialogue) {
                    EXPECT_EQ(output, free.standardOutput);
                }
            }
        }
    }
}

TEST(MachineLimits, NeitherAHugeStackLimitNorAnOpenMpStackSizeChangesTheRun) {
    if (Under_Sanitizer()) GTEST_SKIP() << "the sanitiser needs more address space";
    // Threads get stacks of their own size, whatever the stack limit says; OMP_STACKSIZE is
    // nobody's business here any more.
    const std::string sequence = Seeded_Sequence(3000);
    const Temp_Folder folder;
    Write_File(folder.File("seq"), sequence + "\n");
    const Limited_Run free = Run_Limited(folder, {"-j", "1", "seq"}, "", {});
    ASSERT_EQ(free.exitStatus, 0) << free.standardError;
    const struct {
        std::string name;
        Limits limits;
    } cases[] = {
        {"a stack limit of 4 GB", {2'000'000'000, {}, rlim_t{4} << 30U, {}}},
        {"an unlimited stack", {2'000'000'000, {}, RLIM_INFINITY, {}}},
        {"OMP_STACKSIZE=262144", {2'000'000'000, {}, {}, {"OMP_STACKSIZE=262144"}}},
        {"OMP_STACKSIZE=1G", {2'000'000'000, {}, {}, {"OMP_STACKSIZE=1G"}}},
        {"OMP_STACKSIZE=nonsense", {{}, {}, {}, {"OMP_STACKSIZE=nonsense"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Front_End& frontEnd : frontEnds) {
            SCOPED_TRACE(frontEnd.name);
            std::string output;
            EXPECT_EQ(Fold_Under(frontEnd, sequence, c.limits, &output), Outcome::folded);
            if (!frontEnd.dialogue) {
                EXPECT_EQ(output, free.standardOutput);
            }
        }
    }
}

TEST(MachineLimits, UnderAStackLimitOfTwentyKilobytesEveryFrontEndRuns) {
    if (Under_Sanitizer()) GTEST_SKIP() << "a sanitizer's runtime needs a larger stack";
    // The loader and the kernel's random start of the stack take up to about 16 KB of such a
    // limit before main; the program's own work, its options included, must take none of the
    // rest. Each run is tried several times, since where the stack starts varies.
    constexpr rlim_t stackBytes = 20 * 1024;
    const Temp_Folder folder;
    Write_File(folder.File("seq"), Seeded_Sequence(600) + "\n");
    const struct {
        std::string name;
        std::vector<std::string> arguments;
        std::string input;
    } runs[] = {
        {"--version", {"--version"}, ""},
        {"--help", {"--help"}, ""},
        {"the server's help", {"--serve", "--help"}, ""},
        {"the command line on one core", {"-j", "1", "seq"}, ""},
        {"the command line on four cores", {"-j", "4", "seq"}, ""},
        {"the dialogue", {}, "seq\nq\n"},
    };
    const Limits small{{}, {}, stackBytes, {"RNA_FOLD_THREADS=2"}, true};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        const Limited_Run unlimited = Run_Limited(folder, run.arguments, run.input, {});
        ASSERT_EQ(unlimited.exitStatus, 0) << unlimited.standardError;
        for (int attempt = 0; attempt < 10; ++attempt) {
            SCOPED_TRACE("attempt " + std::to_string(attempt));
            const Limited_Run limited = Run_Limited(folder, run.arguments, run.input, small);
            ASSERT_EQ(limited.exitStatus, 0) << "-1 is a signal, a crash on the small stack";
            EXPECT_EQ(limited.standardError, "");
            if (!run.input.empty()) continue;
            ASSERT_EQ(limited.standardOutput, unlimited.standardOutput);
        }
    }
}

}  // namespace
