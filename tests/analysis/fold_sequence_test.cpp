/*
 * Checks whole folds against a brute-force reference. Sequences come from generators with fixed
 * seeds, are folded under many options, and the structures are turned into pair lists or
 * dot-bracket text for comparison. Folds made in one call are checked for optimality, listing,
 * draws and frequencies; a fold that is filled first and questioned later must give the same
 * numbers. The last tests tie the memory estimate to the refusal message and to the longest length
 * that fits.
 */
#include "analysis/fold_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "analysis/kept_fold.h"
#include "reference.h"
#include "test_names.h"

namespace {

Reference_Pairs Pairs_Of(const RNA_2nd_Struct& thisStruct) {
    Reference_Pairs pairs;
    for (const Base_Pair& pair : thisStruct) pairs.emplace_back(pair.i, pair.j);
    return pairs;
}

// Takes one value from the generator for each base. Remainders of mt19937 are the same on every
// platform, which the standard distributions do not promise, so a seed names the same sequences
// everywhere.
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
                // Mode 0 draws without counting, mode 1 draws uniformly and mode 2 lists. Each
                // mode starts from a fresh copy of the options, so a flag set for one does not
                // carry over.
                for (const int mode : {0, 1, 2}) {
                    Fold_Options options = asked;
                    options.uniform = mode == 1;
                    options.all = mode == 2;
                    if (options.all) options.structures = 1;
                    options.count = mode != 0;
                    SCOPED_TRACE(sequence + (gu ? " gu" : "") + " min-loop " +
                                 std::to_string(minLoop) + " mode " + std::to_string(mode));
                    const Fold_Result result = Fold_Sequence({"x", sequence, {}}, options,
                                                             testNames, 1, std::size_t{1} << 30);
                    ASSERT_TRUE(result.Folded()) << result.message;
                    EXPECT_EQ(result.maxPairs, best);
                    EXPECT_EQ(result.optimalCount.empty(), mode == 0);
                    // A listing holds as many structures as its sequence has, so only draws have a
                    // known number. Draws may repeat: a single base has just the empty structure,
                    // and three are still expected.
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
    // The set sorts by character code, where '(' comes before ')' and ')' before '.'; this is the
    // order the listing has to follow.
    std::set<std::string> optimal;
    const int32_t best = Reference_Max_Pairs(sequence);
    for (const Reference_Pairs& pairs :
         Reference_All_Structures(sequence, 0, static_cast<int32_t>(sequence.size()) - 1)) {
        if (static_cast<int32_t>(pairs.size()) == best) {
            optimal.insert(Reference_Dot_Bracket(pairs, sequence.size()));
        }
    }
    // More than three structures keep the four limits below apart: for 4 they are 1, 3, 4 and 9,
    // while for 2 the first two would be the same.
    ASSERT_GT(optimal.size(), 3u);
    for (const std::size_t most :
         {std::size_t{1}, optimal.size() - 1, optimal.size(), optimal.size() + 5}) {
        SCOPED_TRACE(most);
        Fold_Options options;
        options.all = true;
        options.mostListed = most;
        const Fold_Result result =
            Fold_Sequence({"x", sequence, {}}, options, testNames, 1, std::size_t{1} << 30);
        ASSERT_TRUE(result.Folded());
        std::vector<std::string> listed;
        for (const RNA_2nd_Struct& thisStruct : result.structures) {
            listed.push_back(Reference_Dot_Bracket(Pairs_Of(thisStruct), sequence.size()));
        }
        const std::vector<std::string> expected(
            optimal.begin(), std::next(optimal.begin(), static_cast<std::ptrdiff_t>(
                                                            std::min(most, optimal.size()))));
        EXPECT_EQ(listed, expected);
        // The count covers all optimal structures even when the list is cut short, and it comes
        // with the listing although count is not set.
        EXPECT_EQ(result.optimalCount, std::to_string(optimal.size()));
        // A limit equal to the number of structures cuts nothing, so the flag must still be false
        // there.
        EXPECT_EQ(result.moreThanListed, most < optimal.size());
    }
}

// A record's draws depend only on the options, its header and its sequence: never on the
// threads of the fill.
TEST(Fold_Sequence, DrawsDependOnTheSeedHeaderAndSequenceOnly) {
    std::mt19937 generator(3);
    // The sequence must have many optimal structures for the inequalities below to hold: with a
    // single one, every seed and header would draw the same four texts.
    const std::string sequence = Random_Sequence(generator, 1200);
    Fold_Options options;
    options.structures = 4;
    const auto draw = [&](const std::string& header, uint64_t seed, int32_t threads) {
        Fold_Options seeded = options;
        seeded.seed = seed;
        std::vector<std::string> drawn;
        // Naming the member directly keeps the temporary result alive for the whole loop; reaching
        // it through a function that returns a reference could leave the loop reading a destroyed
        // object.
        for (const RNA_2nd_Struct& thisStruct :
             Fold_Sequence({header, sequence, {}}, seeded, testNames, threads, std::size_t{1} << 30)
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
    const Fold_Result result = Fold_Sequence({"x", sequence, {}}, options, testNames, 1, 1000);
    EXPECT_EQ(result.outcome, Fold_Result::Outcome::Too_Long);
    EXPECT_EQ(result.message, Too_Long_Text(3000, options, testNames));
    // rfind from position 0 can match only at the start, so a result of 0 means that the message
    // begins with this text.
    EXPECT_EQ(result.message.rfind("The sequence is too long to analyse here with --count and "
                                   "--all: 3000 bases need about ",
                                   0),
              0u);
    EXPECT_TRUE(result.structures.empty());
}

// What the reference's enumeration of the optimal structures says of a sequence: how many
// hold each pair, and the optimal structure with the greatest sum of those numbers, the
// first in dot-bracket order among equal sums.
struct Enumerated {
    std::size_t optimalCount = 0;
    // Walked by i and then by j. A pair that no optimal structure holds has no entry, rather than
    // a zero.
    std::map<std::pair<int32_t, int32_t>, std::size_t> holding;
    std::string representative;
};

// Goes over the structures twice, since a sum can be taken only when every pair's number is final.
// If three optimal structures hold {a, b}, {a, c} and {c, d}, the numbers are a 2, b 1, c 2 and d
// 1; the sums are 3, 4 and 3, and the second structure is chosen.
Enumerated Enumerate(const std::string& sequence, const Reference_Rule& rule) {
    Enumerated enumerated;
    const std::vector<Reference_Pairs> optimal = Reference_Optimal_Structures(sequence, rule);
    enumerated.optimalCount = optimal.size();
    for (const Reference_Pairs& pairs : optimal) {
        for (const auto& pair : pairs) ++enumerated.holding[pair];
    }
    std::size_t bestSum = 0;
    for (const Reference_Pairs& pairs : optimal) {
        std::size_t sum = 0;
        for (const auto& pair : pairs) sum += enumerated.holding[pair];
        const std::string text = Reference_Dot_Bracket(pairs, sequence.size());
        // The test for an empty text takes the first structure whatever its sum. Without it a
        // sequence with no pair, such as "A", would never get a text: its sum 0 is not above
        // bestSum, and "." does not sort before an empty text.
        if (enumerated.representative.empty() || sum > bestSum ||
            (sum == bestSum && text < enumerated.representative)) {
            bestSum = sum;
            enumerated.representative = text;
        }
    }
    return enumerated;
}

// The frequencies are the enumeration's fractions, rounded once to the nearest double, and
// the most representative structure is the enumeration's, whatever else is asked beside them.
TEST(Fold_Sequence, FrequenciesAndTheMostRepresentativeStructureMatchTheEnumeration) {
    std::mt19937 generator(1811);
    for (int k = 0; k < 30; ++k) {
        const std::string sequence = Random_Sequence(generator, 1 + generator() % 36);
        for (const Reference_Rule& rule :
             {Reference_Rule{false, 4}, Reference_Rule{true, 3}, Reference_Rule{false, 1}}) {
            SCOPED_TRACE(sequence + (rule.guPairs ? " gu" : "") + " min-loop " +
                         std::to_string(rule.minHairpin));
            const Enumerated expected = Enumerate(sequence, rule);
            Fold_Options options;
            options.guPairs = rule.guPairs;
            options.minLoop = rule.minHairpin;
            options.frequencies = true;
            options.mea = true;
            options.count = k % 2 == 0;
            const Fold_Result result =
                Fold_Sequence({"x", sequence, {}}, options, testNames, 1, std::size_t{1} << 30);
            ASSERT_TRUE(result.Folded()) << result.message;
            EXPECT_EQ(result.optimalCount, std::to_string(expected.optimalCount));
            // The loop below moves through the map in step with the result, so the sizes must
            // agree first or it could run past the end. It also fixes the result's order.
            ASSERT_EQ(result.frequencies.size(), expected.holding.size());
            auto pair = expected.holding.begin();
            for (const Pair_Frequency& found : result.frequencies) {
                EXPECT_EQ(found.i, pair->first.first);
                EXPECT_EQ(found.j, pair->first.second);
                // Both numbers are exact doubles, so one division rounds the fraction once.
                EXPECT_EQ(found.frequency, static_cast<double>(pair->second) /
                                               static_cast<double>(expected.optimalCount));
                ++pair;
            }
            ASSERT_EQ(result.structures.size(), 1U);
            EXPECT_EQ(Reference_Dot_Bracket(Pairs_Of(result.structures[0]), sequence.size()),
                      expected.representative);
        }
    }
}

// Asking for the frequencies alone adds them and leaves the structures drawn as they were.
TEST(Fold_Sequence, FrequenciesLeaveTheDrawnStructuresAsTheyWere) {
    std::mt19937 generator(1812);
    const std::string sequence = Random_Sequence(generator, 300);
    // Plain draws, mode 0, are the telling case: finding the frequencies means counting, and a
    // draw that changed its method once counts exist could give other structures from the same
    // seed.
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        Fold_Options options;
        options.uniform = mode == 1;
        options.all = mode == 2;
        options.structures = options.all ? 1 : 3;
        Fold_Options withFrequencies = options;
        withFrequencies.frequencies = true;
        const Fold_Result without =
            Fold_Sequence({"x", sequence, {}}, options, testNames, 1, std::size_t{1} << 30);
        const Fold_Result with =
            Fold_Sequence({"x", sequence, {}}, withFrequencies, testNames, 1, std::size_t{1} << 30);
        ASSERT_TRUE(with.Folded()) << with.message;
        EXPECT_TRUE(without.frequencies.empty());
        EXPECT_FALSE(with.frequencies.empty());
        const auto texts = [&](const Fold_Result& result) {
            std::vector<std::string> written;
            for (const RNA_2nd_Struct& thisStruct : result.structures) {
                written.push_back(Reference_Dot_Bracket(Pairs_Of(thisStruct), sequence.size()));
            }
            return written;
        };
        EXPECT_EQ(texts(with), texts(without));
    }
}

// A kept fold counts and finds the frequencies when first asked, whichever is asked first,
// and gives the same as a fold of the sequence in one pass.
TEST(Kept_Fold, FindsTheFrequenciesAndTheMostRepresentativeStructureWhenFirstAsked) {
    std::mt19937 generator(1815);
    const std::string sequence = Random_Sequence(generator, 200);
    Fold_Options options;
    options.guPairs = true;
    options.frequencies = true;
    options.mea = true;
    const Fold_Result once =
        Fold_Sequence({"x", sequence, {}}, options, testNames, 1, std::size_t{1} << 30);
    ASSERT_TRUE(once.Folded()) << once.message;

    Kept_Fold fold(testNames);
    std::string message;
    // The fill must not count by itself, though the options ask for frequencies. It uses two
    // threads against one in the single pass, so equal results also show that the number of
    // threads makes no difference.
    ASSERT_TRUE(fold.Fill(sequence, options, 2, std::size_t{1} << 30, {}, message)) << message;
    EXPECT_FALSE(fold.Is_Counted());
    RNA_2nd_Struct representative;
    // This one call has to run the count and find the frequencies itself; asking for the
    // frequencies afterwards must still succeed.
    ASSERT_TRUE(fold.Most_Representative(std::size_t{1} << 30, representative, message));
    EXPECT_TRUE(fold.Is_Counted());
    ASSERT_TRUE(fold.Has_Frequencies());
    EXPECT_TRUE(fold.Find_Frequencies(std::size_t{1} << 30, message));
    ASSERT_EQ(once.structures.size(), 1U);
    EXPECT_EQ(Pairs_Of(representative), Pairs_Of(once.structures[0]));
    EXPECT_EQ(fold.Pair_Counts().Total(), fold.Counts().Total());
    EXPECT_EQ(exact_count::Decimal(fold.Pair_Counts().Total()), once.optimalCount);
    const std::vector<Pair_Frequency> frequencies = fold.Frequencies();
    ASSERT_EQ(frequencies.size(), once.frequencies.size());
    for (std::size_t k = 0; k < frequencies.size(); ++k) {
        EXPECT_EQ(frequencies[k].i, once.frequencies[k].i);
        EXPECT_EQ(frequencies[k].j, once.frequencies[k].j);
        // Exact equality is meant: both sides round the same fraction once, so not even the last
        // bit may differ.
        EXPECT_EQ(frequencies[k].frequency, once.frequencies[k].frequency);
    }
}

TEST(Fold_Sequence, TheMemoryCheckCoversTheFrequenciesAndTheMostRepresentativeStructure) {
    Fold_Options counting;
    counting.count = true;
    Fold_Options frequencies = counting;
    frequencies.frequencies = true;
    Fold_Options mea = frequencies;
    mea.mea = true;
    for (const std::size_t n : {std::size_t{100}, std::size_t{20000}}) {
        EXPECT_LT(Needed_Bytes(n, counting), Needed_Bytes(n, frequencies));
        EXPECT_LT(Needed_Bytes(n, frequencies), Needed_Bytes(n, mea));
    }
    const std::string sequence(3000, 'G');
    // The limit is exactly what this length needs without the representative structure, so the
    // fold is refused only if the estimate includes the extra memory for it.
    const Fold_Result result =
        Fold_Sequence({"x", sequence, {}}, mea, testNames, 1, Needed_Bytes(3000, frequencies));
    EXPECT_EQ(result.outcome, Fold_Result::Outcome::Too_Long);
    EXPECT_EQ(result.message.rfind("The sequence is too long to analyse here with --count and "
                                   "--mea and --dot-plot: 3000 bases need about ",
                                   0),
              0u)
        << result.message;
}

TEST(Longest_Foldable, IsTheLastLengthWhoseNeedFits) {
    for (const bool counting : {false, true}) {
        Fold_Options options;
        options.count = counting;
        for (const std::size_t n : {std::size_t{0}, std::size_t{100}, std::size_t{20000}}) {
            SCOPED_TRACE(n);
            // Longest_Foldable has to undo Needed_Bytes. The least memory that gives n is the need
            // of n, and the most is one byte below the need of n + 1. Checking both ends covers
            // the range between them as long as a larger limit never gives a shorter length.
            EXPECT_EQ(Longest_Foldable(Needed_Bytes(n, options), options), n);
            EXPECT_EQ(Longest_Foldable(Needed_Bytes(n + 1, options) - 1, options), n);
        }
    }
}

}  // namespace
