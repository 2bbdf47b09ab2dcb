#include "render/svg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <pugixml.hpp>
#include <sstream>
#include <string>

#include "test_support.h"

namespace {

std::size_t Count_Nodes(const pugi::xml_document& document, const char* query) {
    return document.select_nodes(query).size();
}

TEST(Write_Svg, GivesWellFormedPicturesWithOneArcPerPairThatRsvgRenders) {
    const struct {
        std::string name;
        std::string title;
        std::string sequence;
        RNA_2nd_Struct structure;
        bool letters;
        std::string shownTitle;
    } cases[] = {
        {"hairpin, header with markup and stray bytes",
         "R&D tRNA <b>&amp; \"quoted\" 'x' \xff \x01 caf\xc3\xa9",
         "GGGAAAACCCAAAUCCGCCAAAAGGCGGAA",
         {{0, 9, 0}, {1, 8, 0}, {2, 7, 0}, {14, 25, 0}, {15, 24, 0}, {16, 23, 0}},
         true,
         "R&D tRNA <b>&amp; \"quoted\" 'x' \xef\xbf\xbd \xef\xbf\xbd caf\xc3\xa9 (6 pairs)"},
        {"no pair, odd letters", "plain", "NNAC-xT", {}, true, "plain (0 pairs)"},
        {"empty sequence", "", "", {}, true, " (0 pairs)"},
        {"too long for letters",
         "long",
         std::string(2000, 'A') + std::string(2000, 'U'),
         {{0, 3999, 0}, {1000, 3000, 0}},
         false,
         "long (2 pairs)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        Write_Svg(out, c.title, c.sequence, c.structure);
        const std::string svg = out.str();

        pugi::xml_document document;
        const pugi::xml_parse_result parsed = document.load_string(svg.c_str());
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
        EXPECT_EQ(Count_Nodes(document, "//g[@text-anchor='middle']/text"),
                  (c.letters ? c.sequence.size() : 0) + c.sequence.size() / 10);

        const Temp_Folder folder;
        Write_File(folder.File("picture.svg"), svg);
        const std::string command = std::string(RSVG_CONVERT) + " '" + folder.File("picture.svg") +
                                    "' -w 400 -o '" + folder.File("picture.png") + "' 2>'" +
                                    folder.File("errors.txt") + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << Read_File(folder.File("errors.txt"));
        EXPECT_EQ(Read_File(folder.File("errors.txt")), "");
        EXPECT_EQ(Read_File(folder.File("picture.png")).substr(1, 3), "PNG");
    }
}

TEST(Xml_Escaped, KeepsUtf8AndReplacesWhatXmlCannotHold) {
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

}  // namespace
