/*
 * Compares what can be read from a filled fold table with a plain reference: the explanation of
 * one cell, the values of all intervals, and an overview in pixels. The usual path runs from a
 * seeded sequence through options and a filled fold to one of these views, and then to the
 * reference's recurrence or its list of all structures. A table may hold only the intervals its
 * recurrence reaches, so a helper works out that set. Explanations and the full list must answer
 * for the other intervals too, while the overview leaves them out.
 */
#include "analysis/table_views.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "reference.h"
#include "reference_limits.h"
#include "test_names.h"

namespace {

// A memory limit that no fold here comes near. Four times this amount still fits in std::size_t,
// so adding a few such amounts does not wrap around.
constexpr std::size_t plenty = std::numeric_limits<std::size_t>::max() / 4;

std::string Random_Sequence(std::mt19937& generator, std::size_t n) {
    std::string sequence(n, 'A');
    for (char& base : sequence) base = "ACGU"[generator() % 4];
    return sequence;
}

// Gives the fold the same rule as the reference, so that a difference in results cannot come from
// the options. count decides whether cells can give numbers of structures.
Fold_Options Options_Of(const Reference_Rule& rule, bool count) {
    Fold_Options options;
    options.guPairs = rule.guPairs;
    options.minLoop = rule.minHairpin;
    options.count = count;
    return options;
}

// Gives the fold of sequence under options, with the constraints of a line of marks.
Kept_Fold Filled(const std::string& sequence, const Fold_Options& options,
                 const std::string& marks = "") {
    Kept_Fold fold(testNames);
    std::string message;
    std::optional<Hard_Constraints> constraints = Hard_Constraints();
    if (!marks.empty()) constraints = Hard_Constraints::Parse(marks, sequence.size(), message);
    EXPECT_TRUE(constraints) << message;
    EXPECT_TRUE(fold.Fill(sequence, options, 1, plenty, {}, message, *constraints)) << message;
    return fold;
}

// Gives, for every interval, whether the recurrence reaches it from the whole sequence: an
// interval long enough for a pair is reached when it is the whole sequence, or i..j+1 is, or
// it is the left part or the enclosed part of a pair some reached interval may hold.
std::vector<std::vector<bool>> Reference_Reached(const Reference_Fold& fold) {
    const auto n = static_cast<int32_t>(fold.Sequence().size());
    std::vector<std::vector<bool>> reached(static_cast<std::size_t>(n),
                                           std::vector<bool>(static_cast<std::size_t>(n)));
    // Intervals still to be expanded. Each is marked before it is put here and a marked one is
    // turned away, so it enters at most once and the loop ends after at most n(n + 1) / 2 rounds.
    std::vector<std::pair<int32_t, int32_t>> pending;
    const auto reach = [&](int32_t i, int32_t j) {
        // Empty intervals are turned away before the table is indexed. They arise in normal use:
        // when t = i the left part is i..i-1, and when t = j - 1 the enclosed part is j..j-1.
        if (i < 0 || j < i || j >= n || reached[i][j]) return;
        reached[i][j] = true;
        pending.emplace_back(i, j);
    };
    if (n > 0) reach(0, n - 1);
    while (!pending.empty()) {
        // The ends are copied out, because the entry is removed next and reach may then grow the
        // vector.
        const auto [i, j] = pending.back();
        pending.pop_back();
        // The case of j unpaired. The loop after it takes each t that j may pair with, which
        // splits the interval into the part left of t and the part enclosed by the pair.
        reach(i, j - 1);
        for (int32_t t = i; t < j; ++t) {
            if (fold.Can_Pair_At(t, j)) {
                reach(i, t - 1);
                reach(t + 1, j - 1);
            }
        }
    }
    return reached;
}

// Every cell of seeded short sequences, reached or not, explains its value with the
// reference's candidates, the best ones marked, and counts that add up to the brute force's.
TEST(Explain_Cell, CandidatesValuesAndCountsMatchTheReferenceAtEveryCell) {
    std::mt19937 generator(2701);
    const Reference_Rule rules[] = {{false, 4}, {true, 3}, {false, 0}};
    for (const Reference_Rule& rule : rules) {
        for (int sample = 0; sample < 6; ++sample) {
            // Lengths run from 8 to 16. They stay short because the brute force lists all
            // structures of every interval, and their number grows exponentially with the length.
            const std::string sequence = Random_Sequence(generator, 8 + generator() % 9);
            SCOPED_TRACE(sequence + ", least hairpin " + std::to_string(rule.minHairpin));
            const Reference_Fold fold(sequence, rule);
            const Kept_Fold whole = Filled(sequence, Options_Of(rule, true));
            const auto n = static_cast<int32_t>(sequence.size());
            for (int32_t i = 0; i < n; ++i) {
                for (int32_t j = i; j < n; ++j) {
                    SCOPED_TRACE("cell " + std::to_string(i) + ".." + std::to_string(j));
                    Cell_Explanation cell;
                    std::string message;
                    ASSERT_TRUE(Explain_Cell(whole, i, j, 1, plenty, cell, message)) << message;
                    ASSERT_EQ(cell.value, fold.Opt(i, j));
                    // The brute force's optimal structures of i..j, by the partner of j.
                    std::map<int32_t, int> ways;
                    int total = 0;
                    for (const Reference_Pairs& pairs :
                         Reference_All_Structures(sequence, i, j, rule)) {
                        if (static_cast<int32_t>(pairs.size()) != cell.value) continue;
                        // -1 stands for j unpaired, as in the candidates. Looking at b alone is
                        // enough: j is the last base of the interval, so it can only be the later
                        // base of a pair.
                        int32_t t = -1;
                        for (const auto& [a, b] : pairs) {
                            if (b == j) t = a;
                        }
                        ++ways[t];
                        ++total;
                    }
                    ASSERT_EQ(cell.count, std::to_string(total));
                    // The order is part of the check: j unpaired comes first, then the partners
                    // from left to right, including those that do not reach the best value.
                    std::vector<int32_t> expectedTs{-1};
                    for (int32_t t = i; t < j; ++t) {
                        if (fold.Can_Pair_At(t, j)) expectedTs.push_back(t);
                    }
                    std::vector<int32_t> ts;
                    for (const Cell_Candidate& candidate : cell.candidates)
                        ts.push_back(candidate.t);
                    ASSERT_EQ(ts, expectedTs);
                    for (const Cell_Candidate& candidate : cell.candidates) {
                        SCOPED_TRACE("t = " + std::to_string(candidate.t));
                        const int32_t t = candidate.t;
                        // The pair t, j adds 1 to the best of the two parts it separates. For the
                        // cell 2..9 and t = 4 these are 2..3 and 5..8, so bests of 0 and 1 would
                        // give 0 + 1 + 1 = 2.
                        const int32_t value = t < 0
                                                  ? fold.Opt(i, j - 1)
                                                  : fold.Opt(i, t - 1) + 1 + fold.Opt(t + 1, j - 1);
                        EXPECT_EQ(candidate.value, value);
                        EXPECT_EQ(candidate.left, t < 0 ? fold.Opt(i, j - 1) : fold.Opt(i, t - 1));
                        EXPECT_EQ(candidate.inside, t < 0 ? 0 : fold.Opt(t + 1, j - 1));
                        EXPECT_EQ(candidate.best, value == cell.value);
                        // A candidate below the best value has no entry in ways; the lookup then
                        // gives 0, which is the count expected for it.
                        EXPECT_EQ(candidate.count, std::to_string(ways[t]));
                    }
                }
            }
        }
    }
}

TEST(Explain_Cell, WithoutCountingGivesNoCountsAndTooLittleMemoryGivesTheMessage) {
    const std::string sequence = "GGGAAAACCCAGGGAAAACCC";
    Cell_Explanation cell;
    std::string message;
    ASSERT_TRUE(
        Explain_Cell(Filled(sequence, Options_Of({}, false)), 2, 20, 1, plenty, cell, message));
    EXPECT_EQ(cell.count, "");
    EXPECT_EQ(cell.value, Reference_Fold(sequence).Opt(2, 20));
    for (const Cell_Candidate& candidate : cell.candidates) EXPECT_EQ(candidate.count, "");
    // The fold itself is filled with plenty of memory and only the explanation gets 16 bytes, so
    // the refusal has to come from Explain_Cell.
    EXPECT_FALSE(Explain_Cell(Filled(sequence, Options_Of({}, true)), 0, 20, 1, 16, cell, message));
    EXPECT_NE(message.find("too long"), std::string::npos) << message;
}

// Gives true when the structure pairs, inside i..j, meets there the marks of a line in
// RNAfold's notation: 'x' unpaired, a bracket paired with its matching bracket, '|' paired,
// '<' with a later base, '>' with an earlier one. A bracket whose partner lies outside i..j
// cannot be met inside it.
bool Meets_Within(const Reference_Pairs& pairs, const std::string& marks, int32_t i, int32_t j) {
    const auto n = static_cast<int32_t>(marks.size());
    std::vector<int32_t> partner(static_cast<std::size_t>(n), -1);
    for (const auto& [a, b] : pairs) {
        partner[a] = b;
        partner[b] = a;
    }
    // Pairs up the brackets with a stack: a ')' closes the latest '(' still open. The marks must
    // be balanced, since a ')' with nothing open would have no partner to take.
    std::vector<int32_t> match(static_cast<std::size_t>(n), -1);
    std::vector<int32_t> open;
    for (int32_t p = 0; p < n; ++p) {
        if (marks[p] == '(') open.push_back(p);
        if (marks[p] == ')') {
            match[p] = open.back();
            match[open.back()] = p;
            open.pop_back();
        }
    }
    for (int32_t p = i; p <= j; ++p) {
        const int32_t q = partner[p];
        const char mark = marks[p];
        if (mark == 'x' && q >= 0) return false;
        // A bracket that matches a base outside i..j fails by itself. With '(' at 0 and ')' at 5,
        // the interval 0..3 has match[0] = 5, while partner[0] is -1 or at most 3.
        if ((mark == '(' || mark == ')') && q != match[p]) return false;
        if (mark == '|' && q < 0) return false;
        if (mark == '<' && q <= p) return false;
        // An unpaired base has q = -1, which is below p, so without the test for q < 0 it would
        // pass as paired with an earlier base. For '<' the test q <= p already rejects -1.
        if (mark == '>' && (q < 0 || q > p)) return false;
    }
    return true;
}

// Under constraints every cell explains itself by the structures of its interval that meet
// the marks, as the brute force finds them: a cell none meets says so (-1, no best, count 0),
// every candidate's value is the best that meets the marks with j so placed, and the counts
// add up. Each cell is the table's own value, and the fill's.
TEST(Explain_Cell, UnderConstraintsCellsCountOnlyTheStructuresThatMeetTheMarks) {
    std::mt19937 generator(2704);
    const Reference_Rule rule{false, 3};
    for (int sample = 0; sample < 12; ++sample) {
        const std::string sequence = Random_Sequence(generator, 10 + generator() % 5);
        const auto n = static_cast<int32_t>(sequence.size());
        std::string marks(sequence.size(), '.');
        // Five of the nine characters are dots, so a little more than half of the bases are left
        // free and the other marks do not rule out every structure too often.
        for (char& mark : marks) mark = ".....x|<>"[generator() % 9];
        // One bracket pair, a hairpin's length apart or more.
        const int32_t open = static_cast<int32_t>(generator() % (n - 5));
        const int32_t close = open + 5 + static_cast<int32_t>(generator() % (n - open - 5));
        marks[open] = '(';
        marks[close] = ')';
        SCOPED_TRACE(sequence + " / " + marks);
        const Kept_Fold whole = Filled(sequence, Options_Of(rule, true), marks);
        std::vector<std::vector<int32_t>> rows;
        std::string rowsMessage;
        ASSERT_TRUE(Every_Opt(whole, 1, plenty, rows, rowsMessage)) << rowsMessage;
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t j = i; j < n; ++j) {
                SCOPED_TRACE("cell " + std::to_string(i) + ".." + std::to_string(j));
                // most holds the largest size for each partner of j, and ways counts the
                // structures of the best size over all partners. That size is known only after all
                // have been seen, hence the two passes.
                std::map<int32_t, int32_t> most;
                std::map<int32_t, int> ways;
                int32_t value = -1;
                for (const Reference_Pairs& pairs :
                     Reference_All_Structures(sequence, i, j, rule)) {
                    if (!Meets_Within(pairs, marks, i, j)) continue;
                    int32_t t = -1;
                    for (const auto& [a, b] : pairs) {
                        if (b == j) t = a;
                    }
                    const auto size = static_cast<int32_t>(pairs.size());
                    most[t] = std::max(most.count(t) != 0 ? most[t] : -1, size);
                    value = std::max(value, size);
                }
                for (const Reference_Pairs& pairs :
                     Reference_All_Structures(sequence, i, j, rule)) {
                    // When nothing meets the marks value is still -1, which no structure's size
                    // equals, so ways stays empty and the total is 0.
                    if (static_cast<int32_t>(pairs.size()) != value ||
                        !Meets_Within(pairs, marks, i, j))
                        continue;
                    int32_t t = -1;
                    for (const auto& [a, b] : pairs) {
                        if (b == j) t = a;
                    }
                    ++ways[t];
                }
                Cell_Explanation cell;
                std::string message;
                ASSERT_TRUE(Explain_Cell(whole, i, j, 1, plenty, cell, message)) << message;
                ASSERT_EQ(cell.value, value);
                // The table may hold a number below -1 for an interval that cannot meet the marks;
                // all of these count as -1 here.
                EXPECT_EQ(std::max(whole.Opt(i, j), -1), value);
                EXPECT_EQ(rows[i][j - i], value);
                int total = 0;
                for (const auto& [t, count] : ways) total += count;
                EXPECT_EQ(cell.count, std::to_string(total));
                std::set<int32_t> listed;
                for (const Cell_Candidate& candidate : cell.candidates) {
                    SCOPED_TRACE("t = " + std::to_string(candidate.t));
                    listed.insert(candidate.t);
                    const int32_t best = most.count(candidate.t) != 0 ? most[candidate.t] : -1;
                    EXPECT_EQ(candidate.value, best);
                    // The test for best >= 0 matters in a cell that nothing meets: there best and
                    // value are both -1, and no candidate may be marked.
                    EXPECT_EQ(candidate.best, best >= 0 && best == value);
                    EXPECT_EQ(candidate.count, std::to_string(ways[candidate.t]));
                }
                // A candidate that cannot meet the marks may be listed, with value -1, but a
                // partner that some structure uses must not be missing.
                for (const auto& [t, size] : most) EXPECT_EQ(listed.count(t), 1u) << t;
            }
        }
    }
}

