#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "dialogue_harness.h"
#include "fill_hold.h"

namespace {

constexpr int pollTries = 600;
constexpr auto pollPause = std::chrono::milliseconds(50);

// Long enough for every thread count of the front ends below to share the fill, and for the
// command line to fold it alone; its fill is held under way by the test, whatever its speed.
constexpr std::size_t longFillBases = 3000;

// Progress shows from the first report on, and the fill is never announced as long, so that
// the screen shows the progress line and nothing else.
const std::string pacedNow = "RNA_FOLD_PROGRESS_QUIET_MS=0 RNA_FOLD_FILL_PACE=0";

const std::string promptLine =
    "Now please tell us the file name of the RNA structure (type q to quit):";

// A tmux server on a socket of its own inside the test's folder, so that no other server is
// touched and nothing is left behind; killed when the test ends, whatever happened.
class Tmux_Server {
  public:
    explicit Tmux_Server(const std::filesystem::path& socket) : socket(socket.string()) {}
    ~Tmux_Server() { Run("kill-server"); }
    Tmux_Server(const Tmux_Server&) = delete;
    Tmux_Server& operator=(const Tmux_Server&) = delete;

    // Runs one tmux command on this server; gives its exit status.
    int Run(const std::string& arguments) const {
        return std::system((Prefix() + arguments + " >/dev/null 2>&1").c_str());
    }

    // Gives the visible screen of the session, trailing blank lines and blanks removed.
    std::string Screen(const std::string& session) const {
        std::string screen;
        FILE* pipe =
            popen((Prefix() + "capture-pane -p -t " + session + " 2>/dev/null").c_str(), "r");
        if (pipe == nullptr) return screen;
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) screen += buffer;
        pclose(pipe);
        while (!screen.empty() && std::isspace(static_cast<unsigned char>(screen.back()))) {
            screen.pop_back();
        }
        return screen;
    }

  private:
    // An outer tmux session, if any, must not capture the commands.
    std::string Prefix() const { return "env -u TMUX tmux -S " + Shell_Quoted(socket) + " "; }

    std::string socket;
};

// Gives true as soon as ready() holds, false when it never did within the bounded tries.
bool Eventually(const std::function<bool()>& ready) {
    for (int k = 0; k < pollTries; ++k) {
        if (ready()) return true;
        std::this_thread::sleep_for(pollPause);
    }
    return false;
}

// Gives the seeded sequence of the long fill.
std::string Long_Fill_Sequence() {
    std::mt19937 generator(20261222);
    return Random_Sequence(generator, longFillBases);
}

