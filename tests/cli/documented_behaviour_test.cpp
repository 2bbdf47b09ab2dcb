/*
 * Runs the rna_fold program on small records given as file contents, and checks its exit status,
 * its two output streams and the pictures it leaves behind. Expected text is written out in the
 * tests, except in the last one, which reads the documentation and holds the program to the
 * figures found there. The harness returns a result holding the streams, the status and the files
 * present afterwards. The tests share constants only, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <pugixml.hpp>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "sanitizers.h"

namespace {

const std::string hairpin = ">hp\nGGGGAAAACCCC\n";
// Starts with the semicolon and ends with the newline because it is appended directly to a refusal
// message, which has neither.
const std::string hint = "; rna_fold --help shows the usage\n";

TEST(Documented, BoundsOfTheOptionsAreTakenAtTheirLimitAndRefusedOneAbove) {
    const std::string trna = Read_File(EXAMPLES_DIR "/trna_CP001399_1388329.txt");
    // The (4) is the number of pairs: four G-C pairs around the loop AAAA.
    const std::string oneLine = ">hp\nGGGGAAAACCCC\n((((....))))  (4)\n";
    const struct {
        std::string name;
        std::vector<std::string> arguments;
        int exitStatus;
        std::string standardOutput;
        std::string standardError;
    } cases[] = {
        {"-j at its limit", {"-j", "1024", "h.fa"}, 0, oneLine, ""},
        {"-j one above",
         {"-j", "1025", "h.fa"},
         2,
         "",
         "rna_fold: --threads: 1025 is not a whole number from 1 to 1024" + hint},
        {"-j 0",
         {"-j", "0", "h.fa"},
         2,
         "",
         "rna_fold: --threads: 0 is not a whole number from 1 to 1024" + hint},
        {"--max at its limit", {"--all", "--max", "1000000", "h.fa"}, 0, oneLine, ""},
        {"--max one above",
         {"--all", "--max", "1000001", "h.fa"},
         2,
         "",
         "rna_fold: --max: 1000001 is not a whole number from 1 to 1000000" + hint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Dialogue_Result result = Run_Rna_Fold({{"h.fa", hairpin}}, c.arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_EQ(result.standardOutput, c.standardOutput);
        EXPECT_EQ(result.standardError, c.standardError);
    }
    // All 104 optimal structures of the tRNA come under the largest --max, and nothing is said
    // of more.
    const Dialogue_Result every =
        Run_Rna_Fold({{"t.fa", ">t\n" + trna}}, {"--all", "--max", "1000000", "t.fa"});
    EXPECT_EQ(every.exitStatus, 0);
    EXPECT_EQ(every.standardError, "");
    // Two lines echo the header and the sequence, then each structure takes one line, so 106
    // newlines prove that none was dropped and no notice was added.
    EXPECT_EQ(std::count(every.standardOutput.begin(), every.standardOutput.end(), '\n'), 2 + 104);
}

TEST(Documented, UniformWithoutCountWritesNoCountLine) {
    // The hairpin has one optimal structure, so every draw is that one.
    const struct {
        std::vector<std::string> arguments;
        std::string standardOutput;
    } cases[] = {
        {{"--uniform", "h.fa"}, ">hp\nGGGGAAAACCCC\n((((....))))  (4)\n"},
        {{"--uniform", "-n", "2", "h.fa"},
         ">hp\nGGGGAAAACCCC\n((((....))))  (4)\n((((....))))  (4)\n"},
        {{"--uniform", "--count", "h.fa"},
         ">hp\nGGGGAAAACCCC\noptimal structures: 1\n((((....))))  (4)\n"},
        {{"--all", "h.fa"}, ">hp\nGGGGAAAACCCC\n((((....))))  (4)\n"},
    };
    for (const auto& c : cases) {
        // Reads the second argument without a check, so each case needs at least two.
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments[1]);
        const Dialogue_Result result = Run_Rna_Fold({{"h.fa", hairpin}}, c.arguments);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardError, "");
        EXPECT_EQ(result.standardOutput, c.standardOutput);
    }
}

TEST(Documented, APictureBeyondTheFileSizeLimitIsReportedAsTooLarge) {
    if (Under_Thread_Sanitizer()) GTEST_SKIP() << "the sanitiser cannot write past the limit";
    // Only the pictures are regular files: both streams go through a pipe, which no file-size
    // limit stops, and the program's status is written after them.
    for (const std::string option : {"--svg", "--drawing"}) {
        SCOPED_TRACE(option);
        // The loop variable is declared as std::string, so this compares characters; with auto it
        // would be a pointer, and == would compare addresses.
        const std::string file = option == "--svg" ? "out/hp_1.svg" : "out/hp_1.txt";
        // A limit of 0 makes the first byte written to a regular file fail. The kernel also sends
        // SIGXFSZ, which by default kills the process, so the status 1 expected below also shows
        // that the program outlives the signal. The echo sits inside the braces so that $? is the
        // status of rna_fold and not that of cat.
        const Dialogue_Result result = Run_Shell({{"h.fa", hairpin}}, "",
                                                 "{ prlimit --fsize=0 \"$RNA_FOLD\" " + option +
                                                     " out h.fa 2>&1; echo \"status $?\"; } | cat");
        EXPECT_EQ(
            result.standardOutput,
            ">hp\nGGGGAAAACCCC\n((((....))))  (4)\nrna_fold: h.fa: record \"hp\": cannot write " +
                file + ": File too large\nstatus 1\n");
    }
}

TEST(Documented, PictureNamesAreTheFirstWordOfTheHeaderUpToABlankOrATab) {
    // The leading newline ends the header before it; where a header literal already ends in one,
    // substr(1) drops it, so no blank line gets in.
    const std::string sequence = "\nGGGGAAAACCCC\n";
    // Covers names that collide, are empty or hold awkward characters: the second a-b becomes
    // a-b-2, a header that starts with a tab has an empty first word and becomes record, and
    // pa|th/x.1-2_3 has its bar and slash turned into underscores, so it cannot name a
    // subdirectory.
    const std::string fasta = ">a-b\tsecond word\n" + sequence.substr(1) + ">x\ty z" + sequence +
                              ">-lead-ing-\n" + sequence.substr(1) + ">tab\t\tonly" + sequence +
                              ">a-b again" + sequence + ">\tafter a tab" + sequence +
                              ">sp ace\tand tab" + sequence + ">pa|th/x.1-2_3" + sequence;
    const Dialogue_Result result = Run_Rna_Fold({{"r.fa", fasta}}, {"--svg", "p", "r.fa"});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    std::set<std::string> pictures;
    for (const auto& [path, content] : result.after) {
        // The directory itself is skipped as an entry, and the prefix is cut so that bare file
        // names are compared.
        if (path.starts_with("p/") && path != "p/") pictures.insert(path.substr(2));
    }
    const std::set<std::string> expected = {
        "a-b_1.svg",   "x_1.svg",      "-lead-ing-_1.svg", "tab_1.svg",
        "a-b-2_1.svg", "record_1.svg", "sp_1.svg",         "pa_th_x.1-2_3_1.svg"};
    EXPECT_EQ(pictures, expected);
}

TEST(Documented, TheTitleOfAPictureCountsItsPairsInTheRightNumber) {
    const struct {
        std::string sequence;
        // Six A's cannot pair, GAAAAC closes one G-C pair, and GGAAAACC stacks two, which covers
        // the plural, the singular and the plural again.
        std::string pairs;
    } cases[] = {{"AAAAAA", "0 pairs"}, {"GAAAAC", "1 pair"}, {"GGAAAACC", "2 pairs"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pairs);
        const Dialogue_Result result =
            Run_Rna_Fold({{"r.fa", ">r x\n" + c.sequence + "\n"}}, {"--svg", "p", "r.fa"});
        ASSERT_EQ(result.exitStatus, 0) << result.standardError;
        // Must stop the test here, since at() below would throw for a missing picture.
        ASSERT_EQ(result.after.count("p/r_1.svg"), 1U);
        pugi::xml_document picture;
        ASSERT_TRUE(picture.load_string(result.after.at("p/r_1.svg").c_str()));
        // The title carries the whole header, r x, while the file name uses only its first word.
        EXPECT_EQ(std::string(picture.child("svg").child_value("title")), "r x (" + c.pairs + ")");
        bool shown = false;
        for (const pugi::xpath_node& text : picture.select_nodes("//text")) {
            shown = shown || std::string(text.node().child_value()) == c.pairs;
        }
        EXPECT_TRUE(shown) << "no text of the picture says " << c.pairs;
    }
}

// Gives the number and unit the too-long message names ("282 GB": 282), -1 when none.
long long Size_Named(const std::string& message, const std::string& unit) {
    std::smatch found;
    // The full stop must follow the unit directly, so a message in another unit gives -1: "need
    // about 282 MB." asked for in GB does not match.
    if (!std::regex_search(message, found, std::regex("need about ([0-9]+) " + unit + "\\."))) {
        return -1;
    }
    return std::stoll(found[1]);
}

TEST(Documented, TheCountingAllowanceIsWhatTheDocsSay) {
    // The documented messages for a record of 2,000,000 bases, with and without --count, and its
    // figure for 10,000 bases: counting adds what they differ by.
    const std::string documented = Read_File(DOCS_DIR "/command-line.md");
    // The matches hold iterators into the documentation text, so that string must stay alive and
    // unchanged while they are used.
    std::smatch plainLine;
    std::smatch countLine;
    ASSERT_TRUE(std::regex_search(
        documented, plainLine,
        std::regex("rna_fold: big.fa: record \"chr1\": The sequence is too long to analyse here: "
                   "2000000 bases need about [0-9]+ GB\\.")));
    ASSERT_TRUE(std::regex_search(
        documented, countLine,
        std::regex("rna_fold: big.fa: record \"chr1\": The sequence is too long to analyse here "
                   "with --count: 2000000 bases need about [0-9]+ GB\\.")));
    std::smatch tenThousand;
    ASSERT_TRUE(std::regex_search(documented, tenThousand,
                                  std::regex("allows for 16 intervals per base \\([^)]*, ([0-9]+) "
                                             "MB for 10,000 bases")));

    // The fixed seed gives the same sequences on every run. The 10,000 bases further down continue
    // from the same generator, so their content depends on this draw coming first.
    std::mt19937 generator(16);
    const std::string big = ">chr1\n" + Random_Sequence(generator, 2000000) + "\n";
    const Dialogue_Result plain = Run_Rna_Fold({{"big.fa", big}}, {"big.fa"});
    const Dialogue_Result counting = Run_Rna_Fold({{"big.fa", big}}, {"--count", "big.fa"});
    EXPECT_EQ(plain.standardError, plainLine.str() + "\n");
    EXPECT_EQ(counting.standardError, countLine.str() + "\n");
    EXPECT_EQ(Size_Named(counting.standardError, "GB") - Size_Named(plain.standardError, "GB"),
              Size_Named(countLine.str(), "GB") - Size_Named(plainLine.str(), "GB"));

    // Sanitisers reserve far more address space than the limit set below, so the program could not
    // even start under it.
    if (Under_Sanitizer()) return;
    // Under a limit of 8 MB of address space neither fits, and each names what it needs.
    const std::string record = ">r\n" + Random_Sequence(generator, 10000) + "\n";
    // ulimit -v counts in units of 1024 bytes, so 8192 is 8 MB. The check inside is an EXPECT
    // because a fatal ASSERT cannot be used in a function that returns a value.
    const auto needed = [&](const std::string& options) {
        const Dialogue_Result result = Run_Shell(
            {{"r.fa", record}}, "", "ulimit -v 8192 && exec \"$RNA_FOLD\" " + options + " r.fa");
        EXPECT_EQ(result.exitStatus, 1) << result.standardError;
        return Size_Named(result.standardError, "MB");
    };
    const long long withoutCount = needed("");
    const long long withCount = needed("--count");
    // Rules out the -1 of an unmatched message, as two of them would cancel out in the difference
    // below.
    EXPECT_GT(withoutCount, 0);
    // Both sizes are printed as whole megabytes, so their difference can miss the documented one
    // by 1: rounded to the nearest, 10.4 and 12.6 print as 10 and 13, which are 3 apart and not
    // 2.2.
    EXPECT_NEAR(withCount - withoutCount, std::stoll(tenThousand[1]), 1);
}

}  // namespace
