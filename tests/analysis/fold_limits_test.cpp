#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "analysis/fold_sequence.h"
#include "reference.h"
#include "reference_limits.h"
#include "test_names.h"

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

// Gives a line of constraints for n bases: mostly '.', some of every other mark, and
// brackets that match.
std::string Random_Constraint(std::mt19937& generator, std::size_t n) {
    std::string line(n, '.');
    for (char& mark : line) {
        const uint32_t roll = generator() % 100;
        mark = roll < 62 ? '.' : roll < 72 ? 'x' : roll < 80 ? '|' : roll < 88 ? '<' : '>';
    }
    if (n >= 2 && generator() % 2 == 0) {
        const std::size_t open = generator() % (n - 1);
        const std::size_t close = open + 1 + generator() % (n - 1 - open);
        line[open] = '(';
        line[close] = ')';
        // Marks between them that would cross the brackets are left to the fold to refuse.
    }
    return line;
}

struct Limits_Sample {
    std::string sequence;
    std::string constraint;
    int32_t maxSpan;
    bool gu;
    int32_t minLoop;
};

std::string Describe(const Limits_Sample& sample) {
    return sample.sequence + " constraint '" + sample.constraint + "' span " +
           std::to_string(sample.maxSpan) + (sample.gu ? " gu" : "") + " min-loop " +
           std::to_string(sample.minLoop);
}

// A seeded sample of short sequences with constraints, spans or both, and every rule.
std::vector<Limits_Sample> Samples() {
    std::mt19937 generator(2026);
    std::vector<Limits_Sample> samples;
    for (int k = 0; k < 400; ++k) {
        Limits_Sample sample;
        const std::size_t n = 1 + generator() % 13;
        sample.sequence = Random_Sequence(generator, n);
        sample.gu = generator() % 2 == 0;
        sample.minLoop = static_cast<int32_t>(generator() % 4);
        const uint32_t kind = generator() % 3;
        if (kind != 1) sample.constraint = Random_Constraint(generator, n);
        sample.maxSpan =
            kind != 0 ? sample.minLoop + 1 + static_cast<int32_t>(generator() % (n + 1)) : 0;
        samples.push_back(sample);
    }
    return samples;
}

// Gives the fold of a sample as options ask, with its rule and limits.
Fold_Result Fold_Sample(const Limits_Sample& sample, Fold_Options options) {
    options.guPairs = sample.gu;
    options.minLoop = sample.minLoop;
    options.maxSpan = sample.maxSpan;
    return Fold_Sequence({"x", sample.sequence, sample.constraint}, options, testNames, 2,
                         std::size_t{1} << 30);
}

// Under constraints and a largest span, the count, the listing, the uniform draws and the
// walk give exactly the optimal structures among those that meet them, as the enumeration
// of every structure finds them; when none meets them the record fails with that said.
TEST(Fold_Sequence, LimitedFoldsAreTheOptimaOfTheStructuresWithinTheLimits) {
    int32_t impossible = 0;
    int32_t several = 0;
    for (const Limits_Sample& sample : Samples()) {
        SCOPED_TRACE(Describe(sample));
        const std::vector<Reference_Pairs> optimal =
            Reference_Optimal_Meeting(sample.sequence, Reference_Rule{sample.gu, sample.minLoop},
                                      sample.constraint, sample.maxSpan);
        std::set<std::string> expected;
        for (const Reference_Pairs& pairs : optimal) {
            expected.insert(Reference_Dot_Bracket(pairs, sample.sequence.size()));
        }
        Fold_Options walk;
        walk.structures = 3;
        Fold_Options all;
        all.all = true;
        Fold_Options uniform;
        uniform.count = uniform.uniform = true;
        uniform.structures = 3;
        for (const Fold_Options& options : {walk, all, uniform}) {
            const Fold_Result result = Fold_Sample(sample, options);
            if (optimal.empty()) {
                EXPECT_EQ(result.outcome, Fold_Result::Outcome::Failed);
                EXPECT_EQ(result.message, "no structure meets the constraint");
                continue;
            }
            ASSERT_TRUE(result.Folded()) << result.message;
            EXPECT_EQ(result.maxPairs, static_cast<int32_t>(optimal.front().size()));
            std::vector<std::string> given;
            for (const RNA_2nd_Struct& thisStruct : result.structures) {
                given.push_back(
                    Reference_Dot_Bracket(Pairs_Of(thisStruct), sample.sequence.size()));
                EXPECT_EQ(expected.count(given.back()), 1u) << given.back();
            }
            if (options.all) {
                EXPECT_EQ(given, std::vector<std::string>(expected.begin(), expected.end()));
            }
            if (options.count) {
                EXPECT_EQ(result.optimalCount, std::to_string(optimal.size()));
            }
        }
        impossible += optimal.empty() ? 1 : 0;
        several += optimal.size() > 1 ? 1 : 0;
    }
    // The sample holds both kinds of records.
    EXPECT_GT(impossible, 20);
    EXPECT_GT(several, 50);
}

