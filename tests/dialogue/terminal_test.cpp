#include <fcntl.h>
#include <gtest/gtest.h>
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
#include "sanitizers.h"

namespace {

constexpr int pollTries = 600;
constexpr auto pollPause = std::chrono::milliseconds(50);

// A sequence whose fill on one thread lasts a few seconds, well past the quiet spell after
// which progress shows; the sanitised builds run many times slower, AddressSanitizer's most.
constexpr std::size_t longFillBases =
    Under_Address_Sanitizer() ? 6000 : (Under_Thread_Sanitizer() ? 12000 : 30000);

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

// Gives text without the line said before an analysis foreseen to be long, if it begins with
// one; that line may precede the progress, and it is not progress.
std::string Without_Long_Analysis_Line(const std::string& text) {
    static const std::regex line("Folding [0-9]+ bases: about [^\r\n%]*\\.\n?");
    std::smatch found;
    if (std::regex_search(text, found, line, std::regex_constants::match_continuous)) {
        return found.suffix();
    }
    return text;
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

// A front end that folds the long sequence in the file seq: how to start it, and what its
// standard output begins with once the analysis has run.
struct Front_End {
    std::string name;
    // Environment assignments and arguments, quoted for the shell.
    std::string environment;
    std::string arguments;
    std::string outputStart;
    bool writesAnswer;
};

// The dialogue on one thread, and the command line on two, where a record long enough to
// hold up the others gets the threads for its own fill and shows its progress.
std::vector<Front_End> Front_Ends(const std::string& sequence) {
    return {
        {"dialogue", "RNA_FOLD_THREADS=1", "", promptBlock + "RNA=" + sequence + "\n", true},
        {"command line", "", "-j 2 seq", ">seq\n" + sequence + "\n", false},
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

        // Only standard error reaches the terminal, so the screen shows nothing but the
        // progress; the pane waits for a line after the run, keeping what is left on the
        // screen to be read.
        const Tmux_Server tmux(scratch.path / "tmux.socket");
        const std::string session = "progress";
        const std::string program = "cd " + Shell_Quoted(work.string()) + " && env " +
                                    frontEnd.environment + " " + Shell_Quoted(Binary_Path()) + " " +
                                    frontEnd.arguments + " < " + Shell_Quoted(input.string()) +
                                    " > " + Shell_Quoted(output.string()) + "; echo EXIT=$? > " +
                                    Shell_Quoted(status.string()) + "; read keep";
        ASSERT_EQ(
            tmux.Run("new-session -d -s " + session + " -x 200 -y 50 " + Shell_Quoted(program)), 0);

        const std::regex progressLine("Folding " + std::to_string(longFillBases) +
                                      " bases: (100|[1-9]?[0-9])%");
        std::string shown;
        const bool endedOrShown = Eventually([&] {
            shown = Without_Long_Analysis_Line(tmux.Screen(session));
            return std::regex_match(shown, progressLine) || !Read_File(status).empty();
        });
        EXPECT_TRUE(endedOrShown && std::regex_match(shown, progressLine))
            << "no progress on the terminal during the fill; last screen:\n"
            << shown;
        ASSERT_TRUE(Eventually([&] { return Read_File(status).starts_with("EXIT="); }))
            << "the program did not end:\n"
            << tmux.Screen(session);
        EXPECT_EQ(Read_File(status), "EXIT=0\n");
        EXPECT_EQ(Without_Long_Analysis_Line(tmux.Screen(session)), "")
            << "the progress line was not wiped";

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
        options.environment = frontEnd.environment;
        options.arguments = frontEnd.arguments;
        const Dialogue_Result result =
            Run_Dialogue({{"seq", sequence + "\n"}}, "seq\nq\n", options);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(Without_Long_Analysis_Line(result.standardError), "");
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
