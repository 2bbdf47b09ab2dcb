#include <gtest/gtest.h>

#include <algorithm>

#include "rna/rna.h"
#include "test_support.h"

namespace {

// Forty bases: enough room for every pair below; the letters only show in listings.
const std::string sequence = "GAGAAAAAAACAAAAAAAAACAAAAGAAAAAAAAACAAAAAAA";

struct Pair_Case {
    std::string name;
    RNA_2nd_Struct given;
    RNA_2nd_Struct expected;
};

TEST(Add_Drawing_Info_For_RNA_2nd_Struct, GivesHeightsByLongestNestedChainInOrderOfJ) {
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
        RNA rna(false);
        Load_Sequence(rna, sequence);
        RNA_2nd_Struct structure = c.given;
        const Console_Capture console;
        rna.Add_Drawing_Info_For_RNA_2nd_Struct(structure);
        ASSERT_EQ(structure.size(), c.expected.size());
        for (std::size_t k = 0; k < structure.size(); ++k) {
            EXPECT_EQ(structure[k].i, c.expected[k].i);
            EXPECT_EQ(structure[k].j, c.expected[k].j);
            EXPECT_EQ(structure[k].height, c.expected[k].height);
        }
        EXPECT_EQ(console.Text(), Listing(sequence, c.expected));
    }
}

TEST(Add_Drawing_Info_For_RNA_2nd_Struct, EmptyStructureWritesNothing) {
    for (const bool verbose : {false, true}) {
        RNA rna(verbose);
        Load_Sequence(rna, sequence);
        RNA_2nd_Struct structure;
        const Console_Capture console;
        rna.Add_Drawing_Info_For_RNA_2nd_Struct(structure);
        EXPECT_TRUE(structure.empty());
        EXPECT_EQ(console.Text(), "");
    }
}

TEST(Add_Drawing_Info_For_RNA_2nd_Struct, TracesTheSweepEventByEvent) {
    RNA rna(true);
    Load_Sequence(rna, sequence);
    RNA_2nd_Struct structure = {{0, 20, 0}, {2, 10, 0}, {25, 35, 0}};
    const RNA_2nd_Struct byI = {{0, 20, 0}, {2, 10, 0}, {25, 35, 0}};
    const RNA_2nd_Struct byJ = {{2, 10, 0}, {0, 20, 0}, {25, 35, 0}};
    const RNA_2nd_Struct final = {{2, 10, 1}, {0, 20, 2}, {25, 35, 1}};
    const Console_Capture console;
    rna.Add_Drawing_Info_For_RNA_2nd_Struct(structure);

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
        Listing(sequence, final) + Listing(sequence, final);
    EXPECT_EQ(console.Text(), expected);
}

TEST(Add_Drawing_Info_For_RNA_2nd_Struct, MalformedListStillEnds) {
    const RNA_2nd_Struct malformed[] = {
        {{5, 3, 0}},
        {{0, 10, 0}, {5, 20, 0}},
        {{0, 10, 0}, {0, 10, 0}},
        {{4, 4, 0}, {2, 9, 0}},
    };
    for (const RNA_2nd_Struct& given : malformed) {
        RNA rna(false);
        Load_Sequence(rna, sequence);
        RNA_2nd_Struct structure = given;
        const Console_Capture quiet;
        rna.Add_Drawing_Info_For_RNA_2nd_Struct(structure);
        EXPECT_EQ(structure.size(), given.size());
    }
}

}  // namespace
