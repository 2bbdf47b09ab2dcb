/*
 * Checks pictures that carry data-i, data-j and data-base hooks against the same pictures written
 * without them. Each picture is written twice from one input, and the hooked text must equal the
 * plain one once a regular expression has cut the hooks out. The hook values are then read back in
 * document order and compared with the pairs and positions that went in. A separate test covers
 * looking up a layout by its name.
 */
#include "render/picture.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "render/dot_plot.h"
#include "render/radial_svg.h"
#include "render/svg.h"

namespace {

// Gives the text with every hook a linked picture adds taken out.
std::string Without_Hooks(const std::string& text) {
    // The leading space goes with the hook, so that a stripped tag equals the plain one byte for
    // byte.
    return std::regex_replace(text, std::regex(R"( data-(i|j|base)="[0-9]+")"), "");
}

// Gives the values of one hook in the order the picture holds them.
std::vector<std::string> Hooks(const std::string& text, const std::string& element,
                               const std::string& hook) {
    std::vector<std::string> found;
    // Needs class to be the tag's first attribute, with a value of lowercase letters. [^>]*? keeps
    // the search inside one tag, so a tag yields one value at most.
    const std::regex pattern("<" + element + R"( class="[a-z]+"[^>]*? )" + hook +
                             R"re(="([0-9]+)")re");
    for (auto at = std::sregex_iterator(text.begin(), text.end(), pattern);
         at != std::sregex_iterator(); ++at) {
        found.push_back((*at)[1]);
    }
    return found;
}

// A linked picture is the picture the command line writes with hooks that name each pair's
// partners and each base's position, so that a page can light one pair in every view.
TEST(Linked_Pictures, AreThePicturesWithHooksNamingEveryPairAndBase) {
    const std::string sequence = "GGGAAAUCCCAGGGAAAUCCC";
    const RNA_2nd_Struct structure = {{0, 9, 0}, {1, 8, 0}, {11, 20, 0}, {12, 19, 0}};
    // Pair 12-19 is left out here, so the dot plot's two sets of rectangles differ: three for the
    // frequencies come first, then four for the structure.
    const std::vector<Pair_Frequency> frequencies = {{0, 9, 0.5}, {1, 8, 1.0}, {11, 20, 0.25}};
    for (const Picture_Layout layout : {Picture_Layout::Arc, Picture_Layout::Radial}) {
        const bool radial = layout == Picture_Layout::Radial;
        SCOPED_TRACE(radial ? "radial" : "arc");
        std::ostringstream plain;
        std::ostringstream linked;
        Write_Picture(plain, layout, "t", sequence, structure);
        Write_Picture(linked, layout, "t", sequence, structure, true);
        EXPECT_EQ(Without_Hooks(linked.str()), plain.str());
        EXPECT_EQ(plain.str().find("data-"), std::string::npos);
        const std::string pairElement = radial ? "line" : "path";
        EXPECT_EQ(Hooks(linked.str(), pairElement, "data-i"),
                  (std::vector<std::string>{"0", "1", "11", "12"}));
        EXPECT_EQ(Hooks(linked.str(), pairElement, "data-j"),
                  (std::vector<std::string>{"9", "8", "20", "19"}));
        if (radial) {
            std::vector<std::string> bases;
            for (std::size_t p = 0; p < sequence.size(); ++p) bases.push_back(std::to_string(p));
            EXPECT_EQ(Hooks(linked.str(), "circle", "data-base"), bases);
        }
    }
    std::ostringstream plain;
    std::ostringstream linked;
    Write_Dot_Plot_Svg(plain, "t", sequence, "4", frequencies, structure);
    Write_Dot_Plot_Svg(linked, "t", sequence, "4", frequencies, structure, true);
    EXPECT_EQ(Without_Hooks(linked.str()), plain.str());
    EXPECT_EQ(Hooks(linked.str(), "rect", "data-i"),
              (std::vector<std::string>{"0", "1", "11", "0", "1", "11", "12"}));
    EXPECT_EQ(Hooks(linked.str(), "rect", "data-j"),
              (std::vector<std::string>{"9", "8", "20", "9", "8", "20", "19"}));
}

TEST(Layout_Named, NamesTheTwoLayoutsAndNothingElse) {
    EXPECT_EQ(Layout_Named("arc"), Picture_Layout::Arc);
    EXPECT_EQ(Layout_Named("radial"), Picture_Layout::Radial);
    // The match is exact: case and a trailing space count, and an unknown name gives an empty
    // optional, not a default layout.
    for (const char* other : {"", "Arc", "circle", "radial "}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(Layout_Named(other).has_value());
    }
}

}  // namespace
