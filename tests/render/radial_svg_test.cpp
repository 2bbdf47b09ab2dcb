/*
 * Draws secondary structures as radial pictures, reads the SVG back and measures it to show that
 * bases, links, pair lines and position numbers keep clear of each other. Structures come from
 * hand-written dot-bracket strings or seeded random generators and become pair lists, from which
 * both the drawn structure and a matching sequence are made. The same pair list goes to the writer
 * and to the measuring, so the picture is judged against its own input. Small cases are also
 * rendered to PNG, and large ones test depth and length.
 */
#include "render/radial_svg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "radial_geometry.h"
#include "test_support.h"

namespace {

// Gives the pairs of a dot-bracket string.
Reference_Pairs Pairs_Of(const std::string& dotBracket) {
    // Keeps a stack of open positions, so each ')' pairs with the nearest '(' still open and pairs
    // come out in the order they close: "(())" gives 1-2, then 0-3. Brackets must be balanced, as
    // a ')' with nothing open would read the back of an empty vector.
    Reference_Pairs pairs;
    std::vector<int32_t> open;
    for (std::size_t p = 0; p < dotBracket.size(); ++p) {
        if (dotBracket[p] == '(') {
            open.push_back(static_cast<int32_t>(p));
        } else if (dotBracket[p] == ')') {
            pairs.emplace_back(open.back(), static_cast<int32_t>(p));
            open.pop_back();
        }
    }
    return pairs;
}

RNA_2nd_Struct Structure_Of(const Reference_Pairs& pairs) {
    RNA_2nd_Struct structure;
    for (const auto& [i, j] : pairs) structure.push_back({i, j, 0});
    return structure;
}

// Gives a random structure of n bases made of stems: runs of one to eight stacked pairs
// around loops of zero to eight unpaired bases, nested and side by side at random.
Reference_Pairs Random_Stems(std::mt19937& generator, int32_t n) {
    std::uniform_int_distribution<int> run(1, 8);
    std::uniform_int_distribution<int> unpaired(0, 8);
    std::uniform_int_distribution<int> choice(0, 9);
    std::string dotBracket;
    std::vector<int> openRuns;
    while (static_cast<int32_t>(dotBracket.size()) < n) {
        const auto left = n - static_cast<int32_t>(dotBracket.size());
        int32_t stillOpen = 0;
        // Counts the brackets still to be closed. The loop keeps left at or above this count,
        // which is what lets every stem close within n letters.
        for (const int r : openRuns) stillOpen += r;
        const int c = choice(generator);
        // Closing is forced once the remaining places are just enough: with 5 brackets open and 5
        // places left, nothing else may be added. A whole run closes at once, so its pairs stay
        // stacked.
        if (!openRuns.empty() && (c < 4 || left <= stillOpen)) {
            dotBracket += std::string(openRuns.back(), ')');
            openRuns.pop_back();
        } else if (c < 7 && left > stillOpen + 20) {
            // A run takes up to 8 places here and 8 more when it closes. With more than 20 spare
            // places beforehand, at least 21 - 16 = 5 remain for what goes inside.
            openRuns.push_back(run(generator));
            dotBracket += std::string(openRuns.back(), '(');
        } else {
            // The cap leaves the places that open runs need for closing. A draw of zero adds
            // nothing, and the loop simply draws again.
            dotBracket += std::string(std::min(unpaired(generator), left - stillOpen), '.');
        }
        if (left <= stillOpen) continue;
    }
    dotBracket.resize(n);
    return Pairs_Of(dotBracket);
}

// Gives a sequence of n letters that pairs where pairs say (the letters only label the
// circles).
std::string Letters_For(int32_t n, const Reference_Pairs& pairs) {
    std::string sequence(n, 'A');
    for (const auto& [i, j] : pairs) {
        sequence[i] = 'G';
        sequence[j] = 'C';
    }
    return sequence;
}

Radial_Measures Draw_And_Measure(const std::string& sequence, const Reference_Pairs& pairs,
                                 const std::string& title = "t") {
    // Measures the written text, not the layout in memory, so rounding of coordinates counts
    // towards the results.
    std::ostringstream out;
    Write_Radial_Svg(out, title, sequence, Structure_Of(pairs));
    return Measure_Radial_Picture(Read_Radial_Picture(out.str()), sequence, pairs);
}

void Expect_Overlap_Free(const Radial_Measures& measures) {
    EXPECT_LT(measures.worstPartnerError, 0.02);
    // The lower bound holds for the shortest link, but the upper one only for longestPlainLink, so
    // a link not counted as plain may be longer without failing here. numbersOnBases is not
    // checked here either; the test of crowded loops asks for that itself.
    EXPECT_GT(measures.shortestLink, 0.98);
    EXPECT_LT(measures.longestPlainLink, 1.02);
    // Half a step at the least; the layout keeps 0.8 (less what rounding the coordinates takes).
    EXPECT_GE(measures.closestBases, 0.79);
    EXPECT_EQ(measures.closePairs, 0U);
    EXPECT_EQ(measures.crossings, 0U);
    // No line passes through the circle of a base it does not end at.
    EXPECT_GE(measures.closestToLine, measures.circleRadius);
    // No position number covers another.
    EXPECT_EQ(measures.numbersOnNumbers, 0U);
}

TEST(Write_Radial_Svg, DrawsEveryBaseWithItsLetterEachPairAsOneLineAndNothingOverlapping) {
    const struct {
        std::string name;
        std::string title;
        std::string dotBracket;
        std::string shownTitle;
    } cases[] = {
        {"one pair, markup in the title", "a<b>&c", "(....)", "a<b>&c (1 pair)"},
        {"cloverleaf", "tRNA",
         "(((((((..((((.....))))..(((((.......))))).....(((((.......))))))))))))....",
         "tRNA (21 pairs)"},
        {"hairpins of no base side by side", "bare", "()()(())..((()))", "bare (7 pairs)"},
        {"a loop of many branches", "star",
         "((" + std::string("((...))") + std::string("((...)).") + std::string("((...))((...))") +
             ".((...))((...))((...))((...))((...))((...))((...)).))",
         "star (24 pairs)"},
        {"no pair", "plain", ".......", "plain (0 pairs)"},
        {"one base", "one", ".", "one (0 pairs)"},
        {"empty", "", "", " (0 pairs)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reference_Pairs pairs = Pairs_Of(c.dotBracket);
        const std::string sequence = Letters_For(static_cast<int32_t>(c.dotBracket.size()), pairs);
        std::ostringstream out;
        Write_Radial_Svg(out, c.title, sequence, Structure_Of(pairs));
        const std::string svg = out.str();
        const Radial_Picture picture = Read_Radial_Picture(svg);
        EXPECT_EQ(picture.title, c.shownTitle);
        const Radial_Measures measures = Measure_Radial_Picture(picture, sequence, pairs);
        // With fewer than two bases there is no link or distance between bases to hold to the
        // limits.
        if (sequence.size() > 1) Expect_Overlap_Free(measures);

        pugi::xml_document document;
        document.load_string(svg.c_str());
        std::vector<std::string> numbers;
        for (const pugi::xpath_node& node : document.select_nodes("//text[@class='number']")) {
            numbers.emplace_back(node.node().child_value());
        }
        std::vector<std::string> expected;
        // Positions are numbered from 1 and every tenth is labelled, so the 16 bases of
        // "()()(())..((()))" show only 10 and a shorter sequence shows no number.
        for (std::size_t k = 10; k <= sequence.size(); k += 10)
            expected.push_back(std::to_string(k));
        EXPECT_EQ(numbers, expected);

        const Temp_Folder folder;
        Write_File(folder.File("picture.svg"), svg);
        // The paths are quoted for the shell, and the renderer's error output goes to a file so
        // that a failing exit status can be reported with its message.
        const std::string command = std::string(RSVG_CONVERT) + " '" + folder.File("picture.svg") +
                                    "' -w 300 -o '" + folder.File("picture.png") + "' 2>'" +
                                    folder.File("errors.txt") + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << Read_File(folder.File("errors.txt"));
        // A PNG file starts with one non-ASCII byte followed by the letters PNG, hence the offset
        // of 1.
        EXPECT_EQ(Read_File(folder.File("picture.png")).substr(1, 3), "PNG");
    }
}

TEST(Write_Radial_Svg, LeavesNothingOverlappingInRandomStructuresUpTo400Bases) {
    // One seeded generator feeds lengths and structures in turn, so an extra draw anywhere changes
    // every structure after it.
    std::mt19937 generator(4021);
    std::uniform_int_distribution<int32_t> length(2, 400);
    for (int k = 0; k < 150; ++k) {
        const int32_t n = length(generator);
        // Even rounds take stems and odd rounds the other generator, 75 structures of each.
        const Reference_Pairs pairs =
            k % 2 == 0 ? Random_Stems(generator, n) : Random_Structure(generator, n);
        // The trace holds the whole dot-bracket string, so a failing structure can be copied into
        // a table of cases.
        SCOPED_TRACE("structure " + std::to_string(k) + ": " + Reference_Dot_Bracket(pairs, n));
        Expect_Overlap_Free(Draw_And_Measure(Letters_For(n, pairs), pairs));
    }
}

// Crowded multiloops of random sequences' optimal structures, where the first places tried
// for a position number all touch something.
TEST(Write_Radial_Svg, KeepsPositionNumbersOffTheBasesOfCrowdedLoops) {
    const struct {
        std::string name;
        std::string dotBracket;
    } cases[] = {
        {"242 bases, number 180",
         "(((((((((....)).))).))))((..(((.(.((...(....)).)))).))).(((.((((.((((.....)))))).)))))(("
         "(.((.((....)))))..).)((.((..((.((....))..))))))(((((((....)))))))(((((((..(((.....))).))"
         ")).)))((((.(((.((((.....))).))))))))(((...((((((.....)))))).)).).."},
        {"229 bases, number 170",
         "(.((((....)).)))(((.(((.(....)).).))).)(..((....)(((.((.....).))))))(((((((((.....).))))"
         ").)))((((..(.(.((....).).))).)))(..(((.(.(((....))))).)))((((((((.(....))).))..).)))((.("
         ".(.(.((.....)...))))))((((.(.(...((.(....)))).))).).)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reference_Pairs pairs = Pairs_Of(c.dotBracket);
        const auto n = static_cast<int32_t>(c.dotBracket.size());
        const Radial_Measures measures = Draw_And_Measure(Letters_For(n, pairs), pairs);
        // Asked for only here, on top of the common limits that Expect_Overlap_Free applies.
        EXPECT_EQ(measures.numbersOnBases, 0U);
        Expect_Overlap_Free(measures);
    }
}

// Deep and long structures: no recursion may exhaust the stack on them.
TEST(Write_Radial_Svg, DrawsDeepAndLongStructures) {
    // The last two cases draw from this generator by reference while the table is built, top to
    // bottom, so reordering them changes both structures.
    std::mt19937 generator(77);
    const struct {
        std::string name;
        std::string dotBracket;
    } cases[] = {
        {"one stem of 3000 pairs", std::string(3000, '(') + "...." + std::string(3000, ')')},
        {"3000 stems nested with bulges",
         [] {
             // Each level adds two pairs and one unpaired base on the left side only, giving 3000
             // * 5 + 4 = 15004 bases.
             std::string text;
             for (int k = 0; k < 3000; ++k) text += "((.";
             text += "....";
             for (int k = 0; k < 3000; ++k) text += "))";
             return text;
         }()},
        {"1000 loops deep, each with a hairpin beside",
         [] {
             // Each level holds its own two pairs, a two-pair hairpin and the next level, so every
             // loop branches: 1000 * 14 + 4 = 14004 bases.
             std::string text;
             for (int k = 0; k < 1000; ++k) text += "((.((...)).";
             text += "....";
             for (int k = 0; k < 1000; ++k) text += ".))";
             return text;
         }()},
        {"random pairs, 5000 bases",
         [&] {
             const Reference_Pairs pairs = Random_Structure(generator, 5000);
             return Reference_Dot_Bracket(pairs, 5000);
         }()},
        {"random stems, 3000 bases",
         [&] {
             const Reference_Pairs pairs = Random_Stems(generator, 3000);
             return Reference_Dot_Bracket(pairs, 3000);
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The random cases were turned into strings to fit the table; parsing them again gives the
        // same pairs, now in closing order.
        const Reference_Pairs pairs = Pairs_Of(c.dotBracket);
        const auto n = static_cast<int32_t>(c.dotBracket.size());
        const Radial_Measures measures = Draw_And_Measure(Letters_For(n, pairs), pairs);
        Expect_Overlap_Free(measures);
    }
}

}  // namespace
