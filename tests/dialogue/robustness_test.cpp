#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include "dialogue_harness.h"
#include "fill_hold.h"
#include "full_file_system.h"
#include "rna/analysis_cost.h"
#include "sanitizers.h"
#include "system/machine.h"

namespace fs = std::filesystem;

namespace {

const std::string ggaaaacc = "GGAAAACC\n";
const std::string oldAnswer = "an answer from an earlier run\n" + std::string(3000, 'x') + "\n";

std::string Failure_Block(const std::string& answerFileName) {
    return "\n\nCould not write the answer file: " + answerFileName + "\n\n";
}

std::string Too_Long_Block(std::size_t bases) {
    return "\n\nThe sequence is too long to analyse here: " + std::to_string(bases) +
           " bases need about " + Rounded_Size(Least_Analysis_Bytes(bases)) + ".\n\n";
}

// The transcript of one file loaded whose answer file could not be had, so nothing was drawn.
std::string Nothing_Drawn(const std::string& sequence, const std::string& answerFileName) {
    return promptBlock + "RNA=" + sequence + "\n" + startBlock + Failure_Block(answerFileName) +
           promptBlock;
}

std::string Random_Bases(std::size_t length, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bases(length, 'A');
    for (char& base : bases) base = "ACGU"[generator() % 4];
    return bases;
}

// A sequence whose answer file is several times larger than its transcript: one hairpin,
// then many unpaired bases, each a line of both drawings.
const std::string bigAnswerSmallTranscript = "GGGAAAACCC" + std::string(1000, 'A');

struct Answer_Failure_Case {
    std::string name;
    Folder_Setup setup;
    std::string typedName;
    std::string sequence;
    Run_Options options;
    // Whether the failure is known before drawing, so the transcript is fixed whole.
    bool knownBeforeDrawing = true;
    // Why, as standard error says after "rna_fold: cannot write ANS_NAME: ".
    std::string why;
};

TEST(AnswerFile, FailureIsReportedAndTheEarlierAnswerStaysByteForByte) {
    const auto linkTo = [](const std::string& target, const std::string& name) {
        return [=](const fs::path& work) { fs::create_symlink(target, work / name); };
    };
    // 8 blocks (of 512 bytes or of 1 KiB, as the shell counts them) hold the transcript but
    // not the answer file.
    Run_Options sizeLimit;
    sizeLimit.shellSetup = "ulimit -f 8";
    Run_Options sizeLimitThroughLink = sizeLimit;
    sizeLimitThroughLink.prepare = linkTo("kept/answer", "ANS_seq");
    const std::string big = bigAnswerSmallTranscript + "\n";
    const auto linkedTo = [&](const std::string& target) {
        Run_Options options;
        options.prepare = linkTo(target, "ANS_seq");
        return options;
    };

    // The FIFO lies in the test's own folder, so that even a program that replaced it could
    // touch nothing else.
    Run_Options linkedToFifo;
    linkedToFifo.prepare = [](const fs::path& work) {
        ASSERT_EQ(mkfifo((work / "fifo").c_str(), 0644), 0);
        fs::create_symlink("fifo", work / "ANS_seq");
    };

    const Answer_Failure_Case cases[] = {
        {"a link to a FIFO",
         {{"seq", ggaaaacc}},
         "seq",
         "GGAAAACC",
         linkedToFifo,
         true,
         "it is not a regular file (a FIFO, a device or a socket)"},
        {"a missing folder",
         {{"dir/seq", ggaaaacc}},
         "dir/seq",
         "GGAAAACC",
         {},
         true,
         "No such file or directory (the answer file is ANS_ followed by the name as typed, so "
         "it goes into the folder ANS_dir, which does not exist)"},
        {"an absolute name, which the prefix makes a folder ANS_ that is not there",
         {{"seq", ggaaaacc}},
         "/proc/self/cwd/seq",
         "GGAAAACC",
         {},
         true,
         "No such file or directory (the answer file is ANS_ followed by the name as typed, so "
         "it goes into the folder ANS_/proc/self/cwd, which does not exist)"},
        {"a name that fits the folder only without ANS_",
         {{std::string(253, 'n'), ggaaaacc}},
         std::string(253, 'n'),
         "GGAAAACC",
         {},
         true,
         "File name too long"},
        {"a folder of that name",
         {{"seq", ggaaaacc}, {"ANS_seq/keep", oldAnswer}},
         "seq",
         "GGAAAACC",
         {},
         true,
         "Is a directory"},
        {"a link that leads to a folder",
         {{"seq", ggaaaacc}, {"elsewhere/keep", oldAnswer}},
         "seq",
         "GGAAAACC",
         linkedTo("elsewhere"),
         true,
         "Is a directory"},
        {"an earlier answer while the new one passes the file-size limit",
         {{"seq", big}, {"ANS_seq", oldAnswer}},
         "seq",
         bigAnswerSmallTranscript,
         sizeLimit,
         false,
         "File too large"},
        {"an earlier answer through a link while the new one passes the file-size limit",
         {{"seq", big}, {"kept/answer", oldAnswer}},
         "seq",
         bigAnswerSmallTranscript,
         sizeLimitThroughLink,
         false,
         "File too large"},
    };
    for (const Answer_Failure_Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (Under_Thread_Sanitizer() && !c.options.shellSetup.empty()) continue;
        const Dialogue_Result result = Run_Dialogue(c.setup, c.typedName + "\nq\n", c.options);
        EXPECT_EQ(result.exitStatus, 0);
        const std::string answerName = "ANS_" + c.typedName;
        EXPECT_EQ(result.standardError,
                  "rna_fold: cannot write " + answerName + ": " + c.why + "\n");
        if (c.knownBeforeDrawing) {
            EXPECT_EQ(result.standardOutput, Nothing_Drawn(c.sequence, answerName));
        } else {
            EXPECT_TRUE(result.standardOutput.ends_with(Failure_Block(answerName) + promptBlock));
            EXPECT_EQ(result.standardOutput.find("See the 2D rendering"), std::string::npos);
        }
        Expect_Only_Changed(result, {});
    }
}

TEST(AnswerFile, ASyncOrAMoveThatFailsGivesTheFailureBlockKeepsTheEarlierAnswerAndLeavesNothing) {
    // Every fsync of the run fails, as on a disk that lost the data: the new answer was written
    // but never made safe, so it must not replace the old one. Or every rename fails, as on a
    // disk that cannot write its folder: the new answer, written whole beside the old one,
    // never takes its name, and goes. A new answer takes its name by a link, never a rename.
    const struct {
        std::string name;
        std::string library;
        std::vector<bool> earlierAnswers;
    } cases[] = {
        {"fsync fails", FAILING_FSYNC_LIBRARY, {true, false}},
        {"rename fails", FAILING_RENAME_LIBRARY, {true}},
    };
    for (const auto& c : cases) {
        Run_Options options;
        options.environment =
            "LD_PRELOAD=" + c.library +
            " ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:abort_on_error=1";
        for (const bool earlier : c.earlierAnswers) {
            SCOPED_TRACE(c.name + (earlier ? ", an earlier answer" : ", no earlier answer"));
            Folder_Setup setup = {{"seq", ggaaaacc}};
            if (earlier) setup.emplace_back("ANS_seq", oldAnswer);
            const Dialogue_Result result = Run_Dialogue(setup, "seq\nq\n", options);
            EXPECT_EQ(result.exitStatus, 0);
            EXPECT_EQ(result.standardError, "rna_fold: cannot write ANS_seq: Input/output error\n");
            EXPECT_TRUE(
                result.standardOutput.starts_with(promptBlock + "RNA=GGAAAACC\n" + startBlock));
            EXPECT_TRUE(result.standardOutput.ends_with(Failure_Block("ANS_seq") + promptBlock))
                << result.standardOutput;
            EXPECT_EQ(result.standardOutput.find("See the 2D rendering"), std::string::npos);
            Expect_Only_Changed(result, {});
        }
    }
}

TEST(AnswerFile, WhyItWasNotWrittenShowsTheTypedNameWithItsControlCharactersEscaped) {
    // A name that holds an escape sequence must not clear the user's screen when said.
    const std::string name = "d\x1b[2J/seq";
    const Dialogue_Result result = Run_Dialogue({{name, ggaaaacc}}, name + "\nq\n");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError,
              "rna_fold: cannot write ANS_d\\x1b[2J/seq: No such file or directory (the answer "
              "file is ANS_ followed by the name as typed, so it goes into the folder "
              "ANS_d\\x1b[2J, which does not exist)\n");
    EXPECT_EQ(result.standardOutput, Nothing_Drawn("GGAAAACC", "ANS_" + name));
}