// Each pixel of the overview is the largest value of the cells it covers that the table
// holds: those too short for a pair and those the recurrence reaches.
TEST(Overview_Of, EachPixelIsTheLargestHeldValueOfItsCells) {
    std::mt19937 generator(2702);
    for (const std::size_t n : {7u, 40u, 301u}) {
        // The sizes cover more pixels than bases (7 bases, 64 pixels) and uneven shares: 301 is a
        // multiple of neither 13 nor 64, so the pixels cannot all cover the same number of bases.
        for (const int32_t pixels : {1, 13, 64}) {
            const std::string sequence = Random_Sequence(generator, n);
            SCOPED_TRACE(sequence + ", " + std::to_string(pixels) + " pixels");
            const Kept_Fold fold = Filled(sequence, Fold_Options{});
            const Table_Overview overview = Overview_Of(fold, pixels);
            const Reference_Fold reference(sequence);
            const std::vector<std::vector<bool>> reached = Reference_Reached(reference);
            const auto side = static_cast<int32_t>(std::min<std::size_t>(n, pixels));
            ASSERT_EQ(overview.pixels, side);
            ASSERT_EQ(overview.starts.size(), static_cast<std::size_t>(side) + 1);
            ASSERT_EQ(overview.starts.front(), 0);
            ASSERT_EQ(overview.starts.back(), static_cast<int32_t>(n));
            for (int32_t a = 0; a < side; ++a) {
                // Pixel a covers the bases from starts[a] up to but not including starts[a + 1],
                // and always at least one.
                ASSERT_LT(overview.starts[a], overview.starts[a + 1]);
                for (int32_t b = 0; b < side; ++b) {
                    // Stays -1 when the pixel covers no held cell. That is so for all pixels below
                    // the diagonal: if b < a, each j ends before the first i, and the inner loop
                    // does not run.
                    int32_t best = -1;
                    for (int32_t i = overview.starts[a]; i < overview.starts[a + 1]; ++i) {
                        for (int32_t j = std::max(i, overview.starts[b]);
                             j < overview.starts[b + 1]; ++j) {
                            // The 4 is the least hairpin of the default options used in this test
                            // and has to change with them.
                            if (j - i <= 4 || reached[i][j])
                                best = std::max(best, reference.Opt(i, j));
                        }
                    }
                    ASSERT_EQ(overview.values[static_cast<std::size_t>(a) * side + b], best)
                        << "pixel " << a << ", " << b;
                }
            }
        }
    }
}

