/*
 * Checks the counting, listing, unranking and uniform drawing of optimal structures against slower
 * reference code. Most tests go through Counted, which folds a sequence into a Full_Table and
 * counts from it; the counts then feed a lister, ranks or draws, whose structures become
 * dot-bracket strings for comparison. Short sequences are compared with a brute force over all
 * structures, longer ones with Reference_Counts, a plain recurrence over every interval. The
 * remaining tests cover the memory budget, the estimate under a span, the evenness of draws and
 * the start of a listing too long to finish.
 */
#include "traceback/count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "reference.h"
#include "table/band_table.h"
#include "table/full_table.h"
#include "traceback/list_all.h"

namespace {

// The pairing rules the tests fold under: the dialogue's, and others with G-U pairs and
// other least hairpins.
const Reference_Rule rules[] = {{false, 4}, {true, 4}, {false, 0}, {true, 2}};

std::string Rule_Name(const Reference_Rule& rule) {
    return std::string(rule.guPairs ? "with" : "without") + " G-U, least hairpin " +
           std::to_string(rule.minHairpin);
}

// A sequence folded and counted by the program.
struct Counted {
    // The steps depend on each other: Reset gives the table its sequence and rule, Reserve comes
    // before Fill, and Count reads the filled table. The checks are EXPECT because the ASSERT
    // macros return from the function, which a constructor does not allow; a failure here
    // therefore lets the test run on, and callers that loop look for it themselves.
    Counted(const std::string& sequence, const Reference_Rule& rule) : sequence(sequence) {
        table.Reset(sequence, Pairing_Model(rule.guPairs, rule.minHairpin));
        EXPECT_TRUE(table.Reserve());
        table.Fill({}, 1);
        EXPECT_TRUE(counts.Count(table, sequence));
    }