TEST(AnswerFile, LinkIsFollowedAndTheFileItLeadsToReplaced) {
    Run_Options options;
    options.prepare = [](const fs::path& work) {
        fs::create_symlink("kept/answer", work / "ANS_seq");
    };
    const Dialogue_Result result =
        Run_Dialogue({{"seq", ggaaaacc}, {"kept/answer", oldAnswer}}, "seq\nq\n", options);
    EXPECT_EQ(result.exitStatus, 0);
    Expect_Matches_Golden(result.standardOutput, "ggaaaacc.stdout");
    Expect_Only_Changed(result, {"kept/answer"});
    EXPECT_EQ(result.after.at("ANS_seq"), "-> kept/answer");
    Expect_Matches_Golden(result.after.at("kept/answer"), "ggaaaacc.ANS");
}

TEST(AnswerFile, ProgramKilledDuringTheFillLeavesTheEarlierAnswerAndNothingElse) {
    const std::string sequence = Random_Bases(2000, 7);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(signalNumber));
        const Temp_Folder holdFolder;
        Fill_Hold hold(holdFolder.path / "hold");
        Running_Dialogue run({{"seq", sequence + "\n"}, {"ANS_seq", oldAnswer}}, "seq\nq\n",
                             {"RNA_FOLD_FILL_HOLD=" + hold.Path().string()});
        // The fill waits at the hold, under way, until the signal comes.
        ASSERT_TRUE(hold.Wait_Until_Held(120, [&] { return !run.Running(); }))
            << run.Standard_Output().substr(0, 500);
        run.Signal(signalNumber);
        const int status = run.Wait(30);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
        EXPECT_EQ(run.Standard_Output(), promptBlock + "RNA=" + sequence + "\n" + startBlock);
        EXPECT_EQ(run.Contents(), run.before);
    }
}