TEST(Terminal, PromptIsVisibleBeforeInputAndTheRunEndsCleanlyOnQ) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "tmux is not installed";
    }
    const Temp_Folder scratch;
    const std::filesystem::path work = scratch.path / "work";
    const std::filesystem::path status = scratch.path / "status";
    Prepare_Folder(work, {{"seq", "GGAAAACC\n"}});

    const Tmux_Server tmux(scratch.path / "tmux.socket");
    const std::string session = "dialogue";
    const std::string program = "cd " + Shell_Quoted(work.string()) + " && " +
                                Shell_Quoted(Binary_Path()) + "; echo EXIT=$? > " +
                                Shell_Quoted(status.string());
    ASSERT_EQ(tmux.Run("new-session -d -s " + session + " -x 200 -y 50 " + Shell_Quoted(program)),
              0);

    // The prompt ends without a line end, so it shows only if the program flushes it.
    ASSERT_TRUE(Eventually([&] { return tmux.Screen(session).ends_with(promptLine); }))
        << "no prompt on the screen:\n"
        << tmux.Screen(session);

    ASSERT_EQ(tmux.Run("send-keys -t " + session + " -l seq"), 0);
    ASSERT_EQ(tmux.Run("send-keys -t " + session + " Enter"), 0);
    ASSERT_TRUE(Eventually([&] {
        const std::string screen = tmux.Screen(session);
        return screen.find("the file: ANS_seq") != std::string::npos &&
               screen.ends_with(promptLine);
    })) << "no closing block and prompt after the analysis:\n"
        << tmux.Screen(session);
    const std::string screen = tmux.Screen(session);
    EXPECT_NE(screen.find(promptLine + "seq\nRNA=GGAAAACC\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("( b[1], b[6] )=(G, C)"), std::string::npos) << screen;
    EXPECT_NE(screen.find("( b[0], b[7] )=(G, C)"), std::string::npos) << screen;

    ASSERT_EQ(tmux.Run("send-keys -t " + session + " q Enter"), 0);
    ASSERT_TRUE(Eventually([&] { return Read_File(status).starts_with("EXIT="); }))
        << "the program did not end after q:\n"
        << tmux.Screen(session);
    EXPECT_EQ(Read_File(status), "EXIT=0\n");
    Expect_Matches_Golden(Read_File(work / "ANS_seq"), "ggaaaacc.ANS");
}

TEST(Terminal, ASequenceTypedAtThePromptIsTakenForANameWithoutAWordOnStandardError) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "tmux is not installed";
    }
    // What standard input looks like matters only where it is no terminal: a user who types
    // a sequence at the prompt sees the prompt again, as ever.
    const Temp_Folder scratch;
    const std::filesystem::path status = scratch.path / "status";
    const std::filesystem::path errors = scratch.path / "errors";
    const Tmux_Server tmux(scratch.path / "tmux.socket");
    const std::string session = "typed";
    const std::string program = "cd " + Shell_Quoted(scratch.path.string()) + " && " +
                                Shell_Quoted(Binary_Path()) + " 2> " +
                                Shell_Quoted(errors.string()) + "; echo EXIT=$? > " +
                                Shell_Quoted(status.string());
    ASSERT_EQ(tmux.Run("new-session -d -s " + session + " -x 200 -y 50 " + Shell_Quoted(program)),
              0);
    ASSERT_TRUE(Eventually([&] { return tmux.Screen(session).ends_with(promptLine); }))
        << tmux.Screen(session);
    ASSERT_EQ(tmux.Run("send-keys -t " + session + " -l '>seq GGGGAAAACCCC'"), 0);
    ASSERT_EQ(tmux.Run("send-keys -t " + session + " Enter"), 0);
    ASSERT_EQ(tmux.Run("send-keys -t " + session + " q Enter"), 0);
    ASSERT_TRUE(Eventually([&] { return Read_File(status).starts_with("EXIT="); }))
        << tmux.Screen(session);
    EXPECT_EQ(Read_File(status), "EXIT=0\n");
    EXPECT_EQ(Read_File(errors), "");
}

// A front end that folds the long sequence in the file seq: how to start it, and what its
// standard output begins with once the analysis has run.
struct Front_End {
    std::string name;
    // Environment assignments, then the command that runs the program (empty: env itself),
    // and arguments, quoted for the shell.
    std::string environment;
    std::string arguments;
    std::string outputStart;
    bool writesAnswer;
};

// Gives the command that runs a program on the first core this process may use alone.
std::string On_One_Core() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    int core = 0;
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
        while (core < CPU_SETSIZE - 1 && !CPU_ISSET(core, &mask)) ++core;
    }
    return "taskset -c " + std::to_string(core);
}

// The dialogue and the command line on one thread, on two, on every core and on the one core
// they may use; the command line folds a record this long alone on its threads, and shows
// its progress.
std::vector<Front_End> Front_Ends(const std::string& sequence) {
    const std::string dialogueStart = promptBlock + "RNA=" + sequence + "\n";
    const std::string commandLineStart = ">seq\n" + sequence + "\n";
    return {
        {"dialogue on one thread", "RNA_FOLD_THREADS=1", "", dialogueStart, true},
        {"dialogue on two threads", "RNA_FOLD_THREADS=2", "", dialogueStart, true},
        {"dialogue on every core", "", "", dialogueStart, true},
        {"dialogue on one usable core", On_One_Core(), "", dialogueStart, true},
        {"command line -j 1", "", "-j 1 seq", commandLineStart, false},
        {"command line -j 2", "", "-j 2 seq", commandLineStart, false},
        {"command line on every core", "", "seq", commandLineStart, false},
        {"command line on one usable core", On_One_Core(), "seq", commandLineStart, false},
    };
}