    std::string sequence;
    Full_Table table;
    OPT_Struct_Counts counts;
};

// Keeps only i and j of each pair, in the order given, which is the form the reference helpers
// take.
Reference_Pairs Pairs_Of(const RNA_2nd_Struct& thisStruct) {
    Reference_Pairs pairs;
    for (const Base_Pair& pair : thisStruct) pairs.emplace_back(pair.i, pair.j);
    return pairs;
}

// Checks the count, the listing and the ranks behind the uniform draw of one sequence
// against every structure the brute force finds.
void Check_Against_Brute_Force(const std::string& sequence, const Reference_Rule& rule) {
    // An empty sequence makes n 0 and asks the brute force for the interval 0..-1, so the empty
    // interval is covered too.
    const auto n = static_cast<int32_t>(sequence.size());
    const int32_t best = Reference_Max_Pairs(sequence, rule);
    std::vector<std::string> optimal;
    for (const Reference_Pairs& pairs : Reference_All_Structures(sequence, 0, n - 1, rule)) {
        if (static_cast<int32_t>(pairs.size()) == best) {
            optimal.push_back(Reference_Dot_Bracket(pairs, sequence.size()));
        }
    }
    // The lister must give its structures in this same string order, where '(' sorts before ')'
    // and ')' before '.'.
    std::sort(optimal.begin(), optimal.end());

    const Counted counted(sequence, rule);
    ASSERT_EQ(counted.counts.Total(), optimal.size());

    OPT_Struct_Lister lister(counted.counts);
    std::vector<std::string> listed;
    RNA_2nd_Struct thisStruct;
    while (lister.Next(thisStruct)) {
        ASSERT_TRUE(std::is_sorted(thisStruct.begin(), thisStruct.end(), Less_By_I()));
        listed.push_back(Reference_Dot_Bracket(Pairs_Of(thisStruct), sequence.size()));
        // Stops a lister that repeats itself or does not end, instead of letting the loop run on.
        ASSERT_LE(listed.size(), optimal.size());
    }
    // The listing is compared as it came, unsorted, so this checks the order as well as that
    // nothing is missing or doubled.
    ASSERT_EQ(listed, optimal);

    // A uniform rank unranked is a uniform draw when unranking is a one-to-one map onto the
    // optimal structures.
    std::vector<std::string> unranked;
    // Ranks run from 0 to one below the total. The results are sorted before the comparison, so
    // the test asks only that each structure has exactly one rank, not which rank it has.
    for (std::size_t rank = 0; rank < optimal.size(); ++rank) {
        counted.counts.Unrank(rank, thisStruct);
        ASSERT_TRUE(std::is_sorted(thisStruct.begin(), thisStruct.end(), Less_By_I()));
        unranked.push_back(Reference_Dot_Bracket(Pairs_Of(thisStruct), sequence.size()));
    }
    std::sort(unranked.begin(), unranked.end());
    ASSERT_EQ(unranked, optimal);

    // The seed follows from the case, so a failure repeats: 3 optimal structures of 10 bases give
    // 3 * 7919 + 10 = 23767. These few draws are checked only for being optimal; how evenly they
    // fall is left to the chi-square test.
    std::mt19937_64 generator(static_cast<uint64_t>(optimal.size()) * 7919 + sequence.size());
    for (int draw = 0; draw < 4; ++draw) {
        counted.counts.Draw_Uniform(generator, thisStruct);
        ASSERT_TRUE(
            std::binary_search(optimal.begin(), optimal.end(),
                               Reference_Dot_Bracket(Pairs_Of(thisStruct), sequence.size())));
    }
}

TEST(OPT_Struct_Counts, EverySequenceUpToEightBasesMatchesTheBruteForce) {
    for (const Reference_Rule& rule : rules) {
        SCOPED_TRACE(Rule_Name(rule));
        for (std::size_t length = 0; length <= 8; ++length) {
            for (const std::string& sequence : Reference_Every_Sequence(length)) {
                SCOPED_TRACE(sequence);
                Check_Against_Brute_Force(sequence, rule);
                // A failed ASSERT leaves only the function it stands in, so the loops have to stop
                // themselves. HasFailure also catches the EXPECT checks in Counted's constructor.
                if (HasFatalFailure() || HasFailure()) return;
            }
        }
    }
}

TEST(OPT_Struct_Counts, SeededSequencesOfNineToSixteenBasesMatchTheBruteForce) {
    // One generator runs on through all the rules, so each rule gets its own 150 sequences, and a
    // change to the number of samples or rules changes the sequences that follow.
    std::mt19937 generator(2612);
    std::uniform_int_distribution<std::size_t> length(9, 16);
    std::uniform_int_distribution<int> letter(0, 3);
    for (const Reference_Rule& rule : rules) {
        SCOPED_TRACE(Rule_Name(rule));
        for (int sample = 0; sample < 150; ++sample) {
            std::string sequence(length(generator), 'A');
            for (char& base : sequence) base = "ACGU"[letter(generator)];
            SCOPED_TRACE(sequence);
            Check_Against_Brute_Force(sequence, rule);
            if (HasFatalFailure() || HasFailure()) return;
        }
    }
}

// Joins the words of the file, so line breaks and spaces inside a sequence do not matter. A file
// that cannot be opened gives an empty string rather than an error.
std::string Example(const std::string& fileName) {
    std::ifstream in(std::string(EXAMPLES_DIR) + "/" + fileName);
    std::string sequence;
    for (std::string word; in >> word;) sequence += word;
    return sequence;
}

// The counts by the decomposition over every interval, bottom-up, on the reference's own OPT.
class Reference_Counts {
  public:
    // Every count starts at 1, which is already right for an empty interval and for one whose OPT
    // is 0: their only optimal structure has no pairs. The loops overwrite just the intervals that
    // hold a pair. With n = 0 a single place remains, and Total() reads it.
    Reference_Counts(const std::string& sequence, const Reference_Rule& rule)
        : n(static_cast<int32_t>(sequence.size())),
          count(static_cast<std::size_t>(n + 1) * (n + 1), 1) {
        const Reference_Fold fold(sequence, rule);
        // Each count read below belongs to an interval ending before j, so raising j in the outer
        // loop guarantees it is final.
        for (int32_t j = 0; j < n; ++j) {
            for (int32_t i = j; i >= 0; --i) {
                if (fold.Opt(i, j) == 0) continue;
                // Either j is unpaired or it pairs with exactly one t, so the cases do not overlap
                // and their counts add up. Each case counts only if it still reaches OPT. For GCC
                // with least hairpin 0, the whole has OPT 1: leaving the last C unpaired keeps 1
                // and adds 1, and pairing it with G adds 1 * 1, giving 2, for "()." and "(.)".
                Exact_Count sum =
                    fold.Opt(i, j - 1) == fold.Opt(i, j) ? At(i, j - 1) : Exact_Count(0);
                for (int32_t t = i; t < j; ++t) {
                    if (fold.Can_Pair_At(t, j) &&
                        fold.Opt(i, t - 1) + fold.Opt(t + 1, j - 1) + 1 == fold.Opt(i, j)) {
                        // The parts left of t and inside t-j are independent, so their counts
                        // multiply. An empty part counts as one structure, not zero, or the
                        // product would vanish.
                        sum += (t > i ? At(i, t - 1) : Exact_Count(1)) * At(t + 1, j - 1);
                    }
                }
                Place(i, j) = sum;
            }
        }
    }

