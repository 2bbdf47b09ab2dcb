/*
 * Runs rna_fold with scripted standard input and checks the exit status, both output streams and
 * the working folder after it. Most tests only list Golden_Case rows and hand them to
 * Expect_Golden_Dialogues, which starts a fresh run for each row, so no row sees files left by
 * another. Rows that name the same transcript golden thereby claim that their inputs give the same
 * dialogue byte for byte. The last test builds its expected transcript from promptBlock instead,
 * because there the output is prompts alone.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "dialogue_harness.h"

namespace {

// One scripted dialogue whose transcript and answer files are fixed whatever the seed.
struct Golden_Case {
    std::string name;
    Folder_Setup setup;
    std::string input;
    // Several cases may share one golden. In update mode each of them rewrites it and the last one
    // stands, so a plain run afterwards is what shows that they still agree.
    std::string transcriptGolden;
    // Maps an answer file's path in the working folder to its golden. Left empty, it demands that
    // the run changes nothing in the folder.
    std::map<std::string, std::string> answerGoldens;
    // What standard error says, beside the dialogue.
    std::string standardError = {};
};

// Single optimal structure, so both drawings are the same on every run.
const std::string ggaaaacc = "GGAAAACC\n";

const std::string name24 = "abcdefghijklmnopqrstuvwx";
// 26 letters and 10 digits, 36 characters in all.
const std::string nameLong = "abcdefghijklmnopqrstuvwxyz0123456789";

// Runs every case and compares its transcript, its answer files and the rest of the folder.
void Expect_Golden_Dialogues(const std::vector<Golden_Case>& cases) {
    for (const Golden_Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Dialogue_Result result = Run_Dialogue(c.setup, c.input);
        // Holds for every row: a name that cannot be opened, an answer that cannot be written and
        // input that ends without q all still end with status 0.
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardError, c.standardError);
        Expect_Matches_Golden(result.standardOutput, c.transcriptGolden);
        std::set<std::string> written;
        for (const auto& [file, golden] : c.answerGoldens) {
            // Recorded before the lookup, so that an answer file the run never made, skipped just
            // below, still fails in Expect_Only_Changed, which requires each listed path to exist.
            written.insert(file);
            const auto found = result.after.find(file);
            if (found == result.after.end()) continue;
            SCOPED_TRACE(file);
            Expect_Matches_Golden(found->second, golden);
        }
        Expect_Only_Changed(result, written);
    }
}

// The files q and Q hold a foldable sequence, so opening one instead of quitting would leave an
// ANS_ file and change the transcript.
TEST(Dialogue, QuitWordEndsAtOnceEvenWhenAFileHasThatName) {
    Expect_Golden_Dialogues({
        {"q", {}, "q\n", "quit.stdout", {}},
        {"Q", {}, "Q\n", "quit.stdout", {}},
        {"q is also a file", {{"q", ggaaaacc}, {"Q", ggaaaacc}}, "q\n", "quit.stdout", {}},
        {"q without line end", {}, "q", "quit.stdout", {}},
        {"nothing read after q", {{"seq", ggaaaacc}}, "q\nseq\n", "quit.stdout", {}},
    });
}

// Only qq exists: quit and q1 must each lead to another prompt, and the run ends at the lone q.
TEST(Dialogue, WordsThatOnlyStartWithQAreFileNames) {
    Expect_Golden_Dialogues({
        {"quit, qq, q1",
         {{"qq", ggaaaacc}},
         "quit\nqq\nq1\nq\n",
         "not_quit_words.stdout",
         {{"ANS_qq", "ggaaaacc.ANS"}}},
    });
}

// All three rows share one golden, so a single extra prompt for a blank line would show.
TEST(Dialogue, BlanksAndEmptyLinesBeforeTheNameDoNotPromptAgain) {
    Expect_Golden_Dialogues({
        {"plain",
         {{"seq", ggaaaacc}},
         "seq\nq\n",
         "ggaaaacc.stdout",
         {{"ANS_seq", "ggaaaacc.ANS"}}},
        {"leading blanks and tabs",
         {{"seq", ggaaaacc}},
         "   \t seq\nq\n",
         "ggaaaacc.stdout",
         {{"ANS_seq", "ggaaaacc.ANS"}}},
        {"empty lines",
         {{"seq", ggaaaacc}},
         "\n\n \n\t\nseq\n\n\nq\n",
         "ggaaaacc.stdout",
         {{"ANS_seq", "ggaaaacc.ANS"}}},
    });
}

TEST(Dialogue, SecondWordOnALineIsTakenWithoutWaiting) {
    // With no more input after the line, waiting for a new line would end the run at the
    // end of input instead of at q, which shows in the transcript.
    Expect_Golden_Dialogues({
        {"seq q", {{"seq", ggaaaacc}}, "seq q\n", "ggaaaacc.stdout", {{"ANS_seq", "ggaaaacc.ANS"}}},
        {"seq q without line end",
         {{"seq", ggaaaacc}},
         "seq\tq",
         "ggaaaacc.stdout",
         {{"ANS_seq", "ggaaaacc.ANS"}}},
        {"missing seq q",
         {{"seq", ggaaaacc}},
         "missing seq q\n",
         "missing_then_ggaaaacc.stdout",
         {{"ANS_seq", "ggaaaacc.ANS"}}},
    });
}

TEST(Dialogue, NameThatCannotBeOpenedPromptsAgainSilently) {
    // The NUL row passes its length, 7 bytes, because a string built from the bare literal would
    // stop at the NUL. The file se is there so that a name cut at that byte would open it and
    // leave ANS_se.
    Expect_Golden_Dialogues({
        {"missing file", {}, "missing\nq\n", "two_prompts.stdout", {}},
        {"folder", {{"dir/", ""}}, "dir\nq\n", "two_prompts.stdout", {}},
        {"folder holding files", {{"dir/seq", ggaaaacc}}, "dir\nq\n", "two_prompts.stdout", {}},
        {"NUL inside the name",
         {{"se", ggaaaacc}},
         std::string("se\0q\nq\n", 7),
         "two_prompts.stdout",
         {}},
    });
}

// A last word without a line end still counts as a name, so "seq" and "seq\n" give the same
// transcript.
TEST(Dialogue, EndOfInputWithoutQuitEndsWithOneLineEnd) {
    Expect_Golden_Dialogues({
        {"no input", {}, "", "end_of_input.stdout", {}},
        {"only white space", {}, "  \n\n\t", "end_of_input.stdout", {}},
        {"after an analysis",
         {{"seq", ggaaaacc}},
         "seq\n",
         "ggaaaacc_end_of_input.stdout",
         {{"ANS_seq", "ggaaaacc.ANS"}}},
        {"in the middle of a line",
         {{"seq", ggaaaacc}},
         "seq",
         "ggaaaacc_end_of_input.stdout",
         {{"ANS_seq", "ggaaaacc.ANS"}}},
    });
}

TEST(Dialogue, LongNamesAreTakenWholeIntoTheAnswerFileName) {
    Expect_Golden_Dialogues({
        {"24 characters",
         {{name24, ggaaaacc}},
         name24 + "\nq\n",
         "name24.stdout",
         {{"ANS_" + name24, "ggaaaacc.ANS"}}},
        {"36 characters",
         {{nameLong, ggaaaacc}},
         nameLong + "\nq\n",
         "name_long.stdout",
         {{"ANS_" + nameLong, "ggaaaacc.ANS"}}},
    });
}

// GAAAACAAAAAA has one G and one C, so only one pair can form; ACACACACAC has no bases that pair
// at all.
TEST(Dialogue, AnswerFileHoldsBothDrawings) {
    Expect_Golden_Dialogues({
        {"GGAAAACC",
         {{"seq", ggaaaacc}},
         "seq\nq\n",
         "ggaaaacc.stdout",
         {{"ANS_seq", "ggaaaacc.ANS"}}},
        {"GAAAACAAAAAA",
         {{"seq", "GAAAACAAAAAA\n"}},
         "seq\nq\n",
         "gaaaacaaaaaa.stdout",
         {{"ANS_seq", "gaaaacaaaaaa.ANS"}}},
        {"no possible pair",
         {{"seq", "ACACACACAC\n"}},
         "seq\nq\n",
         "acacacacac.stdout",
         {{"ANS_seq", "no_pairs.ANS"}}},
    });
}

// The lengths run 12, 8, 10 and 12 again, so the tables must both shrink and grow; the second
// analysis of long must give the same answer file as the first.
TEST(Dialogue, EachFileOfARunGetsItsOwnAnalysis) {
    // The sequences differ in length, so a table or structure kept from the file before
    // shows as a wrong drawing.
    Expect_Golden_Dialogues({
        {"several files",
         {{"long", "GAAAACAAAAAA\n"}, {"short", ggaaaacc}, {"none", "ACACACACAC\n"}},
         "long\nmissing\nshort\nnone\nlong\nq\n",
         "several_files.stdout",
         {{"ANS_long", "gaaaacaaaaaa.ANS"},
          {"ANS_short", "ggaaaacc.ANS"},
          {"ANS_none", "no_pairs.ANS"}}},
    });
}

// The typed dir/x becomes ANS_dir/x. The first two rows share a transcript, as only standard error
// tells the reasons apart, and the file ANS_dir must keep its content.
TEST(Dialogue, AnswerFileThatCannotBeWrittenIsReportedNotClaimed) {
    Expect_Golden_Dialogues({
        {"no folder ANS_dir",
         {{"dir/x", ggaaaacc}},
         "dir/x\nq\n",
         "writer_failure.stdout",
         {},
         "rna_fold: cannot write ANS_dir/x: No such file or directory (the answer file is ANS_ "
         "followed by the name as typed, so it goes into the folder ANS_dir, which does not "
         "exist)\n"},
        {"ANS_dir is a file",
         {{"dir/x", ggaaaacc}, {"ANS_dir", "keep"}},
         "dir/x\nq\n",
         "writer_failure.stdout",
         {},
         "rna_fold: cannot write ANS_dir/x: Not a directory\n"},
        {"folder ANS_dir present",
         {{"dir/x", ggaaaacc}, {"ANS_dir/", ""}},
         "dir/x\nq\n",
         "answer_in_folder.stdout",
         {{"ANS_dir/x", "ggaaaacc.ANS"}}},
    });
}

// rna_fold < seqs.fa, the way RNAfold is run: the dialogue takes every word for a file name,
// keeping its bytes, and standard error says once how to fold standard input instead. A first
// answer that is a file, or one typed on a terminal, is no such mistake.
TEST(Dialogue, SequencesOnStandardInputAreNamedOnceAndTheDialogueKeepsItsBytes) {
    // Standard error is compared whole, so a hint given twice fails as well.
    const std::string hint =
        "rna_fold: standard input looks like sequences, not the names of files that the "
        "dialogue reads; rna_fold - folds standard input (rna_fold --help shows the usage)\n";
    const struct {
        std::string name;
        Folder_Setup setup;
        std::string input;
        // How many words are taken for names, without the closing q. The FASTA row has 6: three in
        // its header line, the sequence, ">b" and "acgu".
        std::size_t words;
        std::string standardError;
    } cases[] = {
        {"FASTA", {}, ">trna transfer RNA\nGGGCCCGUAGCUUAGC\n>b\nacgu\n", 6, hint},
        {"one sequence per line", {}, "GGGGAAAACCCC\nGGGAAACCC\n", 2, hint},
        {"DNA in lower case", {}, "acgtacgtacgt\n", 1, hint},
        {"a header first, then q", {}, ">x\nq\n", 1, hint},
        {"a file name, then sequences", {}, "missing\n>x\nGGGGAAAACCCC\n", 3, ""},
        {"a file named like bases", {{"ACGUACGU", ""}}, "ACGUACGU\n", 1, ""},
        {"a word too short to be bases", {}, "ACG\n", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Dialogue_Result result = Run_Dialogue(c.setup, c.input);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardError, c.standardError);
        // The transcript built below holds only when no name opens. The row with a setup has a
        // file of the typed name, so just its status and standard error are checked.
        if (!c.setup.empty()) continue;
        std::string transcript;
        // One prompt opens the dialogue and one follows each word, hence <=: one word gives two
        // prompts.
        for (std::size_t k = 0; k <= c.words; ++k) transcript += promptBlock;
        // Input that runs out without q makes the program write a line end after its last prompt;
        // q does not.
        if (!c.input.ends_with("q\n")) transcript += "\n";
        EXPECT_EQ(result.standardOutput, transcript);
    }
}

}  // namespace