TEST(Terminal, LongFillShowsProgressOnStandardErrorAndWipesIt) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "tmux is not installed";
    }
    const std::string sequence = Long_Fill_Sequence();
    for (const Front_End& frontEnd : Front_Ends(sequence)) {
        SCOPED_TRACE(frontEnd.name);
        const Temp_Folder scratch;
        const std::filesystem::path work = scratch.path / "work";
        const std::filesystem::path input = scratch.path / "input";
        const std::filesystem::path output = scratch.path / "stdout";
        const std::filesystem::path status = scratch.path / "status";
        Prepare_Folder(work, {{"seq", sequence + "\n"}});
        Write_File(input, "seq\nq\n");
        Fill_Hold hold(scratch.path / "hold");

        // Only standard error reaches the terminal, so the screen shows nothing but the
        // progress; the pane waits for a line after the run, keeping what is left on the
        // screen to be read.
        const Tmux_Server tmux(scratch.path / "tmux.socket");
        const std::string session = "progress";
        const std::string program = "cd " + Shell_Quoted(work.string()) + " && env " + pacedNow +
                                    " " + hold.Assignment() + " " + frontEnd.environment + " " +
                                    Shell_Quoted(Binary_Path()) + " " + frontEnd.arguments + " < " +
                                    Shell_Quoted(input.string()) + " > " +
                                    Shell_Quoted(output.string()) + "; echo EXIT=$? > " +
                                    Shell_Quoted(status.string()) + "; read keep";
        ASSERT_EQ(
            tmux.Run("new-session -d -s " + session + " -x 200 -y 50 " + Shell_Quoted(program)), 0);

        // The fill waits at the hold once its first report is on the screen.
        const bool held = hold.Wait_Until_Held(120, [&] { return !Read_File(status).empty(); });
        EXPECT_TRUE(held) << "the fill ended without reporting its progress";
        const std::regex progressLine("Folding " + std::to_string(longFillBases) +
                                      " bases: (100|[1-9]?[0-9])%");
        std::string shown;
        EXPECT_TRUE(held && Eventually([&] {
                        shown = tmux.Screen(session);
                        return std::regex_match(shown, progressLine);
                    }))
            << "no progress on the terminal during the fill; last screen:\n"
            << shown;
        hold.Release();
        ASSERT_TRUE(Eventually([&] { return Read_File(status).starts_with("EXIT="); }))
            << "the program did not end:\n"
            << tmux.Screen(session);
        EXPECT_EQ(Read_File(status), "EXIT=0\n");
        EXPECT_EQ(tmux.Screen(session), "") << "the progress line was not wiped";

        const std::string standardOutput = Read_File(output);
        EXPECT_EQ(standardOutput.find('\r'), std::string::npos) << "progress on standard output";
        EXPECT_TRUE(standardOutput.starts_with(frontEnd.outputStart)) << "the analysis did not run";
        EXPECT_EQ(std::filesystem::exists(work / "ANS_seq"), frontEnd.writesAnswer);
    }
}

TEST(Terminal, LongFillWritesNothingToStandardErrorThatIsNoTerminal) {
    const std::string sequence = Long_Fill_Sequence();
    for (const Front_End& frontEnd : Front_Ends(sequence)) {
        SCOPED_TRACE(frontEnd.name);
        Run_Options options;
        options.environment = pacedNow + " " + frontEnd.environment;
        options.arguments = frontEnd.arguments;
        const Dialogue_Result result =
            Run_Dialogue({{"seq", sequence + "\n"}}, "seq\nq\n", options);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardError, "");
        EXPECT_EQ(result.standardOutput.find('\r'), std::string::npos)
            << "progress on standard output";
        EXPECT_TRUE(result.standardOutput.starts_with(frontEnd.outputStart))
            << "the analysis did not run";
        EXPECT_EQ(result.after.contains("ANS_seq"), frontEnd.writesAnswer);
    }
}

}  // namespace

