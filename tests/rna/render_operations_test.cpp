/*
 * Checks that heights, listings and drawings come out right when asked for through an RNA object.
 * The expected trace comes from calling Assign_Heights on a copy, and the expected listing and
 * drawing from the test helpers, while captured console text shows what was or was not printed.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "reference.h"
#include "render/heights.h"
#include "rna/rna.h"
#include "test_support.h"

namespace {

const std::string sequence = "GAGAAAAAAACAAAAAAAAACAAAAGAAAAAAAAACAAAAAAA";

TEST(Add_Drawing_Info_For_RNA_2nd_Struct, GivesHeightsThenListsOnTheConsoleAfterTheTrace) {
    // The pairs are out of order and carry wrong heights, so both must be replaced. The result is
    // ordered by j: (2, 10) gets 1, (0, 20) encloses it and gets 2, and (25, 35) stands apart and
    // gets 1.
    const RNA_2nd_Struct given = {{25, 35, 9}, {2, 10, -4}, {0, 20, 1}};
    const RNA_2nd_Struct expected = {{2, 10, 1}, {0, 20, 2}, {25, 35, 1}};
    for (const bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "traced" : "quiet");
        RNA rna(verbose);
        Load_Sequence(rna, sequence);
        RNA_2nd_Struct structure = given;
        // Declared outside the block so that the text outlives the capture.
        std::string console;
        {
            const Console_Capture capture;
            rna.Add_Drawing_Info_For_RNA_2nd_Struct(structure);
            console = capture.Text();
        }
        ASSERT_EQ(structure.size(), expected.size());
        for (std::size_t k = 0; k < structure.size(); ++k) {
            EXPECT_EQ(structure[k].i, expected[k].i);
            EXPECT_EQ(structure[k].j, expected[k].j);
            EXPECT_EQ(structure[k].height, expected[k].height);
        }
        std::ostringstream trace;
        RNA_2nd_Struct copy = given;
        Assign_Heights(copy, sequence, &trace);
        // A quiet object prints the listing alone; a verbose one prints the same listing after the
        // trace.
        EXPECT_EQ(console, (verbose ? trace.str() : "") + Listing(sequence, expected));
    }
}

TEST(Add_Drawing_Info_For_RNA_2nd_Struct, EmptyStructureWritesNothing) {
    // Verbose is tried too, because an empty structure must not even leave a trace.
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

TEST(Draw_RNA_2nd_Struct, DrawsOnTheGivenStreamWithTheLoadedSequence) {
    RNA rna(false);
    Load_Sequence(rna, sequence);
    const Reference_Pairs pairs = {{2, 10}, {0, 20}, {25, 35}};
    std::ostringstream out;
    const Console_Capture console;
    rna.Draw_RNA_2nd_Struct(With_Heights(pairs, Reference_Heights(pairs)), out);
    EXPECT_EQ(out.str(), Reference_Drawing(sequence, pairs));
    // The drawing must go to the given stream only, with no copy on the console.
    EXPECT_EQ(console.Text(), "");
}

}  // namespace
