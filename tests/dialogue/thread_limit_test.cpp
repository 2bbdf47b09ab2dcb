/*
 * Checks that the program still gives the same answer when its address space is too small for the
 * threads it is asked to start. Each run happens in a forked child with a capped address space,
 * and its output is read back from files. The test first bisects for the smallest cap under which
 * one thread completes, then asks for eight threads just above it and compares the pair counts
 * with those of an uncapped run.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "dialogue_harness.h"
#include "sanitizers.h"

namespace {

struct Limited_Run {
    // Stays -1 when the child was ended by a signal instead of exiting.
    int exitStatus = -1;
    std::string standardOutput;
    std::string standardError;
};

// Runs rna_fold on the 16S rRNA in a child whose address space is capped at limitBytes, with
// RNA_FOLD_THREADS set to threads.
Limited_Run Run_With_Address_Limit(std::size_t limitBytes, int threads) {
    const Temp_Folder folder;
    Write_File(folder.File("ssu"), Read_File(EXAMPLES_DIR "/ssu_rrna_E_coli.txt"));
    Write_File(folder.File("stdin"), "ssu\nq\n");
    const std::string threadCount = std::to_string(threads);
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{limitBytes, limitBytes};
        const int in = open(folder.File("stdin").c_str(), O_RDONLY);
        const int out = open(folder.File("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(folder.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The cap is set last, so the redirections and the other preparations are not subject to
        // it; it then carries over into the program through execl.
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0 || chdir(folder.path.c_str()) != 0 ||
            setenv("RNA_FOLD_THREADS", threadCount.c_str(), 1) != 0 ||
            setrlimit(RLIMIT_AS, &limit) != 0) {
            _exit(127);
        }
        execl(RNA_FOLD_BINARY, RNA_FOLD_BINARY, static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and buffered output that the
        // child inherited from the test process.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read_File(folder.File("stdout")),
            Read_File(folder.File("stderr"))};
}

// An exit status of 0 alone is not enough: the closing block shows that the analysis ran to its
// end.
bool Completed(const Limited_Run& run) {
    return run.exitStatus == 0 &&
           run.standardOutput.find(Closing_Block("ANS_ssu")) != std::string::npos;
}

// Gives the number of pairs each listing of a transcript shows, in order.
std::vector<std::size_t> Pairs_Listed(const std::string& transcript) {
    // Every heading found adds one entry, so a heading that closes a listing adds one as well, 0
    // when no pair precedes the next heading. After the last heading end is npos, the largest
    // value, so the count runs to the end of the text.
    std::vector<std::size_t> counts;
    const std::string heading = "************  Base pairs ************";
    for (std::size_t at = transcript.find(heading); at != std::string::npos;
         at = transcript.find(heading, at + 1)) {
        const std::size_t end = transcript.find(heading, at + 1);
        std::size_t count = 0;
        for (std::size_t line = transcript.find("( b[", at); line < end;
             line = transcript.find("( b[", line + 1)) {
            ++count;
        }
        counts.push_back(count);
    }
    return counts;
}

TEST(ThreadLimit, ThreadsThatCannotStartMeanFewerThreadsAndTheSameAnswer) {
    if (Under_Sanitizer()) {
        GTEST_SKIP() << "a sanitizer needs far more address space than any limit here leaves";
    }
    const Limited_Run free = Run_With_Address_Limit(RLIM_INFINITY, 1);
    ASSERT_TRUE(Completed(free)) << free.standardError;
    // The least address space, to a megabyte, in which one thread completes: eight threads
    // then cannot all have their stacks.
    std::size_t fails = 0;
    // The search relies on works completing, which the next line verifies for 4 GiB, and takes a
    // cap of 0 as failing. Halving 4096 MiB down to 1 MiB takes 12 runs.
    std::size_t works = std::size_t{1} << 32;
    ASSERT_TRUE(Completed(Run_With_Address_Limit(works, 1)));
    constexpr std::size_t megabyte = std::size_t{1} << 20;
    while (works - fails > megabyte) {
        const std::size_t middle = (works + fails) / 2;
        (Completed(Run_With_Address_Limit(middle, 1)) ? works : fails) = middle;
    }
    const Limited_Run limited = Run_With_Address_Limit(works + 4 * megabyte, 8);
    EXPECT_EQ(limited.exitStatus, 0);
    EXPECT_EQ(limited.standardError, "");
    ASSERT_TRUE(Completed(limited));
    EXPECT_EQ(Pairs_Listed(limited.standardOutput), Pairs_Listed(free.standardOutput));
    // Without this, two transcripts that list nothing would compare as equal.
    EXPECT_FALSE(Pairs_Listed(free.standardOutput).empty());
}

}  // namespace
