/*
 * Compares the text drawing of a structure, character by character, with pictures typed out by
 * hand. A helper loads the sequence into an RNA object and passes it a structure whose heights the
 * test has chosen, then returns what was written to the stream. Each case is drawn twice, with its
 * pairs in the given and in the reverse order, and structures without pairs are tested apart.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "rna/rna.h"
#include "test_support.h"

namespace {

std::string Drawing(const std::string& sequence, const RNA_2nd_Struct& structure) {
    RNA rna(false);
    Load_Sequence(rna, sequence);
    std::ostringstream out;
    rna.Draw_RNA_2nd_Struct(structure, out);
    return out.str();
}

TEST(Draw_RNA_2nd_Struct, DrawsBarsInTheColumnOfEachHeight) {
    // A pair of height h puts 2h - 1 equals signs before its bar, so height 3 gives "=====|" and
    // the bar of height 1 stands right after one sign. The label is the last digit of the
    // position, so position 10 shows as 0. A line no pair spans keeps its trailing space, and the
    // last line has no newline.
    const struct {
        std::string name;
        std::string sequence;
        RNA_2nd_Struct structure;
        std::string drawing;
    } cases[] = {
        {"one pair, count 1 still plural, short lines after it",
         "GAAAACAAAAAA",
         {{0, 5, 1}},
         "1 pairs in the following solution:\n"
         "\n"
         "0 G =|\n"
         "1 A  |\n"
         "2 A  |\n"
         "3 A  |\n"
         "4 A  |\n"
         "5 C =|\n"
         "6 A \n"
         "7 A \n"
         "8 A \n"
         "9 A \n"
         "0 A \n"
         "1 A "},
        {"gap between a high bar and a low one",
         "GGGAAAACCAAAAAUC",
         {{0, 15, 3}, {1, 8, 2}, {2, 7, 1}, {9, 14, 1}},
         "4 pairs in the following solution:\n"
         "\n"
         "0 G =====|\n"
         "1 G ===| |\n"
         "2 G =| | |\n"
         "3 A  | | |\n"
         "4 A  | | |\n"
         "5 A  | | |\n"
         "6 A  | | |\n"
         "7 C =| | |\n"
         "8 C ===| |\n"
         "9 A =|   |\n"
         "0 A  |   |\n"
         "1 A  |   |\n"
         "2 A  |   |\n"
         "3 A  |   |\n"
         "4 U =|   |\n"
         "5 C =====|"},
        {"siblings closing and opening on neighbouring lines",
         "AGAAAACGAAAACA",
         {{1, 6, 1}, {7, 12, 1}, {0, 13, 2}},
         "3 pairs in the following solution:\n"
         "\n"
         "0 A ===|\n"
         "1 G =| |\n"
         "2 A  | |\n"
         "3 A  | |\n"
         "4 A  | |\n"
         "5 A  | |\n"
         "6 C =| |\n"
         "7 G =| |\n"
         "8 A  | |\n"
         "9 A  | |\n"
         "0 A  | |\n"
         "1 A  | |\n"
         "2 C =| |\n"
         "3 A ===|"},
        {"labels past ten, lines before the first pair",
         "AAAAAAAAAAAAGAAAAAAAAAAAACAA",
         {{12, 25, 1}},
         "1 pairs in the following solution:\n"
         "\n"
         "0 A \n1 A \n2 A \n3 A \n4 A \n5 A \n6 A \n7 A \n8 A \n9 A \n0 A \n1 A \n"
         "2 G =|\n3 A  |\n4 A  |\n5 A  |\n6 A  |\n7 A  |\n8 A  |\n9 A  |\n"
         "0 A  |\n1 A  |\n2 A  |\n3 A  |\n4 A  |\n5 C =|\n6 A \n7 A "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Drawing(c.sequence, c.structure), c.drawing);
        // Only cases with several pairs test this, as one pair reversed is the same structure.
        RNA_2nd_Struct reversed(c.structure.rbegin(), c.structure.rend());
        EXPECT_EQ(Drawing(c.sequence, reversed), c.drawing) << "order on entry changed it";
    }
}

TEST(Draw_RNA_2nd_Struct, StructureWithoutPairsWritesNothing) {
    // Not even the heading that counts the pairs is written, however long the sequence.
    EXPECT_EQ(Drawing(std::string(500, 'A'), {}), "");
    EXPECT_EQ(Drawing("", {}), "");
}

}  // namespace
