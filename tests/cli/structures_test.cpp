/*
 * Runs rna_fold as a program on small FASTA inputs and checks what it counts, lists, draws at
 * random and writes to files, along with its messages and exit statuses. A test sets out its input
 * in a Folder_Setup, runs the program with a list of options, then turns standard output back into
 * records with Parse_Counted, or a table file into a dot-bracket string with Read_Block. Some
 * results are held against a brute force over the reference's structures, others against further
 * runs of the program, fixed figures or files kept with the project. The tests share no state, so
 * they can run alone or in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <pugixml.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_harness.h"

namespace {

// One record of dot-bracket output with the optional count line: header, sequence, the count
// (empty without one) and the dot-bracket strings of its structure lines.
struct Counted_Record {
    std::string header;
    std::string sequence;
    // Kept as text, so that a count of any length compares exactly and a missing count line stays
    // distinct from "0".
    std::string count;
    // In output order with repeats kept, and without the pair count that ended each line.
    std::vector<std::string> structures;
};

// Gives the records of dot-bracket output; each structure line must end in its pair count.
std::vector<Counted_Record> Parse_Counted(const std::string& output) {
    std::vector<Counted_Record> records;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(">")) {
            records.push_back({line.substr(1), {}, {}, {}});
            // The line after a header is taken as the sequence without looking at it. An empty
            // sequence is a blank line, which would otherwise reach the structure branch and fail
            // there.
            std::getline(lines, records.back().sequence);
        } else if (line.starts_with("optimal structures: ") && !records.empty()) {
            // The words before the number are 20 characters long: "optimal structures: 104" leaves
            // "104".
            records.back().count = line.substr(20);
        } else if (!records.empty()) {
            // Two blanks and a bracket cannot occur inside a dot-bracket string, so the first
            // match is the split. "(((....)))  (3)" splits at 10; the "  (0)" of an empty sequence
            // splits at 0 and leaves an empty string.
            const std::size_t blank = line.find("  (");
            EXPECT_NE(blank, std::string::npos) << line;
            const std::string dotBracket = line.substr(0, blank);
            // The number is worked out again from the brackets, so every test that parses its
            // output here also checks the printed pair counts.
            EXPECT_EQ(line.substr(blank),
                      "  (" + std::to_string(Pairs_Of_Dot_Bracket(dotBracket).size()) + ")");
            records.back().structures.push_back(dotBracket);
        } else {
            ADD_FAILURE() << "a line before the first record: " << line;
        }
    }
    return records;
}

// Gives every optimal structure of sequence under rule as dot-bracket, in ASCII order.
std::vector<std::string> Brute_Force_Optimal(const std::string& sequence,
                                             const Reference_Rule& rule) {
    const int32_t best = Reference_Max_Pairs(sequence, rule);
    std::vector<std::string> optimal;
    const auto n = static_cast<int32_t>(sequence.size());
    // The last index is inclusive, so an empty sequence asks for 0 to -1. That is why n is signed:
    // size() - 1 would wrap round to a huge number.
    for (const Reference_Pairs& pairs : Reference_All_Structures(sequence, 0, n - 1, rule)) {
        if (static_cast<int32_t>(pairs.size()) == best) {
            optimal.push_back(Reference_Dot_Bracket(pairs, sequence.size()));
        }
    }
    // In ASCII "(" comes before ")" and ")" before ".". The tests rely on this order twice: for
    // std::binary_search, and to compare the whole list with that of --all.
    std::sort(optimal.begin(), optimal.end());
    return optimal;
}

// Gives the options that make the program fold under rule. The loop length is always stated, while
// G-U pairs are off unless --gu is given: {true, 0} becomes "--min-loop 0 --gu".
std::vector<std::string> Rule_Arguments(const Reference_Rule& rule) {
    std::vector<std::string> arguments{"--min-loop", std::to_string(rule.minHairpin)};
    if (rule.guPairs) arguments.emplace_back("--gu");
    return arguments;
}

// Gives arguments with more added at the end. The first list is taken by value, so a caller can
// extend the same base list for several runs.
std::vector<std::string> With(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// Runs the same random sequences through --all and --uniform under four rules. The list must equal
// the brute force's, and each draw must be a member of it.
TEST(CountOptions, CountsListsAndUniformDrawsAgreeWithTheBruteForce) {
    std::mt19937 generator(1207);
    // Length 0 brings in the empty sequence. The upper end stays small because the brute force
    // goes through every structure, and their number grows exponentially with the length.
    std::uniform_int_distribution<std::size_t> length(0, 16);
    std::vector<std::string> sequences;
    for (int k = 0; k < 60; ++k) sequences.push_back(Random_Sequence(generator, length(generator)));
    const std::string fasta = Fasta_Of(sequences);
    const Reference_Rule rules[] = {{false, 4}, {true, 0}, {false, 2}, {true, 3}};
    for (const Reference_Rule& rule : rules) {
        SCOPED_TRACE(std::string(rule.guPairs ? "--gu " : "") + "--min-loop " +
                     std::to_string(rule.minHairpin));
        const std::vector<std::string> options = Rule_Arguments(rule);
        const Dialogue_Result listed = Run_Rna_Fold(
            {{"s.fa", fasta}}, With(options, {"--count", "--all", "--max", "100000", "s.fa"}));
        const Dialogue_Result drawn = Run_Rna_Fold(
            {{"s.fa", fasta}}, With(options, {"--count", "--uniform", "-n", "5", "s.fa"}));
        ASSERT_EQ(listed.exitStatus, 0) << listed.standardError;
        ASSERT_EQ(drawn.exitStatus, 0) << drawn.standardError;
        // --max is set far above what these lengths need; an empty standard error shows that no
        // list was cut, so the lists can be compared whole.
        EXPECT_EQ(listed.standardError, "");
        const std::vector<Counted_Record> all = Parse_Counted(listed.standardOutput);
        const std::vector<Counted_Record> uniform = Parse_Counted(drawn.standardOutput);
        // These sizes stop the test when wrong, because the loop below indexes all three lists
        // with the same k.
        ASSERT_EQ(all.size(), sequences.size());
        ASSERT_EQ(uniform.size(), sequences.size());
        for (std::size_t k = 0; k < sequences.size(); ++k) {
            SCOPED_TRACE(sequences[k]);
            const std::vector<std::string> optimal = Brute_Force_Optimal(sequences[k], rule);
            EXPECT_EQ(all[k].count, std::to_string(optimal.size()));
            // Compares the order too: --all has to list its structures in ASCII order.
            EXPECT_EQ(all[k].structures, optimal);
            EXPECT_EQ(uniform[k].count, all[k].count);
            // Draws may repeat, so there are five lines even where just one structure is optimal.
            ASSERT_EQ(uniform[k].structures.size(), 5U);
            for (const std::string& structure : uniform[k].structures) {
                EXPECT_TRUE(std::binary_search(optimal.begin(), optimal.end(), structure));
            }
        }
    }
}

TEST(CountOptions, AllStopsAtTheMostAndGivesTheTotalOnStandardError) {
    const std::string trna = Read_File(EXAMPLES_DIR "/trna_CP001399_1388329.txt");
    // The text read from the file has to end in a line end, or ">ggg" would not begin a line and
    // its record would be lost in the sequence before it.
    const Folder_Setup setup = {{"t.fa", ">t\n" + trna + ">ggg\nGGGAAAACCC\n"}};
    // The same file three times shows that the message adds up over the whole run: 3 times 2
    // records make 6, and the tRNA among them is over the limit 3 times.
    const Dialogue_Result few =
        Run_Rna_Fold(setup, {"--all", "--max", "10", "t.fa", "t.fa", "t.fa"});
    EXPECT_EQ(few.exitStatus, 0);
    EXPECT_EQ(few.standardError,
              "rna_fold: 3 of 6 records have more optimal structures than the 10 listed of each "
              "(--max sets how many)\n");
    // The limit's edge: the short hairpin has exactly 1 optimal structure, which is not more than
    // 1, so just the tRNA counts. The wording changes to "has" for one record.
    EXPECT_EQ(Run_Rna_Fold(setup, {"--all", "--max", "1", "t.fa"}).standardError,
              "rna_fold: 1 of 2 records has more optimal structures than the 1 listed of each "
              "(--max sets how many)\n");
    const Dialogue_Result every = Run_Rna_Fold(setup, {"--all", "t.fa"});
    EXPECT_EQ(every.exitStatus, 0);
    EXPECT_EQ(every.standardError, "");
    const std::vector<Counted_Record> tenth = Parse_Counted(few.standardOutput);
    const std::vector<Counted_Record> whole = Parse_Counted(every.standardOutput);
    ASSERT_EQ(tenth.size(), 6U);
    ASSERT_EQ(whole.size(), 2U);
    ASSERT_EQ(whole[0].structures.size(), 104U);
    EXPECT_TRUE(std::is_sorted(whole[0].structures.begin(), whole[0].structures.end()));
    // A set drops repeats, so 104 left in it means that all the structures listed differ.
    EXPECT_EQ(std::set<std::string>(whole[0].structures.begin(), whole[0].structures.end()).size(),
              104U);
    // A cut list must be the beginning of the full sorted list, not some other ten structures.
    EXPECT_EQ(tenth[0].structures, std::vector<std::string>(whole[0].structures.begin(),
                                                            whole[0].structures.begin() + 10));
    EXPECT_EQ(whole[1].structures, std::vector<std::string>{"(((....)))"});
}

// The same seed must give the same draws whatever the -j value and whatever records follow;
// another seed must change them.
TEST(CountOptions, UniformDrawsDependOnTheSeedAndTheRecordOnly) {
    const std::string fasta = Read_File(EXAMPLES_DIR "/example_rnas.fa");
    // t.fa holds just what comes before the ">vault" record, so its output can be compared with
    // the start of the output for e.fa.
    const Folder_Setup setup = {{"e.fa", fasta}, {"t.fa", fasta.substr(0, fasta.find(">vault"))}};
    const std::vector<std::string> draw = {"--uniform", "-n", "4", "-s", "11"};
    const Dialogue_Result one = Run_Rna_Fold(setup, With(draw, {"-j", "1", "e.fa"}));
    const Dialogue_Result many = Run_Rna_Fold(setup, With(draw, {"-j", "8", "e.fa"}));
    const Dialogue_Result alone = Run_Rna_Fold(setup, With(draw, {"t.fa"}));
    const Dialogue_Result other = Run_Rna_Fold(setup, {"--uniform", "-n", "4", "-s", "12", "e.fa"});
    ASSERT_EQ(one.exitStatus, 0);
    EXPECT_EQ(many.standardOutput, one.standardOutput);
    EXPECT_TRUE(one.standardOutput.starts_with(alone.standardOutput));
    EXPECT_NE(other.standardOutput, one.standardOutput);
    // The reference's cubic fold of the 16S rRNA would cost more than the rest of the suite.
    for (const Counted_Record& record : Parse_Counted(one.standardOutput)) {
        if (record.sequence.size() > 400) continue;
        // Parse_Counted took the pair counts off the structure lines, so they are put back here to
        // rebuild the lines as the program printed them.
        Db_Record asDb{record.header, record.sequence, {}};
        for (const std::string& structure : record.structures) {
            asDb.structureLines.push_back(
                structure + "  (" + std::to_string(Pairs_Of_Dot_Bracket(structure).size()) + ")");
        }
        Expect_Optimal_Structures(asDb, {});
    }
}

// Checks the file names made from headers, the contents of each picture and drawing, and that
// nothing else appears in the folder.
TEST(CountOptions, PicturesAndDrawingsOfEveryStructureGoIntoTheirFolders) {
    const std::string fasta =
        ">hp/1|x first\nGGGGAAAACCCC\n>hp/1|x again\nGGGAAAUCCCAAGGAAACCUU\n>\nGGGAAAACCC\n"
        ">caf\xc3\xa9 & co\nGCGCAAAAGCGC\n>hp_1|x\nAAAAA\n";
    const Dialogue_Result result = Run_Rna_Fold(
        {{"r.fa", fasta}}, {"-n", "2", "--svg", "out/pictures", "--drawing", "text", "r.fa"});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    const std::vector<Counted_Record> records = Parse_Counted(result.standardOutput);
    ASSERT_EQ(records.size(), 5U);
    // Names come from the header's first word with unsuitable bytes replaced one by one, so the
    // two bytes of the accented letter give two underscores. An empty header becomes "record".
    // Repeats are numbered after the replacing: "hp_1|x" differs from "hp/1|x" as a header, yet
    // both become "hp_1_x", so it takes -3.
    const std::string names[] = {"hp_1_x", "hp_1_x-2", "record", "caf__", "hp_1_x-3"};

    // Folders are listed with a closing slash. out/ is expected as well, since the program has to
    // make the parent folder too.
    std::set<std::string> expected = {"r.fa", "out/", "out/pictures/", "text/"};
    for (std::size_t r = 0; r < records.size(); ++r) {
        SCOPED_TRACE(names[r]);
        // Two structures even for AAAAA, which cannot pair: the same unpaired structure comes
        // twice and gets two files.
        ASSERT_EQ(records[r].structures.size(), 2U);
        for (std::size_t k = 0; k < 2; ++k) {
            const std::string stem = names[r] + "_" + std::to_string(k + 1);
            const std::string svgName = "out/pictures/" + stem + ".svg";
            const std::string textName = "text/" + stem + ".txt";
            expected.insert(svgName);
            expected.insert(textName);
            // Checked before at(), which would throw on a missing file and end the test without
            // naming it.
            ASSERT_EQ(result.after.count(svgName), 1U);
            ASSERT_EQ(result.after.count(textName), 1U);

            const Reference_Pairs pairs = Pairs_Of_Dot_Bracket(records[r].structures[k]);
            pugi::xml_document picture;
            ASSERT_TRUE(picture.load_string(result.after.at(svgName).c_str()));
            EXPECT_EQ(picture.select_nodes("//path[@class='pair']").size(), pairs.size());
            // The parser undoes XML escapes, so the "&" in a header must have been escaped
            // properly to come back unchanged here.
            EXPECT_TRUE(std::string(picture.child("svg").child_value("title"))
                            .starts_with(records[r].header));
            EXPECT_EQ(result.after.at(textName),
                      Reference_Answer_Text(records[r].sequence, {pairs}));
        }
    }
    std::set<std::string> found;
    for (const auto& [path, content] : result.after) found.insert(path);
    // Comparing the whole sets also fails on an extra file, which the checks by name above would
    // miss.
    EXPECT_EQ(found, expected);
}

// Counting, the dot plot and the frequencies add to a record's output and never change which
// structures it gives: the walk's with -n, the uniform draw's with --uniform.
TEST(CountOptions, CountingNeverChangesTheStructuresGiven) {
    const Folder_Setup setup = {{"e.fa", Read_File(EXAMPLES_DIR "/example_rnas.fa")}};
    // Runs the program with arguments on the example file and gives the structures of all records
    // in one list, so that a whole run compares at once.
    const auto structures = [&](const std::vector<std::string>& arguments) {
        const Dialogue_Result result = Run_Rna_Fold(setup, With(arguments, {"e.fa"}));
        EXPECT_EQ(result.exitStatus, 0) << result.standardError;
        std::vector<std::string> given;
        for (const Counted_Record& record : Parse_Counted(result.standardOutput)) {
            given.insert(given.end(), record.structures.begin(), record.structures.end());
        }
        return given;
    };
    for (const std::vector<std::string>& drawn :
         {std::vector<std::string>{"-n", "3", "-s", "7"},
          std::vector<std::string>{"-n", "3", "-s", "7", "--uniform"}}) {
        SCOPED_TRACE(drawn.back());
        const std::vector<std::string> plain = structures(drawn);
        // Three structures for each of five records. Without this check, empty outputs would agree
        // with each other and prove nothing.
        ASSERT_EQ(plain.size(), 15u);
        EXPECT_EQ(structures(With(drawn, {"--count"})), plain);
        EXPECT_EQ(structures(With(drawn, {"--dot-plot", "plots"})), plain);
        EXPECT_EQ(structures(With(drawn, {"--count", "--dot-plot", "plots"})), plain);
    }
    // The two ways of drawing must differ for this seed; otherwise the --uniform round above could
    // pass while using the walk.
    EXPECT_NE(structures({"-n", "3", "-s", "7"}), structures({"-n", "3", "-s", "7", "--uniform"}));
}

// Holds each message word for word with its exit status: 2 for a mistake in the options, 1 for a
// failure while carrying them out. A setup name that ends in a slash makes a folder, which is how
// hp_1.svg becomes impossible to write as a file.
TEST(CountOptions, MistakesAndFailuresAreNamed) {
    const std::string hairpin = ">hp\nGGGGAAAACCCC\n";
    const struct {
        std::string name;
        Folder_Setup setup;
        std::vector<std::string> arguments;
        int exitStatus;
        std::string standardError;
    } cases[] = {
        {"max without all",
         {{"h.fa", hairpin}},
         {"--max", "3", "h.fa"},
         2,
         "rna_fold: --max requires --all; rna_fold --help shows the usage\n"},
        {"more listed than drawn at most",
         {{"h.fa", hairpin}},
         {"--all", "--max", "1000001", "h.fa"},
         2,
         "rna_fold: --max: 1000001 is not a whole number from 1 to 1000000; rna_fold --help "
         "shows the usage\n"},
        {"all with a number of structures",
         {{"h.fa", hairpin}},
         {"--all", "-n", "3", "h.fa"},
         2,
         "rna_fold: --all lists every optimal structure and takes neither -n nor --uniform; "
         "--max limits it; rna_fold --help shows the usage\n"},
        {"a picture file that cannot be written",
         {{"h.fa", hairpin}, {"pictures/hp_1.svg/", ""}},
         {"--svg", "pictures", "h.fa"},
         1,
         "rna_fold: h.fa: record \"hp\": cannot write pictures/hp_1.svg: Is a directory\n"},
        {"a folder that is a file",
         {{"h.fa", hairpin}, {"pictures", "a file"}},
         {"--svg", "pictures", "h.fa"},
         2,
         "rna_fold: --svg pictures: pictures is not a folder; rna_fold --help shows the usage\n"},
        {"a folder that cannot be made",
         {{"h.fa", hairpin}, {"file", "a file"}},
         {"--ct", "file/tables", "h.fa"},
         1,
         "rna_fold: cannot create the folder file/tables: Not a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Dialogue_Result result = Run_Rna_Fold(c.setup, c.arguments);
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_EQ(result.standardError, c.standardError);
    }
}

// Gives the gigabytes the too-long message of a run names, 0 when it names none.
double Gigabytes_Named(const std::string& message) {
    const std::size_t about = message.find("need about ");
    // "need about " is 11 characters long, and std::stod stops at the blank before "GB". The 0 for
    // a message without a figure lets a run that needed no such message count as the smaller one.
    return about == std::string::npos ? 0 : std::stod(message.substr(about + 11));
}

// A record too long for memory is refused with an estimate, while the record before it is still
// answered. The estimate itself is not fixed; the test checks just the words around it.
TEST(CountOptions, TheMemoryCheckCoversCountingAndNamesTheOptions) {
    const Folder_Setup setup = {
        {"h.fa", ">hp\nGGGGAAAACCCC\n>long\n" + std::string(2000000, 'A') + "\n"}};
    const Dialogue_Result plain = Run_Rna_Fold(setup, {"h.fa"});
    const Dialogue_Result counting = Run_Rna_Fold(setup, {"--count", "--uniform", "h.fa"});
    EXPECT_EQ(counting.exitStatus, 1);
    EXPECT_TRUE(counting.standardOutput.starts_with(">hp\nGGGGAAAACCCC\noptimal structures: 1\n"));
    const std::string said =
        "rna_fold: h.fa: record \"long\": The sequence is too long to analyse here with --count "
        "and --uniform: 2000000 bases need about ";
    EXPECT_TRUE(counting.standardError.starts_with(said)) << counting.standardError;
    EXPECT_TRUE(counting.standardError.ends_with(" GB.\n")) << counting.standardError;
    // Counting must raise the estimate above that of a plain run, which shows that its extra
    // tables are included.
    EXPECT_GT(Gigabytes_Named(counting.standardError), Gigabytes_Named(plain.standardError));
}

// Draws the first example record again and compares the picture byte for byte with the one in the
// documentation. This works because no seed is given and the default one repeats its draw; a
// change to the drawing or to the draw makes the test fail until the picture is remade.
TEST(CountOptions, TheDocumentedPictureIsWhatTheProgramDraws) {
    const std::string fasta = Read_File(EXAMPLES_DIR "/example_rnas.fa");
    const std::string trna = fasta.substr(0, fasta.find(">vault"));
    const Dialogue_Result result =
        Run_Shell({}, trna, "exec \"$RNA_FOLD\" --uniform --svg docs - > /dev/null");
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    ASSERT_EQ(result.after.count("docs/trna_CP001399_1388329_1.svg"), 1U);
    EXPECT_EQ(result.after.at("docs/trna_CP001399_1388329_1.svg"), Read_File(DOCS_DIR "/trna.svg"))
        << "the picture in docs/ must be remade: head -3 examples/example_rnas.fa | rna_fold "
           "--uniform --svg docs - and rename docs/trna_CP001399_1388329_1.svg to docs/trna.svg";
}

}  // namespace

// Gives the header line and the dot-bracket of one ct or bpseq file; fails the test at a line
// that is neither.
std::pair<std::string, std::string> Read_Block(const std::string& text, bool ct) {
    std::istringstream lines(text);
    std::string title;
    std::getline(lines, title);
    std::vector<std::pair<int, int>> partners;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        int position = 0;
        int partner = 0;
        int skipped = 0;
        std::string base;
        fields >> position >> base;
        // A connect table has two more columns between the base and its partner. Both are read
        // into the same variable and dropped; whatever follows the partner is not read.
        if (ct) fields >> skipped >> skipped;
        fields >> partner;
        EXPECT_TRUE(fields) << line;
        partners.emplace_back(position, partner);
    }
    std::string dotBracket(partners.size(), '.');
    for (const auto& [position, partner] : partners) {
        // Partner 0 means unpaired, and the string already holds a dot there.
        if (partner == 0) continue;
        // Positions count from 1. Position 1 with partner 12 puts "(" at index 0, and position 12
        // with partner 1 puts ")" at index 11. Each line marks its own end only, so a pair missing
        // from one of its two lines leaves the string unbalanced and different from the structure
        // expected.
        dotBracket[static_cast<std::size_t>(position - 1)] = position < partner ? '(' : ')';
    }
    return {title, dotBracket};
}

// Three runs with the same seed draw the same structures, so dot-bracket output, table files and
// the tables on standard output can be checked against one another.
TEST(OutputFormats, PlainDotBracketHeadersAndFilesOfEachStructureAgree) {
    const std::string fasta =
        ">hp/1 first 2 3 4 5\nGGGGAAAACCCCGGGAAAUCCC\n>s2\nGGGAAAUCCCAAGGAAACCUU\n>none\nACACAC\n";
    const Folder_Setup setup = {{"r.fa", fasta}};
    const std::vector<std::string> draw = {"-n", "3", "--count", "-s", "5", "r.fa"};
    const Dialogue_Result db = Run_Rna_Fold(
        setup, With(draw, {"--no-score", "--ct", "tables/ct", "--bpseq", "tables/bpseq"}));
    ASSERT_EQ(db.exitStatus, 0) << db.standardError;
    const Dialogue_Result ct = Run_Rna_Fold(setup, With(draw, {"-f", "ct"}));
    const Dialogue_Result bpseq = Run_Rna_Fold(setup, With(draw, {"-f", "bpseq"}));

    const std::vector<std::string> headers = {"hp/1 first 2 3 4 5", "s2", "none"};
    const std::vector<std::string> firstWords = {"hp/1", "s2", "none"};
    const std::vector<std::string> names = {"hp_1", "s2", "none"};
    // With --no-score the structure lines carry no pair count and the number of optimal structures
    // moves into the header, so Parse_Counted does not fit and the lines are read one at a time.
    std::istringstream lines(db.standardOutput);
    std::string ctStream;
    std::string bpseqStream;
    std::set<std::string> expected = {"r.fa", "tables/", "tables/ct/", "tables/bpseq/"};
    for (std::size_t r = 0; r < headers.size(); ++r) {
        SCOPED_TRACE(headers[r]);
        std::string header;
        std::string sequence;
        std::getline(lines, header);
        std::getline(lines, sequence);
        const std::vector<std::string> optimal = Brute_Force_Optimal(sequence, {});
        const std::string count = ", optimal structures: " + std::to_string(optimal.size());
        EXPECT_EQ(header, ">" + headers[r] + count);
        for (std::size_t k = 1; k <= 3; ++k) {
            std::string structure;
            std::getline(lines, structure);
            EXPECT_TRUE(std::binary_search(optimal.begin(), optimal.end(), structure))
                << structure << " is no optimal structure";
            const std::string title = " structure " + std::to_string(k) + " of 3" + count;
            const std::string stem = names[r] + "_" + std::to_string(k);
            for (const bool isCt : {true, false}) {
                const std::string path =
                    isCt ? "tables/ct/" + stem + ".ct" : "tables/bpseq/" + stem + ".bpseq";
                SCOPED_TRACE(path);
                expected.insert(path);
                ASSERT_EQ(db.after.count(path), 1U);
                const std::string& text = db.after.at(path);
                (isCt ? ctStream : bpseqStream) += text;
                // For the first record the connect table's title begins "22  hp/1 structure 1 of
                // 3", while the bpseq title begins with "# " and the full header.
                const auto [top, dotBracket] = Read_Block(text, isCt);
                // A connect table's title keeps the header's first word only.
                EXPECT_EQ(top, isCt ? std::to_string(sequence.size()) + "  " + firstWords[r] + title
                                    : "# " + headers[r] + title);
                EXPECT_EQ(dotBracket, structure);
            }
        }
    }
    // Nothing may follow the last structure; the string made here just gives std::getline
    // somewhere to write.
    EXPECT_FALSE(std::getline(lines, *std::make_unique<std::string>()));
    // The tables on standard output must be the files joined in the order of records and
    // structures, with nothing between them.
    EXPECT_EQ(ct.standardOutput, ctStream);
    EXPECT_EQ(bpseq.standardOutput, bpseqStream);
    std::set<std::string> found;
    for (const auto& [path, content] : db.after) found.insert(path);
    EXPECT_EQ(found, expected);
}
