#include "table/constrained_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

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

}  // namespace