    // Gives the number of optimal structures of i..j, 1 for an empty interval.
    const Exact_Count& At(int32_t i, int32_t j) const {
        return count[static_cast<std::size_t>(i) * (n + 1) + static_cast<std::size_t>(j + 1)];
    }

    // Gives the number of optimal structures of the whole sequence.
    const Exact_Count& Total() const { return n == 0 ? count[0] : At(0, n - 1); }

  private:
    // count(i, j) sits at i * (n + 1) + j + 1, so that i..i-1 has a place.
    Exact_Count& Place(int32_t i, int32_t j) {
        return count[static_cast<std::size_t>(i) * (n + 1) + static_cast<std::size_t>(j + 1)];
    }

    int32_t n;
    std::vector<Exact_Count> count;
};

// Returns by value because Total() refers into a temporary that is gone once the statement ends.
Exact_Count Reference_Count(const std::string& sequence, const Reference_Rule& rule) {
    return Reference_Counts(sequence, rule).Total();
}

TEST(OPT_Struct_Counts, RealSequencesMatchAnIndependentBigIntegerCount) {
    const char* const examples[] = {"trna_CP001399_1388329.txt", "vault_BAAF04097857.txt",
                                    "plant_srp_ABCN01005680.txt", "rnasep_S_typhimurium.txt"};
    for (const char* example : examples) {
        const std::string sequence = Example(example);
        ASSERT_FALSE(sequence.empty()) << example;
        for (const Reference_Rule& rule : rules) {
            SCOPED_TRACE(std::string(example) + ", " + Rule_Name(rule));
            const Counted counted(sequence, rule);
            EXPECT_EQ(counted.counts.Total(), Reference_Count(sequence, rule));
        }
    }
}

// Counts are summed in 64-bit words until one does not fit: simple repeats whose counts lie
// just below and just above 2^64, and far above it, give every node the reference's count.
TEST(OPT_Struct_Counts, CountsBelowAndAcrossSixtyFourBitsMatchTheReferenceAtEveryNode) {
    // Gives length bases of unit repeated.
    const auto repeat = [](const std::string& unit, std::size_t length) {
        // Whole units are appended until there are enough bases, then the end is cut: AAU to 157
        // bases takes 53 units, 159 bases, and loses the last two.
        std::string bases;
        while (bases.size() < length) bases += unit;
        return bases.substr(0, length);
    };
    struct Case {
        std::string name;
        std::string sequence;
        Reference_Rule rule;
    };
    // The last are two parts whose counts, each below 2^64, multiply to more.
    const Case cases[] = {
        {"(AAU)* of 157", repeat("AAU", 157), rules[0]},
        {"(AAU)* of 158", repeat("AAU", 158), rules[0]},
        {"(GGAC)* of 205", repeat("GGAC", 205), rules[0]},
        {"(GGAC)* of 206", repeat("GGAC", 206), rules[0]},
        {"(AAU)* of 200", repeat("AAU", 200), rules[0]},
        {"(AAU)* of 120", repeat("AAU", 120), rules[1]},
        {"(AAU)* of 150", repeat("AAU", 150), rules[3]},
        {"two (AAU)* of 100", repeat("AAU", 100) + "GGG" + repeat("AAU", 100) + "CCC", rules[0]}};
    // 2^64 itself does not fit a 64-bit word, so it is built as an Exact_Count.
    const Exact_Count twoTo64 = exact_count::Shifted_Left(1, 64);
    bool below = false;
    bool above = false;
    for (const Case& c : cases) {
        const std::string& sequence = c.sequence;
        SCOPED_TRACE(c.name + " bases, " + Rule_Name(c.rule));
        const Counted counted(sequence, c.rule);
        const Reference_Counts reference(sequence, c.rule);
        ASSERT_EQ(counted.counts.Total(), reference.Total());
        // The two flags show that the cases really lie on both sides of the limit: one total must
        // fall between 2^63 and 2^64 and another above 2^64. Without them, a changed sequence or
        // rule could leave the switch of word size untested unnoticed.
        below = below || (reference.Total() > twoTo64 / 2 && reference.Total() < twoTo64);
        above = above || reference.Total() > twoTo64;
        for (std::size_t node = 0; node < counted.counts.Node_Count(); ++node) {
            // A node carries its interval i..j, which is the key into the reference. Checking each
            // node, not just the total, shows where a wrong count first arises.
            const OPT_Struct_Counts::Node& at = counted.counts.Node_At(static_cast<int32_t>(node));
            ASSERT_EQ(counted.counts.Count_Of(static_cast<int32_t>(node)), reference.At(at.i, at.j))
                << at.i << ".." << at.j;
        }
    }
    EXPECT_TRUE(below && above);
}

TEST(OPT_Struct_Counts, RefusesToCountBeyondItsBudget) {
    const std::string sequence = Example("plant_srp_ABCN01005680.txt");
    Counted counted(sequence, rules[0]);
    // The budgets are set from what the finished count holds, so the test follows changes in the
    // size of a node or count.
    const std::size_t needed = counted.counts.Bytes();
    EXPECT_FALSE(counted.counts.Count(counted.table, sequence, needed / 2));
    // A refused count leaves a total of 1, the same as for an empty sequence, and not the earlier
    // result. The same object must then be able to count again with a larger budget.
    EXPECT_EQ(counted.counts.Total(), 1);
    EXPECT_TRUE(counted.counts.Count(counted.table, sequence, 2 * needed));
    EXPECT_EQ(counted.counts.Total(), Reference_Count(sequence, rules[0]));
}

// Under a largest span only the prefixes' counts grow with the sequence: the allowance before
// counting covers what a long random sequence takes, and a million bases are not refused for
// counts the size of a whole sequence's at every interval.
TEST(OPT_Struct_Counts, AllowsUnderASpanForWhatCountingTakes) {
    constexpr std::size_t n = 100000;
    constexpr int32_t span = 150;
    std::mt19937 generator(151);
    std::uniform_int_distribution<int> letter(0, 3);
    std::string sequence;
    for (std::size_t k = 0; k < n; ++k) sequence += "ACGU"[letter(generator)];
    Band_Table table(sequence, Pairing_Model(false, Pairing_Model::defaultMinHairpin, span));
    table.Fill({}, 4);
    OPT_Struct_Counts counts;
    ASSERT_TRUE(counts.Count(table, sequence));
    // The estimate has to be an upper bound on what counting really holds.
    EXPECT_LE(counts.Bytes(), OPT_Struct_Counts::Estimated_Bytes(n, span));

    constexpr std::size_t million = 1000000;
    // The limit is 10 GiB, 10,737,418,240 bytes.
    EXPECT_LT(OPT_Struct_Counts::Estimated_Bytes(million, span), std::size_t{10} << 30U);
    // No pair can span more than n - 1, and a span of 0 stands for none, so both must give the
    // estimate made without a span.
    EXPECT_EQ(OPT_Struct_Counts::Estimated_Bytes(n, n - 1), OPT_Struct_Counts::Estimated_Bytes(n));
    EXPECT_EQ(OPT_Struct_Counts::Estimated_Bytes(n, 0), OPT_Struct_Counts::Estimated_Bytes(n));
}

// Gives the chi-square value that a statistic with the given degrees of freedom exceeds with
// probability 0.001, by the Wilson-Hilferty approximation.
double Chi_Square_Bound(double freedom) {
    // The 0.999 quantile of the normal distribution. With 2 degrees of freedom, spread is 0.111
    // and the result 2 * 1.919^3, about 14.1, close to the exact 13.8. The freedom must be above
    // 0, since it divides; the caller's totals of at least 3 give at least 2.
    const double z = 3.090;
    const double spread = 2.0 / (9.0 * freedom);
    return freedom * std::pow(1.0 - spread + z * std::sqrt(spread), 3.0);
}

TEST(OPT_Struct_Counts, UniformDrawsPassAChiSquareTestAndRepeatForTheSeed) {
    // Seeded random sequences whose optimal structures number 3 to 50, a few of each size.
    std::mt19937 sequences(77);
    std::uniform_int_distribution<int> letter(0, 3);
    int tried = 0;
    int tested = 0;
    // Most of the work is finding sequences with a suitable total; the limit on tries ends the
    // search, and the last check of the test then reports if fewer than 8 were found.
    while (tested < 8 && tried < 1000) {
        ++tried;
        // Lengths cycle through 18 to 27 while the rules rotate with the same counter.
        std::string sequence(18 + tried % 10, 'A');
        for (char& base : sequence) base = "ACGU"[letter(sequences)];
        const Reference_Rule& rule = rules[tried % 4];
        const Counted counted(sequence, rule);
        const Exact_Count& total = counted.counts.Total();
        // At most 50 structures means at least 4000 / 50 = 80 expected draws of each, plenty for
        // the chi-square approximation to hold.
        if (total < 3 || total > 50) continue;
        ++tested;
        SCOPED_TRACE(sequence + ", " + Rule_Name(rule));

        const auto structures = static_cast<double>(exact_count::Low_Word(total));
        const int draws = 4000;
        std::mt19937_64 generator(1000 + tested);
        std::map<std::string, int> seen;
        std::vector<std::string> order;
        RNA_2nd_Struct thisStruct;
        for (int draw = 0; draw < draws; ++draw) {
            counted.counts.Draw_Uniform(generator, thisStruct);
            order.push_back(Reference_Dot_Bracket(Pairs_Of(thisStruct), sequence.size()));
            ++seen[order.back()];
        }
        // The statistic sums only over structures that were drawn, so one that never came up would
        // add nothing to it; this check catches that.
        EXPECT_EQ(static_cast<double>(seen.size()), structures);
        const double expected = draws / structures;
        double statistic = 0;
        for (const auto& [text, observed] : seen) {
            // With 50 structures, one drawn 60 times instead of 80 adds 20 * 20 / 80 = 5.
            statistic += (observed - expected) * (observed - expected) / expected;
        }
        // The observed numbers add up to the fixed number of draws, which takes away one degree of
        // freedom.
        EXPECT_LT(statistic, Chi_Square_Bound(structures - 1));

        // A new generator with the same seed must give the same structures in the same order.
        std::mt19937_64 again(1000 + tested);
        for (int draw = 0; draw < 50; ++draw) {
            counted.counts.Draw_Uniform(again, thisStruct);
            ASSERT_EQ(Reference_Dot_Bracket(Pairs_Of(thisStruct), sequence.size()), order[draw]);
        }
    }
    EXPECT_EQ(tested, 8);
}

TEST(OPT_Struct_Lister, GivesTheFirstFewOfAnAstronomicalNumberInOrder) {
    const std::string sequence = Example("rnasep_S_typhimurium.txt");
    const Counted counted(sequence, rules[2]);
    // The bound, 10^21, is beyond 64 bits and so is given as a string. A full listing is out of
    // reach, so each structure taken is checked on its own for validity, number of pairs and
    // order.
    ASSERT_GT(counted.counts.Total(), Exact_Count("1000000000000000000000"));
    OPT_Struct_Lister lister(counted.counts);
    const Reference_Fold fold(sequence, rules[2]);
    std::string previous;
    RNA_2nd_Struct thisStruct;
    for (int k = 0; k < 300; ++k) {
        ASSERT_TRUE(lister.Next(thisStruct));
        const Reference_Pairs pairs = Pairs_Of(thisStruct);
        ASSERT_TRUE(Reference_Is_Structure(sequence, pairs, rules[2]));
        ASSERT_EQ(static_cast<int32_t>(pairs.size()),
                  fold.Opt(0, static_cast<int32_t>(sequence.size()) - 1));
        const std::string text = Reference_Dot_Bracket(pairs, sequence.size());
        // Strictly less, so a repeated structure fails as well as one out of order.
        ASSERT_LT(previous, text);
        previous = text;
    }
}

}  // namespace
