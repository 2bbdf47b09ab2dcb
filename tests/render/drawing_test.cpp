/*
 * Compares drawings of structures, and texts of several such drawings, with expected output.
 * Hand-written drawings fix the format and are also held against an independent reference, so that
 * the reference can be relied on for the random structures that follow. Write_Drawing takes the
 * height of each pair as given, while the reference receives only the positions. Heights therefore
 * have to be filled in before a structure is drawn, which the random tests do with
 * Reference_Heights.
 */
#include "render/drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "reference.h"
#include "test_support.h"

namespace {

// Collects the output in a string, so that it can be compared whole, down to spaces at line ends.
std::string Drawing(const std::string& sequence, const RNA_2nd_Struct& structure) {
    std::ostringstream out;
    Write_Drawing(out, sequence, structure);
    return out.str();
}

// A pair of height h has its upright 2h - 1 places after the blank that follows the letter,
// reached by as many equal signs: height 1 gives "=|" and height 3 gives "=====|". Each line
// starts with the last digit of its position, so position 12 is labelled 2. A line crossed by no
// bar keeps the blank after its letter, and the last line has no line break.
TEST(Write_Drawing, DrawsBarsInTheColumnOfEachHeight) {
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
        // The drawing may depend on the pairs but not on their order in the list, so the same
        // pairs backwards must give the same text.
        RNA_2nd_Struct reversed(c.structure.rbegin(), c.structure.rend());
        EXPECT_EQ(Drawing(c.sequence, reversed), c.drawing) << "order on entry changed it";
        Reference_Pairs pairs;
        // The heights are dropped here, so agreement with the reference also confirms the heights
        // written by hand in the cases.
        for (const Base_Pair& pair : c.structure) pairs.emplace_back(pair.i, pair.j);
        EXPECT_EQ(Reference_Drawing(c.sequence, pairs), c.drawing) << "the reference differs";
    }
}

// Without pairs even the heading with the count is left out, however long the sequence is.
TEST(Write_Drawing, StructureWithoutPairsWritesNothing) {
    EXPECT_EQ(Drawing(std::string(500, 'A'), {}), "");
    EXPECT_EQ(Drawing("", {}), "");
}

// The fixed seed repeats the same samples on each run with the same library, and the trace names
// the sequence of a failing one.
TEST(Write_Drawing, SeededStructuresAreDrawnAsTheReferenceDrawsThem) {
    std::mt19937 generator(4711);
    std::uniform_int_distribution<int32_t> length(1, 160);
    for (int sample = 0; sample < 400; ++sample) {
        const std::string sequence = Random_Sequence(generator, length(generator));
        Reference_Pairs pairs = Random_Structure(generator, static_cast<int32_t>(sequence.size()));
        std::shuffle(pairs.begin(), pairs.end(), generator);
        SCOPED_TRACE(sequence + ", " + std::to_string(pairs.size()) + " pairs");
        // Heights are computed from the list after the shuffle, so that the k-th height belongs to
        // the k-th pair.
        const RNA_2nd_Struct structure = With_Heights(pairs, Reference_Heights(pairs));
        ASSERT_EQ(Drawing(sequence, structure), Reference_Drawing(sequence, pairs));
    }
}

// The cases include no structure at all, which differs from one structure without pairs: the first
// passes an empty list, the second a list with one empty entry.
TEST(Write_Answer_Text, WritesEachDrawingBehindItsSeparator) {
    std::mt19937 generator(1213);
    const std::string sequence = Random_Sequence(generator, 90);
    std::vector<Reference_Pairs> pairsOf;
    for (int k = 0; k < 3; ++k) pairsOf.push_back(Random_Structure(generator, 90));
    // Adds a structure without pairs behind the three random ones, so the last case mixes drawn
    // and empty entries.
    pairsOf.emplace_back();
    const struct {
        std::string name;
        std::vector<Reference_Pairs> structures;
    } cases[] = {
        {"none", {}},
        {"one without pairs", {{}}},
        {"two alike", {pairsOf[0], pairsOf[0]}},
        {"several, one without pairs", pairsOf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RNA_2nd_Struct> structures;
        for (const Reference_Pairs& pairs : c.structures) {
            structures.push_back(With_Heights(pairs, Reference_Heights(pairs)));
        }
        std::ostringstream out;
        Write_Answer_Text(out, sequence, structures);
        EXPECT_EQ(out.str(), Reference_Answer_Text(sequence, c.structures));
    }
}

}  // namespace
