/*
 * Checks the arc picture writer and the two text helpers for SVG output, XML escaping and short
 * decimal numbers. Pictures are written to a string, parsed with pugixml and queried by XPath for
 * arcs, letters, numbers and sizes; the small table of cases is also rendered by an outside
 * program. Sizes are then checked on sequences of 60 to 100000 bases. Decimals are compared with
 * what printf writes, both for chosen values and for a large seeded sample.
 */
#include "render/svg.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "test_support.h"

namespace {

std::size_t Count_Nodes(const pugi::xml_document& document, const char* query) {
    return document.select_nodes(query).size();
}

TEST(Write_Svg, GivesWellFormedPicturesWithOneArcPerPairThatRsvgRenders) {
    // The numbers column is the count of position labels: 3 for 30 bases (10, 20, 30), none for 7,
    // and 40 for 4000 bases, which are labelled every 100. Letters are expected up to 30 bases
    // here but not at 4000.
    const struct {
        std::string name;
        std::string title;
        std::string sequence;
        RNA_2nd_Struct structure;
        bool letters;
        std::size_t numbers;
        std::string shownTitle;
    } cases[] = {
        {"hairpin, header with markup and stray bytes",
         "R&D tRNA <b>&amp; \"quoted\" 'x' \xff \x01 caf\xc3\xa9",
         "GGGAAAACCCAAAUCCGCCAAAAGGCGGAA",
         {{0, 9, 0}, {1, 8, 0}, {2, 7, 0}, {14, 25, 0}, {15, 24, 0}, {16, 23, 0}},
         true,
         3,
         "R&D tRNA <b>&amp; \"quoted\" 'x' \xef\xbf\xbd \xef\xbf\xbd caf\xc3\xa9 (6 pairs)"},
        {"no pair, odd letters", "plain", "NNAC-xT", {}, true, 0, "plain (0 pairs)"},
        {"empty sequence", "", "", {}, true, 0, " (0 pairs)"},
        {"too long for letters",
         "long",
         std::string(2000, 'A') + std::string(2000, 'U'),
         {{0, 3999, 0}, {1000, 3000, 0}},
         false,
         40,
         "long (2 pairs)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        Write_Svg(out, c.title, c.sequence, c.structure);
        const std::string svg = out.str();

        pugi::xml_document document;
        const pugi::xml_parse_result parsed = document.load_string(svg.c_str());
        // Fatal, because the queries below mean nothing on a document that did not parse.
        ASSERT_TRUE(parsed) << parsed.description() << " at " << parsed.offset;
        const pugi::xml_node root = document.child("svg");
        ASSERT_TRUE(root);
        EXPECT_STREQ(root.attribute("xmlns").value(), "http://www.w3.org/2000/svg");
        EXPECT_TRUE(root.attribute("viewBox"));
        EXPECT_EQ(Count_Nodes(document, "//path[@class='pair']"), c.structure.size());
        const std::string title = root.child_value("title");
        const std::string pairs =
            std::to_string(c.structure.size()) + (c.structure.size() == 1 ? " pair" : " pairs");
        EXPECT_NE(title.find(pairs), std::string::npos) << title;
        // Letters and position numbers sit in groups anchored in the middle, so they are counted
        // together: 30 + 3 = 33 for the hairpin.
        EXPECT_EQ(Count_Nodes(document, "//g[@text-anchor='middle']/text"),
                  (c.letters ? c.sequence.size() : 0) + c.numbers);

        const Temp_Folder folder;
        Write_File(folder.File("picture.svg"), svg);
        const std::string command = std::string(RSVG_CONVERT) + " '" + folder.File("picture.svg") +
                                    "' -w 400 -o '" + folder.File("picture.png") + "' 2>'" +
                                    folder.File("errors.txt") + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << Read_File(folder.File("errors.txt"));
        // Even a warning fails the test here, though the exit status was zero.
        EXPECT_EQ(Read_File(folder.File("errors.txt")), "");
        EXPECT_EQ(Read_File(folder.File("picture.png")).substr(1, 3), "PNG");
    }
}

// Gives the value of a numeric attribute of the first node that query finds.
double Attribute_Of(const pugi::xml_document& document, const char* query, const char* name) {
    // In pugixml a missing node or attribute reads as 0, so the lower bounds and equalities
    // checked with this fail if the query finds nothing.
    return document.select_node(query).node().attribute(name).as_double();
}

TEST(Write_Svg, LongSequencesFitAScreenWithTitleLinesAndNumbersOfOneSize) {
    // Scaled to a screen this wide, every line must still be a pixel wide.
    constexpr double screen = 1600;
    std::mt19937 generator(31);
    for (const std::size_t length : {60, 400, 1542, 4000, 100000}) {
        SCOPED_TRACE(length);
        const std::string sequence = Random_Sequence(generator, length);
        RNA_2nd_Struct pairs;
        // Nests a quarter of the length as pairs, the outermost spanning the whole sequence: 60
        // bases give 0-59 to 14-45. The arcs therefore reach the greatest possible span.
        for (std::size_t k = 0; k < length / 4; ++k) {
            pairs.push_back({static_cast<int32_t>(k), static_cast<int32_t>(length - 1 - k), 0});
        }
        std::ostringstream out;
        Write_Svg(out, "a title", sequence, pairs);
        pugi::xml_document document;
        ASSERT_TRUE(document.load_string(out.str().c_str()));
        const double width = Attribute_Of(document, "/svg", "width");
        EXPECT_LE(width, screen);
        EXPECT_EQ(Attribute_Of(document, "/svg/text", "font-size"), 14);
        // A picture wider than the screen is shrunk to fit, one that fits is not enlarged: a width
        // of 3200 gives 2, so a stroke of 1 would count as 0.5.
        const double shown = std::max(1.0, width / screen);
        EXPECT_GE(Attribute_Of(document, "//g[path]", "stroke-width") / shown, 1);
        EXPECT_GE(Attribute_Of(document, "/svg/line", "stroke-width") / shown, 0.5);

        // Position numbers of one size, every 10, 20, 50, 100, ... bases, never overlapping.
        const pugi::xpath_node_set numbers = document.select_nodes("//g[@fill='#555']/text");
        // Fatal, as the first number is read below and the spacing check needs a neighbour.
        ASSERT_GE(numbers.size(), 2U);
        const double size = Attribute_Of(document, "//g[@fill='#555']", "font-size");
        EXPECT_EQ(size, 7);
        // The first label equals the interval, so every later one must be a multiple of it: 50,
        // 100, 150 and so on.
        const long first = std::stol(numbers[0].node().child_value());
        const std::set<long> intervals = {10, 20, 50, 100, 200, 500, 1000, 2000, 5000};
        EXPECT_EQ(intervals.count(first), 1U) << first;
        // Of the lengths tried, only 60 meets this.
        if (length * 10 <= 1500) {
            EXPECT_EQ(first, 10);
        }
        for (std::size_t k = 1; k < numbers.size(); ++k) {
            const pugi::xml_node before = numbers[k - 1].node();
            const pugi::xml_node next = numbers[k].node();
            EXPECT_EQ(std::stol(next.child_value()), first * static_cast<long>(k + 1));
            const double room = next.attribute("x").as_double() - before.attribute("x").as_double();
            // Takes a character as 0.62 of the font size, so a four-digit number needs 0.62 * 7 *
            // 4 = 17.36 between neighbours. The later number is used because it is never the
            // shorter one.
            EXPECT_GE(room,
                      0.62 * size * static_cast<double>(std::string(next.child_value()).size()));
        }
    }
}

TEST(Xml_Escaped, KeepsUtf8AndReplacesWhatXmlCannotHold) {
    // Malformed UTF-8 gives one replacement character per byte: one for a lead byte cut short, two
    // for an overlong form, three for an encoded surrogate. The case with a zero byte passes its
    // length, or the string would end there; its tab survives because XML allows it. Its expected
    // text is split so that the b is not read as part of the hex escape.
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"a<b>&\"'", "a&lt;b&gt;&amp;&quot;&apos;"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\xa7\xac", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\xa7\xac"},
        {"\xc3", "\xef\xbf\xbd"},
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {std::string("a\0b\x1f\tc", 6),
         "a\xef\xbf\xbd"
         "b\xef\xbf\xbd\tc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Xml_Escaped(c.text), c.escaped);
    }
}

// Gives value as printf's "%.2f" writes it, its trailing zeros and point dropped, "-0" as "0".
std::string Printf_Decimal(double value) {
    // The largest double has 309 digits before the point; with sign, point, two decimals and the
    // terminator that is 314 characters, so nothing is cut off.
    std::array<char, 400> text{};
    std::snprintf(text.data(), text.size(), "%.2f", value);
    std::string written = text.data();
    while (written.back() == '0') written.pop_back();
    // Comes after the zeros are dropped: "100.00" becomes "100." and then "100", the point having
    // protected the zeros before it.
    if (written.back() == '.') written.pop_back();
    return written == "-0" ? "0" : written;
}

TEST(Svg_Decimal, RoundsAsPrintfDoesHalvesToEvenAndJustPastThemAway) {
    // 0.125 and 0.375 are exact in binary, so they are true ties and go to the even digit, 0.12
    // and 0.38. 1.005 is stored slightly below its written value and so rounds down to 1.
    const struct {
        double value;
        std::string written;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {-0.004, "0"},
        {0.125, "0.12"},
        {0.375, "0.38"},
        {-0.125, "-0.12"},
        {2.5, "2.5"},
        {1.005, "1"},
        {1e13, "10000000000000"},
        {-123456789.995, "-123456790"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Svg_Decimal(c.value), c.written);
        EXPECT_EQ(Svg_Decimal(c.value), Printf_Decimal(c.value));
    }
    // Exact halves of a hundredth (k / 8), the doubles just beside them, and values of every
    // size, seeded.
    std::mt19937_64 random(29);
    for (int k = 0; k < 200000; ++k) {
        // Runs from -125000 to 125000 in eighths. Odd numerators give the ties, as 1/8 is 12.5
        // hundredths; even ones have two decimals at most.
        const double half =
            static_cast<double>(static_cast<int64_t>(random() % 2000001) - 1000000) / 8;
        // One representable step off the value, up or down at random, where scaling by 100 first
        // could round back onto the tie.
        const double beside = std::nextafter(half, (random() & 1) != 0 ? 1e300 : -1e300);
        // The 53 random bits fit a double exactly; scaling by up to 2^-79 spreads the sizes from
        // below a hundredth to nearly 2^53.
        const double any =
            std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 80)) *
            ((random() & 1) != 0 ? 1 : -1);
        for (const double value : {half, beside, any}) {
            // Fatal, so a fault stops at its first value instead of flooding the log; hexfloat
            // prints that value exactly.
            ASSERT_EQ(Svg_Decimal(value), Printf_Decimal(value)) << std::hexfloat << value;
        }
    }
}

}  // namespace