// Under constraints and a largest span, the frequency of each pair and the most
// representative structure are those of the optimal structures within the limits, as the
// enumeration finds them: the share of them that holds the pair, and the one whose pairs the
// most of them hold (the first in dot-bracket order among equals).
TEST(Fold_Sequence, FrequenciesAndTheRepresentativeStructureFollowTheLimits) {
    int32_t compared = 0;
    for (const Limits_Sample& sample : Samples()) {
        SCOPED_TRACE(Describe(sample));
        const std::vector<Reference_Pairs> optimal =
            Reference_Optimal_Meeting(sample.sequence, Reference_Rule{sample.gu, sample.minLoop},
                                      sample.constraint, sample.maxSpan);
        if (optimal.empty()) continue;
        std::map<std::pair<int32_t, int32_t>, std::size_t> holding;
        for (const Reference_Pairs& pairs : optimal) {
            for (const auto& pair : pairs) ++holding[pair];
        }
        std::string best;
        std::size_t bestScore = 0;
        std::set<std::string> ordered;
        std::map<std::string, std::size_t> scoreOf;
        for (const Reference_Pairs& pairs : optimal) {
            std::size_t score = 0;
            for (const auto& pair : pairs) score += holding[pair];
            const std::string dotBracket = Reference_Dot_Bracket(pairs, sample.sequence.size());
            ordered.insert(dotBracket);
            scoreOf[dotBracket] = score;
        }
        for (const std::string& dotBracket : ordered) {
            if (best.empty() || scoreOf[dotBracket] > bestScore) {
                best = dotBracket;
                bestScore = scoreOf[dotBracket];
            }
        }
        Fold_Options options;
        options.mea = true;
        options.frequencies = true;
        const Fold_Result result = Fold_Sample(sample, options);
        ASSERT_TRUE(result.Folded()) << result.message;
        ASSERT_EQ(result.frequencies.size(), holding.size());
        std::size_t k = 0;
        for (const auto& [pair, count] : holding) {
            const Pair_Frequency& given = result.frequencies[k++];
            EXPECT_EQ(given.i, pair.first);
            EXPECT_EQ(given.j, pair.second);
            EXPECT_DOUBLE_EQ(given.frequency,
                             static_cast<double>(count) / static_cast<double>(optimal.size()));
        }
        ASSERT_EQ(result.structures.size(), 1u);
        EXPECT_EQ(Reference_Dot_Bracket(Pairs_Of(result.structures[0]), sample.sequence.size()),
                  best);
        ++compared;
    }
    EXPECT_GT(compared, 150);
}

// The uniform draw under limits gives each optimal structure its share.
TEST(Fold_Sequence, UniformDrawUnderLimitsReachesEveryOptimalStructure) {
    const Limits_Sample sample{"GGAGGCAAAAGCUUCA", "......<..x......", 9, false, 3};
    const std::vector<Reference_Pairs> optimal =
        Reference_Optimal_Meeting(sample.sequence, Reference_Rule{false, 3}, sample.constraint, 9);
    ASSERT_GT(optimal.size(), 2u) << optimal.size();
    Fold_Options options;
    options.uniform = true;
    options.structures = 200 * optimal.size();
    const Fold_Result result = Fold_Sample(sample, options);
    ASSERT_TRUE(result.Folded()) << result.message;
    std::map<std::string, std::size_t> seen;
    for (const RNA_2nd_Struct& thisStruct : result.structures) {
        ++seen[Reference_Dot_Bracket(Pairs_Of(thisStruct), sample.sequence.size())];
    }
    EXPECT_EQ(seen.size(), optimal.size());
    for (const auto& [structure, times] : seen) EXPECT_GT(times, 100u) << structure;
}

struct Constraint_Error {
    std::string sequence;
    std::string constraint;
    std::string message;
};

