#include "table/band_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "reference_limits.h"
#include "table/subproblem_table.h"

namespace {

std::string Random_Sequence(std::mt19937& generator, std::size_t n) {
    std::string sequence(n, 'A');
    for (char& base : sequence) base = "ACGUN"[generator() % (generator() % 50 == 0 ? 5 : 4)];
    return sequence;
}

struct Band_Case {
    int32_t n;
    int32_t maxSpan;
    bool gu;
    int32_t minLoop;
    int32_t threads;
};

// The band and the prefixes hold the values of the banded reference, for spans on both sides
// of a word of bits, pieces of the fill on several threads, and every pairing rule.
TEST(Band_Table, HoldsTheBandedReferencesValues) {
    const Band_Case cases[] = {
        {1, 5, false, 4, 1},     {9, 5, false, 4, 2},     {40, 6, true, 0, 3},
        {300, 10, true, 4, 4},   {1000, 63, false, 4, 2}, {1000, 64, false, 3, 5},
        {1000, 65, true, 4, 3},  {3000, 31, false, 4, 4}, {2500, 150, false, 4, 6},
        {700, 200, false, 0, 3}, {500, 1, false, 0, 2},   {2000, 129, true, 2, 8},
        {1500, 600, false, 4, 3}};
    std::mt19937 generator(11);
    for (const Band_Case& c : cases) {
        const std::string sequence = Random_Sequence(generator, static_cast<std::size_t>(c.n));
        SCOPED_TRACE("n " + std::to_string(c.n) + ", span " + std::to_string(c.maxSpan) +
                     (c.gu ? ", gu" : "") + ", min-loop " + std::to_string(c.minLoop) + ", " +
                     std::to_string(c.threads) + " threads");
        Band_Table table(sequence, Pairing_Model(c.gu, c.minLoop, c.maxSpan));
        ASSERT_TRUE(table.Reserve());
        const Reference_Band_Fold reference(sequence, Reference_Rule{c.gu, c.minLoop}, c.maxSpan);
        // The lanes the span asks for, and the wider ones that longer spans take.
        for (const int32_t laneBits : {0, 16, 32}) {
            SCOPED_TRACE(std::to_string(laneBits) + "-bit lanes");
            EXPECT_EQ(table.Fill({}, c.threads, laneBits),
                      std::max(Band_Table::Lane_Bits(c.maxSpan), laneBits));
            int32_t wrong = 0;
            for (int32_t i = 0; i < c.n; ++i) {
                for (int32_t j = i; j < c.n && (j - i <= c.maxSpan || i == 0); ++j) {
                    if (table.Opt(i, j) != reference.Opt(i, j) && ++wrong <= 3) {
                        ADD_FAILURE() << "OPT(" << i << ", " << j << ") is " << table.Opt(i, j)
                                      << ", not " << reference.Opt(i, j);
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// The band computes in bytes up to a span of 500 and in 16 bits up to 60,000, and says so; at
// each edge of the bytes a stem as long as the span allows reaches the most pairs a byte lane
// holds, and just past it the most it could not hold.
TEST(Band_Table, ComputesInTheNarrowestLanesThatHoldItsValues) {
    EXPECT_EQ(Band_Table::Lane_Bits(500), 8);
    EXPECT_EQ(Band_Table::Lane_Bits(501), 16);
    EXPECT_EQ(Band_Table::Lane_Bits(60000), 16);
    EXPECT_EQ(Band_Table::Lane_Bits(60001), 32);
    // Half G and half C, all within the span but for the two of each the hairpin leaves.
    for (const int32_t half : {250, 251, 260}) {
        const int32_t maxSpan = 2 * half;
        SCOPED_TRACE(maxSpan);
        const std::string sequence = std::string(50, 'A') + std::string(half, 'G') +
                                     std::string(half, 'C') + std::string(50, 'A');
        Band_Table table(sequence, Pairing_Model(false, 4, maxSpan));
        ASSERT_TRUE(table.Reserve());
        EXPECT_EQ(table.Fill({}, 2, 0), Band_Table::Lane_Bits(maxSpan));
        const auto n = static_cast<int32_t>(sequence.size());
        EXPECT_EQ(table.Opt(0, n - 1), half - 2);
        EXPECT_EQ(table.Opt(50, 49 + maxSpan), half - 2);
    }
}

// With a span that keeps no pair out, the band holds every interval the full table keeps as
// the full table does.
TEST(Band_Table, WithoutALimitIsTheFullTable) {
    std::mt19937 generator(5);
    for (const int32_t n : {6, 64, 257, 600}) {
        for (const bool gu : {false, true}) {
            SCOPED_TRACE("n " + std::to_string(n) + (gu ? ", gu" : ""));
            const std::string sequence = Random_Sequence(generator, static_cast<std::size_t>(n));
            const Pairing_Model model(gu, 3);
            Subproblem_Table full;
            full.Reset(sequence, model);
            ASSERT_TRUE(full.Reserve());
            if (model.Is_Valid_Interval(0, n - 1, n)) full.Fill_From(0, n - 1, {}, 2);
            Band_Table band(sequence, Pairing_Model(gu, 3, n - 1));
            ASSERT_TRUE(band.Reserve());
            band.Fill({}, 3);
            int32_t wrong = 0;
            int64_t compared = 0;
            for (int32_t i = 0; i < n; ++i) {
                for (int32_t j = i; j < n; ++j) {
                    if (!model.Is_Valid_Interval(i, j, n)) {
                        wrong += band.Opt(i, j) != 0 ? 1 : 0;
                    } else if (full.Contains(i, j)) {
                        ++compared;
                        wrong += band.Opt(i, j) != full.Max_Pairs_Matched(i, j) ? 1 : 0;
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_GE(compared, n > 8 ? n : 0);
        }
    }
}

// The memory of a band grows with the length times the span, not with the square of the
// length: ten million bases under a span of 150 take well under 1.5 GB.
TEST(Band_Table, TakesMemoryInProportionToLengthTimesSpan) {
    const std::size_t tenMillion = 10000000;
    EXPECT_LT(Band_Table::Estimated_Bytes(tenMillion, 150, 15), std::size_t{600} << 20);
    EXPECT_GT(Band_Table::Estimated_Bytes(tenMillion, 150, 1), tenMillion * 24);
    EXPECT_LT(Band_Table::Estimated_Bytes(2 * tenMillion, 150, 1),
              2 * Band_Table::Estimated_Bytes(tenMillion, 150, 1) + (std::size_t{1} << 20));
    EXPECT_LT(Band_Table::Estimated_Bytes(tenMillion, 150, 1024), std::size_t{600} << 20);
    // A long span's threads keep their buffers within a quarter of the band.
    const std::size_t band = 200000 * ((20000 + 64) / 64) * sizeof(uint64_t);
    EXPECT_LT(Band_Table::Estimated_Bytes(200000, 20000, 1024),
              band + band / 4 + (std::size_t{20} << 20));
}

}  // namespace