TEST(AnswerFile, ClosedPipeOnStandardOutputEndsTheProgramAndLosesNothing) {
    // The reader leaves once the analysis has started, while the fill waits at the hold; the
    // hold is released only once the reader has gone, so the listing meets a closed pipe.
    const Temp_Folder scratch;
    const fs::path work = scratch.path / "work";
    Prepare_Folder(work, {{"seq", Random_Bases(2000, 5) + "\n"}, {"ANS_seq", oldAnswer}});
    Write_File(scratch.path / "stdin", "seq\nq\n");
    Fill_Hold hold(scratch.path / "hold");
    const Folder_Contents before = Contents_Of(work);
    const std::string binary = Binary_Path();
    const std::string in = (scratch.path / "stdin").string();
    std::string assignment = "RNA_FOLD_FILL_HOLD=" + hold.Path().string();
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGPIPE, SIG_DFL);
        const int inFd = open(in.c_str(), O_RDONLY);
        if (inFd < 0 || dup2(inFd, STDIN_FILENO) < 0 || dup2(pipeEnds[1], STDOUT_FILENO) < 0 ||
            close(pipeEnds[0]) != 0 || chdir(work.c_str()) != 0) {
            _exit(127);
        }
        putenv(assignment.data());
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    const auto ended = [&] {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
               info.si_pid != 0;
    };
    EXPECT_TRUE(hold.Wait_Until_Held(120, ended));
    close(pipeEnds[0]);
    hold.Release();
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    EXPECT_EQ(Contents_Of(work), before);
}