namespace {

// Gives a FASTA text of count short records.
std::string Short_Records(int count) {
    std::string fasta;
    for (int k = 0; k < count; ++k) fasta += ">r" + std::to_string(k) + "\nGGGGAAAACCCC\n";
    return fasta;
}

TEST(Terminal, BatchShowsItsProgressBetweenWindowsAndWipesItAtTheEnd) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "tmux is not installed";
    }
    const Temp_Folder scratch;
    const std::filesystem::path fifo = scratch.path / "records";
    const std::filesystem::path output = scratch.path / "stdout";
    const std::filesystem::path status = scratch.path / "status";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // The records come through a pipe that the test holds open: more than a window of them
    // beyond what the reader's buffers hold, so that a window is folded and written while the
    // last record has not come yet.
    const Tmux_Server tmux(scratch.path / "tmux.socket");
    const std::string session = "batch";
    const std::string program = "cd " + Shell_Quoted(scratch.path.string()) + " && " +
                                Shell_Quoted(Binary_Path()) + " -j 2 - < records > " +
                                Shell_Quoted(output.string()) + "; echo EXIT=$? > " +
                                Shell_Quoted(status.string()) + "; read keep";
    ASSERT_EQ(tmux.Run("new-session -d -s " + session + " -x 200 -y 50 " + Shell_Quoted(program)),
              0);
    int writer = -1;
    ASSERT_TRUE(Eventually([&] {
        writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        return writer >= 0;
    })) << "the program never opened its input";
    ASSERT_EQ(fcntl(writer, F_SETFL, 0), 0);
    const std::string first = Short_Records(20000);
    ASSERT_EQ(write(writer, first.data(), first.size()), static_cast<ssize_t>(first.size()));

    // Whole windows of 8,192 records of 12 bases each.
    const std::regex progressLine("Folded ([0-9]+) records, ([0-9]+) bases");
    std::string shown;
    const bool seen = Eventually([&] {
        shown = tmux.Screen(session);
        std::smatch counts;
        if (!std::regex_match(shown, counts, progressLine)) return false;
        const std::size_t records = std::stoul(counts[1]);
        return records % 8192 == 0 && std::stoul(counts[2]) == 12 * records;
    });
    EXPECT_TRUE(seen) << "no progress on the terminal after the first window; last screen:\n"
                      << shown;
    const std::string rest = ">last\nGGGAAAACCC\n";
    ASSERT_EQ(write(writer, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    close(writer);
    ASSERT_TRUE(Eventually([&] { return Read_File(status).starts_with("EXIT="); }))
        << "the program did not end:\n"
        << tmux.Screen(session);
    EXPECT_EQ(Read_File(status), "EXIT=0\n");
    EXPECT_EQ(tmux.Screen(session), "") << "the progress line was not wiped";
    const std::string standardOutput = Read_File(output);
    EXPECT_TRUE(standardOutput.starts_with(">r0\nGGGGAAAACCCC\n((((....))))  (4)\n"));
    EXPECT_TRUE(standardOutput.ends_with(">last\nGGGAAAACCC\n(((....)))  (3)\n"));
    EXPECT_EQ(standardOutput.find('\r'), std::string::npos) << "progress on standard output";
}

TEST(Terminal, BatchWritesNoProgressToStandardErrorThatIsNoTerminal) {
    Run_Options options;
    options.arguments = "-j 2 batch.fa";
    const Dialogue_Result result = Run_Dialogue({{"batch.fa", Short_Records(20000)}}, "", options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "");
    EXPECT_TRUE(result.standardOutput.starts_with(">r0\n"));
}

}  // namespace
