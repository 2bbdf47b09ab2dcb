/*
 * Checks how Assign_Heights orders the pairs of a structure by their closing position and gives
 * each its height. A pair that encloses no other has height 1, and any other pair stands one above
 * the highest pair inside it. The list is changed in place, so the tests hand over a copy or a
 * list of their own and inspect it afterwards. An optional stream receives a trace of the work; a
 * null pointer turns it off. Small cases fix the rule, and random ones compare it with a
 * reference.
 */
#include "render/heights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "reference.h"
#include "test_support.h"

namespace {

// Forty bases: enough room for every pair below; the letters only show in listings.
const std::string sequence = "GAGAAAAAAACAAAAAAAAACAAAAGAAAAAAAAACAAAAAAA";

struct Pair_Case {
    std::string name;
    RNA_2nd_Struct given;
    RNA_2nd_Struct expected;
};

// Compares position by position, so the order counts as well as the values. A difference in size
// leaves this function before the loop could read past the shorter list, but it does not end the
// calling test.
void Expect_Same_Pairs(const RNA_2nd_Struct& actual, const RNA_2nd_Struct& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t k = 0; k < actual.size(); ++k) {
        EXPECT_EQ(actual[k].i, expected[k].i) << "pair " << k;
        EXPECT_EQ(actual[k].j, expected[k].j) << "pair " << k;
        EXPECT_EQ(actual[k].height, expected[k].height) << "pair " << k;
    }
}

// In the case of siblings, 2-20 holds 4-12 and so gets 2, while 22-28 gets 1. The pair 0-30 around
// both takes the larger, 2, and adds 1: its height is 3, not 4. Heights already present on entry,
// such as 9 or -4, must have no influence.
TEST(Assign_Heights, GivesHeightsByLongestNestedChainInOrderOfJ) {
    const Pair_Case cases[] = {
        {"single pair", {{3, 12, 0}}, {{3, 12, 1}}},
        {"nested and beside",
         {{0, 20, 0}, {2, 10, 0}, {25, 35, 0}},
         {{2, 10, 1}, {0, 20, 2}, {25, 35, 1}}},
        {"siblings inside a pair do not add up",
         {{0, 30, 0}, {2, 20, 0}, {4, 12, 0}, {22, 28, 0}},
         {{4, 12, 1}, {2, 20, 2}, {22, 28, 1}, {0, 30, 3}}},
        {"chain of four",
         {{0, 39, 0}, {1, 38, 0}, {2, 37, 0}, {3, 36, 0}},
         {{3, 36, 1}, {2, 37, 2}, {1, 38, 3}, {0, 39, 4}}},
        {"side by side",
         {{0, 6, 0}, {7, 13, 0}, {14, 20, 0}},
         {{0, 6, 1}, {7, 13, 1}, {14, 20, 1}}},
        {"any order on entry, stale heights",
         {{25, 35, 9}, {2, 10, -4}, {0, 20, 1}},
         {{2, 10, 1}, {0, 20, 2}, {25, 35, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RNA_2nd_Struct structure = c.given;
        Assign_Heights(structure, sequence, nullptr);
        Expect_Same_Pairs(structure, c.expected);
    }
}

TEST(Assign_Heights, SeededStructuresGetTheReferenceHeights) {
    std::mt19937 generator(2024);
    std::uniform_int_distribution<int32_t> length(1, 200);
    for (int sample = 0; sample < 400; ++sample) {
        const std::string bases = Random_Sequence(generator, length(generator));
        Reference_Pairs pairs = Random_Structure(generator, static_cast<int32_t>(bases.size()));
        // Built before the shuffle, because the result is compared in order: Assign_Heights has to
        // bring the shuffled pairs back into this one.
        const RNA_2nd_Struct expected = With_Heights(pairs, Reference_Heights(pairs));
        std::shuffle(pairs.begin(), pairs.end(), generator);
        SCOPED_TRACE(bases + ", " + std::to_string(pairs.size()) + " pairs");
        // Each pair enters with the height 7, so a height that is left unset or added to shows up
        // as a difference.
        RNA_2nd_Struct structure = With_Heights(pairs, std::vector<int32_t>(pairs.size(), 7));
        Assign_Heights(structure, bases, nullptr);
        Expect_Same_Pairs(structure, expected);
        // A failure inside Expect_Same_Pairs only returns from that function, so the loop has to
        // be ended here to keep one fault from filling the log with the remaining samples.
        if (HasFailure()) return;
    }
}

// With a stream given, an empty structure must not even produce the headings of the sorted lists.
TEST(Assign_Heights, EmptyStructureWritesNothing) {
    RNA_2nd_Struct structure;
    std::ostringstream trace;
    Assign_Heights(structure, sequence, &trace);
    EXPECT_TRUE(structure.empty());
    EXPECT_EQ(trace.str(), "");
}

TEST(Assign_Heights, TracesTheSweepEventByEvent) {
    RNA_2nd_Struct structure = {{0, 20, 0}, {2, 10, 0}, {25, 35, 0}};
    const RNA_2nd_Struct byI = {{0, 20, 0}, {2, 10, 0}, {25, 35, 0}};
    const RNA_2nd_Struct byJ = {{2, 10, 0}, {0, 20, 0}, {25, 35, 0}};
    const RNA_2nd_Struct final = {{2, 10, 1}, {0, 20, 2}, {25, 35, 1}};
    std::ostringstream trace;
    Assign_Heights(structure, sequence, &trace);

    // The sweep goes through the positions from left to right. Pairs open at 0 and 2, then 2-10
    // closes with height 1 and 0-20 with height 2; 25-35 opens only after that and closes with 1.
    // The listing after each closing holds the pairs finished so far, so it grows from one to
    // three.
    const std::string expected =
        "\norderByI: Add_Drawing_Info_For_RNA_2nd_Struct\n" + Listing(sequence, byI) +
        "\norderByJ: Add_Drawing_Info_For_RNA_2nd_Struct\n" + Listing(sequence, byJ) +
        "New base pair to be examined: 0, 20)\n"
        "New base pair to be examined: 2, 10)\n"
        "A base pair finished: 2, 10) Height = 1\n"
        "Update Graphics Information \n" +
        Listing(sequence, {final[0]}) +
        "A base pair finished: 0, 20) Height = 2\n"
        "Update Graphics Information \n" +
        Listing(sequence, {final[0], final[1]}) +
        "New base pair to be examined: 25, 35)\n"
        "A base pair finished: 25, 35) Height = 1\n"
        "Update Graphics Information \n" +
        Listing(sequence, final);
    EXPECT_EQ(trace.str(), expected);
}

// The lists hold a pair with i above j, two crossing pairs, a repeated pair and a pair of a base
// with itself. Only the return of the call and the number of pairs are checked; the heights of
// such input are left open.
TEST(Assign_Heights, MalformedListStillEnds) {
    const RNA_2nd_Struct malformed[] = {
        {{5, 3, 0}},
        {{0, 10, 0}, {5, 20, 0}},
        {{0, 10, 0}, {0, 10, 0}},
        {{4, 4, 0}, {2, 9, 0}},
    };
    for (const RNA_2nd_Struct& given : malformed) {
        RNA_2nd_Struct structure = given;
        Assign_Heights(structure, sequence, nullptr);
        EXPECT_EQ(structure.size(), given.size());
    }
}

}  // namespace