TEST(OddInput, NameOfSomethingThatIsNotARegularFilePromptsAgain) {
    const auto socketAt = [](const fs::path& path) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        close(fd);
    };
    const struct {
        std::string typedName;
        std::function<void(const fs::path&)> prepare;
    } cases[] = {
        {"fifo", [](const fs::path& work) { ASSERT_EQ(mkfifo((work / "fifo").c_str(), 0644), 0); }},
        {"/dev/zero", nullptr},
        {"/dev/null", nullptr},
        {"socket", [&](const fs::path& work) { socketAt(work / "socket"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typedName);
        Run_Options options;
        options.prepare = c.prepare;
        // Ends a regression that waits on the FIFO, and keeps one that reads a device from
        // filling the disk with its echo.
        options.timeLimitSeconds = 20;
        options.shellSetup = "ulimit -f 1024";
        const Dialogue_Result result =
            Run_Dialogue({{"seq", ggaaaacc}}, c.typedName + "\nseq\nq\n", options);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardError, "");
        Expect_Matches_Golden(result.standardOutput, "missing_then_ggaaaacc.stdout");
        Expect_Only_Changed(result, {"ANS_seq"});
    }
}

// What one run under an address-space limit did with a sequence.
enum class Outcome { notStarted, analysed, refused, other };

Outcome Analyse_Under_Limit(const std::string& sequence, std::size_t limitKilobytes) {
    Run_Options options;
    options.shellSetup = "ulimit -v " + std::to_string(limitKilobytes);
    options.environment = "RNA_FOLD_THREADS=1";
    const Dialogue_Result result =
        Run_Dialogue({{"seq", sequence + "\n"}, {"ANS_seq", oldAnswer}}, "seq\nq\n", options);
    const std::string echo = promptBlock + "RNA=" + sequence + "\n";
    const bool clean =
        result.exitStatus == 0 && result.standardError.empty() && result.after.contains("ANS_seq");
    // Below some limit the program cannot even be loaded, which says nothing of the analysis.
    if (result.exitStatus != 0 && result.standardOutput.empty()) return Outcome::notStarted;
    if (clean && result.standardOutput == echo + Too_Long_Block(sequence.size()) + promptBlock &&
        result.after == result.before) {
        return Outcome::refused;
    }
    if (clean && result.standardOutput.starts_with(echo + startBlock) &&
        result.standardOutput.ends_with(Closing_Block("ANS_seq") + promptBlock) &&
        result.standardOutput.find("too long") == std::string::npos &&
        result.after.at("ANS_seq") != oldAnswer) {
        return Outcome::analysed;
    }
    const std::string& out = result.standardOutput;
    ADD_FAILURE() << sequence.size() << " bases under ulimit -v " << limitKilobytes << ": exit "
                  << result.exitStatus << ", stderr " << result.standardError << ", stdout ends "
                  << out.substr(out.size() - std::min<std::size_t>(400, out.size()));
    return Outcome::other;
}

TEST(Memory, AroundTheEdgeUnderAnAddressSpaceLimitEachLengthIsAnalysedOrRefused) {
    if (Under_Sanitizer()) GTEST_SKIP() << "the sanitiser needs more address space";
    // Halving between an address-space limit under which a sequence is analysed and one under
    // which it is not runs limits ever closer to the edge where its analysis stops fitting,
    // where an allocation the estimate missed would fail; lengths on both sides of the edge
    // then run under the last limits. A length of a couple of thousand bases folds in a
    // moment.
    const std::string sequence = Random_Bases(2000, 1);
    std::size_t notAnalysed = 4096;
    std::size_t analysed = 1 << 18;
    ASSERT_EQ(Analyse_Under_Limit(sequence, analysed), Outcome::analysed);
    while (analysed - notAnalysed > 128) {
        const std::size_t middle = notAnalysed + (analysed - notAnalysed) / 2;
        const Outcome outcome = Analyse_Under_Limit(sequence, middle);
        ASSERT_NE(outcome, Outcome::other);
        (outcome == Outcome::analysed ? analysed : notAnalysed) = middle;
    }
    for (const std::size_t length : {1900, 2200}) {
        for (const std::size_t limit : {notAnalysed, analysed}) {
            SCOPED_TRACE(std::to_string(length) + " bases under " + std::to_string(limit) + " KiB");
            const Outcome outcome = Analyse_Under_Limit(Random_Bases(length, 2), limit);
            EXPECT_TRUE(outcome == Outcome::analysed || outcome == Outcome::refused);
        }
    }
}

