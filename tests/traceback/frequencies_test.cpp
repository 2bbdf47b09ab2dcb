#include "traceback/frequencies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "reference.h"
#include "sanitizers.h"
#include "table/full_table.h"
#include "traceback/count.h"
#include "traceback/representative.h"

// Shows a rule in the names of failed cases.
static void PrintTo(const Reference_Rule& rule, std::ostream* out) {
    *out << (rule.guPairs ? "--gu " : "") << "--min-loop " << rule.minHairpin;
}

namespace {

std::string Rule_Name(const Reference_Rule& rule) {
    return std::string(rule.guPairs ? "with" : "without") + " G-U, least hairpin " +
           std::to_string(rule.minHairpin);
}

// Folds, counts and finds the pair frequencies and the most representative structure of one
// sequence after another with the same objects, as a long run does, so that state left over
// from an earlier sequence shows.
struct Analyser {
    void Analyse(const std::string& sequence, const Reference_Rule& rule) {
        table.Reset(sequence, Pairing_Model(rule.guPairs, rule.minHairpin));
        ASSERT_TRUE(table.Reserve());
        table.Fill({}, 1);
        ASSERT_TRUE(counts.Count(table, sequence));
        ASSERT_TRUE(frequencies.Compute(counts));
        ASSERT_TRUE(Most_Representative_Struct(counts, frequencies, representative));
    }

