#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cli_harness.h"

namespace {

// Gives text with count FASTA records of n bases each, named f0, f1, ..., each with a line
// of constraints holding nested and side-by-side forced pairs (their bases made to pair under
// the least hairpin minLoop), 'x' marks, and an 'x' at the first base.
std::string Forced_Records(std::size_t count, std::size_t n, int32_t minLoop, uint32_t seed) {
    std::mt19937 generator(seed);
    std::string text;
    for (std::size_t k = 0; k < count; ++k) {
        std::string sequence(n, 'A');
        for (char& base : sequence) base = "ACGU"[generator() % 4];
        std::string marks(n, '.');
        std::vector<std::size_t> open;
        for (std::size_t p = 1; p < n; ++p) {
            const uint32_t draw = generator() % 16;
            if (!open.empty() && p - open.back() > static_cast<std::size_t>(minLoop) &&
                (draw < 4 || n - p <= open.size())) {
                sequence[open.back()] = "GCAU"[draw % 4];
                sequence[p] = "CGUA"[draw % 4];
                marks[open.back()] = '(';
                marks[p] = ')';
                open.pop_back();
            } else if (draw < 7 && n - p > open.size() + 1) {
                open.push_back(p);
            } else if (draw == 15) {
                marks[p] = 'x';
            }
        }
        for (std::size_t p : open) marks[p] = '.';
        marks[0] = 'x';
        text += ">f" + std::to_string(k) + "\n" + sequence + "\n" + marks + "\n";
    }
    return text;
}

struct Forced_Run_Case {
    std::size_t n;
    int32_t minLoop;
    bool gu;
};

// Records whose constraints force pairs fold, split at their forced pairs, to the bytes the
// plain constrained table gives them, which a largest span of n - 2 sends them to: it keeps
// out only the pair of the first and last bases, which the first base's 'x' keeps out
// anyway. The structures, their count, the uniform draws and the whole listing alike.
TEST(CommandLine, ForcedPairsSplitTheRecordToTheBytesOfThePlainTable) {
    const Forced_Run_Case cases[] = {{40, 4, false}, {33, 2, true}};
    const std::vector<std::vector<std::string>> asks = {
        {"-n", "3", "--count"}, {"--uniform", "-n", "3", "-s", "5"}, {"--all", "--max", "40"}};
    uint32_t seed = 29;
    for (const Forced_Run_Case& c : cases) {
        const Folder_Setup setup = {{"f.fa", Forced_Records(12, c.n, c.minLoop, seed++)}};
        std::vector<std::string> model = {"--constraint", "--min-loop", std::to_string(c.minLoop)};
        if (c.gu) model.push_back("--gu");
        for (const std::vector<std::string>& ask : asks) {
            std::vector<std::string> split = model;
            split.insert(split.end(), ask.begin(), ask.end());
            split.push_back("f.fa");
            std::vector<std::string> plain = split;
            plain.insert(plain.begin(), {"--max-span", std::to_string(c.n - 2)});
            SCOPED_TRACE(testing::PrintToString(split));
            const Dialogue_Result splitRun = Run_Rna_Fold(setup, split);
            const Dialogue_Result plainRun = Run_Rna_Fold(setup, plain);
            ASSERT_EQ(splitRun.exitStatus, 0) << splitRun.standardError;
            EXPECT_EQ(splitRun.standardError, "");
            EXPECT_NE(splitRun.standardOutput.find(")  ("), std::string::npos);
            EXPECT_EQ(splitRun.standardOutput, plainRun.standardOutput);
            EXPECT_EQ(splitRun.standardError, plainRun.standardError);
        }
    }
}

}  // namespace
