/*
 * Feeds the dialogue odd, random, oversized and unopenable files, then checks what it prints, how
 * it exits and what it leaves in its folder. Run_Dialogue lays out a fresh folder for each run and
 * returns snapshots from before and after, which are compared whole or as fingerprints. Fixed
 * inputs are held against golden files, while the random ones go through
 * Expect_Two_Optimal_Structures, as no golden is kept for them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>

#include "dialogue_harness.h"
#include "reference.h"
#include "rna/analysis_cost.h"
#include "structure_check.h"
#include "system/machine.h"
#include "table/subproblem_table.h"

namespace {

// Files that the program must survive when told "seq", and the transcript and answer file
// that they give.
struct Bad_Input_Case {
    std::string name;
    Folder_Setup setup;
    std::string transcriptGolden;
    // Golden file for the content of ANS_seq. An empty file and a lower-case sequence share
    // no_pairs.ANS, since neither is expected to form a pair.
    std::string answerGolden;
};

const std::string ggaaaacc = "GGAAAACC\n";

TEST(BadInput, OddFilesAreAnalysedAsTheirWordsAndNothingElseChanges) {
    // The binary case gives its length, 14, because a string built from the bare literal would
    // stop at the leading NUL and be empty. The count must follow any edit of those bytes.
    const Bad_Input_Case cases[] = {
        {"empty file", {{"seq", ""}}, "empty_sequence.stdout", "no_pairs.ANS"},
        {"blanks only", {{"seq", "  \t\n \n\v\f\r\n  "}}, "empty_sequence.stdout", "no_pairs.ANS"},
        {"CRLF line ends", {{"seq", "GGAA\r\nAACC\r\n"}}, "ggaaaacc.stdout", "ggaaaacc.ANS"},
        {"binary bytes and NUL",
         {{"seq", std::string("\0\x01G\vAAAA\fC\x7f\x80\xff\n", 14)}},
         "binary.stdout",
         "binary.ANS"},
        {"only A and C", {{"seq", "AAAACCCCAAAACCCC\n"}}, "only_a_and_c.stdout", "no_pairs.ANS"},
        {"lower case never pairs", {{"seq", "ggaaaacc\n"}}, "lower_case.stdout", "no_pairs.ANS"},
        {"N and digits hold positions",
         {{"seq", "N1GAAAAC2N\n"}},
         "n_and_digits.stdout",
         "n_and_digits.ANS"},
        {"answer file already there is overwritten",
         {{"seq", ggaaaacc}, {"ANS_seq", std::string(5000, 'x') + "\n"}},
         "ggaaaacc.stdout",
         "ggaaaacc.ANS"},
    };
    for (const Bad_Input_Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Dialogue_Result result = Run_Dialogue(c.setup, "seq\nq\n");
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardError, "");
        Expect_Matches_Golden(result.standardOutput, c.transcriptGolden);
        Expect_Only_Changed(result, {"ANS_seq"});
        // Expect_Only_Changed has already reported a missing answer, so the lookup only keeps
        // end() from being dereferenced.
        const auto answer = result.after.find("ANS_seq");
        if (answer != result.after.end()) Expect_Matches_Golden(answer->second, c.answerGolden);
    }
}

TEST(BadInput, FileNameTooLongToOpenPromptsAgain) {
    // 5000 characters are more than Linux allows for a file name (255 bytes) or a path (4096), so
    // the open must fail whatever the folder holds.
    const std::string name(5000, 'a');
    const Dialogue_Result result = Run_Dialogue({{"seq", ggaaaacc}}, name + "\nq\n");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "");
    Expect_Matches_Golden(result.standardOutput, "two_prompts.stdout");
    Expect_Only_Changed(result, {});
}

TEST(BadInput, RandomBytesGiveValidOptimalStructures) {
    // mt19937 is defined bit for bit by the standard, so the bytes are the same everywhere.
    std::mt19937 generator(20240611);
    std::string raw(400, '\0');
    // The low eight bits are taken directly, because the standard distributions may give different
    // values in different libraries.
    for (char& byte : raw) byte = static_cast<char>(generator() & 0xFF);
    // The same bytes with every third one a base, so that many pairs form among the rest.
    std::string salted = raw;
    // Indices 0, 3, 6 up to 399 are replaced, 134 of the 400 bytes. The remainder is 0 to 3, so
    // the literal's closing NUL is never picked.
    for (std::size_t k = 0; k < salted.size(); k += 3) salted[k] = "ACGU"[generator() % 4];

    for (const std::string& content : {raw, salted}) {
        const std::string sequence = Joined_Words(content);
        SCOPED_TRACE(std::to_string(Reference_Max_Pairs(sequence)) + " pairs at most");
        const Dialogue_Result result = Run_Dialogue({{"seq", content}}, "seq\nq\n");
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardError, "");
        Expect_Only_Changed(result, {"ANS_seq"});
        const std::string analysis = Analysis_Output(result.standardOutput, sequence, "ANS_seq");
        const auto answer = result.after.find("ANS_seq");
        // The missing file has been reported above; continuing still lets the other content run.
        if (answer == result.after.end()) continue;
        Expect_Two_Optimal_Structures(sequence, analysis, answer->second);
    }
}

TEST(BadInput, SequenceTooLongForMemoryIsRefusedWithItsLengthAndLeavesTheAnswerFile) {
    constexpr std::size_t bases = 2'000'000;
    constexpr std::size_t lineLength = 100;
    const std::string line = "GGAAAACCGUACGUACGUAC" + std::string(lineLength - 20, 'A');
    std::string content;
    std::string sequence;
    // 20,000 lines of 100 bases land exactly on 2,000,000. A line length that does not divide the
    // total would overshoot it, and the figure in the expected message would no longer match.
    while (sequence.size() < bases) {
        sequence += line;
        content += line + "\n";
    }
    // With an answer already in place, the empty set of changes below shows that a refused run
    // neither overwrites nor removes it.
    const std::string oldAnswer = "an answer from an earlier run\n";
    const Dialogue_Result result =
        Run_Dialogue({{"seq", content}, {"ANS_seq", oldAnswer}}, "seq\nq\n");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "");
    Expect_Only_Changed(result, {});
    // The figure is the whole analysis's, table and all, rounded as a person reads it.
    const std::string message =
        "\n\nThe sequence is too long to analyse here: 2000000 bases need about " +
        Rounded_Size(Least_Analysis_Bytes(bases)) + ".\n\n";
    EXPECT_GT(Least_Analysis_Bytes(bases), Subproblem_Table::Estimated_Bytes(bases));
    // A plain comparison keeps a failure from printing two texts of two million characters; only
    // the tail is shown. The min keeps substr from throwing when the output is shorter than the
    // sequence.
    EXPECT_TRUE(result.standardOutput ==
                promptBlock + "RNA=" + sequence + "\n" + message + promptBlock)
        << result.standardOutput.substr(std::min(result.standardOutput.size(), sequence.size()));
}

TEST(NothingIsLost, OnlyTheNamedAnswerFilesAreCreatedOrChanged) {
    // Name, size and content hash of every file, as a user would compare them by hand.
    using Fingerprints = std::map<std::string, std::pair<std::size_t, std::size_t>>;
    const auto fingerprints = [](const Folder_Contents& contents) {
        Fingerprints prints;
        for (const auto& [name, content] : contents) {
            // std::hash need only agree with itself within one execution, which is enough here
            // because both snapshots are hashed in the same process.
            prints[name] = {content.size(), std::hash<std::string>{}(content)};
        }
        return prints;
    };
    const Folder_Setup setup = {
        {"one", ggaaaacc},
        {"two", "GAAAACAAAAAA\n"},
        {"notes.txt", "keep me\n"},
        {"ANS_other", "an answer nobody asked for again\n"},
        {"ANS_two", "to be replaced\n"},
        {"dir/x", ggaaaacc},
        {"keep/deep/file", "GGGAAAUCC\n"},
        {"empty/", ""},
    };
    // Only "one" and "two" are expected to give answers. The missing name, the path through a
    // folder and the folder itself must leave nothing behind.
    const Dialogue_Result result = Run_Dialogue(setup, "one\nmissing\ndir/x\nkeep\ntwo\nq\n");
    EXPECT_EQ(result.exitStatus, 0);

    Fingerprints before = fingerprints(result.before);
    Fingerprints after = fingerprints(result.after);
    const std::set<std::string> answers = {"ANS_one", "ANS_two"};
    for (const std::string& name : answers) {
        EXPECT_TRUE(after.contains(name)) << name;
        // ANS_one does not exist before the run, so indexing inserts a {0, 0} entry that a written
        // answer differs from. ANS_two starts with 15 bytes that must be replaced. The erasures
        // below also drop any inserted entry.
        EXPECT_NE(after[name], before[name]) << name << " was not written";
        before.erase(name);
        after.erase(name);
    }
    EXPECT_EQ(after, before);
}

}  // namespace