    Full_Table table;
    OPT_Struct_Counts counts;
    OPT_Pair_Frequencies frequencies;
    RNA_2nd_Struct representative;
};

// What the brute force says of a sequence: for every pair held by an optimal structure, how
// many hold it, and the optimal structure with the greatest sum of those numbers over its
// pairs, the first in dot-bracket order among equal sums.
struct Enumerated {
    uint64_t optimalCount = 0;
    std::map<std::pair<int32_t, int32_t>, uint64_t> holding;
    std::string representative;
};

// Gives the optimal structures of sequence under rule: by the brute force over every
// structure up to bruteForceBases bases, by the reference's pruned enumeration beyond.
constexpr std::size_t bruteForceBases = 10;

std::vector<Reference_Pairs> Optimal_Structures(const std::string& sequence,
                                                const Reference_Rule& rule) {
    if (sequence.size() > bruteForceBases) return Reference_Optimal_Structures(sequence, rule);
    const auto n = static_cast<int32_t>(sequence.size());
    std::vector<Reference_Pairs> all = Reference_All_Structures(sequence, 0, n - 1, rule);
    std::size_t most = 0;
    for (const Reference_Pairs& pairs : all) most = std::max(most, pairs.size());
    std::erase_if(all, [most](const Reference_Pairs& pairs) { return pairs.size() != most; });
    return all;
}

Enumerated Enumerate(const std::string& sequence, const Reference_Rule& rule) {
    const auto n = static_cast<int32_t>(sequence.size());
    const std::vector<Reference_Pairs> optimal = Optimal_Structures(sequence, rule);
    // The number of optimal structures holding i-j at i * n + j.
    std::vector<uint64_t> holding(sequence.size() * sequence.size(), 0);
    const auto holdingOf = [&](const std::pair<int32_t, int32_t>& pair) -> uint64_t& {
        return holding[static_cast<std::size_t>(pair.first) * sequence.size() +
                       static_cast<std::size_t>(pair.second)];
    };
    Enumerated enumerated;
    for (const Reference_Pairs& pairs : optimal) {
        ++enumerated.optimalCount;
        for (const auto& pair : pairs) ++holdingOf(pair);
    }
    uint64_t bestSum = 0;
    for (const Reference_Pairs& pairs : optimal) {
        uint64_t sum = 0;
        for (const auto& pair : pairs) sum += holdingOf(pair);
        if (!enumerated.representative.empty() && sum < bestSum) continue;
        const std::string text = Reference_Dot_Bracket(pairs, sequence.size());
        if (enumerated.representative.empty() || sum > bestSum ||
            text < enumerated.representative) {
            bestSum = sum;
            enumerated.representative = text;
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = i + 1; j < n; ++j) {
            if (holdingOf({i, j}) > 0) enumerated.holding[{i, j}] = holdingOf({i, j});
        }
    }
    return enumerated;
}

std::string Dot_Bracket(const RNA_2nd_Struct& thisStruct, std::size_t n) {
    Reference_Pairs pairs;
    for (const Base_Pair& pair : thisStruct) pairs.emplace_back(pair.i, pair.j);
    return Reference_Dot_Bracket(pairs, n);
}

// Checks the number of structures behind every frequency, and the most representative
// structure, against the brute force.
void Check_Against_Brute_Force(Analyser& analyser, const std::string& sequence,
                               const Reference_Rule& rule) {
    const Enumerated expected = Enumerate(sequence, rule);
    analyser.Analyse(sequence, rule);
    if (::testing::Test::HasFatalFailure()) return;
    const OPT_Pair_Frequencies& frequencies = analyser.frequencies;
    ASSERT_EQ(frequencies.Total(), expected.optimalCount);
    ASSERT_EQ(frequencies.Pairs().size(), expected.holding.size());
    std::size_t k = 0;
    for (const auto& [pair, holding] : expected.holding) {
        const OPT_Pair_Frequencies::Pair_Count& found = frequencies.Pairs()[k++];
        ASSERT_EQ(found.i, pair.first);
        ASSERT_EQ(found.j, pair.second);
        ASSERT_EQ(found.structures, holding) << pair.first << "-" << pair.second;
        ASSERT_EQ(frequencies.Structures_Holding(pair.first, pair.second), holding);
    }
    ASSERT_EQ(frequencies.Structures_Holding(0, static_cast<int32_t>(sequence.size())), 0);
    ASSERT_EQ(Dot_Bracket(analyser.representative, sequence.size()), expected.representative);
    ASSERT_TRUE(std::is_sorted(analyser.representative.begin(), analyser.representative.end(),
                               Less_By_I()));
}

// The pairing rules the tests fold under: the dialogue's, and others with G-U pairs and
// other least hairpins.
class Under_Rule : public ::testing::TestWithParam<Reference_Rule> {};

INSTANTIATE_TEST_SUITE_P(Rules, Under_Rule,
                         ::testing::Values(Reference_Rule{false, 4}, Reference_Rule{true, 4},
                                           Reference_Rule{false, 3}, Reference_Rule{true, 2},
                                           Reference_Rule{false, 0}),
                         [](const ::testing::TestParamInfo<Reference_Rule>& info) {
                             return std::string(info.param.guPairs ? "GU" : "WatsonCrick") +
                                    "_LeastHairpin" + std::to_string(info.param.minHairpin);
                         });

TEST_P(Under_Rule, FrequenciesAndTheRepresentativeOfEverySequenceUpToTenBasesMatchTheBruteForce) {
    // Swapping A with C and U with G at once maps pairs onto pairs under every rule, with G-U
    // or without, and keeps every dot-bracket: a sequence and its image have the same
    // structures, counts and representative. Of the longest, one of each image pair is
    // folded, the one that begins with A or U; shorter ones are all folded. A sanitizer, many
    // times slower, looks for what goes wrong in memory, which sequences of eight bases reach
    // as well: it stops there, and the build without one checks every sequence of ten.
    const Reference_Rule rule = GetParam();
    constexpr std::size_t longest = Under_Sanitizer() ? 8 : 10;
    Analyser analyser;
    for (std::size_t length = 0; length <= longest; ++length) {
        for (const std::string& sequence : Reference_Every_Sequence(length)) {
            if (length == longest && sequence[0] != 'A' && sequence[0] != 'U') continue;
            SCOPED_TRACE(sequence);
            Check_Against_Brute_Force(analyser, sequence, rule);
            if (HasFatalFailure()) return;
        }
    }
}

TEST_P(Under_Rule, SeededSequencesWithUpToThousandsOfOptimalStructuresMatchTheEnumeration) {
    // Random sequences over all four letters, and over A and U alone, whose optimal structures
    // run into the thousands; a longer least hairpin needs longer sequences for as many.
    const Reference_Rule rule = GetParam();
    std::mt19937 generator(1807 + static_cast<unsigned>(rule.minHairpin) * 2 + rule.guPairs);
    const auto longest = static_cast<std::size_t>(rule.minHairpin);
    std::uniform_int_distribution<std::size_t> length(11, 30 + 7 * longest);
    std::uniform_int_distribution<std::size_t> twoLetterLength(11, 20 + 4 * longest);
    std::uniform_int_distribution<int> letter(0, 3);
    Analyser analyser;
    uint64_t most = 0;
    for (int sample = 0; sample < 120; ++sample) {
        const bool twoLetters = sample % 3 == 2;
        std::string sequence(twoLetters ? twoLetterLength(generator) : length(generator), 'A');
        for (char& base : sequence) base = "AUCG"[letter(generator) % (twoLetters ? 2 : 4)];
        SCOPED_TRACE(sequence);
        Check_Against_Brute_Force(analyser, sequence, rule);
        if (HasFatalFailure()) return;
        most = std::max(most, exact_count::Low_Word(analyser.frequencies.Total()));
    }
    EXPECT_GE(most, 1000U) << "no sequence drawn had a thousand optimal structures";
}

std::string Example(const std::string& fileName) {
    std::ifstream in(std::string(EXAMPLES_DIR) + "/" + fileName);
    std::string sequence;
    for (std::string word; in >> word;) sequence += word;
    return sequence;
}

// The number of optimal structures holding each pair, by inside and outside counts over every
// interval of the sequence on the reference's own OPT, keyed by the pair.
std::map<std::pair<int32_t, int32_t>, Exact_Count> Reference_Holding(const std::string& sequence,
                                                                     const Reference_Rule& rule) {
    const Reference_Fold fold(sequence, rule);
    const auto n = static_cast<int32_t>(sequence.size());
    const auto width = static_cast<std::size_t>(n + 1);
    // The counts of i..j at i * width + j + 1, so that an empty i..i-1 has a place; every
    // interval without a pair has one structure.
    std::vector<Exact_Count> inside(width * width, 1);
    std::vector<Exact_Count> outside(width * width, 0);
    const auto at = [&](std::vector<Exact_Count>& table, int32_t i, int32_t j) -> Exact_Count& {
        return table[static_cast<std::size_t>(i) * width + static_cast<std::size_t>(j + 1)];
    };
    const auto pairsWith = [&](int32_t i, int32_t j, int32_t t) {
        return fold.Can_Pair_At(t, j) &&
               fold.Opt(i, t - 1) + fold.Opt(t + 1, j - 1) + 1 == fold.Opt(i, j);
    };
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t i = j; i >= 0; --i) {
            if (fold.Opt(i, j) == 0) continue;
            Exact_Count sum = fold.Opt(i, j - 1) == fold.Opt(i, j) ? at(inside, i, j - 1) : 0;
            for (int32_t t = i; t < j; ++t) {
                if (pairsWith(i, j, t)) sum += at(inside, i, t - 1) * at(inside, t + 1, j - 1);
            }
            at(inside, i, j) = sum;
        }
    }
    std::map<std::pair<int32_t, int32_t>, Exact_Count> holding;
    if (n == 0) return holding;
    at(outside, 0, n - 1) = 1;
    for (int32_t j = n - 1; j >= 0; --j) {
        for (int32_t i = 0; i <= j; ++i) {
            const Exact_Count around = at(outside, i, j);
            if (around == 0 || fold.Opt(i, j) == 0) continue;
            if (fold.Opt(i, j - 1) == fold.Opt(i, j)) at(outside, i, j - 1) += around;
            for (int32_t t = i; t < j; ++t) {
                if (!pairsWith(i, j, t)) continue;
                const Exact_Count& left = at(inside, i, t - 1);
                const Exact_Count& enclosed = at(inside, t + 1, j - 1);
                if (t > i) at(outside, i, t - 1) += around * enclosed;
                if (t + 1 <= j - 1) at(outside, t + 1, j - 1) += around * left;
                holding[{t, j}] += around * left * enclosed;
            }
        }
    }
    return holding;
}