// A constraint that cannot be read, or that no structure meets, fails the record with what
// is wrong.
TEST(Fold_Sequence, BadConstraintsFailTheRecordSayingWhy) {
    const Constraint_Error cases[] = {
        {"GGGGAAAACCCC", "((((....)))", "the constraint has 11 characters for 12 bases"},
        {"GGGGAAAACCCC", "((((....))))x", "the constraint has 13 characters for 12 bases"},
        {"GGGGAAAACCCC", "((((....)]))",
         "the constraint holds ']' at position 10, which is none of .x()|<>"},
        {"GGGGAAAACCCC", "(((.....))))", "the constraint's ')' at position 12 closes no '('"},
        {"GGGGAAAACCCC", "((((....))).", "the constraint's '(' at position 1 is never closed"},
        {"AAAAAAAAAAAA", "((((....))))", "no structure meets the constraint"},
        {"GGGGAAAACCCC", "|||||||||||.", "no structure meets the constraint"},
        {"GGGGAAAACCCC", "....<.......", "no structure meets the constraint"},
        {"GGGGAAAACCCC", "...........<", "no structure meets the constraint"},
        {"GGGGAAAACCCC", ">...........", "no structure meets the constraint"},
        {"GGGGAAAACCCC", "(..)........", "no structure meets the constraint"},
    };
    for (const Constraint_Error& c : cases) {
        SCOPED_TRACE(c.constraint);
        const Fold_Result result = Fold_Sequence({"x", c.sequence, c.constraint}, Fold_Options(),
                                                 testNames, 1, std::size_t{1} << 30);
        EXPECT_EQ(result.outcome, Fold_Result::Outcome::Failed);
        EXPECT_EQ(result.message, c.message);
        EXPECT_TRUE(result.structures.empty());
    }
}

// A record whose constraints ask for a pair takes the memory of its own table, and one that
// does not fit is told so with that table's figure.
TEST(Fold_Sequence, ConstrainedRecordTooLongForMemoryNamesItsOwnNeed) {
    std::mt19937 generator(31);
    const std::string sequence = Random_Sequence(generator, 3000);
    std::string constraint(sequence.size(), '.');
    constraint[10] = '|';
    const std::size_t unconstrained = Needed_Bytes(sequence.size(), Fold_Options());
    const std::size_t constrained = Needed_Bytes(sequence.size(), Fold_Options(), true);
    ASSERT_GT(constrained, 2 * unconstrained);
    const Fold_Result result =
        Fold_Sequence({"x", sequence, constraint}, Fold_Options(), testNames, 1, constrained - 1);
    EXPECT_EQ(result.outcome, Fold_Result::Outcome::Too_Long);
    EXPECT_EQ(result.message,
              Too_Long_Text(sequence.size(), Fold_Options(), testNames, "about", true));
    EXPECT_NE(result.message, Too_Long_Text(sequence.size(), Fold_Options(), testNames));
    EXPECT_TRUE(
        Fold_Sequence({"x", sequence, constraint}, Fold_Options(), testNames, 1, constrained)
            .Folded());
}

// A record with positions kept unpaired only is folded by the table of no constraints, with
// or without a largest span, and takes its memory: it folds within what an unconstrained
// record needs and is told that figure when it does not fit.
TEST(Fold_Sequence, RecordWithUnpairedMarksOnlyTakesTheMemoryOfAnUnconstrainedOne) {
    std::mt19937 generator(37);
    const std::string sequence = Random_Sequence(generator, 3000);
    std::string constraint(sequence.size(), '.');
    for (std::size_t p = 0; p < constraint.size(); p += 7) constraint[p] = 'x';
    Fold_Options banded;
    banded.maxSpan = 150;
    for (const Fold_Options& options : {Fold_Options(), banded}) {
        SCOPED_TRACE("span " + std::to_string(options.maxSpan));
        const std::size_t unconstrained = Needed_Bytes(sequence.size(), options);
        ASSERT_NE(Needed_Bytes(sequence.size(), options, true), unconstrained);
        const Fold_Result result =
            Fold_Sequence({"x", sequence, constraint}, options, testNames, 1, unconstrained);
        ASSERT_TRUE(result.Folded()) << result.message;
        for (const Base_Pair& pair : result.structures.at(0)) {
            EXPECT_NE(constraint[static_cast<std::size_t>(pair.i)], 'x') << pair.i;
            EXPECT_NE(constraint[static_cast<std::size_t>(pair.j)], 'x') << pair.j;
        }
        const Fold_Result tooLong =
            Fold_Sequence({"x", sequence, constraint}, options, testNames, 1, unconstrained - 1);
        EXPECT_EQ(tooLong.outcome, Fold_Result::Outcome::Too_Long);
        EXPECT_EQ(tooLong.message, Too_Long_Text(sequence.size(), options, testNames));
    }
}

