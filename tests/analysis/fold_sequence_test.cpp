#include "analysis/fold_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "reference.h"

namespace {

Reference_Pairs Pairs_Of(const RNA_2nd_Struct& thisStruct) {
    Reference_Pairs pairs;
    for (const Base_Pair& pair : thisStruct) pairs.emplace_back(pair.i, pair.j);
    return pairs;
}

std::string Random_Sequence(std::mt19937& generator, std::size_t n) {
    std::string sequence(n, 'A');
    for (char& base : sequence) base = "ACGU"[generator() % 4];
    return sequence;
}

// Every way of asking for structures gives optimal, valid ones of the asked number, whatever
// the pairing rule.
TEST(Fold_Sequence, GivesOptimalStructuresAsAskedUnderEveryRule) {
    std::mt19937 generator(7);
    for (int k = 0; k < 40; ++k) {
        const std::string sequence = Random_Sequence(generator, 1 + generator() % 40);
        for (const bool gu : {false, true}) {
            for (const int32_t minLoop : {0, 3, 4}) {
                const Reference_Rule rule{gu, minLoop};
                const int32_t best = Reference_Max_Pairs(sequence, rule);
                Fold_Options asked;
                asked.guPairs = gu;
                asked.minLoop = minLoop;
                asked.structures = 3;
                for (const int mode : {0, 1, 2}) {
                    Fold_Options options = asked;
                    options.uniform = mode == 1;
                    options.all = mode == 2;
                    options.count = mode != 0;
                    SCOPED_TRACE(sequence + (gu ? " gu" : "") + " min-loop " +
                                 std::to_string(minLoop) + " mode " + std::to_string(mode));
                    const Fold_Result result =
                        Fold_Sequence({"x", sequence, {}}, options, 1, std::size_t{1} << 30);
                    ASSERT_TRUE(result.Folded()) << result.message;
                    EXPECT_EQ(result.maxPairs, best);
                    EXPECT_EQ(result.optimalCount.empty(), mode == 0);
                    if (mode != 2) {
                        EXPECT_EQ(result.structures.size(), 3u);
                    }
                    for (const RNA_2nd_Struct& thisStruct : result.structures) {
                        EXPECT_TRUE(Reference_Is_Structure(sequence, Pairs_Of(thisStruct), rule));
                        EXPECT_EQ(static_cast<int32_t>(thisStruct.size()), best);
                    }
                }
            }
        }
    }
}

TEST(Fold_Sequence, ListsEveryOptimalStructureOnceInDotBracketOrderUpToTheMost) {
    const std::string sequence = "AGCUUGUCAUCCUGAAGG";
    std::set<std::string> optimal;
    const int32_t best = Reference_Max_Pairs(sequence);
    for (const Reference_Pairs& pairs :
         Reference_All_Structures(sequence, 0, static_cast<int32_t>(sequence.size()) - 1)) {
        if (static_cast<int32_t>(pairs.size()) == best) {
            optimal.insert(Reference_Dot_Bracket(pairs, sequence.size()));
        }
    }
    ASSERT_GT(optimal.size(), 3u);
    for (const std::size_t most :
         {std::size_t{1}, optimal.size() - 1, optimal.size(), optimal.size() + 5}) {
        SCOPED_TRACE(most);
        Fold_Options options;
        options.all = true;
        options.mostListed = most;
        const Fold_Result result =
            Fold_Sequence({"x", sequence, {}}, options, 1, std::size_t{1} << 30);
        ASSERT_TRUE(result.Folded());
        std::vector<std::string> listed;
        for (const RNA_2nd_Struct& thisStruct : result.structures) {
            listed.push_back(Reference_Dot_Bracket(Pairs_Of(thisStruct), sequence.size()));
        }
        const std::vector<std::string> expected(
            optimal.begin(), std::next(optimal.begin(), static_cast<std::ptrdiff_t>(
                                                            std::min(most, optimal.size()))));
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(result.optimalCount, std::to_string(optimal.size()));
        EXPECT_EQ(result.moreThanListed, most < optimal.size());
    }
}

// A record's draws depend only on the options, its header and its sequence: never on the
// threads of the fill.
TEST(Fold_Sequence, DrawsDependOnTheSeedHeaderAndSequenceOnly) {
    std::mt19937 generator(3);
    const std::string sequence = Random_Sequence(generator, 1200);
    Fold_Options options;
    options.structures = 4;
    const auto draw = [&](const std::string& header, uint64_t seed, int32_t threads) {
        Fold_Options seeded = options;
        seeded.seed = seed;
        std::vector<std::string> drawn;
        for (const RNA_2nd_Struct& thisStruct :
             Fold_Sequence({header, sequence, {}}, seeded, threads, std::size_t{1} << 30)
                 .structures) {
            drawn.push_back(Reference_Dot_Bracket(Pairs_Of(thisStruct), sequence.size()));
        }
        return drawn;
    };
    const auto once = draw("a", 1, 1);
    EXPECT_EQ(draw("a", 1, 4), once);
    EXPECT_NE(draw("b", 1, 1), once);
    EXPECT_NE(draw("a", 2, 1), once);
}

TEST(Fold_Sequence, TooLittleMemoryGivesTheTooLongMessageNamingTheCountingOptions) {
    Fold_Options options;
    options.count = true;
    options.all = true;
    const std::string sequence(3000, 'G');
    const Fold_Result result = Fold_Sequence({"x", sequence, {}}, options, 1, 1000);
    EXPECT_EQ(result.outcome, Fold_Result::Outcome::Too_Long);
    EXPECT_EQ(result.message, Too_Long_Text(3000, options));
    EXPECT_EQ(result.message.rfind("The sequence is too long to analyse here with --count and "
                                   "--all: 3000 bases need about ",
                                   0),
              0u);
    EXPECT_TRUE(result.structures.empty());
}

TEST(Longest_Foldable, IsTheLastLengthWhoseNeedFits) {
    for (const bool counting : {false, true}) {
        Fold_Options options;
        options.count = counting;
        for (const std::size_t n : {std::size_t{0}, std::size_t{100}, std::size_t{20000}}) {
            SCOPED_TRACE(n);
            EXPECT_EQ(Longest_Foldable(Needed_Bytes(n, options), options), n);
            EXPECT_EQ(Longest_Foldable(Needed_Bytes(n + 1, options) - 1, options), n);
        }
    }
}

}  // namespace
