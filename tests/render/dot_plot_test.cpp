/*
 * Checks the two outputs of a dot plot: a plain text of pairs with frequencies, and an SVG
 * picture. The text cases compare the whole output character by character. The SVG cases go
 * further: each picture is written to a string, parsed as XML, measured through its rectangles and
 * letters, and at last turned into a PNG by an external converter. Pairs count from 0 on input,
 * and the measured squares are matched with them by position in the list.
 */
#include "render/dot_plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Positions go in from 0 and come out from 1, so {0, 9, 1.0} reads "1 10 1.000000". A frequency
// too small for six decimals still gets its line: 0.0000004 is written as 0.000000, while
// 0.0000006 rounds up to 0.000001. The case with 7-99 before 3-8 shows that nothing is sorted.
TEST(Write_Dot_Plot_Text, WritesOneLinePerPairFromOneWithSixDecimals) {
    const struct {
        std::string name;
        std::vector<Pair_Frequency> frequencies;
        std::string text;
    } cases[] = {
        {"none", {}, ""},
        {"certain", {{0, 9, 1.0}}, "1 10 1.000000\n"},
        {"rounded to six decimals",
         {{0, 5, 1.0 / 3.0}, {0, 6, 2.0 / 3.0}, {2, 11, 0.0000004}, {2, 12, 0.0000006}},
         "1 6 0.333333\n1 7 0.666667\n3 12 0.000000\n3 13 0.000001\n"},
        {"kept in the order given", {{7, 99, 0.5}, {3, 8, 0.25}}, "8 100 0.500000\n4 9 0.250000\n"},
        {"long positions", {{99999, 1234567, 0.125}}, "100000 1234568 0.125000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        Write_Dot_Plot_Text(out, c.frequencies);
        EXPECT_EQ(out.str(), c.text);
    }
}

// The geometry of a drawn square, in the square's own frame.
struct Square {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Gives the matches of an XPath query as plain numbers. The caller compares the k-th square with
// the k-th pair, so the order of the nodes matters. An attribute that is absent reads as 0.
std::vector<Square> Squares(const pugi::xml_document& document, const char* query) {
    std::vector<Square> squares;
    for (const pugi::xpath_node& node : document.select_nodes(query)) {
        const pugi::xml_node rect = node.node();
        squares.push_back({rect.attribute("x").as_double(), rect.attribute("y").as_double(),
                           rect.attribute("width").as_double(),
                           rect.attribute("height").as_double()});
    }
    return squares;
}

// The cases cover markup and a stray byte in the title, letters other than the four bases, an
// empty sequence, and a sequence of 1400 bases, which is drawn without letters.
TEST(Write_Dot_Plot_Svg, DrawsFrequenciesAboveTheDiagonalAndTheStructureBelowIt) {
    const struct {
        std::string name;
        std::string title;
        std::string sequence;
        std::vector<Pair_Frequency> frequencies;
        RNA_2nd_Struct structure;
        std::string shownTitle;
        bool letters;
        // The labels expected along one side: 3 for 30 bases, 14 for 1400, none for 7. The check
        // below doubles it because both sides carry them.
        std::size_t numbers;
    } cases[] = {
        {"hairpins, header with markup and stray bytes",
         "R&D <b> \"x\" \xff caf\xc3\xa9",
         "GGGAAAACCCAAAUCCGCCAAAAGGCGGAA",
         {{0, 9, 1.0}, {1, 8, 0.5}, {1, 9, 0.25}, {14, 25, 0.04}, {15, 24, 1e-6}},
         {{0, 9, 0}, {1, 8, 0}, {14, 25, 0}},
         "R&D <b> \"x\" \xef\xbf\xbd caf\xc3\xa9",
         true,
         3},
        {"no pair", "plain", "NNAC-xT", {}, {}, "plain", true, 0},
        {"empty sequence", "", "", {}, {}, "", true, 0},
        {"too long for letters",
         "long",
         std::string(700, 'G') + std::string(700, 'C'),
         {{0, 1399, 1.0}, {5, 1000, 0.5}},
         {{0, 1399, 0}},
         "long",
         false,
         14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        Write_Dot_Plot_Svg(out, c.title, c.sequence, "12", c.frequencies, c.structure);
        const std::string svg = out.str();

        pugi::xml_document document;
        // Parsing comes first because every later check reads the parsed tree; broken markup ends
        // the test here with the parser's reason and offset.
        const pugi::xml_parse_result parsed = document.load_string(svg.c_str());
        ASSERT_TRUE(parsed) << parsed.description() << " at " << parsed.offset;
        const pugi::xml_node root = document.child("svg");
        ASSERT_TRUE(root);
        EXPECT_STREQ(root.attribute("xmlns").value(), "http://www.w3.org/2000/svg");
        EXPECT_TRUE(root.attribute("viewBox"));
        const std::string title = root.child_value("title");
        EXPECT_NE(title.find("12 optimal structures"), std::string::npos) << title;
        // The parser has already turned entities back into characters, so the title is compared in
        // its raw form. The lone byte \xff must arrive as the replacement character \xef\xbf\xbd,
        // while the valid two-byte letter after it stays as it was.
        EXPECT_EQ(root.select_nodes("text").first().node().child_value(), c.shownTitle);

        // The cell side is the frame's over the number of bases; each frequency's square
        // stands in the cell of row i and column j, its area the frequency's share of it.
        const pugi::xml_node frame = root.select_node("//rect[@class='frame']").node();
        ASSERT_TRUE(frame);
        // An empty sequence would divide by zero. Its side of 0 is never used as a divisor, since
        // that case has neither frequencies nor pairs and both loops are skipped.
        const double side =
            c.sequence.empty() ? 0 : frame.attribute("width").as_double() / c.sequence.size();
        const std::vector<Square> squares = Squares(document, "//rect[@class='frequency']");
        ASSERT_EQ(squares.size(), c.frequencies.size());
        for (std::size_t k = 0; k < squares.size(); ++k) {
            const Pair_Frequency& pair = c.frequencies[k];
            const Square& square = squares[k];
            SCOPED_TRACE(std::to_string(pair.i) + "-" + std::to_string(pair.j));
            // A frequency of 0.25 must give a square half as wide as its cell. The tolerance of
            // 0.006 leaves room for the 0.005 that rounding to two decimals can cost.
            EXPECT_NEAR(square.width, square.height, 1e-9);
            // Written with two decimals.
            EXPECT_NEAR(square.width, side * std::sqrt(pair.frequency), 0.006);
            // The centre is used rather than a corner, because a corner may lie on the edge of a
            // cell, where rounding could tip it into the next one.
            EXPECT_EQ(std::floor((square.x + square.width / 2) / side), pair.j);
            EXPECT_EQ(std::floor((square.y + square.height / 2) / side), pair.i);
        }
        const std::vector<Square> pairs = Squares(document, "//rect[@class='pair']");
        ASSERT_EQ(pairs.size(), c.structure.size());
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            // Here i is the column and j the row, the reverse of the frequencies. With i < j that
            // puts the pair 0-9 in column 0 of row 9, below the diagonal.
            EXPECT_EQ(std::floor((pairs[k].x + pairs[k].width / 2) / side), c.structure[k].i);
            EXPECT_EQ(std::floor((pairs[k].y + pairs[k].height / 2) / side), c.structure[k].j);
            EXPECT_GT(pairs[k].width, side / 2);
        }
        // Letters along both sides, and numbers by both sides.
        EXPECT_EQ(root.select_nodes("//g[@class='letters']/text").size(),
                  c.letters ? 2 * c.sequence.size() : 0);
        EXPECT_EQ(root.select_nodes("//g[@class='numbers']/text").size(), 2 * c.numbers);

        const Temp_Folder folder;
        Write_File(folder.File("plot.svg"), svg);
        // The error stream goes to a file so that the checks below can show it and also demand
        // that it is empty: a warning fails the test even when the converter exits with 0.
        const std::string command = std::string(RSVG_CONVERT) + " '" + folder.File("plot.svg") +
                                    "' -w 400 -o '" + folder.File("plot.png") + "' 2>'" +
                                    folder.File("errors.txt") + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << Read_File(folder.File("errors.txt"));
        EXPECT_EQ(Read_File(folder.File("errors.txt")), "");
        // The signature of a PNG file carries these three letters after its first byte.
        EXPECT_EQ(Read_File(folder.File("plot.png")).substr(1, 3), "PNG");
    }
}

}  // namespace