TEST(OPT_Pair_Frequencies, RealSequencesMatchInsideAndOutsideCountsOverEveryInterval) {
    const struct {
        const char* file;
        Reference_Rule rule;
    } cases[] = {
        {"trna_CP001399_1388329.txt", {false, 4}},  {"trna_CP001399_1388329.txt", {true, 3}},
        {"vault_BAAF04097857.txt", {false, 4}},     {"vault_BAAF04097857.txt", {true, 0}},
        {"plant_srp_ABCN01005680.txt", {false, 4}},
    };
    Analyser analyser;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ", " + Rule_Name(c.rule));
        const std::string sequence = Example(c.file);
        ASSERT_FALSE(sequence.empty());
        analyser.Analyse(sequence, c.rule);
        if (HasFatalFailure()) return;
        const auto expected = Reference_Holding(sequence, c.rule);
        const auto& found = analyser.frequencies.Pairs();
        ASSERT_EQ(found.size(), expected.size());
        std::size_t k = 0;
        Exact_Count pairsInAll = 0;
        for (const auto& [pair, holding] : expected) {
            EXPECT_EQ(found[k].i, pair.first);
            EXPECT_EQ(found[k].j, pair.second);
            EXPECT_EQ(found[k].structures, holding) << pair.first << "-" << pair.second;
            pairsInAll += found[k].structures;
            ++k;
        }
        // Every optimal structure holds the same number of pairs.
        EXPECT_EQ(pairsInAll, analyser.frequencies.Total() * Reference_Max_Pairs(sequence, c.rule));
        EXPECT_LE(analyser.frequencies.Bytes(),
                  OPT_Pair_Frequencies::Estimated_Bytes(sequence.size()));
    }
}