// A span at least the sequence's length changes nothing; a shorter one keeps every pair
// within it, also on a sequence long enough for the band's pieces on several threads.
TEST(Fold_Sequence, SpanOfTheWholeSequenceChangesNothingAndAShorterOneHolds) {
    std::mt19937 generator(17);
    const std::string sequence = Random_Sequence(generator, 5000);
    const auto n = static_cast<int32_t>(sequence.size());
    Fold_Options options;
    options.structures = 3;
    options.count = options.uniform = true;
    const Fold_Result unlimited =
        Fold_Sequence({"x", sequence, {}}, options, testNames, 4, std::size_t{1} << 32);
    for (const int32_t span : {n - 1, n, n + 100}) {
        Fold_Options limited = options;
        limited.maxSpan = span;
        const Fold_Result result =
            Fold_Sequence({"x", sequence, {}}, limited, testNames, 4, std::size_t{1} << 32);
        EXPECT_EQ(result.maxPairs, unlimited.maxPairs);
        EXPECT_EQ(result.optimalCount, unlimited.optimalCount);
        ASSERT_EQ(result.structures.size(), unlimited.structures.size());
        for (std::size_t k = 0; k < result.structures.size(); ++k) {
            EXPECT_EQ(Pairs_Of(result.structures[k]), Pairs_Of(unlimited.structures[k]));
        }
    }
    Fold_Options limited;
    limited.maxSpan = 40;
    limited.structures = 3;
    const Fold_Result result =
        Fold_Sequence({"x", sequence, {}}, limited, testNames, 4, std::size_t{1} << 32);
    ASSERT_TRUE(result.Folded());
    EXPECT_EQ(result.maxPairs, Reference_Band_Fold(sequence, Reference_Rule{}, 40).Opt(0, n - 1));
    for (const RNA_2nd_Struct& thisStruct : result.structures) {
        EXPECT_EQ(static_cast<int32_t>(thisStruct.size()), result.maxPairs);
        EXPECT_TRUE(Reference_Is_Structure(sequence, Pairs_Of(thisStruct)));
        EXPECT_TRUE(Reference_Meets(Pairs_Of(thisStruct), sequence.size(), {}, 40));
    }
}

// Under a short span the memory check counts the band, so ten million bases fit where the
// full table would need terabytes; counting them asks for more and is refused by name, while
// counting a million asks for what a machine has (the prefixes' counts, small ones elsewhere).
TEST(Fold_Sequence, MemoryOfASpanIsTheBands) {
    Fold_Options options;
    options.maxSpan = 150;
    const std::size_t tenMillion = 10000000;
    EXPECT_LT(Needed_Bytes(tenMillion, options), std::size_t{600} << 20);
    EXPECT_GT(Needed_Bytes(tenMillion, Fold_Options()), std::size_t{1} << 42);
    options.count = true;
    EXPECT_GT(Needed_Bytes(tenMillion, options), std::size_t{8} << 30);
    EXPECT_LT(Needed_Bytes(tenMillion / 10, options), std::size_t{10} << 30);
    const std::string message = Too_Long_Text(tenMillion, options, testNames);
    EXPECT_EQ(message.rfind("The sequence is too long to analyse here with --count: ", 0), 0u);
    EXPECT_GT(Needed_Bytes(5000, Fold_Options(), true), Needed_Bytes(5000, Fold_Options()));
}

// --mea finds the pair frequencies to score the structures, and the frequencies need the
// counts: each need covers the needs of what it runs, so that the too-long message names the
// whole of it and records folded side by side take the shares they use.
TEST(Fold_Sequence, TheNeedOfAnAnalysisCoversWhatItRunsBeneathIt) {
    Fold_Options count;
    count.count = true;
    Fold_Options frequencies;
    frequencies.frequencies = true;
    Fold_Options mea;
    mea.mea = true;
    for (const std::size_t n : {300, 10000, 200000}) {
        SCOPED_TRACE(std::to_string(n) + " bases");
        EXPECT_GT(Needed_Bytes(n, count), Needed_Bytes(n, Fold_Options()));
        EXPECT_GT(Needed_Bytes(n, frequencies), Needed_Bytes(n, count));
        EXPECT_GT(Needed_Bytes(n, mea), Needed_Bytes(n, frequencies));
    }
}

}  // namespace
