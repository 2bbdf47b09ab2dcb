/*
 * Checks the folding table and the random tracebacks against answers found by enumerating every
 * structure of short sequences. The expected optima are built first, then each interval the table
 * stores is compared with them, and repeated walks are checked one by one. The first two tests go
 * through the RNA object and also compare the set of structures drawn with the set that may be
 * drawn. The third fills a Full_Table directly under several pairing rules and thread counts.
 * Enumeration grows exponentially with length, so sequences stay at 16 bases or fewer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "reference.h"
#include "rna/rna.h"
#include "table/full_table.h"
#include "test_support.h"
#include "traceback/walk.h"

namespace {

using Pair_List = Reference_Pairs;

// The brute-force answers for one sequence: OPT of every interval and the structures that
// a walk may draw over the whole sequence.
struct Brute_Force {
    explicit Brute_Force(const std::string& sequence) : sequence(sequence) {
        const auto n = static_cast<int32_t>(sequence.size());
        for (int32_t i = 0; i < n; ++i) {
            // Starts at i + 5 because a pair here needs four bases between its ends; shorter
            // intervals hold no pair and stay out of the map.
            for (int32_t j = i + 5; j < n; ++j) {
                std::size_t best = 0;
                for (const Pair_List& s : Reference_All_Structures(sequence, i, j))
                    best = std::max(best, s.size());
                opt[{i, j}] = static_cast<int32_t>(best);
            }
        }
        // Must follow the loop above, since Drawable reads the optimum of whatever part it splits
        // off. Sorting makes a structure compare equal to the same one taken from a walk.
        for (Pair_List& s : Reference_All_Structures(sequence, 0, n - 1)) {
            EXPECT_TRUE(Reference_Is_Structure(sequence, s));
            std::sort(s.begin(), s.end());
            if (static_cast<int32_t>(s.size()) == Opt(0, n - 1) && Drawable(s, 0, n - 1)) {
                drawable.insert(s);
            }
        }
    }

    // Intervals missing from the map give 0, which covers the empty one (i, i - 1) that arises
    // when the partner is the left end itself.
    int32_t Opt(int32_t i, int32_t j) const {
        const auto found = opt.find({i, j});
        return found == opt.end() ? 0 : found->second;
    }

    // An optimal structure is drawn only if, wherever it pairs a right end, pairing that
    // end is strictly better than leaving it unpaired.
    bool Drawable(const Pair_List& s, int32_t i, int32_t j) const {
        if (j - i < 5) return true;
        const auto closing =
            std::find_if(s.begin(), s.end(), [&](const auto& p) { return p.second == j; });
        // The whole structure is passed down unchanged: its pairs nest, so one that ends inside a
        // part also begins there.
        if (closing == s.end()) return Drawable(s, i, j - 1);
        const int32_t t = closing->first;
        // In GAAAACC, Opt(0, 6) and Opt(0, 5) are both 1, so pair (0, 6) is not drawable, while
        // pair (0, 5) is, because Opt(0, 4) is 0.
        return Opt(i, j) > Opt(i, j - 1) && Drawable(s, i, t - 1) && Drawable(s, t + 1, j - 1);
    }

    std::string sequence;
    std::map<std::pair<int32_t, int32_t>, int32_t> opt;
    std::set<Pair_List> drawable;
};

Pair_List Pairs_Of(const RNA_2nd_Struct& structure) {
    Pair_List pairs;
    for (const Base_Pair& pair : structure) pairs.emplace_back(pair.i, pair.j);
    return pairs;
}

// Checks the table and walkCount walks of a loaded object against the brute force.
void Check_Against_Brute_Force(RNA& rna, const std::string& sequence, unsigned seed,
                               int walkCount) {
    const Brute_Force brute(sequence);
    const auto n = static_cast<int32_t>(sequence.size());
    ASSERT_EQ(rna.Get_NUM_Of_OPT_RNA_2nd_Struct(0, n - 1), brute.Opt(0, n - 1));
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = i + 5; j < n; ++j) {
            const auto record = rna.Table().Find(i, j);
            // The table need not hold a record for every interval; those without one are passed
            // over.
            if (!record) continue;
            ASSERT_EQ(record->maxPairsMatched, brute.Opt(i, j)) << i << "," << j;
            std::vector<int32_t> partners;
            // The first condition leaves the list empty when leaving j unpaired does as well, the
            // same tie rule as in Drawable. Partners are collected in ascending t, and the record
            // must list them in that order.
            for (int32_t t = i; brute.Opt(i, j) > brute.Opt(i, j - 1) && t <= j - 5; ++t) {
                if (Reference_Can_Pair(sequence[t], sequence[j]) &&
                    brute.Opt(i, t - 1) + brute.Opt(t + 1, j - 1) + 1 == brute.Opt(i, j)) {
                    partners.push_back(t);
                }
            }
            ASSERT_EQ(record->optimalTs, partners) << i << "," << j;
        }
    }

    std::srand(seed);
    std::set<Pair_List> drawn;
    // Starts with a leftover entry and is reused by each walk, so a walk that added to the old
    // contents would fail the checks below.
    RNA_2nd_Struct walked = {{1, 2, 3}};
    for (int walk = 0; walk < walkCount; ++walk) {
        rna.Get_One_OPT_RNA_2nd_Struct(0, n - 1, walked);
        const Pair_List pairs = Pairs_Of(walked);
        ASSERT_TRUE(std::is_sorted(pairs.begin(), pairs.end()));
        ASSERT_TRUE(Reference_Is_Structure(sequence, pairs));
        ASSERT_EQ(static_cast<int32_t>(pairs.size()), brute.Opt(0, n - 1));
        ASSERT_TRUE(brute.drawable.count(pairs)) << "drew a structure no walk may draw";
        drawn.insert(pairs);
    }
    // Equality needs enough walks for each drawable structure to turn up at least once, so
    // walkCount has to grow with the length of the sequences.
    EXPECT_EQ(drawn, brute.drawable) << "some drawable structure was never drawn";
}

TEST(Brute_Force_Oracle, EverySequenceUpToEightBasesFoldsAndWalksOptimally) {
    // One object takes all the sequences in turn, so anything left over from an earlier load would
    // show up as a mismatch.
    RNA rna(false);
    for (std::size_t length = 0; length <= 8; ++length) {
        const std::vector<std::string> sequences = Reference_Every_Sequence(length);
        for (std::size_t code = 0; code < sequences.size(); ++code) {
            const std::string& sequence = sequences[code];
            SCOPED_TRACE(sequence);
            Load_Sequence(rna, sequence);
            Check_Against_Brute_Force(rna, sequence, static_cast<unsigned>(code), 48);
            // An ASSERT in the helper leaves just the helper, so the loop has to stop itself.
            if (HasFatalFailure() || HasFailure()) return;
        }
    }
}

TEST(Brute_Force_Oracle, SeededLongerSequencesFoldAndWalkOptimally) {
    std::mt19937 generator(1222);
    std::uniform_int_distribution<std::size_t> length(9, 16);
    for (int sample = 0; sample < 250; ++sample) {
        const std::string sequence = Random_Sequence(generator, length(generator));
        SCOPED_TRACE(sequence);
        RNA rna(false);
        Load_Sequence(rna, sequence);
        Check_Against_Brute_Force(rna, sequence, static_cast<unsigned>(sample), 600);
        if (HasFatalFailure() || HasFailure()) return;
    }
}

TEST(Brute_Force_Oracle, OtherPairingModelsFillAndWalkAsTheEnumeratorSays) {
    const Reference_Rule rules[] = {{true, 4}, {false, 0}, {true, 1}, {false, 3}, {true, 6}};
    std::mt19937 generator(90210);
    std::uniform_int_distribution<std::size_t> length(0, 13);
    for (const Reference_Rule& rule : rules) {
        const Pairing_Model model(rule.guPairs, rule.minHairpin);
        for (int sample = 0; sample < 60; ++sample) {
            const std::string sequence = Random_Sequence(generator, length(generator));
            const auto n = static_cast<int32_t>(sequence.size());
            SCOPED_TRACE(sequence + (rule.guPairs ? " with G-U" : "") + ", least hairpin " +
                         std::to_string(rule.minHairpin));
            // The faster reference is first proved against the enumeration for every interval, and
            // then serves as the yardstick for the table.
            const Reference_Fold reference(sequence, rule);
            for (int32_t i = 0; i < n; ++i) {
                for (int32_t j = i; j < n; ++j) {
                    std::size_t most = 0;
                    for (const Reference_Pairs& s :
                         Reference_All_Structures(sequence, i, j, rule)) {
                        ASSERT_TRUE(Reference_Is_Structure(sequence, s, rule));
                        most = std::max(most, s.size());
                    }
                    ASSERT_EQ(reference.Opt(i, j), static_cast<int32_t>(most)) << i << "," << j;
                }
            }
            // Lengths start at 0, so some samples have no interval that the model accepts and
            // nothing to fill.
            if (!model.Is_Valid_Interval(0, n - 1, n)) continue;
            for (const int32_t threads : {1, 4}) {
                Full_Table full(sequence, model);
                ASSERT_TRUE(full.Reserve());
                full.Fill({}, threads);
                const Subproblem_Table& table = full.Table();
                ASSERT_EQ(table.Max_Pairs_Matched(0, n - 1), reference.Opt(0, n - 1));
                for (int32_t i = 0; i < n; ++i) {
                    for (int32_t j = i; j < n; ++j) {
                        const auto record = table.Find(i, j);
                        if (!record) continue;
                        ASSERT_EQ(record->maxPairsMatched, reference.Opt(i, j)) << i << "," << j;
                        ASSERT_EQ(record->optimalTs, reference.Optimal_Ts(i, j)) << i << "," << j;
                    }
                }
                // Seeded anew for each thread count, so that both tables are walked from the same
                // random state.
                std::mt19937 picks(static_cast<unsigned>(sample));
                for (int walk = 0; walk < 8; ++walk) {
                    RNA_2nd_Struct walked;
                    Walk_One_OPT_Struct(full, 0, n - 1, walked, [&](std::size_t count) {
                        return std::uniform_int_distribution<std::size_t>(0, count - 1)(picks);
                    });
                    Reference_Pairs pairs;
                    for (const Base_Pair& pair : walked) pairs.emplace_back(pair.i, pair.j);
                    ASSERT_TRUE(Reference_Is_Structure(sequence, pairs, rule));
                    ASSERT_EQ(static_cast<int32_t>(pairs.size()), reference.Opt(0, n - 1));
                }
            }
        }
    }
}

}  // namespace