TEST(OPT_Pair_Frequencies, RealSequencesGiveAnOptimalRepresentativeWithTheGreatestSum) {
    // The tRNA's 104 and the vault RNA's 115,660 optimal structures, each scored from the
    // reference's own counts of the structures holding each pair.
    const char* const examples[] = {"trna_CP001399_1388329.txt", "vault_BAAF04097857.txt"};
    Analyser analyser;
    for (const char* example : examples) {
        SCOPED_TRACE(example);
        const std::string sequence = Example(example);
        const Reference_Rule rule{false, 4};
        analyser.Analyse(sequence, rule);
        if (HasFatalFailure()) return;
        const auto holding = Reference_Holding(sequence, rule);
        const auto score = [&](const RNA_2nd_Struct& thisStruct) {
            Exact_Count sum = 0;
            for (const Base_Pair& pair : thisStruct) sum += holding.at({pair.i, pair.j});
            return sum;
        };
        Reference_Pairs pairs;
        for (const Base_Pair& pair : analyser.representative) pairs.emplace_back(pair.i, pair.j);
        ASSERT_TRUE(Reference_Is_Structure(sequence, pairs, rule));
        ASSERT_EQ(static_cast<int32_t>(pairs.size()), Reference_Max_Pairs(sequence, rule));
        const Exact_Count best = score(analyser.representative);
        // Every optimal structure by its rank: none scores more, and none that scores as much
        // comes first in dot-bracket order.
        const std::string text = Dot_Bracket(analyser.representative, sequence.size());
        RNA_2nd_Struct other;
        for (Exact_Count rank = 0; rank < analyser.counts.Total(); ++rank) {
            analyser.counts.Unrank(rank, other);
            const Exact_Count otherScore = score(other);
            ASSERT_LE(otherScore, best);
            if (otherScore == best) {
                ASSERT_LE(text, Dot_Bracket(other, sequence.size()));
            }
        }
    }
}

