/*
 * Checks the random walk that draws one optimal structure from a filled table. Since the walk
 * takes its choices from std::rand, the tests seed that generator and predict the result, either
 * from a single draw or from a plain recursive walk over the same records. The last tests go
 * through Add_One_RNA_2nd_Struct, which folds, walks, assigns heights, and stores and lists the
 * structure in one call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "rna/rna.h"
#include "test_support.h"

namespace {

// Heights are left out of the comparison, since these tests concern only which pairs were drawn
// and in what order.
bool Same_Pairs(const RNA_2nd_Struct& a, const RNA_2nd_Struct& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (a[k].i != b[k].i || a[k].j != b[k].j) return false;
    }
    return true;
}

// The value that the next rand() will give, without moving the generator on.
int Next_Rand_After(unsigned seed, int skipped) {
    // Seeding starts the sequence afresh, and the generator is left skipped + 1 draws beyond the
    // seed, so a caller has to seed again before the walk it wants to predict.
    std::srand(seed);
    for (int k = 0; k < skipped; ++k) std::rand();
    return std::rand();
}

TEST(Get_One_OPT_RNA_2nd_Struct, ChoosesTheListedPartnerByRandModuloListSize) {
    RNA rna(false);
    Load_Sequence(rna, "GGAAAAC");
    rna.Get_NUM_Of_OPT_RNA_2nd_Struct(0, 6);
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        const int draw = Next_Rand_After(seed, 0);
        std::srand(seed);
        RNA_2nd_Struct walked;
        rna.Get_One_OPT_RNA_2nd_Struct(0, 6, walked);
        // The record for (0, 6) lists partners 0 and 1, so an even draw picks 0 and an odd one
        // picks 1. Each leaves an inside too short for another pair, which makes this the whole
        // structure.
        const RNA_2nd_Struct expected = {{draw % 2 == 0 ? 0 : 1, 6, 0}};
        EXPECT_TRUE(Same_Pairs(walked, expected));
    }
}

// The walk as plain recursion: draw for (i, j), then walk the left part, then the inside.
void Recursive_Walk(const RNA& rna, int32_t i, int32_t j, RNA_2nd_Struct& out) {
    out.clear();
    // Stops on intervals that cannot hold a pair, without drawing a number.
    if (i < 0 || i >= j - 4 || j < 5) return;
    const auto record = rna.Table().Find(i, j);
    // With no partner listed, leaving j unpaired is already optimal, so the walk moves to j - 1
    // without using up a random value.
    if (!record || record->optimalTs.empty()) {
        Recursive_Walk(rna, i, j - 1, out);
        return;
    }
    // A list with one partner still uses up a draw; skipping it would shift all later choices.
    const int32_t t = record->optimalTs[std::rand() % record->optimalTs.size()];
    RNA_2nd_Struct part1;
    RNA_2nd_Struct part2;
    // The left part must be walked before the inside, because both draw from the same generator.
    Recursive_Walk(rna, i, t - 1, part1);
    Recursive_Walk(rna, t + 1, j - 1, part2);
    out = part1;
    out.push_back({t, j, 0});
    out.insert(out.end(), part2.begin(), part2.end());
}

TEST(Get_One_OPT_RNA_2nd_Struct, DrawsInTheRecursionsDepthFirstOrder) {
    std::mt19937 generator(5);
    for (const std::size_t length : {30, 80, 200, 600}) {
        const std::string sequence = Random_Sequence(generator, length);
        SCOPED_TRACE(sequence);
        RNA rna(false);
        Load_Sequence(rna, sequence);
        const auto n = static_cast<int32_t>(length);
        rna.Get_NUM_Of_OPT_RNA_2nd_Struct(0, n - 1);
        for (unsigned seed = 1; seed <= 30; ++seed) {
            std::srand(seed);
            RNA_2nd_Struct walked;
            rna.Get_One_OPT_RNA_2nd_Struct(0, n - 1, walked);
            // The next value shows how far the walk moved the generator, which catches an extra or
            // absent draw even when the pairs agree.
            const int afterWalk = std::rand();
            std::srand(seed);
            RNA_2nd_Struct expected;
            Recursive_Walk(rna, 0, n - 1, expected);
            EXPECT_TRUE(Same_Pairs(walked, expected));
            EXPECT_EQ(afterWalk, std::rand()) << "the walks drew different numbers of values";
        }
    }
}

TEST(Get_One_OPT_RNA_2nd_Struct, ReplacesTheListOnEveryPath) {
    RNA rna(false);
    Load_Sequence(rna, "AAAAAAAA");
    rna.Get_NUM_Of_OPT_RNA_2nd_Struct(0, 7);
    const struct {
        int32_t i;
        int32_t j;
    } intervals[] = {{0, 7}, {0, 3}, {-1, 7}, {3, 2}};
    for (const auto& interval : intervals) {
        // Filled beforehand so that a path returning early without clearing the list would be
        // noticed.
        RNA_2nd_Struct walked = {{0, 5, 1}, {1, 6, 2}};
        rna.Get_One_OPT_RNA_2nd_Struct(interval.i, interval.j, walked);
        EXPECT_TRUE(walked.empty());
    }
}

TEST(Get_One_OPT_RNA_2nd_Struct, SameSeedGivesTheSameStructure) {
    std::mt19937 generator(11);
    const std::string sequence = Random_Sequence(generator, 400);
    RNA rna(false);
    Load_Sequence(rna, sequence);
    rna.Get_NUM_Of_OPT_RNA_2nd_Struct(0, 399);
    RNA_2nd_Struct first;
    RNA_2nd_Struct second;
    std::srand(99);
    rna.Get_One_OPT_RNA_2nd_Struct(0, 399, first);
    std::srand(99);
    rna.Get_One_OPT_RNA_2nd_Struct(0, 399, second);
    EXPECT_TRUE(Same_Pairs(first, second));
    EXPECT_EQ(static_cast<int32_t>(first.size()), rna.Table().Max_Pairs_Matched(0, 399));
}

// No seed is needed because each of these sequences has just one structure that can be drawn, so
// both calls must store the same one. For "GGAAAACC" the walk yields (0, 7) before (1, 6), but the
// stored order follows j, and the outer pair gets height 2.
TEST(Add_One_RNA_2nd_Struct, AppendsStructuresInOrderOfJWithHeightsAndListsThem) {
    const struct {
        std::string sequence;
        RNA_2nd_Struct stored;
    } cases[] = {
        {"", {}},
        {"GAAAC", {}},
        {"AAAAAAAA", {}},
        {"GAAAAC", {{0, 5, 1}}},
        {"GAAAACC", {{0, 5, 1}}},
        {"GGAAAACC", {{1, 6, 1}, {0, 7, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sequence);
        RNA rna(false);
        Load_Sequence(rna, c.sequence);
        const Console_Capture console;
        rna.Add_One_RNA_2nd_Struct();
        rna.Add_One_RNA_2nd_Struct();
        ASSERT_EQ(rna.Structures().size(), 2u);
        for (const RNA_2nd_Struct& stored : rna.Structures()) {
            ASSERT_EQ(stored.size(), c.stored.size());
            for (std::size_t k = 0; k < stored.size(); ++k) {
                EXPECT_EQ(stored[k].i, c.stored[k].i);
                EXPECT_EQ(stored[k].j, c.stored[k].j);
                EXPECT_EQ(stored[k].height, c.stored[k].height);
            }
        }
        // An empty structure is still stored but prints nothing; otherwise each call prints its
        // listing once.
        const std::string listing = c.stored.empty() ? "" : Listing(c.sequence, c.stored);
        EXPECT_EQ(console.Text(), listing + listing);
    }
}

TEST(Add_One_RNA_2nd_Struct, TracedRunListsTheWalkBeforeTheHeights) {
    RNA rna(true);
    Load_Sequence(rna, "GAAAAC");
    std::string trace;
    {
        const Console_Capture console;
        rna.Add_One_RNA_2nd_Struct();
        trace = console.Text();
    }
    // The walk's own listing shows height 0, as heights are assigned only afterwards; the final
    // listing shows 1.
    const std::string walkListing =
        "\n\n************  Base pairs ************\n" + Listing("GAAAAC", {{0, 5, 0}});
    const auto walkAt = trace.find("Complete: Get_NUM_Of_OPT_RNA_2nd_Struct(0,5)");
    const auto listingAt = trace.find(walkListing);
    const auto heightsAt = trace.find("orderByI: Add_Drawing_Info_For_RNA_2nd_Struct");
    ASSERT_NE(walkAt, std::string::npos);
    ASSERT_NE(listingAt, std::string::npos);
    ASSERT_NE(heightsAt, std::string::npos);
    EXPECT_LT(walkAt, listingAt);
    EXPECT_LT(listingAt, heightsAt);
    // The listing with heights must be the very last output, so it is compared with the end of the
    // trace.
    EXPECT_EQ(trace.substr(trace.size() - Listing("GAAAAC", {{0, 5, 1}}).size()),
              Listing("GAAAAC", {{0, 5, 1}}));
}

}  // namespace