TEST(Memory, FileLargerThanTheMemoryIsCountedToItsEndAndRefused) {
    if (Under_Sanitizer()) GTEST_SKIP() << "the sanitiser needs more address space";
    // One word of 40 million bases under a limit of 24 MiB: it cannot even be held.
    constexpr std::size_t bases = 40'000'000;
    std::string sequence;
    sequence.reserve(bases);
    while (sequence.size() < bases) sequence += "GGAAAACCGUACGUACGUAC";
    Run_Options options;
    options.shellSetup = "ulimit -v 24576";
    options.environment = "RNA_FOLD_THREADS=1";
    const Dialogue_Result result =
        Run_Dialogue({{"seq", sequence}, {"ANS_seq", oldAnswer}}, "seq\nq\n", options);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "");
    EXPECT_TRUE(result.standardOutput ==
                promptBlock + "RNA=" + sequence + "\n" + Too_Long_Block(bases) + promptBlock)
        << result.standardOutput.substr(0, 300) << " ... "
        << result.standardOutput.substr(std::max<std::size_t>(300, result.standardOutput.size()) -
                                        300);
    Expect_Only_Changed(result, {});
}

TEST(StandardOutput, WriteErrorIsReportedOnceWithExitStatusOneAndTheAnswerIsStillWritten) {
    const Temp_Folder scratch;
    const Full_File_System full(scratch.path / "full");
    if (!full.Mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
    Run_Options options;
    options.standardOutputPath = full.File("stdout");
    const Dialogue_Result result =
        Run_Dialogue({{"seq", ggaaaacc}, {"two", ggaaaacc}}, "seq\ntwo\nq\n", options);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, "rna_fold: write error on standard output: " +
                                        std::string(std::strerror(ENOSPC)) + "\n");
    Expect_Only_Changed(result, {"ANS_seq", "ANS_two"});
    Expect_Matches_Golden(result.after.at("ANS_seq"), "ggaaaacc.ANS");
    Expect_Matches_Golden(result.after.at("ANS_two"), "ggaaaacc.ANS");
}

TEST(LongAnalysis, IsAnnouncedOnStandardErrorThatIsNotATerminalWhenItsEstimateIsLong) {
    // The pace sets the estimate, whatever the machine: a fill of 1,000 bases taken to last
    // that many seconds on one thread, and 2,000 bases eight times as long.
    const struct {
        std::string pace;
        std::string threads;
        std::string standardError;
    } cases[] = {
        {"100", "1", "Folding 2000 bases: about 13 min.\n"},
        {"500", "1", "Folding 2000 bases: about 1 h 7 min.\n"},
        {"1.25", "1", ""},
        {"1.26", "1", "Folding 2000 bases: about 10 s.\n"},
        {"1.26", "2", ""},
        {"0", "1", ""},
    };
    const std::string sequence = Random_Bases(2000, 11);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pace + " s on " + c.threads + " threads");
        Run_Options options;
        options.environment = "RNA_FOLD_FILL_PACE=" + c.pace + " RNA_FOLD_THREADS=" + c.threads;
        const Dialogue_Result result =
            Run_Dialogue({{"seq", sequence + "\n"}}, "seq\nq\n", options);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardError, c.standardError);
        EXPECT_TRUE(result.standardOutput.ends_with(Closing_Block("ANS_seq") + promptBlock));
    }
}

}  // namespace
