#include "table/constrained_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "reference.h"
#include "reference_limits.h"

namespace {

std::string Random_Sequence(std::mt19937& generator, std::size_t n) {
    std::string sequence(n, 'A');
    for (char& base : sequence) base = "ACGU"[generator() % 4];
    return sequence;
}

struct Unpaired_Case {
    int32_t n;
    int32_t maxSpan;
    bool gu;
    int32_t minLoop;
    // One position in this many is marked 'x'; 0 for none.
    int32_t everyUnpaired;
};

// Marking a base unpaired is the same as giving it a letter that never pairs, so on long
// sequences the constrained table holds, for every interval it keeps, the value the
// references give for the sequence with 'N' at the marks: the plain recurrence without a
// span, the banded one with.
TEST(Constrained_Table, UnpairedMarksAreBasesThatNeverPair) {
    const Unpaired_Case cases[] = {{7, 0, false, 4, 0},    {300, 0, true, 0, 5},
                                   {500, 0, false, 4, 0},  {700, 0, false, 3, 9},
                                   {900, 37, true, 4, 4},  {1200, 150, false, 4, 13},
                                   {400, 399, false, 2, 6}};
    std::mt19937 generator(23);
    for (const Unpaired_Case& c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n) + ", span " + std::to_string(c.maxSpan) +
                     (c.gu ? ", gu" : "") + ", min-loop " + std::to_string(c.minLoop));
        const std::string sequence = Random_Sequence(generator, static_cast<std::size_t>(c.n));
        std::string marks(sequence.size(), '.');
        std::string masked = sequence;
        for (std::size_t p = 0; c.everyUnpaired > 0 && p < marks.size(); ++p) {
            if (generator() % static_cast<uint32_t>(c.everyUnpaired) == 0) {
                marks[p] = 'x';
                masked[p] = 'N';
            }
        }
        std::string error;
        const auto constraints = Hard_Constraints::Parse(marks, sequence.size(), error);
        ASSERT_TRUE(constraints) << error;
        Constrained_Table table(
            Pair_Rule(sequence, Pairing_Model(c.gu, c.minLoop, c.maxSpan), *constraints));
        ASSERT_TRUE(table.Reserve());
        table.Fill({}, 1);
        const Reference_Rule rule{c.gu, c.minLoop};
        const Reference_Fold full(masked, rule);
        const int32_t span = c.maxSpan > 0 ? c.maxSpan : c.n;
        const Reference_Band_Fold band(masked, rule, span);
        int32_t wrong = 0;
        for (int32_t i = 0; i < c.n; ++i) {
            for (int32_t j = i; j < c.n && (j - i <= span || i == 0); ++j) {
                const int32_t expected = c.maxSpan > 0 ? band.Opt(i, j) : full.Opt(i, j);
                if (table.Opt(i, j) != expected && ++wrong <= 3) {
                    ADD_FAILURE() << "OPT(" << i << ", " << j << ") is " << table.Opt(i, j)
                                  << ", not " << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Gives a line of marks for n bases: every mark of the notation, often, and brackets that
// match (what lies between them may cross them; the table must then find nothing).
std::string Random_Marks(std::mt19937& generator, std::size_t n) {
    std::string line(n, '.');
    for (char& mark : line) mark = ".....x|<>"[generator() % 9];
    const std::size_t brackets = n >= 2 ? generator() % 3 : 0;
    for (std::size_t k = 0; k < brackets; ++k) {
        const std::size_t open = generator() % (n - 1);
        const std::size_t close = open + 1 + generator() % (n - 1 - open);
        if (line[open] == '(' || line[open] == ')' || line[close] == '(' || line[close] == ')') {
            continue;
        }
        line[open] = '(';
        line[close] = ')';
    }
    return line;
}

// Gives true when the pairs of a structure of i..j meet the marks of its positions by their
// meaning: x unpaired, | paired, < with a later base, > with an earlier one, ( and ) with
// each other (partner: the matching bracket of each), and span at most maxSpan in each pair.
bool Meets_Within(const Reference_Pairs& pairs, const std::string& marks,
                  const std::vector<int32_t>& partner, int32_t i, int32_t j, int32_t maxSpan) {
    std::vector<int32_t> pairedWith(marks.size(), -1);
    for (const auto& [t, u] : pairs) {
        if (u - t > maxSpan) return false;
        pairedWith[static_cast<std::size_t>(t)] = u;
        pairedWith[static_cast<std::size_t>(u)] = t;
    }
    for (int32_t p = i; p <= j; ++p) {
        const int32_t q = pairedWith[static_cast<std::size_t>(p)];
        switch (marks[static_cast<std::size_t>(p)]) {
            case 'x':
                if (q >= 0) return false;
                break;
            case '|':
                if (q < 0) return false;
                break;
            case '<':
                if (q < p) return false;
                break;
            case '>':
                if (q < 0 || q > p) return false;
                break;
            case '(':
            case ')':
                if (q != partner[static_cast<std::size_t>(p)]) return false;
                break;
            default:
                break;
        }
    }
    return true;
}

// Every mark, the forced pairs on letters that may not pair and the positions that must pair
// included: the table holds for every interval it keeps the most pairs of a structure of the
// interval that meets the marks of its positions (impossible when none does), and gives as
// optimal partners of j exactly those an optimal such structure pairs j with, none when j may
// stay unpaired at no loss; all from the enumeration of every structure of the interval.
TEST(Constrained_Table, EveryIntervalHoldsTheOptimumOfTheStructuresThatMeetItsMarks) {
    std::mt19937 generator(2027);
    int32_t impossibleSeen = 0;
    int32_t forcedSeen = 0;
    for (int sample = 0; sample < 2000; ++sample) {
        const std::size_t n = 1 + generator() % 12;
        const std::string sequence = Random_Sequence(generator, n);
        const std::string marks = Random_Marks(generator, n);
        const Reference_Rule rule{generator() % 2 == 0, static_cast<int32_t>(generator() % 4)};
        const auto length = static_cast<int32_t>(n);
        const int32_t maxSpan =
            generator() % 2 == 0 ? 0 : rule.minHairpin + 1 + static_cast<int32_t>(generator() % n);
        const int32_t span = maxSpan > 0 ? maxSpan : length;
        SCOPED_TRACE(sequence + " marks '" + marks + "' span " + std::to_string(maxSpan) +
                     (rule.guPairs ? " gu" : "") + " min-loop " + std::to_string(rule.minHairpin));
        std::vector<int32_t> partner(n, -1);
        std::vector<int32_t> open;
        for (int32_t p = 0; p < length; ++p) {
            if (marks[static_cast<std::size_t>(p)] == '(') open.push_back(p);
            if (marks[static_cast<std::size_t>(p)] == ')') {
                partner[static_cast<std::size_t>(p)] = open.back();
                partner[static_cast<std::size_t>(open.back())] = p;
                open.pop_back();
            }
        }
        std::string error;
        const auto constraints = Hard_Constraints::Parse(marks, n, error);
        ASSERT_TRUE(constraints) << error;
        Constrained_Table table(Pair_Rule(
            sequence, Pairing_Model(rule.guPairs, rule.minHairpin, maxSpan), *constraints));
        ASSERT_TRUE(table.Reserve());
        table.Fill({}, 1);

        // The most pairs of a structure of i..j meeting the marks, -1 for none, and the
        // partners of j in those that reach it.
        const auto best = [&](int32_t i, int32_t j, std::set<int32_t>* partners) {
            int32_t most = -1;
            for (const Reference_Pairs& pairs : Reference_All_Structures(sequence, i, j, rule)) {
                if (!Meets_Within(pairs, marks, partner, i, j, span)) continue;
                const auto size = static_cast<int32_t>(pairs.size());
                if (size > most && partners != nullptr) partners->clear();
                most = std::max(most, size);
                if (size == most && partners != nullptr) {
                    for (const auto& [t, u] : pairs) {
                        if (u == j) partners->insert(t);
                    }
                }
            }
            return most;
        };
        std::vector<int32_t> given;
        for (int32_t i = 0; i < length; ++i) {
            for (int32_t j = i; j < length && (j - i <= span || i == 0); ++j) {
                SCOPED_TRACE("interval " + std::to_string(i) + ".." + std::to_string(j));
                std::set<int32_t> partners;
                const int32_t most = best(i, j, &partners);
                if (most < 0) {
                    ++impossibleSeen;
                    EXPECT_LT(table.Opt(i, j), 0);
                    continue;
                }
                ASSERT_EQ(table.Opt(i, j), most);
                const char mark = marks[static_cast<std::size_t>(j)];
                const bool mayStay = mark == '.' || mark == 'x';
                if (most == 0 || (mayStay && j > i && best(i, j - 1, nullptr) == most)) {
                    partners.clear();
                }
                if (!mayStay && most > 0) ++forcedSeen;
                table.Optimal_Ts(i, j, given);
                EXPECT_EQ(std::set<int32_t>(given.begin(), given.end()), partners);
                EXPECT_TRUE(std::is_sorted(given.begin(), given.end()));
            }
        }
    }
    // The sample holds both kinds of intervals.
    EXPECT_GT(impossibleSeen, 5000) << "intervals no structure meets";
    EXPECT_GT(forcedSeen, 500) << "intervals whose j must pair";
}

}  // namespace
