#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "reference.h"
#include "table/opt_fill.h"
#include "table/subproblem_table.h"
#include "test_support.h"

namespace {

struct Fill_Case {
    std::string name;
    std::string sequence;
    bool guPairs;
    int32_t minHairpin;
    int32_t lo;
    int32_t hi;
};

// Gives the last j of row a's records after a fill of lo..hi, or -1: row lo reaches hi; row
// a > lo is the inside of pairs (a - 1, j), so it reaches one less than the last partner j of
// a - 1 whose inside holds a pair.
int32_t Reached_To(const Fill_Case& c, int32_t a) {
    const int32_t span = c.minHairpin + 1;
    if (a + span > c.hi) return -1;
    if (a == c.lo) return c.hi;
    for (int32_t j = c.hi; j >= a + span + 1; --j) {
        if (Reference_Can_Pair(c.sequence[a - 1], c.sequence[j], c.guPairs)) return j - 1;
    }
    return -1;
}

std::vector<Fill_Case> Fill_Cases() {
    std::mt19937 generator(20261222);
    std::string repeats;
    for (int k = 0; k < 70; ++k) repeats += "GGGGAAAACCCCUUUU";
    std::string ssu = Read_File(EXAMPLES_DIR "/ssu_rrna_E_coli.txt");
    ssu.erase(std::remove(ssu.begin(), ssu.end(), '\n'), ssu.end());
    const auto whole = [](std::string name, std::string sequence, bool gu, int32_t minHairpin) {
        const auto n = static_cast<int32_t>(sequence.size());
        return Fill_Case{std::move(name), std::move(sequence), gu, minHairpin, 0, n - 1};
    };
    std::vector<Fill_Case> cases = {
        whole("random 700", Random_Sequence(generator, 700), false, 4),
        // One past a checkpoint block, a batch and a tile of rows.
        whole("random 321 with G-U", Random_Sequence(generator, 321), true, 4),
        whole("random 1100, G-U, no hairpin", Random_Sequence(generator, 1100), true, 0),
        whole("random 900, G-U, hairpin 3", Random_Sequence(generator, 900), true, 3),
        whole("random 1025, hairpin 10", Random_Sequence(generator, 1025), false, 10),
        whole("random 600, hairpin 70", Random_Sequence(generator, 600), false, 70),
        whole("repeats, G-U, hairpin 1", repeats.substr(0, 1003), true, 1),
        whole("16S rRNA", ssu, false, 4),
        {"inner stretch of random 1300", Random_Sequence(generator, 1300), false, 4, 37, 1250},
        {"inner stretch, G-U", Random_Sequence(generator, 900), true, 2, 256, 899},
    };
    return cases;
}

TEST(Fill_From, AnyNumberOfThreadsKeepsExactlyTheRecordsOfTheRecurrence) {
    for (const Fill_Case& c : Fill_Cases()) {
        SCOPED_TRACE(c.name);
        const Reference_Fold reference(c.sequence, {c.guPairs, c.minHairpin});
        const Pairing_Model model(c.guPairs, c.minHairpin);
        const int32_t span = model.Min_Pair_Span();
        std::size_t records = 0;
        for (int32_t a = c.lo; a <= c.hi; ++a) {
            records += static_cast<std::size_t>(std::max(0, Reached_To(c, a) - (a + span) + 1));
        }
        Subproblem_Table oneThread;
        oneThread.Reset(c.sequence, model);
        oneThread.Fill_From(c.lo, c.hi, {}, 1);
        for (const int32_t threads : {1, 2, 3, 16}) {
            SCOPED_TRACE(threads);
            Subproblem_Table table;
            table.Reset(c.sequence, model);
            table.Fill_From(c.lo, c.hi, {}, threads);
            ASSERT_EQ(table.Record_Count(), records);
            const auto n = static_cast<int32_t>(c.sequence.size());
            for (int32_t i = 0; i < n; ++i) {
                const int32_t reached = i >= c.lo ? Reached_To(c, i) : -1;
                for (int32_t j = i + span; j < n; ++j) {
                    const bool isReached = j <= reached;
                    ASSERT_EQ(table.Contains(i, j), isReached) << i << "," << j;
                    if (isReached) {
                        ASSERT_EQ(table.Max_Pairs_Matched(i, j), reference.Opt(i, j))
                            << i << "," << j;
                    }
                }
            }
            // Equal values make equal partner lists; a sample shows they are read alike.
            for (int32_t i = c.lo; i <= c.hi; i += 29) {
                for (int32_t j = i + span; j <= c.hi; j += 31) {
                    const auto record = table.Find(i, j);
                    const auto expected = oneThread.Find(i, j);
                    ASSERT_EQ(record.has_value(), expected.has_value()) << i << "," << j;
                    if (record) {
                        EXPECT_EQ(record->optimalTs, expected->optimalTs) << i << "," << j;
                    }
                }
            }
        }
    }
}

TEST(Fill_Opt_Rows, ThirtyTwoBitLanesGiveTheSameRowsAsSixteenBitOnes) {
    for (const Fill_Case& c : Fill_Cases()) {
        if (c.sequence.size() > 700) continue;
        SCOPED_TRACE(c.name);
        const Reference_Fold reference(c.sequence, {c.guPairs, c.minHairpin});
        const Pairing_Model model(c.guPairs, c.minHairpin);
        const auto n = static_cast<int32_t>(c.sequence.size());
        for (const int32_t threads : {1, 3}) {
            SCOPED_TRACE(threads);
            Opt_Rows rows;
            rows.Reset(n);
            ASSERT_TRUE(rows.Allocate());
            Fill_Opt_Rows(rows, c.sequence, model, c.lo, c.hi, {}, threads, Fill_Choice{0});
            for (int32_t i = c.lo; i <= c.hi; ++i) {
                for (int32_t j = i + model.Min_Pair_Span(); j <= c.hi; ++j) {
                    ASSERT_EQ(rows.Value(i, j), static_cast<uint32_t>(reference.Opt(i, j)))
                        << i << "," << j;
                }
            }
        }
    }
}

TEST(Fill_From, ProgressComesFromTheCallingThreadAndEndsAtOne) {
    std::mt19937 generator(5);
    const std::string sequence = Random_Sequence(generator, 1500);
    for (const int32_t threads : {1, 4}) {
        SCOPED_TRACE(threads);
        Subproblem_Table table;
        table.Reset(sequence);
        const std::thread::id caller = std::this_thread::get_id();
        std::vector<double> fractions;
        bool otherThread = false;
        table.Fill_From(
            0, 1499,
            [&](double done) {
                otherThread = otherThread || std::this_thread::get_id() != caller;
                fractions.push_back(done);
            },
            threads);
        EXPECT_FALSE(otherThread);
        ASSERT_FALSE(fractions.empty());
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        EXPECT_GE(fractions.front(), 0.0);
        EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    }
}

}  // namespace
