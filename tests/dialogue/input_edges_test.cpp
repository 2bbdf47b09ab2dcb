#include <gtest/gtest.h>

#include <random>
#include <string>

#include "dialogue_harness.h"
#include "sanitizers.h"
#include "structure_check.h"

namespace {

const std::string ggaaaacc = "GGAAAACC\n";

// The bytes after which a word of standard input is taken for input without end.
constexpr std::size_t mostWordBytes = std::size_t{1} << 20U;

const std::string endlessInputMessage =
    "rna_fold: standard input holds a word of more than 1048576 bytes, which is no file name: "
    "the dialogue ends there\n";

TEST(SmallStack, DialogueRunsOnAStackOf128Kilobytes) {
    if (Under_Sanitizer()) GTEST_SKIP() << "a sanitizer's runtime needs a larger stack";
    std::mt19937 generator(128);
    // Long enough for a fill on several threads, whose stacks the limit sets too.
    const std::string bases = Random_Sequence(generator, 1500);
    Run_Options options;
    options.shellSetup = "ulimit -s 128";
    options.environment = "RNA_FOLD_THREADS=4";
    const Dialogue_Result small = Run_Dialogue({{"seq", ggaaaacc}}, "seq\nq\n", options);
    EXPECT_EQ(small.exitStatus, 0) << small.standardError;
    EXPECT_EQ(small.standardError, "");
    Expect_Matches_Golden(small.standardOutput, "ggaaaacc.stdout");
    Expect_Matches_Golden(small.after.at("ANS_seq"), "ggaaaacc.ANS");

    const Dialogue_Result large = Run_Dialogue({{"long", bases + "\n"}}, "long\nq\n", options);
    EXPECT_EQ(large.exitStatus, 0) << large.standardError;
    EXPECT_EQ(large.standardError, "");
    Expect_Only_Changed(large, {"ANS_long"});
    const std::string analysis = Analysis_Output(large.standardOutput, bases, "ANS_long");
    ASSERT_FALSE(analysis.empty()) << large.standardOutput.substr(0, 400);
    Expect_Two_Optimal_Structures(bases, analysis, large.after.at("ANS_long"));
}

// Gives the shell command that runs the dialogue with the output of producer as its
// standard input, under an address-space limit where no sanitizer needs more.
std::string Fed_By(const Run_Folders& folders, const std::string& producer) {
    const std::string limit = Under_Sanitizer() ? "" : "ulimit -v 65536; ";
    return "cd " + Shell_Quoted(folders.work.string()) + " && " + producer + " | (" + limit +
           "exec timeout 60 " + Shell_Quoted(Binary_Path()) + ") > " +
           Shell_Quoted((folders.io / "stdout").string()) + " 2> " +
           Shell_Quoted((folders.io / "stderr").string());
}

TEST(EndlessInput, NameWithoutEndEndsTheDialogueWithinBoundedMemory) {
    // Made by tools, never read from a device: an endless word of letters, and one of NUL
    // bytes, as a device of zeros would give.
    const struct {
        std::string name;
        std::string producer;
    } cases[] = {
        {"letters", "yes | tr -d '\\n'"},
        {"NUL bytes", "yes | tr 'y\\n' '\\000\\000'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Run_Folders folders({{"seq", ggaaaacc}}, "");
        const Dialogue_Result result = Run_Command(folders, Fed_By(folders, c.producer));
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardError, endlessInputMessage);
        EXPECT_EQ(result.standardOutput, promptBlock + "\n");
        Expect_Only_Changed(result, {});
    }
}

TEST(EndlessInput, WordUpToTheBoundIsANameThatCannotBeOpened) {
    // The longest word still taken for a name, then a file to analyse: it prompts again and
    // goes on; one byte more ends the dialogue.
    const std::string longest(mostWordBytes, 'x');
    const Dialogue_Result kept = Run_Dialogue({{"seq", ggaaaacc}}, longest + " seq\nq\n");
    EXPECT_EQ(kept.exitStatus, 0);
    EXPECT_EQ(kept.standardError, "");
    Expect_Matches_Golden(kept.standardOutput, "missing_then_ggaaaacc.stdout");
    Expect_Only_Changed(kept, {"ANS_seq"});

    const Dialogue_Result ended = Run_Dialogue({{"seq", ggaaaacc}}, longest + "x seq\nq\n");
    EXPECT_EQ(ended.exitStatus, 1);
    EXPECT_EQ(ended.standardError, endlessInputMessage);
    EXPECT_EQ(ended.standardOutput, promptBlock + "\n");
    Expect_Only_Changed(ended, {});
}

}  // namespace
