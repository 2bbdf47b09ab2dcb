/*
 * Tests the step-by-step traceback of optimal RNA structures against an independent reference and
 * brute force. Short random sequences are folded and counted by the program, and each optimal
 * structure the reference finds is turned into steps that must match decisions derived from its
 * pairs alone. At each step the offered choices and their counts are compared with enumerated
 * structures, and branching to a choice must yield an optimal structure. A second test feeds in
 * pair lists that are not optimal structures and expects refusal.
 */
#include "traceback/traceback_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "reference.h"
#include "table/full_table.h"

namespace {

// Each entry gives guPairs, then minHairpin.
const Reference_Rule rules[] = {{false, 4}, {true, 4}, {false, 0}, {true, 2}};

// A sequence folded and counted by the program.
struct Counted {
    // The calls build on each other: the table is reset for this sequence and rule, reserved,
    // filled, and only then counted. EXPECT is used because the ASSERT macros return from the
    // enclosing function, which does not compile in a constructor.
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

RNA_2nd_Struct Struct_Of(const Reference_Pairs& pairs) {
    RNA_2nd_Struct thisStruct;
    for (const auto& [i, j] : pairs) thisStruct.push_back(Base_Pair{i, j, 0});
    // Sorted with Less_By_I, the same order the test later demands of branched structures.
    std::sort(thisStruct.begin(), thisStruct.end(), Less_By_I());
    return thisStruct;
}

// Only i and j reach the text, so structures compared this way may differ in the third field of
// Base_Pair.
std::string Dot_Bracket_Of(const RNA_2nd_Struct& thisStruct, std::size_t n) {
    Reference_Pairs pairs;
    for (const Base_Pair& pair : thisStruct) pairs.emplace_back(pair.i, pair.j);
    return Reference_Dot_Bracket(pairs, n);
}

// One decision as the reference sees it: the interval and the partner of j (-1: none).
struct Decision {
    int32_t i;
    int32_t j;
    int32_t t;
    // Compares all three fields, so a step matches only if interval and partner both agree.
    bool operator==(const Decision&) const = default;
};

// Gives the decisions of the structure whose partners are given, in the walk's order: an
// interval of OPT above 0, then the part left of its pair, then the part it encloses.
std::vector<Decision> Reference_Decisions(const Reference_Fold& fold,
                                          const std::vector<int32_t>& partner) {
    std::vector<Decision> decisions;
    std::vector<std::pair<int32_t, int32_t>> pending;
    const auto n = static_cast<int32_t>(partner.size());
    if (n > 0) pending.emplace_back(0, n - 1);
    while (!pending.empty()) {
        const auto [i, j] = pending.back();
        pending.pop_back();
        // The empty interval is tested first, so Opt is never asked about j < i. Intervals that
        // can hold no pair yield no decision.
        if (j < i || fold.Opt(i, j) <= 0) continue;
        const int32_t p = partner[static_cast<std::size_t>(j)];
        // An unpaired j has partner -1, which fails p >= i because i is never negative. For (0,
        // 9), (1, 8), (2, 7) in GGGAAAACCCA the decisions are (0, 10, -1), (0, 9, 0), (1, 8, 1),
        // (2, 7, 2); the enclosed 3..6 has OPT 0 and is dropped.
        const int32_t t = p >= i && p < j ? p : -1;
        decisions.push_back(Decision{i, j, t});
        if (t < 0) {
            pending.emplace_back(i, j - 1);
        } else {
            // The stack is last in, first out, so the enclosed part goes in first to be handled
            // after the whole left part. Swapping the two pushes would change the order and break
            // the comparison by index.
            pending.emplace_back(t + 1, j - 1);
            pending.emplace_back(i, t - 1);
        }
    }
    return decisions;
}

// Records both ends of each pair, so a right end j leads straight to its left partner; unpaired
// positions stay -1.
std::vector<int32_t> Partners(const Reference_Pairs& pairs, std::size_t n) {
    std::vector<int32_t> partner(n, -1);
    for (const auto& [i, j] : pairs) {
        partner[static_cast<std::size_t>(i)] = j;
        partner[static_cast<std::size_t>(j)] = i;
    }
    return partner;
}

// Checks the steps of every optimal structure of sequence, the choices and counts offered at
// each, and every branch a student can take, against the reference and the brute force.
void Check_Steps(const std::string& sequence, const Reference_Rule& rule) {
    const auto n = static_cast<int32_t>(sequence.size());
    const Reference_Fold fold(sequence, rule);
    const Counted counted(sequence, rule);
    const std::vector<Reference_Pairs> optimal = Reference_Optimal_Structures(sequence, rule);
    std::set<std::string> optimalText;
    for (const Reference_Pairs& pairs : optimal) {
        optimalText.insert(Reference_Dot_Bracket(pairs, sequence.size()));
    }
    // The optimal structures of every interval, by brute force, for the choices' counts.
    std::map<std::pair<int32_t, int32_t>, std::vector<Reference_Pairs>> optimalOf;
    // Enumerates an interval once and caches the result, since many structures and steps ask for
    // the same one. The returned reference stays valid because later insertions into a std::map do
    // not move existing elements.
    const auto optimal_of = [&](int32_t i, int32_t j) -> const std::vector<Reference_Pairs>& {
        auto [at, added] = optimalOf.try_emplace({i, j});
        if (added) {
            for (Reference_Pairs& pairs : Reference_All_Structures(sequence, i, j, rule)) {
                if (static_cast<int32_t>(pairs.size()) == fold.Opt(i, j)) {
                    at->second.push_back(std::move(pairs));
                }
            }
        }
        return at->second;
    };

    for (const Reference_Pairs& pairs : optimal) {
        const std::string text = Reference_Dot_Bracket(pairs, sequence.size());
        SCOPED_TRACE(text);
        const RNA_2nd_Struct thisStruct = Struct_Of(pairs);
        std::vector<Traceback_Step> steps;
        ASSERT_TRUE(Traceback_Steps(counted.counts, thisStruct, n, steps));
        const std::vector<Decision> decisions =
            Reference_Decisions(fold, Partners(pairs, sequence.size()));
        ASSERT_EQ(steps.size(), decisions.size());
        for (std::size_t k = 0; k < steps.size(); ++k) {
            SCOPED_TRACE("step " + std::to_string(k));
            const Traceback_Step& step = steps[k];
            const Decision& decision = decisions[k];
            // The extra parentheses keep the preprocessor from splitting the braced initializer at
            // its commas into several macro arguments.
            ASSERT_EQ((Decision{step.i, step.j, counted.counts.Choice_At(step.choice).t}),
                      decision);
            // The choices offered are exactly the optimal ways of i..j, each with the number
            // of optimal structures of i..j that take it.
            std::map<int32_t, std::size_t> ways;
            for (const Reference_Pairs& inner : optimal_of(step.i, step.j)) {
                // Stays -1 when j is unpaired in this structure, which matches the t of the choice
                // that leaves j out.
                int32_t t = -1;
                for (const auto& [a, b] : inner) {
                    if (b == step.j) t = a;
                }
                ++ways[t];
            }
            std::map<int32_t, std::size_t> offered;
            const OPT_Struct_Counts::Node& node = counted.counts.Node_At(step.node);
            ASSERT_EQ(node.i, step.i);
            ASSERT_EQ(node.j, step.j);
            for (int32_t c = node.firstChoice; c < node.endChoice; ++c) {
                const OPT_Struct_Counts::Choice& choice = counted.counts.Choice_At(c);
                // The left and enclosed parts vary independently, so their counts multiply: 2 ways
                // on the left and 3 inside give 6 structures.
                offered[choice.t] = exact_count::Low_Word(counted.counts.Count_Of(choice.left) *
                                                          counted.counts.Count_Of(choice.inside));
            }
            // Comparing whole maps catches a missing choice, a surplus one and a wrong count
            // alike. A choice counted as 0 fails too, as ways holds only partners seen at least
            // once.
            ASSERT_EQ(offered, ways);

            // Every other choice gives another optimal structure that keeps the decisions
            // before it and takes the new one here.
            for (int32_t c = node.firstChoice; c < node.endChoice; ++c) {
                RNA_2nd_Struct branched;
                Branch_OPT_Struct(counted.counts, thisStruct, n, k, c, branched);
                ASSERT_TRUE(std::is_sorted(branched.begin(), branched.end(), Less_By_I()));
                const std::string branchedText = Dot_Bracket_Of(branched, sequence.size());
                SCOPED_TRACE("branch to choice t = " +
                             std::to_string(counted.counts.Choice_At(c).t) + ": " + branchedText);
                ASSERT_TRUE(optimalText.count(branchedText));
                Reference_Pairs branchedPairs;
                for (const Base_Pair& pair : branched) branchedPairs.emplace_back(pair.i, pair.j);
                const std::vector<Decision> after =
                    Reference_Decisions(fold, Partners(branchedPairs, sequence.size()));
                // Guards the comparison of the first k decisions and the read of after[k] below,
                // which would otherwise run past the end.
                ASSERT_GT(after.size(), k);
                ASSERT_TRUE(std::equal(decisions.begin(), decisions.begin() + static_cast<long>(k),
                                       after.begin()));
                ASSERT_EQ(after[k].t, counted.counts.Choice_At(c).t);
                // Branching to the choice already taken must return the very same structure, not
                // just another optimal one that shares this decision.
                if (c == step.choice) {
                    ASSERT_EQ(branchedText, text);
                }
            }
        }
    }
}

TEST(Traceback_Steps, EveryOptimalStructureAndBranchOfShortSequencesMatchesTheReference) {
    // A fixed seed repeats the same run with a given standard library. The generator is shared by
    // the rules, so each gets its own 40 sequences; lengths stay at 15 or below because brute
    // force grows steeply.
    std::mt19937 generator(2727);
    std::uniform_int_distribution<std::size_t> length(6, 15);
    for (const Reference_Rule& rule : rules) {
        SCOPED_TRACE(std::string(rule.guPairs ? "G-U" : "no G-U") + ", least hairpin " +
                     std::to_string(rule.minHairpin));
        for (int sample = 0; sample < 40; ++sample) {
            std::string sequence(length(generator), 'A');
            for (char& base : sequence) base = "ACGU"[generator() % 4];
            SCOPED_TRACE(sequence);
            Check_Steps(sequence, rule);
            // A failed ASSERT inside Check_Steps returns only from that function, so the test has
            // to stop itself here.
            if (HasFatalFailure()) return;
        }
    }
}

TEST(Traceback_Steps, RefusesWhatIsNoOptimalStructure) {
    // GGGAAAACCC holds three nested pairs at best, (0, 9), (1, 8), (2, 7) among them.
    const std::string sequence = "GGGAAAACCCA";
    const Counted counted(sequence, Reference_Rule{});
    const auto n = static_cast<int32_t>(sequence.size());
    // Most cases hold three pairs, the optimal number, so counting pairs is not enough to refuse
    // them. With 11 bases the last position is 10, which puts 11 just past the end. In the last
    // case (0, 8) encloses 1..7 and (1, 7) encloses 2..6, while (2, 9) ends outside both.
    const struct {
        const char* what;
        RNA_2nd_Struct pairs;
    } cases[] = {
        {"one pair short", {{0, 9, 0}, {1, 8, 0}}},
        {"nothing", {}},
        {"a position in two pairs", {{0, 9, 0}, {1, 8, 0}, {1, 7, 0}}},
        {"crossing pairs", {{0, 8, 0}, {1, 9, 0}, {2, 7, 0}}},
        {"a pair beyond the end", {{0, 9, 0}, {1, 8, 0}, {2, 11, 0}}},
        {"a reversed pair", {{9, 0, 0}, {1, 8, 0}, {2, 7, 0}}},
        {"a pair too short for the least hairpin", {{0, 9, 0}, {1, 8, 0}, {2, 6, 0}}},
        {"an extra pair", {{0, 9, 0}, {1, 8, 0}, {2, 7, 0}, {3, 10, 0}}},
        {"a pair across the end of a part", {{0, 8, 0}, {1, 7, 0}, {2, 9, 0}}},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.what);
        // Starts with one step in it, so the emptiness check shows that a refusal clears earlier
        // content.
        std::vector<Traceback_Step> steps{Traceback_Step{}};
        EXPECT_FALSE(Traceback_Steps(counted.counts, bad.pairs, n, steps));
        EXPECT_TRUE(steps.empty());
    }
    std::vector<Traceback_Step> steps;
    // The same counts and length accept the proper structure, so the refusals above come from the
    // pairs themselves.
    EXPECT_TRUE(Traceback_Steps(counted.counts, {{0, 9, 0}, {1, 8, 0}, {2, 7, 0}}, n, steps));
}

}  // namespace
