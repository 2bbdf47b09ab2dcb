/*
 * Runs the rna_fold program in a folder set up for each case and checks what its picture options
 * leave there: names written, refused or replaced, with no cut picture or stray temporary. A setup
 * and a command go to Run_Shell or Run_Rna_Fold; the Dialogue_Result that comes back holds the
 * exit status, both outputs and the folder afterwards. Files_Under picks paths out of that folder.
 * Header_Of doubles as the test that an SVG is whole, since it gives an empty string otherwise.
 * Parse_Db counts the records printed, because a picture that fails must not cost a fold result.
 */
#include <gtest/gtest.h>

#include <map>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "sanitizers.h"

namespace {

// Folds into one stem of four G-C pairs. The one-word header makes the file names predictable:
// hp_1.svg for its first picture, hp_1.txt for its first drawing.
const std::string hairpin = ">hp\nGGGGAAAACCCC\n";

// Gives the paths of a folder's contents under prefix that end in extension.
std::set<std::string> Files_Under(const Folder_Contents& contents, const std::string& prefix,
                                  const std::string& extension) {
    std::set<std::string> found;
    for (const auto& [path, content] : contents) {
        // An empty extension matches any path. A folder is an entry of its own with a trailing
        // slash, so the prefix "p/" also finds "p/" itself, and callers have to skip or count it.
        if (path.starts_with(prefix) && path.ends_with(extension)) found.insert(path);
    }
    return found;
}

// Gives the header an arc diagram names in its title, "HEADER (N pairs)"; empty when it is not
// a whole SVG picture.
std::string Header_Of(const std::string& picture) {
    pugi::xml_document document;
    // Parsing rejects markup that breaks off midway; the fixed ending also rejects a file that
    // lacks its last newline or has text after the closing tag.
    if (!document.load_string(picture.c_str()) || !picture.ends_with("</svg>\n")) return {};
    const std::string title = document.child("svg").child_value("title");
    // Searching from the end keeps a header that has a bracket of its own: "a (b) (4 pairs)" gives
    // "a (b)". A title without " (" comes back unshortened.
    return title.substr(0, title.rfind(" ("));
}

// Gives FASTA text of count records of the hairpin, each headed "WORD k" for k from 0.
std::string Same_Word_Records(const std::string& word, int count) {
    std::string fasta;
    for (int k = 0; k < count; ++k) {
        // The space after the word leaves all records with the same first word, so their file
        // names would clash while their headers stay distinct.
        fasta += ">" + word + " " + std::to_string(k) + "\nGGGGAAAACCCCAUGC\n";
    }
    return fasta;
}

// Each case occupies the name that the first record's output would take. The run must then exit
// with 1 and name the obstacle, yet still print its records and leave the files it was given as
// they were.
TEST(PictureFiles, ALinkAFifoOrAFileOfTheRunAtAPictureNameIsRefusedByNameAndNotWritten) {
    // This comes to 52,890 bytes of input. Expecting 2000 printed records shows that the input was
    // read to its end although the first drawing's name is the input file itself.
    const std::string many = Same_Word_Records("seq", 2000);
    const struct {
        std::string name;
        Folder_Setup setup;
        std::string command;
        std::string standardError;
        std::size_t recordsPrinted;
    } cases[] = {
        {"a link planted at a picture's name",
         {{"h.fa", hairpin}, {"victim", "kept\n"}, {"p/", ""}},
         "ln -s ../victim p/hp_1.svg && exec \"$RNA_FOLD\" --svg p h.fa",
         "rna_fold: h.fa: record \"hp\": cannot write p/hp_1.svg: it is a symbolic link, and "
         "pictures are never written through one\n",
         1},
        {"a link that leads nowhere yet",
         {{"h.fa", hairpin}, {"p/", ""}},
         "ln -s ../made_through_the_link p/hp_1.svg && exec \"$RNA_FOLD\" --svg p h.fa",
         "rna_fold: h.fa: record \"hp\": cannot write p/hp_1.svg: it is a symbolic link, and "
         "pictures are never written through one\n",
         1},
        {"a FIFO at a drawing's name, which must not hang the run",
         {{"h.fa", hairpin}, {"d/", ""}},
         "mkfifo d/hp_1.txt && exec \"$RNA_FOLD\" --drawing d h.fa",
         "rna_fold: h.fa: record \"hp\": cannot write d/hp_1.txt: it is not a regular file (a "
         "FIFO, a device or a socket)\n",
         1},
        {"the input being read, at the first record's drawing",
         {{"seq_1.txt", many}},
         "exec \"$RNA_FOLD\" --drawing . seq_1.txt",
         "rna_fold: seq_1.txt: record \"seq 0\": cannot write ./seq_1.txt: it is a file this run "
         "reads or writes\n",
         2000},
        {"the input, through a link given as the input",
         {{"seq_1.txt", many}},
         "ln -s seq_1.txt in.fa && exec \"$RNA_FOLD\" --drawing . in.fa",
         "rna_fold: in.fa: record \"seq 0\": cannot write ./seq_1.txt: it is a file this run "
         "reads or writes\n",
         2000},
        {"the file standard output goes to",
         {{"h.fa", hairpin}, {"p/", ""}},
         "\"$RNA_FOLD\" --svg p h.fa > p/hp_1.svg; status=$?; cat p/hp_1.svg; exit $status",
         "rna_fold: h.fa: record \"hp\": cannot write p/hp_1.svg: it is a file this run reads or "
         "writes\n",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Dialogue_Result result = Run_Shell(c.setup, "", c.command);
        EXPECT_EQ(result.exitStatus, 1);
        // The comparison is exact, so the inputs of 2000 records may give one refusal only, for
        // "seq 0"; later records take names such as seq-2_1.txt, which nothing occupies.
        EXPECT_EQ(result.standardError, c.standardError);
        EXPECT_EQ(Parse_Db(result.standardOutput, 1).size(), c.recordsPrinted);
        // Keys ending in a slash are folders and have no content to compare. For the others at()
        // throws if the file has gone, which fails the test just as changed content does.
        for (const auto& [path, content] : c.setup) {
            if (!path.ends_with("/")) {
                EXPECT_EQ(result.after.at(path), content) << path;
            }
        }
        // The dangling link sits in p/ and points to "../", so a file created through it would
        // turn up at the top of the run's folder under this bare name.
        EXPECT_EQ(result.after.count("made_through_the_link"), 0U);
    }
}

TEST(PictureFiles, AFolderThatCannotBeMadeIsNamedBeforeAnyFoldNeverAnAbort) {
    // One name longer than the 255 bytes that Linux file systems commonly allow.
    const std::string longName(300, 'd');
    const std::string component(200, 'd');
    // Grows from 200 by 201 characters a step: 4019 is not yet past 4096, so one more step ends at
    // 4220. Each component is short enough as a name, which leaves the total length as the only
    // reason to fail.
    std::string overPathMax = component;
    while (overPathMax.size() <= 4096) overPathMax.append(1, '/').append(component);
    // Root searches any folder; without the capabilities that let it, a closed one stops it
    // as it stops any other user.
    const std::string asUser =
        "if [ \"$(id -u)\" = 0 ]; then user='setpriv --bounding-set=-dac_override,"
        "-dac_read_search'; else user=''; fi; ";
    // The setup is shell text pasted in front of the program call, so a non-empty one must end in
    // "; ". The reason is the system's own error text, expected word for word at the end of the
    // message.
    const struct {
        std::string name;
        std::string setup;
        std::string folder;
        std::string reason;
    } cases[] = {
        {"a link that leads to itself", "ln -s loop loop; ", "loop",
         "Too many levels of symbolic links"},
        {"a name of 300 characters", "", longName, "File name too long"},
        {"a path longer than PATH_MAX", "", overPathMax, "File name too long"},
        {"a folder whose parent the user may not search", "mkdir -p closed/in; chmod 0 closed; ",
         "closed/in/pictures", "Permission denied"},
    };
    for (const auto& c : cases) {
        for (const std::string option : {"--svg", "--ct", "--bpseq", "--drawing", "--dot-plot"}) {
            SCOPED_TRACE(c.name + ", " + option);
            // $user stays unquoted so that it splits into words, or vanishes when empty. The exit
            // status is saved before chmod opens the closed folder again, and -f keeps chmod
            // silent in the cases without that folder, since standard error is compared exactly.
            const Dialogue_Result result = Run_Shell({{"h.fa", hairpin}}, "",
                                                     asUser + c.setup + "$user \"$RNA_FOLD\" " +
                                                         option + " " + Shell_Quoted(c.folder) +
                                                         " h.fa; status=$?; chmod -f 755 closed; "
                                                         "exit $status");
            EXPECT_EQ(result.exitStatus, 1);
            // Empty output shows that the run stopped before it printed a single record.
            EXPECT_EQ(result.standardOutput, "");
            EXPECT_EQ(result.standardError,
                      "rna_fold: cannot create the folder " + c.folder + ": " + c.reason + "\n");
        }
    }
}

// Separates two kinds of name clash: a file from an earlier run is overwritten, while a name
// already used in this run makes the next record take NAME-2. Files that this run does not name
// must stay.
TEST(PictureFiles, WhatAnEarlierRunLeftIsReplacedAndNamesRepeatedWithinARunGoOn) {
    const std::string earlier = "an earlier run's picture\n";
    const struct {
        std::string name;
        Folder_Setup setup;
        std::vector<std::string> arguments;
        // Every picture afterwards: the title of those this run wrote, or earlier's text.
        std::map<std::string, std::string> pictures;
    } cases[] = {
        {"one record, its name held by an earlier picture",
         {{"h.fa", hairpin}, {"p/hp_1.svg", earlier}},
         {"--svg", "p", "h.fa"},
         {{"p/hp_1.svg", "hp"}}},
        {"two records of one word: the second is NAME-2, whatever was there",
         {{"h.fa", ">hp a\nGGGGAAAACCCC\n>hp b\nGGGAAAACCC\n"}, {"p/hp-2_1.svg", earlier}},
         {"--svg", "p", "h.fa"},
         {{"p/hp_1.svg", "hp a"}, {"p/hp-2_1.svg", "hp b"}}},
        {"a record's second structure over an earlier one",
         {{"h.fa", hairpin}, {"p/hp_2.svg", earlier}},
         {"-n", "2", "--svg", "p", "h.fa"},
         {{"p/hp_1.svg", "hp"}, {"p/hp_2.svg", "hp"}}},
        {"an earlier run's third structure, which this run does not name, stays",
         {{"h.fa", hairpin}, {"p/hp_3.svg", earlier}},
         {"-n", "2", "--svg", "p", "h.fa"},
         {{"p/hp_1.svg", "hp"}, {"p/hp_2.svg", "hp"}, {"p/hp_3.svg", earlier}}},
        {"an earlier drawing beside the pictures",
         {{"h.fa", hairpin}, {"d/hp_1.txt", earlier}},
         {"--svg", "p", "--drawing", "d", "h.fa"},
         {{"p/hp_1.svg", "hp"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Dialogue_Result result = Run_Rna_Fold(c.setup, c.arguments);
        EXPECT_EQ(result.exitStatus, 0) << result.standardError;
        EXPECT_EQ(result.standardError, "");
        std::map<std::string, std::string> pictures;
        for (const std::string& path : Files_Under(result.after, "p/", "")) {
            if (path == "p/") continue;
            const std::string& content = result.after.at(path);
            // Header_Of gives an empty string for a cut picture, so one shows up below as a wrong
            // title rather than passing unnoticed.
            pictures[path] = content == earlier ? earlier : Header_Of(content);
        }
        // Comparing whole maps catches a missing picture and also an extra file, such as a
        // temporary left behind.
        EXPECT_EQ(pictures, c.pictures);
        // Only the case with --drawing has this file. A drawing is plain text without an SVG
        // title, so the check is that the earlier text has gone and nothing else lies beside it.
        if (result.after.count("d/hp_1.txt") > 0) {
            EXPECT_NE(result.after.at("d/hp_1.txt"), earlier);
            EXPECT_EQ(Files_Under(result.after, "d/", ""),
                      (std::set<std::string>{"d/", "d/hp_1.txt"}));
        }
    }

    // The same command again gives the same folder; each file is moved into place whole, so a
    // second name of an earlier picture keeps its old content.
    const std::string fasta = ">hp a\nGGGGAAAACCCC\n>hp b\nGGGAAAACCC\n>other\nGGGGGAAAACCCCC\n";
    const std::string run =
        "\"$RNA_FOLD\" -n 2 --svg p --drawing d --ct c --bpseq b --dot-plot f h.fa > /dev/null";
    const Dialogue_Result once = Run_Shell({{"h.fa", fasta}}, "", run);
    ASSERT_EQ(once.exitStatus, 0) << once.standardError;
    // The hard link makes kept.svg a second name of the first run's picture. Both runs draw the
    // same content, so comparing text could not reveal a write in place; -ef can, as it asks
    // whether both names are still one file. The "earlier" text in p/hp-2_2.svg must also be
    // replaced by the second run.
    const Dialogue_Result twice = Run_Shell(
        {{"h.fa", fasta}}, "",
        run + " && ln p/hp_1.svg kept.svg && echo earlier > p/hp-2_2.svg && " + run +
            " && if [ kept.svg -ef p/hp_1.svg ]; then echo the picture was written in place; fi");
    ASSERT_EQ(twice.exitStatus, 0) << twice.standardError;
    EXPECT_EQ(twice.standardOutput, "");
    Folder_Contents again = twice.after;
    EXPECT_EQ(again.at("kept.svg"), once.after.at("p/hp_1.svg"));
    // The first run's folder has no kept.svg, so it has to go before the two folders can be
    // compared in full.
    again.erase("kept.svg");
    EXPECT_EQ(again, once.after);
}

TEST(PictureFiles, ConcurrentRunsIntoOneFolderAllSucceedAndLeaveWholePictures) {
    // Jobs of GNU parallel write pictures of records of distinct names into one folder, which
    // the first of them creates; once more into the same folder, which replaces them.
    constexpr int records = 120;
    std::string fasta;
    for (int k = 0; k < records; ++k) {
        fasta += ">r" + std::to_string(k) + " of many\nGGGGAAAACCCCAUGC\n";
    }
    // Blocks of about 200 bytes, cut at '>', hold some six records of about 30 bytes, so many
    // short runs share the folder, six at a time. The -k keeps their output in order.
    const Dialogue_Result result = Run_Shell(
        {{"all.fa", fasta}}, "",
        "for round in 1 2; do parallel --will-cite --pipe --recstart '>' --block 200 -k -j 6 "
        "\"$RNA_FOLD\" -j 1 --svg new/pictures - < all.fa || exit 1; done");
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    // Two rounds over the same 120 records print 240.
    EXPECT_EQ(Parse_Db(result.standardOutput, 1).size(), 2U * records);
    const std::set<std::string> pictures = Files_Under(result.after, "new/pictures/", "");
    // The extra one is the entry of the folder itself, so 121 paths are expected.
    EXPECT_EQ(pictures.size(), records + 1U) << "a picture lost or a temporary left";
    for (int k = 0; k < records; ++k) {
        const std::string name = 'r' + std::to_string(k);
        const auto found = result.after.find("new/pictures/" + name + "_1.svg");
        ASSERT_NE(found, result.after.end()) << name;
        EXPECT_EQ(Header_Of(found->second), name + " of many");
    }

    // Runs that all create one new nested folder at once and write the same names there: each
    // succeeds, and what is left is one whole picture and drawing, the last one moved in.
    const Dialogue_Result folders = Run_Shell(
        {{"h.fa", hairpin}}, "",
        "runs=''; for k in 1 2 3 4 5 6 7 8 9 10 11 12; do \"$RNA_FOLD\" --svg a/b/c --drawing "
        "a/d h.fa > /dev/null 2>> errors & runs=\"$runs $!\"; done; failed=0; for run in $runs; "
        "do wait $run || failed=$((failed + 1)); done; cat errors; rm errors; exit $failed");
    // The shell exits with the number of runs that failed, and prints their collected error text
    // to standard output, which is why that is shown here.
    EXPECT_EQ(folders.exitStatus, 0) << folders.standardOutput;
    EXPECT_EQ(Files_Under(folders.after, "a/b/c/", ""),
              (std::set<std::string>{"a/b/c/", "a/b/c/hp_1.svg"}));
    EXPECT_EQ(Header_Of(folders.after.at("a/b/c/hp_1.svg")), "hp");
    EXPECT_EQ(Files_Under(folders.after, "a/d/", ""),
              (std::set<std::string>{"a/d/", "a/d/hp_1.txt"}));
}

TEST(PictureFiles, AFullDiskOrAFileSizeLimitLeavesOnlyWholePicturesAndSaysSo) {
    // 24 records of growing length whose pictures do not all fit: each picture is whole
    // under its name or not there, and an earlier one stays as it was.
    const std::string earlier =
        Run_Rna_Fold({{"h.fa", hairpin}}, {"--svg", ".", "h.fa"}).after.at("hp_1.svg");
    std::string fasta;
    for (int k = 0; k < 24; ++k) {
        // Stems grow from 5 pairs to 74 (5 + 3 * 23), so sequences run from 18 to 156 bases and
        // the later pictures need more room.
        const std::size_t stem = 5 + 3 * static_cast<std::size_t>(k);
        fasta += ">r" + std::to_string(k) + "\n" + std::string(stem, 'G') + std::string(8, 'A') +
                 std::string(stem, 'C') + "\n";
    }
    const struct {
        std::string name;
        std::string command;
        std::string failure;
    } cases[] = {
        {"a file-size limit",
         // Standard output goes on through a pipe, out of the limit's reach.
         "mkdir p; cp old.svg p/old_1.svg; (ulimit -f 6; \"$RNA_FOLD\" -j 4 --svg p r.fa; echo $? "
         "> status) | cat; status=$(cat status); rm status; exit $status",
         "File too large"},
        {"a full disk",
         "mkdir small && mount -t tmpfs -o size=48k tmpfs small || exit 77; mkdir small/p; cp "
         "old.svg small/p/old_1.svg; \"$RNA_FOLD\" -j 4 --svg small/p r.fa; status=$?; cp -r "
         "small/p p; umount small; exit $status",
         "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both commands leave the pictures in p/ of the run's folder; the full-disk case copies
        // them out of the small file system before unmounting it, so one set of checks serves
        // both.
        const Dialogue_Result result =
            Run_Shell({{"r.fa", fasta}, {"old.svg", earlier}}, "", c.command);
        // Status 77 is the command's own signal that mounting failed. Skipping ends the test here,
        // but the file-size case comes first and has been checked by then.
        if (result.exitStatus == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_NE(result.standardError.find(c.failure), std::string::npos) << result.standardError;
        // Fold results must be complete even when some pictures could not be written.
        EXPECT_EQ(Parse_Db(result.standardOutput, 1).size(), 24U);
        ASSERT_EQ(result.after.count("p/old_1.svg"), 1U);
        EXPECT_EQ(result.after.at("p/old_1.svg"), earlier);
        std::size_t whole = 0;
        for (const auto& [path, content] : result.after) {
            if (!path.starts_with("p/") || path == "p/" || path == "p/old_1.svg") continue;
            SCOPED_TRACE(path);
            EXPECT_TRUE(path.ends_with(".svg")) << "a temporary was left";
            EXPECT_FALSE(Header_Of(content).empty()) << "a cut picture";
            ++whole;
        }
        // Without at least one new picture the loop above would have checked nothing.
        EXPECT_GT(whole, 0U);
    }
}

}  // namespace
