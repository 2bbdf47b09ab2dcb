/*
 * Runs rna_fold with its two picture layouts and checks the SVG files it writes. The radial layout
 * is measured base by base against the structures printed on standard output, and compared with
 * the picture kept in the documentation. The last test tells the layouts apart by the SVG element
 * that draws a pair, and covers the refusals of --layout.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_harness.h"
#include "radial_geometry.h"

namespace {

TEST(RadialLayout, EveryExampleStructureIsDrawnWithNothingOverlapping) {
    const Dialogue_Result result = Run_Rna_Fold(
        {{"example_rnas.fa", Read_File(EXAMPLES_DIR "/example_rnas.fa")}},
        {"-n", "3", "--uniform", "--layout", "radial", "--svg", "pics", "example_rnas.fa"});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    const std::vector<Db_Record> records = Parse_Db(result.standardOutput, 3);
    ASSERT_EQ(records.size(), 5U);
    for (const Db_Record& record : records) {
        // The first word of the header names the picture files; a header without a space is used
        // whole, as find then gives npos.
        const std::string name = record.header.substr(0, record.header.find(' '));
        // The pairs come from the printed records, so each picture is held against what the same
        // run reported, in the same order: structure k is in the file numbered k + 1.
        const std::vector<Reference_Pairs> structures = Expect_Optimal_Structures(record, {});
        for (std::size_t k = 0; k < structures.size(); ++k) {
            SCOPED_TRACE(name + " structure " + std::to_string(k + 1));
            const std::string file = "pics/" + name + "_" + std::to_string(k + 1) + ".svg";
            ASSERT_EQ(result.after.count(file), 1U);
            const Radial_Picture picture = Read_Radial_Picture(result.after.at(file));
            EXPECT_TRUE(picture.title.starts_with(record.header));
            const Radial_Measures measures =
                Measure_Radial_Picture(picture, record.sequence, structures[k]);
            // These bounds are relative to a link length of about 1: plain links must lie between
            // 0.98 and 1.02, while other links may be longer but not shorter.
            EXPECT_LT(measures.worstPartnerError, 0.02);
            EXPECT_GT(measures.shortestLink, 0.98);
            EXPECT_LT(measures.longestPlainLink, 1.02);
            EXPECT_GE(measures.closestBases, 0.5);
            EXPECT_EQ(measures.closePairs, 0U);
            EXPECT_EQ(measures.crossings, 0U);
            // No line passes through the circle of a base it does not end at.
            EXPECT_GE(measures.closestToLine, measures.circleRadius);
            // A number every ten bases, each off every base's circle.
            ASSERT_EQ(picture.numbers.size(), record.sequence.size() / 10);
            // Integer division sets the count: 76 bases would carry seven numbers, "10" to "70".
            for (std::size_t n = 0; n < picture.numbers.size(); ++n) {
                EXPECT_EQ(picture.numbers[n], std::to_string(10 * (n + 1)));
            }
            EXPECT_GE(measures.closestNumber, measures.circleRadius + 0.2);
        }
    }
}

TEST(RadialLayout, TheDocumentedRadialPictureIsWhatTheProgramDraws) {
    const std::string fasta = Read_File(EXAMPLES_DIR "/example_rnas.fa");
    // Keeps the text before the ">vault" record, which is what goes to the program on standard
    // input.
    const std::string trna = fasta.substr(0, fasta.find(">vault"));
    const Dialogue_Result result = Run_Shell(
        {}, trna, "exec \"$RNA_FOLD\" --uniform --layout radial --svg docs - > /dev/null");
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    ASSERT_EQ(result.after.count("docs/trna_CP001399_1388329_1.svg"), 1U);
    // The match is byte for byte, so any change to how the radial picture is drawn fails here
    // until the documented file is remade.
    EXPECT_EQ(result.after.at("docs/trna_CP001399_1388329_1.svg"),
              Read_File(DOCS_DIR "/trna_radial.svg"))
        << "the picture in docs/ must be remade: head -3 examples/example_rnas.fa | rna_fold "
           "--uniform --layout radial --svg docs - and rename docs/trna_CP001399_1388329_1.svg "
           "to docs/trna_radial.svg";
}

// An arc is drawn as a path element and a radial pair as a line element, so counting elements of
// class "pair" shows which layout was used. The first case has no --layout and expects arcs.
TEST(RadialLayout, TheLayoutIsArcOrRadial) {
    const struct {
        std::vector<std::string> arguments;
        std::string pairElement;
    } cases[] = {
        {{"--svg", "pics", "h.fa"}, "path"},
        {{"--layout", "arc", "--svg", "pics", "h.fa"}, "path"},
        {{"--svg", "pics", "--layout", "radial", "h.fa"}, "line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        const Dialogue_Result result = Run_Rna_Fold({{"h.fa", ">hp\nGGGGAAAACCCC\n"}}, c.arguments);
        ASSERT_EQ(result.exitStatus, 0) << result.standardError;
        pugi::xml_document picture;
        ASSERT_TRUE(picture.load_string(result.after.at("pics/hp_1.svg").c_str()));
        // GGGGAAAACCCC folds into four pairs, hence four elements.
        EXPECT_EQ(picture.select_nodes(("//" + c.pairElement + "[@class='pair']").c_str()).size(),
                  4U);
    }
    // An unknown layout is a usage error: status 2, the option named in the message, and nothing
    // folded onto standard output.
    const Dialogue_Result wrong =
        Run_Rna_Fold({{"h.fa", ">hp\nGGGGAAAACCCC\n"}}, {"--layout", "3d", "--svg", "p", "h.fa"});
    EXPECT_EQ(wrong.exitStatus, 2);
    EXPECT_NE(wrong.standardError.find("--layout"), std::string::npos) << wrong.standardError;
    EXPECT_EQ(wrong.standardOutput, "");
    // Radial is a valid value, but with no --svg there is no picture for it to shape, so the
    // option is refused rather than ignored.
    const Dialogue_Result alone =
        Run_Rna_Fold({{"h.fa", ">hp\nGGGGAAAACCCC\n"}}, {"--layout", "radial", "h.fa"});
    EXPECT_EQ(alone.exitStatus, 2);
    EXPECT_EQ(alone.standardError,
              "rna_fold: --layout requires --svg; rna_fold --help shows the usage\n");
}

}  // namespace
