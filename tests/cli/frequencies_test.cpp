/*
 * Runs rna_fold on small random records and checks its dot plots and its --mea structure against
 * frequencies counted by listing the optimal structures outright. Enumerate turns the reference's
 * list into the exact text of a dot plot file and into the structure --mea should choose, so both
 * features are judged from one count. The pictures are checked by parsing the SVG and turning
 * rectangles back into pairs. The remaining tests fix file names, exact error messages, the
 * agreement of --mea with other options, and a picture kept in docs/.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <pugixml.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli_harness.h"

namespace {

// The pairing rules the random tests repeat over. They vary the G-U pairs and the least hairpin
// loop together, down to a loop of 0.
const Reference_Rule rules[] = {{false, 4}, {true, 0}, {false, 2}, {true, 3}};

// Spells a reference rule as command-line options, so that the program and the reference fold
// under the same rule: {true, 3} becomes --min-loop 3 --gu.
std::vector<std::string> Rule_Arguments(const Reference_Rule& rule) {
    std::vector<std::string> arguments{"--min-loop", std::to_string(rule.minHairpin)};
    if (rule.guPairs) arguments.emplace_back("--gu");
    return arguments;
}

// Takes the first list by value and extends that copy, so a caller can build several command lines
// from one set of options.
std::vector<std::string> With(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// What the reference's enumeration of the optimal structures says of a sequence: the text of
// its dot plot file, and the optimal structure whose pairs the most optimal structures hold,
// the first in dot-bracket order among equal sums.
struct Enumerated {
    std::string dotPlotText;
    std::string representative;
};

Enumerated Enumerate(const std::string& sequence, const Reference_Rule& rule) {
    const std::vector<Reference_Pairs> optimal = Reference_Optimal_Structures(sequence, rule);
    // Counts, for each pair, the optimal structures that hold it. The map is ordered by first and
    // then second position, and the loop below relies on this to write its lines in the order the
    // program's file must have.
    std::map<std::pair<int32_t, int32_t>, std::size_t> holding;
    for (const Reference_Pairs& pairs : optimal) {
        for (const auto& pair : pairs) ++holding[pair];
    }
    Enumerated enumerated;
    for (const auto& [pair, structures] : holding) {
        // Both numbers are exact doubles, so one division rounds the fraction once.
        char line[64];
        // Positions count from 0 here and from 1 in the file: the pair {0, 9}, held by every
        // optimal structure, gives "1 10 1.000000".
        std::snprintf(line, sizeof line, "%d %d %.6f\n", pair.first + 1, pair.second + 1,
                      static_cast<double>(structures) / static_cast<double>(optimal.size()));
        enumerated.dotPlotText += line;
    }
    // A structure scores the sum of its pairs' counts. If the optimal structures were {A, B} and
    // {A, C}, A would count 2 and B and C 1 each, so both would score 3 and the text would decide.
    std::size_t bestSum = 0;
    for (const Reference_Pairs& pairs : optimal) {
        std::size_t sum = 0;
        for (const auto& pair : pairs) sum += holding[pair];
        const std::string text = Reference_Dot_Bracket(pairs, sequence.size());
        // The empty check lets the first structure in even when it has no pairs: its sum of 0 does
        // not beat bestSum, and no text sorts before an empty one. In ties '(' sorts before ')'
        // and both before '.', so an earlier opening bracket wins.
        if (enumerated.representative.empty() || sum > bestSum ||
            (sum == bestSum && text < enumerated.representative)) {
            bestSum = sum;
            enumerated.representative = text;
        }
    }
    return enumerated;
}

// Gives the pairs drawn below the diagonal of a dot plot, as (column, row) of their cells.
Reference_Pairs Lower_Left_Pairs(const std::string& svg, std::size_t n) {
    // Reads cells back from geometry alone. Column and row count from 0, and below the diagonal
    // the column is the smaller, so each result has the same (first, second) form as a pair read
    // from dot-bracket text.
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(svg.c_str()));
    // The frame spans n cells, so this is the width of one cell. n must not be 0.
    const double side =
        document.select_node("//rect[@class='frame']").node().attribute("width").as_double() /
        static_cast<double>(n);
    Reference_Pairs pairs;
    for (const pugi::xpath_node& node : document.select_nodes("//rect[@class='pair']")) {
        const pugi::xml_node rect = node.node();
        // The centre of the rectangle is used because an edge may lie on a cell border, where
        // rounding could tip floor into the neighbour. With cells 10 wide, a rectangle at 21 of
        // width 8 has its centre at 25 and falls in column 2.
        const double x = rect.attribute("x").as_double() + rect.attribute("width").as_double() / 2;
        const double y = rect.attribute("y").as_double() + rect.attribute("height").as_double() / 2;
        pairs.emplace_back(static_cast<int32_t>(std::floor(x / side)),
                           static_cast<int32_t>(std::floor(y / side)));
    }
    return pairs;
}

// Keeps what stands before the first blank of a structure line. A line without a blank is kept
// whole, since substr takes npos as "to the end".
std::string Dot_Bracket_Of_Line(const std::string& line) {
    return line.substr(0, line.find(' '));
}

// Each rule is run on one thread and on four, and the two runs must agree in output and in every
// file left behind. The one-thread run is then compared with the enumeration, record by record.
TEST(DotPlot, TheFilesHoldTheEnumeratedFrequenciesAndTheFirstStructureWritten) {
    std::mt19937 generator(1813);
    // Length 0 is drawn too, so empty records are covered. The number of structures to enumerate
    // can grow exponentially with length, so a higher upper bound may slow the test sharply.
    std::uniform_int_distribution<std::size_t> length(0, 26);
    std::vector<std::string> sequences;
    for (int k = 0; k < 40; ++k) sequences.push_back(Random_Sequence(generator, length(generator)));
    const std::string fasta = Fasta_Of(sequences);
    for (const Reference_Rule& rule : rules) {
        SCOPED_TRACE(std::string(rule.guPairs ? "--gu " : "") + "--min-loop " +
                     std::to_string(rule.minHairpin));
        const std::vector<std::string> options = Rule_Arguments(rule);
        const Dialogue_Result alone =
            Run_Rna_Fold({{"s.fa", fasta}},
                         With(options, {"-n", "2", "-j", "1", "--dot-plot", "out/dp", "s.fa"}));
        const Dialogue_Result shared =
            Run_Rna_Fold({{"s.fa", fasta}},
                         With(options, {"-n", "2", "-j", "4", "--dot-plot", "out/dp", "s.fa"}));
        ASSERT_EQ(alone.exitStatus, 0) << alone.standardError;
        EXPECT_EQ(alone.standardError, "");
        EXPECT_EQ(shared.standardOutput, alone.standardOutput);
        EXPECT_EQ(shared.after, alone.after);
        // Without the dot plot the same structures are drawn.
        EXPECT_EQ(
            Run_Rna_Fold({{"s.fa", fasta}}, With(options, {"-n", "2", "s.fa"})).standardOutput,
            alone.standardOutput);
        const std::vector<Db_Record> records = Parse_Db(alone.standardOutput, 2);
        ASSERT_EQ(records.size(), sequences.size());
        // The setup holds only s.fa, so both levels of out/dp/ must have been made by the program.
        std::set<std::string> expectedFiles = {"s.fa", "out/", "out/dp/"};
        for (std::size_t k = 0; k < sequences.size(); ++k) {
            SCOPED_TRACE(sequences[k]);
            const std::string stem = "out/dp/s" + std::to_string(k) + "_dp";
            expectedFiles.insert(stem + ".txt");
            expectedFiles.insert(stem + ".svg");
            ASSERT_EQ(alone.after.count(stem + ".txt"), 1U);
            ASSERT_EQ(alone.after.count(stem + ".svg"), 1U);
            EXPECT_EQ(alone.after.at(stem + ".txt"), Enumerate(sequences[k], rule).dotPlotText);
            // An empty record must still have both files, with the text checked above, but its
            // picture has no cells to measure and Lower_Left_Pairs would divide by zero.
            if (sequences[k].empty()) continue;
            // Two structures were asked for, and the picture must show the first one written.
            Reference_Pairs written =
                Pairs_Of_Dot_Bracket(Dot_Bracket_Of_Line(records[k].structureLines[0]));
            Reference_Pairs drawn =
                Lower_Left_Pairs(alone.after.at(stem + ".svg"), sequences[k].size());
            // The drawing order and the bracket order need not match, so both lists are sorted
            // before they are compared as vectors.
            std::sort(written.begin(), written.end());
            std::sort(drawn.begin(), drawn.end());
            EXPECT_EQ(drawn, written);
        }
        // Comparing whole sets of paths also catches files that should not be there, which the
        // lookups above would miss.
        std::set<std::string> found;
        for (const auto& [path, content] : alone.after) found.insert(path);
        EXPECT_EQ(found, expectedFiles);
    }
}

TEST(DotPlot, FilesAreNamedAsThePicturesAreAndTheCountGivesTheirTotal) {
    // Three headings that try the naming: '/' and '|' become '_' and the words after the blank are
    // dropped, a repeated name gets "-2", and a heading without a name becomes "record".
    const std::string fasta =
        ">hp/1|x first\nGGGGAAAACCCC\n>hp/1|x again\nGGGAAAUCCCAAGGAAACCUU\n>\nGGGAAAACCC\n";
    const Dialogue_Result result = Run_Rna_Fold(
        {{"r.fa", fasta}}, {"--count", "--svg", "pictures", "--dot-plot", ".", "r.fa"});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    for (const std::string name : {"hp_1_x", "hp_1_x-2", "record"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(result.after.count("pictures/" + name + "_1.svg"), 1U);
        ASSERT_EQ(result.after.count(name + "_dp.txt"), 1U);
        ASSERT_EQ(result.after.count(name + "_dp.svg"), 1U);
    }
    EXPECT_EQ(result.after.at("record_dp.txt"), "1 10 1.000000\n2 9 1.000000\n3 8 1.000000\n");
    // GGGAAAUCCCAAGGAAACCUU: the count's total is what the picture names.
    const std::string count = "optimal structures: ";
    // The first record has a count line as well, so the search starts at the second record's
    // heading. If that heading is absent, the inner npos makes the outer search fail too, and the
    // assertion below stops the test.
    const std::size_t second =
        result.standardOutput.find(count, result.standardOutput.find(">hp/1|x again"));
    ASSERT_NE(second, std::string::npos);
    const std::string total = result.standardOutput.substr(
        second + count.size(), result.standardOutput.find('\n', second) - second - count.size());
    pugi::xml_document picture;
    ASSERT_TRUE(picture.load_string(result.after.at("hp_1_x-2_dp.svg").c_str()));
    const std::string title = picture.child("svg").child_value("title");
    // The title carries the heading as given, not the form cleaned up for file names.
    EXPECT_TRUE(title.starts_with("hp/1|x again")) << title;
    // The blank before the total keeps a count of 4 from matching inside 14, and the singular
    // wording also matches "structures".
    EXPECT_NE(title.find(" " + total + " optimal structure"), std::string::npos) << title;
}

// Checks each record twice: the structure must be optimal under the rule, and it must be the very
// one Enumerate picks, ties included.
TEST(Mea, IsTheEnumerationsMostRepresentativeOptimalStructure) {
    std::mt19937 generator(1814);
    std::uniform_int_distribution<std::size_t> length(0, 30);
    std::vector<std::string> sequences;
    for (int k = 0; k < 40; ++k) sequences.push_back(Random_Sequence(generator, length(generator)));
    const std::string fasta = Fasta_Of(sequences);
    for (const Reference_Rule& rule : rules) {
        SCOPED_TRACE(std::string(rule.guPairs ? "--gu " : "") + "--min-loop " +
                     std::to_string(rule.minHairpin));
        const Dialogue_Result result = Run_Rna_Fold(
            {{"s.fa", fasta}}, With(Rule_Arguments(rule), {"--mea", "-n", "1", "s.fa"}));
        ASSERT_EQ(result.exitStatus, 0) << result.standardError;
        EXPECT_EQ(result.standardError, "");
        const std::vector<Db_Record> records = Parse_Db(result.standardOutput, 1);
        ASSERT_EQ(records.size(), sequences.size());
        for (std::size_t k = 0; k < sequences.size(); ++k) {
            SCOPED_TRACE(sequences[k]);
            Expect_Optimal_Structures(records[k], rule);
            EXPECT_EQ(Dot_Bracket_Of_Line(records[k].structureLines[0]),
                      Enumerate(sequences[k], rule).representative);
        }
    }
}

TEST(Mea, CombinesWithTheOtherOptionsThatGiveOneStructure) {
    const std::string trna = Read_File(EXAMPLES_DIR "/trna_CP001399_1388329.txt");
    const Folder_Setup setup = {{"t.fa", ">t\n" + trna}};
    const Dialogue_Result plain = Run_Rna_Fold(setup, {"--mea", "t.fa"});
    const Dialogue_Result counted = Run_Rna_Fold(setup, {"--mea", "--count", "-s", "5", "t.fa"});
    const Dialogue_Result other = Run_Rna_Fold(setup, {"--mea", "-s", "9", "-j", "3", "t.fa"});
    const Dialogue_Result ct = Run_Rna_Fold(setup, {"--mea", "-f", "ct", "t.fa"});
    ASSERT_EQ(plain.exitStatus, 0) << plain.standardError;
    const std::vector<Db_Record> records = Parse_Db(plain.standardOutput, 1);
    ASSERT_EQ(records.size(), 1U);
    Expect_Optimal_Structures(records[0], {});
    const std::string structure = Dot_Bracket_Of_Line(records[0].structureLines[0]);
    // The same structure whatever the seed and the threads, and beside the count.
    EXPECT_EQ(other.standardOutput, plain.standardOutput);
    // The whole output is compared, so the tRNA's 104 optimal structures are fixed here, as is the
    // place of the count between sequence and structure.
    EXPECT_EQ(counted.standardOutput, ">t\n" + records[0].sequence + "\noptimal structures: 104\n" +
                                          records[0].structureLines[0] + "\n");
    // The connect table's partners make the same dot-bracket.
    std::string fromCt(structure.size(), '.');
    std::istringstream lines(ct.standardOutput);
    std::string line;
    // Drops the table's heading line, which describes no base.
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        int32_t position = 0;
        std::string base;
        int32_t previous = 0;
        int32_t next = 0;
        int32_t partner = 0;
        words >> position >> base >> previous >> next >> partner;
        if (partner != 0) {
            // A partner further on opens a pair and an earlier one closes it: position 3 with
            // partner 8 sets '(' at index 2, and the row of position 8 sets the matching ')'. Each
            // pair is thus read from both of its rows.
            fromCt[static_cast<std::size_t>(position - 1)] = partner > position ? '(' : ')';
        }
    }
    EXPECT_EQ(fromCt, structure);
}

TEST(FrequencyOptions, MistakesAreUsageErrors) {
    const Folder_Setup setup = {{"h.fa", ">hp\nGGGGAAAACCCC\n"}};
    const std::string mea =
        "rna_fold: --mea gives one structure per record and takes neither -n above 1, --uniform "
        "nor --all; rna_fold --help shows the usage\n";
    // Messages are compared in full, so a change of wording in the program has to be made here
    // too. The case with -n 1 marks the border of what --mea accepts.
    const struct {
        std::string name;
        std::vector<std::string> arguments;
        int exitStatus;
        std::string standardError;
    } cases[] = {
        {"mea with more structures", {"--mea", "-n", "2", "h.fa"}, 2, mea},
        {"mea with uniform draws", {"--mea", "--uniform", "h.fa"}, 2, mea},
        {"mea with the listing", {"--all", "--mea", "h.fa"}, 2, mea},
        {"mea with one structure", {"--mea", "-n", "1", "h.fa"}, 0, ""},
        {"dot plot without a folder",
         {"--dot-plot", "", "h.fa"},
         2,
         "rna_fold: --dot-plot needs a folder name; rna_fold --help shows the usage\n"},
        {"dot plot into a file",
         {"--dot-plot", "h.fa", "h.fa"},
         2,
         "rna_fold: --dot-plot h.fa: h.fa is not a folder; rna_fold --help shows the usage\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Dialogue_Result result = Run_Rna_Fold(setup, c.arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_EQ(result.standardError, c.standardError);
    }
}

// Draws the first example record afresh from standard input and compares it byte for byte with the
// copy in docs/, so any change to the drawing, even a harmless one, needs that copy remade.
TEST(DotPlot, TheDocumentedPictureIsWhatTheProgramDraws) {
    const std::string fasta = Read_File(EXAMPLES_DIR "/example_rnas.fa");
    const std::string trna = fasta.substr(0, fasta.find(">vault"));
    const Dialogue_Result result =
        Run_Shell({}, trna, "exec \"$RNA_FOLD\" --mea --dot-plot docs - > /dev/null");
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    ASSERT_EQ(result.after.count("docs/trna_CP001399_1388329_dp.svg"), 1U);
    EXPECT_EQ(result.after.at("docs/trna_CP001399_1388329_dp.svg"),
              Read_File(DOCS_DIR "/trna_dp.svg"))
        << "the dot plot in docs/ must be remade: head -3 examples/example_rnas.fa | rna_fold "
           "--mea --dot-plot docs - and rename docs/trna_CP001399_1388329_dp.svg to "
           "docs/trna_dp.svg";
}

}  // namespace