TEST(OPT_Pair_Frequencies, RefusesToComputeBeyondItsBudget) {
    const std::string sequence = Example("plant_srp_ABCN01005680.txt");
    Analyser analyser;
    analyser.Analyse(sequence, {false, 4});
    if (HasFatalFailure()) return;
    const std::vector<OPT_Pair_Frequencies::Pair_Count> all = analyser.frequencies.Pairs();
    const std::size_t needed = analyser.frequencies.Bytes();
    OPT_Pair_Frequencies frequencies;
    EXPECT_FALSE(frequencies.Compute(analyser.counts, needed / 2));
    EXPECT_TRUE(frequencies.Pairs().empty());
    EXPECT_EQ(frequencies.Total(), 1);
    // Enough to start with, but not for the pairs found on the way: the pass stops there.
    const std::size_t starting = OPT_Pair_Frequencies::Starting_Bytes(analyser.counts);
    EXPECT_FALSE(frequencies.Compute(analyser.counts, starting + needed / 2));
    EXPECT_TRUE(frequencies.Pairs().empty());
    EXPECT_TRUE(frequencies.Compute(analyser.counts, 4 * needed));
    ASSERT_EQ(frequencies.Pairs().size(), all.size());
    for (std::size_t k = 0; k < all.size(); ++k)
        EXPECT_EQ(frequencies.Pairs()[k].structures, all[k].structures);

    RNA_2nd_Struct representative{{0, 10, 0}};
    EXPECT_FALSE(Most_Representative_Struct(analyser.counts, frequencies, representative, 1000));
    EXPECT_TRUE(representative.empty());
    EXPECT_TRUE(Most_Representative_Struct(analyser.counts, frequencies, representative,
                                           Most_Representative_Estimated_Bytes(sequence.size())));
    EXPECT_EQ(Dot_Bracket(representative, sequence.size()),
              Dot_Bracket(analyser.representative, sequence.size()));
}

TEST(OPT_Pair_Frequencies, NearestDoubleRoundsTheExactFractionToNearestEven) {
    const Exact_Count two54 = Exact_Count(1) << 54;
    const double ulpAtHalf = std::ldexp(1.0, -53);
    const auto tenTo = [](unsigned long exponent) {
        Exact_Count power = 1;
        for (unsigned long k = 0; k < exponent; ++k) power *= 10;
        return power;
    };
    const struct {
        std::string name;
        Exact_Count part;
        Exact_Count whole;
        double nearest;
    } cases[] = {
        {"none", 0, 7, 0.0},
        {"all", 104, 104, 1.0},
        {"a third", 1, 3, 1.0 / 3.0},
        {"two thirds of a big number", 2 * tenTo(52), 3 * tenTo(52), 2.0 / 3.0},
        {"a power of two", 1, 128, 0.0078125},
        {"halfway, to the even one below", (Exact_Count(1) << 53) + 1, two54, 0.5},
        {"halfway, to the even one above", (Exact_Count(1) << 53) + 3, two54, 0.5 + 2 * ulpAtHalf},
        {"just above halfway", 3 * ((Exact_Count(1) << 53) + 1) + 1, 3 * two54, 0.5 + ulpAtHalf},
        {"just below halfway", 3 * ((Exact_Count(1) << 53) + 1) - 1, 3 * two54, 0.5},
        // The quotient's bits stop exactly halfway; only the remainder far below them says
        // that the fraction lies above.
        {"above halfway by a remainder below the quotient's bits",
         (Exact_Count(1) << 100) + (Exact_Count(1) << 47) + 1, Exact_Count(1) << 101,
         0.5 + ulpAtHalf},
        {"tiny", 1, tenTo(60), 1e-60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OPT_Pair_Frequencies::Nearest_Double(c.part, c.whole), c.nearest);
    }
}

}  // namespace
