/*
 * Compares the exact text of three structure writers, dot-bracket, CT and BPSEQ, for the same
 * sequence and pairs. Each case feeds all three, each into a stream of its own, so a difference
 * points to one format.
 */
#include "render/structure_formats.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(Structure_Formats, WriteTheStandardLayoutsOfWorkedExamples) {
    // Structures count bases from 0 and the CT and BPSEQ rows from 1, with 0 for "none": pair {0,
    // 7} gives base 1 the partner 8 and base 8 the partner 1. A CT row also names the neighbours
    // on both sides, so the first row has 0 before it and the last row 0 after it.
    const struct {
        std::string name;
        std::string sequence;
        RNA_2nd_Struct structure;
        std::string dotBracket;
        std::string ct;
        std::string bpseq;
    } cases[] = {
        {"nested and side by side, pairs in any order",
         "GGAAAACCNGAAAAC",
         {{9, 14, 1}, {0, 7, 2}, {1, 6, 1}},
         "((....)).(....)  (3)\n",
         "15  x y\n"
         "1 G 0 2 8 1\n2 G 1 3 7 2\n3 A 2 4 0 3\n4 A 3 5 0 4\n5 A 4 6 0 5\n6 A 5 7 0 6\n"
         "7 C 6 8 2 7\n8 C 7 9 1 8\n9 N 8 10 0 9\n10 G 9 11 15 10\n11 A 10 12 0 11\n"
         "12 A 11 13 0 12\n13 A 12 14 0 13\n14 A 13 15 0 14\n15 C 14 0 10 15\n",
         "# x y\n"
         "1 G 8\n2 G 7\n3 A 0\n4 A 0\n5 A 0\n6 A 0\n7 C 2\n8 C 1\n9 N 0\n10 G 15\n11 A 0\n"
         "12 A 0\n13 A 0\n14 A 0\n15 C 10\n"},
        {"no pair",
         "AC",
         {},
         "..  (0)\n",
         "2  x y\n1 A 0 2 0 1\n2 C 1 0 0 2\n",
         "# x y\n1 A 0\n2 C 0\n"},
        {"empty sequence", "", {}, "  (0)\n", "0  x y\n", "# x y\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream dotBracket;
        Write_Dot_Bracket(dotBracket, c.sequence, c.structure);
        EXPECT_EQ(dotBracket.str(), c.dotBracket);
        std::ostringstream ct;
        Write_Ct(ct, "x y", c.sequence, c.structure);
        EXPECT_EQ(ct.str(), c.ct);
        std::ostringstream bpseq;
        Write_Bpseq(bpseq, "x y", c.sequence, c.structure);
        EXPECT_EQ(bpseq.str(), c.bpseq);
    }
}

}  // namespace