TEST(Every_Opt, GivesTheReferenceValueOfEveryIntervalReachedOrNot) {
    std::mt19937 generator(2703);
    for (const Reference_Rule& rule : {Reference_Rule{false, 4}, Reference_Rule{true, 1}}) {
        const std::string sequence = Random_Sequence(generator, 60);
        SCOPED_TRACE(sequence);
        std::vector<std::vector<int32_t>> rows;
        std::string message;
        ASSERT_TRUE(Every_Opt(Filled(sequence, Options_Of(rule, false)), 1, plenty, rows, message));
        const Reference_Fold reference(sequence, rule);
        ASSERT_EQ(rows.size(), sequence.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Row i begins at i..i, so rows[i][k] is the interval i..i+k and the rows get shorter:
            // of 60 rows, row 58 holds only 58..58 and 58..59.
            ASSERT_EQ(rows[i].size(), sequence.size() - i);
            for (std::size_t k = 0; k < rows[i].size(); ++k) {
                ASSERT_EQ(rows[i][k],
                          reference.Opt(static_cast<int32_t>(i), static_cast<int32_t>(i + k)))
                    << i << ".." << i + k;
            }
        }
    }
}

// Marks that only keep bases unpaired are folded by the table of no constraints, which holds
// only what the recurrence reaches: the values of every interval and the overview are still
// those of the reference with the marked bases as N.
TEST(Every_Opt, UnderUnpairedMarksGivesEveryIntervalWithTheMarkedBasesUnpairable) {
    std::mt19937 generator(2705);
    for (const Reference_Rule& rule : {Reference_Rule{false, 4}, Reference_Rule{true, 1}}) {
        const std::string sequence = Random_Sequence(generator, 60);
        std::string marks(sequence.size(), '.');
        std::string masked = sequence;
        for (std::size_t p = 0; p < marks.size(); ++p) {
            if (generator() % 4 == 0) {
                // The fold gets the true sequence with an 'x' mark, the reference an 'N' that
                // pairs with nothing and no mark. Both forbid the same pairs, so their values must
                // agree.
                marks[p] = 'x';
                masked[p] = 'N';
            }
        }
        SCOPED_TRACE(sequence + " / " + marks);
        const Kept_Fold fold = Filled(sequence, Options_Of(rule, false), marks);
        std::vector<std::vector<int32_t>> rows;
        std::string message;
        ASSERT_TRUE(Every_Opt(fold, 1, plenty, rows, message)) << message;
        const Reference_Fold reference(masked, rule);
        const auto n = static_cast<int32_t>(sequence.size());
        ASSERT_EQ(rows.size(), sequence.size());
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t j = i; j < n; ++j) {
                ASSERT_EQ(rows[i][j - i], reference.Opt(i, j)) << i << ".." << j;
            }
        }
        // The reached set is taken from the masked sequence, since a base that cannot pair also
        // opens no way to the intervals beside it.
        const std::vector<std::vector<bool>> reached = Reference_Reached(reference);
        // With as many pixels as bases each pixel is one cell, so the overview shows directly
        // which cells the table holds.
        const Table_Overview overview = Overview_Of(fold, n);
        ASSERT_EQ(overview.pixels, n);
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t j = i; j < n; ++j) {
                const int32_t held =
                    j - i <= rule.minHairpin || reached[i][j] ? reference.Opt(i, j) : -1;
                ASSERT_EQ(overview.values[static_cast<std::size_t>(i) * n + j], held)
                    << i << ".." << j;
            }
        }
        // Explains a sample only: i goes from 0 to 57 in steps of 3, and j from i in steps of 5,
        // so cells of a single base are included.
        for (int32_t i = 0; i < n; i += 3) {
            for (int32_t j = i; j < n; j += 5) {
                Cell_Explanation cell;
                ASSERT_TRUE(Explain_Cell(fold, i, j, 1, plenty, cell, message)) << message;
                ASSERT_EQ(cell.value, reference.Opt(i, j)) << i << ".." << j;
            }
        }
    }
}

}  // namespace
