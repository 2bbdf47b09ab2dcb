/*
 * Runs the program on huge or oddly formed input, mostly under limits set by prlimit or ulimit,
 * and checks its exit status, its messages and what still reaches standard output. Small helpers
 * build shell text for generators, which the tests pipe into the program so that the limit binds
 * it and not them. Run_Shell carries out most commands; Peak_Kilobytes forks a child of its own
 * where the memory held is what counts. Tests that limit or measure memory skip themselves under a
 * sanitiser.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli_harness.h"
#include "gzip_text.h"
#include "sanitizers.h"

namespace {

// Shell text that writes a line of a thousand copies of letter, count times: huge inputs
// come from a generator through a pipe, never from a file of that size.
std::string Lines_Of_Letter(char letter, long count) {
    // yes never stops by itself: head leaves after count lines, and the broken pipe then ends yes.
    // A count of 300000 gives 300 million letters.
    return "yes " + std::string(1000, letter) + " | head -n " + std::to_string(count);
}

// Shell text that writes bytes copies of letter without a line end.
std::string Run_Of_Letter(char letter, long bytes) {
    // tr joins the endless lines before head cuts them, so bytes is exact and need not be a
    // multiple of 1000.
    return "yes " + std::string(1000, letter) + " | tr -d '\\n' | head -c " + std::to_string(bytes);
}

// Gives the lines of text without their line ends.
std::vector<std::string> Lines_Of(const std::string& text) {
    std::vector<std::string> lines;
    // A line end closes a line and opens no new one: "a\n\nb\n" gives "a", "" and "b", and empty
    // text gives no lines, so callers can compare exact counts.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Gives the words after "need about " in a too-long message, as gigabytes; 0 without them.
double Gigabytes_Named(const std::string& message) {
    const std::size_t about = message.find("need about ");
    // A size in another unit also gives 0, so a test for a least number of gigabytes fails on it.
    if (about == std::string::npos || message.find(" GB.", about) == std::string::npos) return 0;
    // 11 is the length of "need about "; stod stops by itself at the blank before GB.
    return std::stod(message.substr(about + 11));
}

TEST(InputLimits, ARecordTooLongForMemoryIsCountedToItsEndNamedAndTheRestFolded) {
    if (Under_Sanitizer()) GTEST_SKIP() << "the sanitiser's shadow memory needs more address space";
    // 300 million bases in lines, then 2^31 + 5 bases on one line, each under a limit of
    // 200 MB of address space.
    const std::string command =
        "{ printf '>first\\nGGGAAAACCC\\n>huge one\\n'; " + Lines_Of_Letter('A', 300000) +
        "; printf '>long line\\n'; " + Run_Of_Letter('C', (1L << 31) + 5) +
        "; printf '\\n>after\\nGGGAAAACCC\\n'; } | prlimit --as=200000000 \"$RNA_FOLD\" -j 2 -";
    const Dialogue_Result result = Run_Shell({}, "", command);
    // Two refused records make the status 1 even though the records around them are folded.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardOutput,
              ">first\nGGGAAAACCC\n(((....)))  (3)\n>after\nGGGAAAACCC\n(((....)))  (3)\n");
    const std::vector<std::string> lines = Lines_Of(result.standardError);
    // Asserted, since the loop below indexes both lines.
    ASSERT_EQ(lines.size(), 2U) << result.standardError;
    const struct {
        std::string name;
        // 2^31 + 5 is 2147483653, more than a signed 32-bit integer holds, so a length counted in
        // one could not give this text.
        std::string bases;
    } expected[] = {{"huge one", "300000000"}, {"long line", "2147483653"}};
    // The messages must come in the order of the input, also with -j 2.
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(expected[k].name);
        EXPECT_TRUE(lines[k].starts_with("rna_fold: -: record \"" + expected[k].name +
                                         "\": The sequence is too long to analyse here: " +
                                         expected[k].bases + " bases need about "))
            << lines[k];
    }
}

TEST(InputLimits, EndlessZerosOrAGzipBombEndWithAnErrorWithinBoundedMemory) {
    if (Under_Sanitizer()) GTEST_SKIP() << "the sanitiser's shadow memory needs more address space";
    // 2^24 zeros repeated 3 * 64 = 192 times make 3 GiB, over thirty times the limit of 100 MB,
    // from a string of only 16 MiB.
    const std::string zeros(std::size_t{1} << 24U, '\0');
    const Folder_Setup setup = {
        {"bomb.gz", Gzipped_Repeats({{">a\nGGGAAAACCC\n>bomb\n", 1}, {zeros, 3 * 64}})}};
    const std::string nul = "holds a NUL byte, so it is not a sequence file\n";
    const struct {
        std::string name;
        std::string command;
        std::string standardError;
    } cases[] = {
        {"zeros without end through a FIFO named as the file",
         "mkfifo z; yes '' | tr '\\n' '\\0' > z & exec prlimit --as=100000000 \"$RNA_FOLD\" z",
         "rna_fold: z: " + nul},
        {"three gigabytes of zeros in one gzip member",
         "exec prlimit --as=100000000 \"$RNA_FOLD\" bomb.gz", "rna_fold: bomb.gz: " + nul},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The FIFO never reaches an end of file, so the run returns only if the program stops
        // reading by itself. exec puts it in the shell's place, which makes the exit status its
        // own.
        const Dialogue_Result result = Run_Shell(setup, "", c.command);
        EXPECT_EQ(result.exitStatus, 1);
        // The whole text is compared, so a further message, about memory say, fails the test.
        EXPECT_EQ(result.standardError, c.standardError);
    }
}

TEST(InputLimits, HugeHeadersAreWrittenWholeOrRefusedAndTheWindowCountsThem) {
    if (Under_Sanitizer()) GTEST_SKIP() << "the sanitiser's shadow memory needs more address space";
    // 300 records with headers of a megabyte: held all at once they would take 600 MB.
    const std::string records = "k=0; while [ $k -lt 300 ]; do k=$((k + 1)); printf '>r%d ' $k; " +
                                Run_Of_Letter('h', 1000000) + "; printf '\\nGGGGAAAACCCC\\n'; done";
    for (const std::string format : {"db", "ct"}) {
        SCOPED_TRACE(format);
        // The status is saved at once because grep and wc would replace it. Deleting out keeps its
        // 300 MB from being among the files the run leaves in its folder.
        const Dialogue_Result result = Run_Shell(
            {}, "",
            "{ " + records + "; } | prlimit --as=300000000 \"$RNA_FOLD\" -j 4 -f " + format +
                " - > out; status=$?; grep -c '^>r\\|^12  r' out; wc -c < out; "
                "rm out; exit $status");
        EXPECT_EQ(result.exitStatus, 0) << result.standardError.substr(0, 300);
        // Each record's header line (db) or first line (ct) and the bytes of all of them.
        const std::size_t perRecord =
            format == "db" ? 2 + 1000000 + 13 + 13 + 19 : 1000000 + 5 + 12 * 20;
        const std::vector<std::string> counts = Lines_Of(result.standardOutput);
        ASSERT_EQ(counts.size(), 2U);
        EXPECT_EQ(counts[0], "300");
        // perRecord is a little more than a record really takes: 1000047 for db, where the first
        // record has 1000036 bytes. The 300 bytes taken off cover that, and the bound of 300 *
        // 999747 = 299924100 bytes still cannot be met with headers cut short by more than a few
        // hundred bytes.
        EXPECT_GT(std::stoul(counts[1]), 300 * (perRecord - 300));
    }

    // One header of 100 MB where its output cannot be built beside it: refused and named by
    // its start, never written cut.
    for (const char* limit : {"200000000", "300000000", "400000000"}) {
        SCOPED_TRACE(limit);
        const Dialogue_Result result = Run_Shell(
            {}, "",
            "{ printf '>'; " + Run_Of_Letter('h', 100000000) +
                "; printf '\\nGGGAAAACCC\\n>next\\nGGGAAAACCC\\n'; } | prlimit --as=" + limit +
                " \"$RNA_FOLD\" -j 1 - > out; status=$?; wc -c < out; tail -c 33 out; rm out; "
                "exit $status");
        // Exactly the 33 bytes that tail keeps: 6 of header, 11 of sequence and 16 of structure
        // line.
        const std::string next = ">next\nGGGAAAACCC\n(((....)))  (3)\n";
        // Either outcome is accepted under each limit. A cut header, or a next record lost after a
        // refusal, is not.
        if (result.exitStatus == 0) {
            // 100000002 bytes of header line, 27 of its sequence and structure, and 33 of the next
            // record.
            EXPECT_EQ(result.standardOutput, "100000062\n" + next);
            EXPECT_EQ(result.standardError, "");
        } else {
            EXPECT_EQ(result.exitStatus, 1);
            EXPECT_EQ(result.standardOutput, "33\n" + next);
            EXPECT_TRUE(result.standardError.starts_with("rna_fold: -: record \"" +
                                                         std::string(60, 'h') + "...\": "))
                << result.standardError.substr(0, 300);
            // The message must not carry the header of 100 MB along.
            EXPECT_LT(result.standardError.size(), 300U);
        }
    }
}

TEST(InputLimits, TheMemoryCheckCountsTheStructuresAndTheirText) {
    if (Under_Sanitizer()) GTEST_SKIP() << "the sanitiser's shadow memory needs more address space";
    const std::string fasta = Read_File(EXAMPLES_DIR "/example_rnas.fa");
    // Takes everything from ">ssu" to the end of the example file. Without such a header find
    // gives npos, and substr throws instead of testing something else.
    const Folder_Setup setup = {{"16s.fa", fasta.substr(fasta.find(">ssu"))}};
    const std::string said =
        "rna_fold: 16s.fa: record \"ssu_rrna_E_coli 16S ribosomal RNA of Escherichia coli\": "
        "The sequence is too long to analyse here";
    const struct {
        std::string name;
        std::string options;
        std::string standardError;
        // A connect table has a line for each base, so a million of them have 1.5 billion lines,
        // and 50 GB is about 32 bytes a line.
        double leastGigabytes;
    } cases[] = {
        {"a million walks", "-n 1000000", said + ": 1542 bases need about ", 10},
        {"a million walks as connect tables", "-n 1000000 -f ct", said + ": 1542 bases need about ",
         50},
        {"a million listed", "--all --max 1000000", said + " with --all: 1542 bases need about ",
         10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Dialogue_Result result = Run_Shell(
            setup, "", "exec prlimit --as=2000000000 \"$RNA_FOLD\" " + c.options + " 16s.fa");
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_TRUE(result.standardError.starts_with(c.standardError)) << result.standardError;
        EXPECT_GT(Gigabytes_Named(result.standardError), c.leastGigabytes) << result.standardError;
    }
    // What fits is folded: a thousand walks of the 16S rRNA.
    const Dialogue_Result fits =
        Run_Shell(setup, "", "exec prlimit --as=2000000000 \"$RNA_FOLD\" -n 1000 16s.fa");
    EXPECT_EQ(fits.exitStatus, 0) << fits.standardError;
    // The header, the sequence and one line for each of the thousand structures.
    EXPECT_EQ(Lines_Of(fits.standardOutput).size(), 1002U);
}

// Gives the most kilobytes of memory that the command, run by the shell in folder, held at
// once in any of its processes.
long Peak_Kilobytes(const Temp_Folder& folder, const std::string& command) {
    const pid_t child = fork();
    if (child == 0) {
        // The child leaves through _exit, so that exit handlers and buffers copied from the test
        // process do not run or get written twice.
        if (chdir(folder.path.c_str()) != 0) _exit(127);
        setenv("RNA_FOLD", Binary_Path().c_str(), 1);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 reports on this child and the descendants it waited for. getrusage over all children
    // would keep the highest peak of earlier runs and hide a smaller one after it.
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        // The raw wait status is shown, so an exit status of 1 reads as 256.
        ADD_FAILURE() << command << " failed: " << status;
    }
    return usage.ru_maxrss;
}

TEST(InputLimits, RecordsSideBySideShareTheMemoryLeftInsteadOfEachTakingAllOfIt) {
    if (Under_Sanitizer()) GTEST_SKIP() << "the sanitiser changes what memory is held";
    // Each record's count reaches far more intervals than the check allows for beforehand, a
    // few hundred megabytes; three of them at once would hold three times that.
    const Temp_Folder folder;
    std::string fasta;
    for (int k = 0; k < 3; ++k) {
        fasta += ">g" + std::to_string(k) + "\n";
        // 200 copies make 600 bases, the same in all three records.
        for (int copy = 0; copy < 200; ++copy) fasta += "GUU";
        fasta += "\n";
    }
    Write_File(folder.path / "g.fa", fasta);
    const std::string run = "\"$RNA_FOLD\" --count --gu --min-loop 0 g.fa ";
    const long one = Peak_Kilobytes(folder, run + "-j 1 > one.out");
    const long three = Peak_Kilobytes(folder, run + "-j 3 > three.out");
    // If one thread peaks at 300000 KB, the bound is 450000 KB, while three full shares at once
    // would come near 900000 KB.
    EXPECT_LT(three, one * 3 / 2) << one << " KB on one thread";
    EXPECT_EQ(Read_File(folder.path / "one.out"), Read_File(folder.path / "three.out"));
    EXPECT_EQ(Lines_Of(Read_File(folder.path / "one.out")).size(), 12U);
}

TEST(InputLimits, AFileSizeLimitOnStandardOutputIsAMessageAndStatusOne) {
    std::string fasta;
    // Each record prints at least 35 bytes, so the output passes 70000 bytes and is sure to meet
    // the limit.
    for (int k = 0; k < 2000; ++k) fasta += ">r" + std::to_string(k) + "\nGGGGAAAACCCC\n";
    // The subshell keeps the limit off the commands after it. Writing past such a limit raises
    // SIGXFSZ, which by default kills the process, so the message and status 1 depend on the
    // program not leaving that signal at its default.
    const Dialogue_Result result =
        Run_Shell({{"r.fa", fasta}}, "",
                  "(ulimit -f 16; exec \"$RNA_FOLD\" r.fa > out); status=$?; wc -c < out; rm out; "
                  "exit $status");
    EXPECT_EQ(result.exitStatus, 1);
    // Shells count the blocks of ulimit -f as 512 or 1024 bytes, so 16 of them are 8192 or 16384;
    // the larger is the bound.
    EXPECT_LE(std::stoul(result.standardOutput), 16384U);
    EXPECT_EQ(result.standardError, "rna_fold: cannot write the output: File too large\n");
}

TEST(InputLimits, TextAfterAGzipMemberAndCrOnlyLineEndsAreRecords) {
    const std::string hairpin = "GGGGAAAACCCC";
    const std::string folded = hairpin + "\n((((....))))  (4)\n";
    const struct {
        std::string name;
        std::string content;
        std::string standardOutput;
    } cases[] = {
        {"plain FASTA after a gzip member",
         Gzipped(">z\n" + hairpin + "\n") + ">plain\n" + hairpin + "\n",
         ">z\n" + folded + ">plain\n" + folded},
        {"CR-only line ends", ">r1 a\r" + hairpin + "\r>r2\rGGGG\rAAAA\rCCCC\r",
         ">r1 a\n" + folded + ">r2\n" + folded},
    };
    // The first case has the reader pass from packed to plain text within one file. In the second,
    // GGGG, AAAA and CCCC on lines of their own join into the same hairpin, and the output has
    // ordinary line ends.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Dialogue_Result result = Run_Rna_Fold({{"in.fa", c.content}}, {"in.fa"});
        EXPECT_EQ(result.exitStatus, 0) << result.standardError;
        EXPECT_EQ(result.standardOutput, c.standardOutput);
    }
}

}  // namespace
