/*
 * Runs rna_fold as a user would and checks its exit status, its standard output and error, and the
 * folder it ran in. Many tests walk a table of cases, going through Run_Rna_Fold for plain
 * arguments and through Run_Shell where limits, pipes or several commands matter. Output is
 * measured in three ways: against the reference or a brute-force listing for optimality, against
 * another run for determinism, and against recorded files or the docs for wording. Random input
 * comes from generators with fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analysis/fold_options.h"
#include "analysis/fold_sequence.h"
#include "cli_harness.h"
#include "full_file_system.h"
#include "gzip_text.h"
#include "sanitizers.h"
#include "system/machine.h"

namespace fs = std::filesystem;

namespace {

// One run of the command line and the records it must print, in order, as (header,
// sequence as folded).
struct Input_Case {
    std::string name;
    Folder_Setup setup;
    // File names here are relative to the folder that setup fills, which is where the program is
    // started.
    std::vector<std::string> arguments;
    std::string input;
    // Sequences are written as the output shows them: upper case, U for T, and without the blanks
    // and line ends of the input.
    std::vector<std::pair<std::string, std::string>> records;
    // Must say the same as arguments, since the expected optimum is worked out from it: "--gu
    // --min-loop 1" goes with {true, 1}. A case without such options leaves it at the reference's
    // default.
    Reference_Rule rule;
    // Must equal the value given to -n, because Parse_Db takes this many structure lines for each
    // record and would otherwise lose its place.
    std::size_t structures = 1;
};

// Input_Cases cuts this at base 30 to get a wrapped record, so it must stay longer than that. It
// is in upper case with U already, so it also serves as the expected output.
const std::string trna =
    "GGGCCCGUAGCUUAGCUCGGUAGAGCGCUCGGCUCAUAACCGAGUGGUCAGGGGUUCAAAUCCCCUCGGGCCCA";

std::vector<Input_Case> Input_Cases() {
    // The first sequence is wrapped into lines of 9, 8 and 4 bases, which must come out joined as
    // 21. The same text is used plain and gzip-compressed, with the same two records expected.
    const std::string twoRecords =
        ">first record\nGGGAAAUCC\nCGGGAAAC\nCCUU\n>second\nGCGCAAAAGCGC\n";
    // With --lines, the numbers count lines that hold a sequence and start again for each input:
    // the blank second line of l.txt is passed over, so "gggaaaaccc" becomes line_2, and standard
    // input begins at line_1 again. A file that begins with '>' is still read as FASTA there.
    // Without --lines, a file without a header is one record named as typed, "./" included, or "-"
    // for standard input; a file of blanks gives an empty record.
    return {
        {"wrapped lines, several records",
         {{"a.fa", twoRecords + ">third\n" + trna.substr(0, 30) + "\n" + trna.substr(30) + "\n"}},
         {"a.fa"},
         "",
         {{"first record", "GGGAAAUCCCGGGAAACCCUU"}, {"second", "GCGCAAAAGCGC"}, {"third", trna}},
         {},
         1},
        {"CRLF line ends",
         {{"crlf.fa", ">r1 with words\r\nGGGGAAAA\r\nCCCC\r\n\r\n>r2\r\nACGUACGUACGU\r\n"}},
         {"crlf.fa"},
         "",
         {{"r1 with words", "GGGGAAAACCCC"}, {"r2", "ACGUACGUACGU"}},
         {},
         1},
        {"empty records",
         {{"e.fa", ">e1\n>e2\n\n>full\nGGGAAAACCC\n>e3\n"}},
         {"e.fa"},
         "",
         {{"e1", ""}, {"e2", ""}, {"full", "GGGAAAACCC"}, {"e3", ""}},
         {},
         1},
        {"lower case and T",
         {{"dna.fa", ">soft masked DNA\nggggAAAAtttcccc\nacgtACGT\n"}},
         {"dna.fa"},
         "",
         {{"soft masked DNA", "GGGGAAAAUUUCCCCACGUACGU"}},
         {},
         1},
        {"N, other letters, '-' and '.' keep their place",
         {{"n.fa", ">n\nGGGNNNNCCCRYKMacgun-.x\n"}},
         {"n.fa"},
         "",
         {{"n", "GGGNNNNCCCRYKMACGUN-.X"}},
         {},
         1},
        {"one record per line, from files and standard input",
         {{"l.txt", "GGGGAAAACCCC\n\n  gggaaaaccc \r\nAC-GU.\n"}, {"f.fa", ">f\nACGU\nACGU\n"}},
         {"--lines", "l.txt", "f.fa", "-"},
         "GCGCAAAAGCGC\nUUUU\n",
         {{"line_1", "GGGGAAAACCCC"},
          {"line_2", "GGGAAAACCC"},
          {"line_3", "AC-GU."},
          {"f", "ACGUACGU"},
          {"line_1", "GCGCAAAAGCGC"},
          {"line_2", "UUUU"}},
         {},
         1},
        {"gzip, recognised by content",
         {{"a.fa.gz", Gzipped(twoRecords)}, {"packed", Gzipped("GGGGAAAACCCC\n")}},
         {"a.fa.gz", "packed"},
         "",
         {{"first record", "GGGAAAUCCCGGGAAACCCUU"},
          {"second", "GCGCAAAAGCGC"},
          {"packed", "GGGGAAAACCCC"}},
         {},
         1},
        {"standard input between files",
         {{"a.fa", ">a\nGGGAAAACCC\n"}},
         {"a.fa", "-", "a.fa"},
         ">from the pipe\nacguacguacgu\n",
         {{"a", "GGGAAAACCC"}, {"from the pipe", "ACGUACGUACGU"}, {"a", "GGGAAAACCC"}},
         {},
         1},
        {"plain files without a header, named as given",
         {{"seq.txt", "GGGG AAAA\nCCCC\r\n"}, {"dir/t.txt", trna + "\n"}, {"empty.txt", " \n"}},
         {"seq.txt", "./dir/t.txt", "empty.txt", "-"},
         "gggaaaaccc",
         {{"seq.txt", "GGGGAAAACCCC"},
          {"./dir/t.txt", trna},
          {"empty.txt", ""},
          {"-", "GGGAAAACCC"}},
         {},
         1},
        {"G-U pairs and the least hairpin",
         {{"gu.fa", ">gu\nGGGGGAAUUUUU\n>tight\nGGGACCC\n"}},
         {"--gu", "--min-loop", "1", "gu.fa"},
         "",
         {{"gu", "GGGGGAAUUUUU"}, {"tight", "GGGACCC"}},
         {true, 1},
         1},
        {"several structures",
         {{"t.fa", ">t\n" + trna + "\n>none\nACACACAC\n"}},
         {"-n", "4", "--min-loop", "3", "t.fa"},
         "",
         {{"t", trna}, {"none", "ACACACAC"}},
         {false, 3},
         4},
    };
}

TEST(CommandLine, EveryKindOfInputFoldsIntoOptimalStructuresInOrder) {
    for (const Input_Case& c : Input_Cases()) {
        SCOPED_TRACE(c.name);
        const Dialogue_Result result = Run_Rna_Fold(c.setup, c.arguments, c.input);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardError, "");
        // The results go to standard output alone, so the run may leave no change in its folder.
        Expect_Only_Changed(result, {});
        const std::vector<Db_Record> records = Parse_Db(result.standardOutput, c.structures);
        // The loop below indexes c.records by k, so a wrong count has to stop the test here.
        ASSERT_EQ(records.size(), c.records.size());
        for (std::size_t k = 0; k < records.size(); ++k) {
            EXPECT_EQ(records[k].header, c.records[k].first);
            EXPECT_EQ(records[k].sequence, c.records[k].second);
            Expect_Optimal_Structures(records[k], c.rule);
        }
        // No case passes a seed, so this also requires the default seed to be a fixed one.
        EXPECT_EQ(Run_Rna_Fold(c.setup, c.arguments, c.input).standardOutput, result.standardOutput)
            << "the same seed must give the same structures";
    }
}

TEST(CommandLine, SeedChoosesAmongOptimalStructuresAndEveryFormatShowsTheSame) {
    // Two records with three structures each make six pair lists for a seed, kept in output order
    // in fromDb and compared with the six blocks of the other formats.
    const std::string fasta = Fasta_Of({trna, "GGGGAAAACCCCGGGGAAAACCCCAUAUAUAUAUGCGCAAAAGCGC"});
    const Folder_Setup setup = {{"a.fa", fasta}};
    std::set<std::string> drawn;
    for (const std::string seed : {"1", "2", "3"}) {
        SCOPED_TRACE("seed " + seed);
        const Dialogue_Result db = Run_Rna_Fold(setup, {"-n", "3", "-s", seed, "a.fa"});
        const std::vector<Db_Record> records = Parse_Db(db.standardOutput, 3);
        ASSERT_EQ(records.size(), 2U);
        std::vector<Reference_Pairs> fromDb;
        for (const Db_Record& record : records) {
            for (Reference_Pairs& pairs : Expect_Optimal_Structures(record, {})) {
                // Brackets are matched from the inside out, while the other formats are read by
                // position; sorting both makes the lists comparable.
                std::sort(pairs.begin(), pairs.end());
                fromDb.push_back(pairs);
            }
            drawn.insert(record.structureLines.begin(), record.structureLines.end());
        }

        // bpseq: "# header", then "position base partner"; ct: "n  header", then "position
        // base previous next partner position".
        for (const std::string format : {"bpseq", "ct"}) {
            SCOPED_TRACE(format);
            const Dialogue_Result other =
                Run_Rna_Fold(setup, {"-f", format, "-n", "3", "-s", seed, "a.fa"});
            EXPECT_EQ(other.exitStatus, 0);
            std::istringstream in(other.standardOutput);
            std::vector<Reference_Pairs> fromFormat;
            // The blocks run through the structures of one record before the next: block 4 is
            // record 4 / 3 = 1, counted from 0, and structure 4 % 3 + 1 = 2 of 3.
            for (std::size_t block = 0; block < fromDb.size(); ++block) {
                const Db_Record& record = records[block / 3];
                const auto n = static_cast<int32_t>(record.sequence.size());
                std::string line;
                std::getline(in, line);
                const std::string title =
                    record.header + " structure " + std::to_string(block % 3 + 1) + " of 3";
                EXPECT_EQ(line, format == "ct" ? std::to_string(n) + "  " + title : "# " + title);
                Reference_Pairs pairs;
                // These formats count positions from 1 and write 0 for no partner, and in ct also
                // for no neighbour at either end. The sequence and the pair lists count from 0,
                // hence the p - 1 below.
                for (int32_t p = 1; p <= n; ++p) {
                    std::getline(in, line);
                    std::istringstream fields(line);
                    int32_t position = 0;
                    char base = 0;
                    int32_t previous = 0;
                    int32_t next = 0;
                    int32_t partner = -1;
                    int32_t again = 0;
                    fields >> position >> base;
                    if (format == "ct") fields >> previous >> next;
                    fields >> partner;
                    if (format == "ct") fields >> again;
                    // Each field must have been read, and nothing may follow the last one, not
                    // even a blank.
                    EXPECT_TRUE(fields && fields.peek() == EOF) << line;
                    EXPECT_EQ(position, p);
                    EXPECT_EQ(base, record.sequence[p - 1]);
                    if (format == "ct") {
                        EXPECT_EQ(previous, p - 1);
                        EXPECT_EQ(next, p < n ? p + 1 : 0);
                        EXPECT_EQ(again, p);
                    }
                    if (partner > p) pairs.emplace_back(p - 1, partner - 1);
                }
                std::sort(pairs.begin(), pairs.end());
                fromFormat.push_back(pairs);
            }
            EXPECT_EQ(fromFormat, fromDb);
            // Nothing may follow the last block. The string is there to give getline somewhere to
            // read into and lives until the end of the statement.
            EXPECT_FALSE(std::getline(in, *std::make_unique<std::string>()));
        }
    }
    // Three seeds, three structures and two records give 18 lines. If every draw chose alike, the
    // set would hold one line per record, so more than 2 shows that draws differ.
    EXPECT_GT(drawn.size(), 2U) << "seeds and repeated draws must reach different structures";
}

// Gives every sequence over A, C, G and U from 1 to most bases long.
std::vector<std::string> All_Sequences_Up_To(std::size_t most) {
    std::vector<std::string> all;
    std::vector<std::string> ofLength = {""};
    // Each length is made from the one before by adding each of the four bases, so the order is by
    // length and then A, C, G, U. Up to 8 bases this gives 4 + 16 + ... + 65536 = 87380 sequences;
    // the empty one is left out.
    for (std::size_t length = 1; length <= most; ++length) {
        std::vector<std::string> longer;
        for (const std::string& s : ofLength) {
            for (const char base : {'A', 'C', 'G', 'U'}) longer.push_back(s + base);
        }
        // The sequences are copied into all before longer is moved from on the next line, so these
        // two steps cannot change places.
        all.insert(all.end(), longer.begin(), longer.end());
        ofLength = std::move(longer);
    }
    return all;
}

TEST(CommandLine, GuAndMinLoopAgreeWithTheBruteForceOnEverySequenceUpToEightBases) {
    // The number of sequences grows fourfold with each base, and so does the work of listing the
    // structures of each one; think of the running time before raising the 8.
    const std::vector<std::string> sequences = All_Sequences_Up_To(8);
    const Folder_Setup setup = {{"all.fa", Fasta_Of(sequences)}};
    // All five rules fold the same file. A least hairpin of 0 lets neighbouring bases pair, the
    // other end of the range from 4, and both are tried with and without G-U pairs.
    for (const Reference_Rule rule :
         {Reference_Rule{false, 4}, Reference_Rule{true, 4}, Reference_Rule{false, 0},
          Reference_Rule{true, 0}, Reference_Rule{true, 2}}) {
        SCOPED_TRACE("G-U " + std::to_string(rule.guPairs) + ", least hairpin " +
                     std::to_string(rule.minHairpin));
        std::vector<std::string> arguments = {"-n", "2", "--min-loop",
                                              std::to_string(rule.minHairpin), "all.fa"};
        if (rule.guPairs) arguments.insert(arguments.begin(), "--gu");
        const Dialogue_Result result = Run_Rna_Fold(setup, arguments);
        EXPECT_EQ(result.exitStatus, 0);
        const std::vector<Db_Record> records = Parse_Db(result.standardOutput, 2);
        ASSERT_EQ(records.size(), sequences.size());
        for (std::size_t k = 0; k < records.size(); ++k) {
            const std::string& sequence = sequences[k];
            // The headers are not compared here, so this is what ties record k to sequence k. What
            // follows judges the structure lines by that sequence.
            ASSERT_EQ(records[k].sequence, sequence);
            std::size_t most = 0;
            const auto n = static_cast<int32_t>(sequence.size());
            // The optimum is the size of the largest structure in the full list, without asking
            // Reference_Max_Pairs as Expect_Optimal_Structures does. It stays 0 for a sequence in
            // which nothing can pair.
            for (const Reference_Pairs& s : Reference_All_Structures(sequence, 0, n - 1, rule)) {
                most = std::max(most, s.size());
            }
            for (const std::string& line : records[k].structureLines) {
                const std::string ending = "  (" + std::to_string(most) + ")";
                const std::string dotBracket = line.substr(0, n);
                const Reference_Pairs pairs = Pairs_Of_Dot_Bracket(dotBracket);
                // One plain condition, with a message built just when it fails, keeps the loop
                // light: five rules, 87380 sequences and two structures make 873800 lines.
                // Comparing the whole line also checks its length and the number at its end.
                if (line != dotBracket + ending || pairs.size() != most ||
                    !Reference_Is_Structure(sequence, pairs, rule)) {
                    ADD_FAILURE() << sequence << ": " << line << " is not an optimal structure of "
                                  << most << " pairs";
                }
            }
        }
    }
}

// Gives a few hundred records of mixed lengths, from empty to the 16S rRNA, some with many
// optimal structures, so that the draws and the work split differ from run to run.
std::string Mixed_Records() {
    // The fixed seed gives the same text at each call, so a difference between outputs cannot come
    // from the input.
    std::mt19937 generator(11);
    std::string fasta;
    for (int k = 0; k < 300; ++k) {
        // Six records, r7, r57 and so on up to r257, have 900 bases; the others step through the
        // lengths below 160, such as 0 for r0, 37 for r1 and 25 for r5, since 185 % 160 = 25.
        // Records r0 and r160 are empty.
        const std::size_t length = k % 50 == 7 ? 900 : (k * 37) % 160;
        fasta += ">r" + std::to_string(k) + " mixed\n";
        const std::string sequence = Random_Sequence(generator, length);
        for (std::size_t at = 0; at < sequence.size(); at += 70)
            fasta += sequence.substr(at, 70) + "\n";
        // The file supplies the sequence lines under this header and must end with a line end,
        // because the next header is appended straight after it. With this record the text holds
        // 301.
        if (k == 150) fasta += ">16S\n" + Read_File(EXAMPLES_DIR "/ssu_rrna_E_coli.txt");
    }
    return fasta;
}

TEST(CommandLine, ThreadCountNeverChangesTheOutput) {
    const Folder_Setup setup = {{"mixed.fa", Mixed_Records()}};
    // The output of a single thread is the yardstick for the other runs.
    const Dialogue_Result one = Run_Rna_Fold(setup, {"-j", "1", "-n", "2", "mixed.fa"});
    EXPECT_EQ(one.exitStatus, 0);
    EXPECT_EQ(Parse_Db(one.standardOutput, 2).size(), 301U);
    // The number of threads comes from -j, then from RNA_FOLD_THREADS, and in the last command
    // from neither, with the records read from standard input. Records that finish out of order
    // must still be printed in input order, with the same structures drawn.
    for (const std::string command :
         {"exec \"$RNA_FOLD\" -j 8 -n 2 mixed.fa", "exec \"$RNA_FOLD\" -n 2 -j 3 mixed.fa",
          "RNA_FOLD_THREADS=5 exec \"$RNA_FOLD\" -n 2 mixed.fa",
          "exec \"$RNA_FOLD\" -n 2 - < mixed.fa"}) {
        SCOPED_TRACE(command);
        const Dialogue_Result other = Run_Shell(setup, "", command);
        EXPECT_EQ(other.exitStatus, 0);
        // Comparing inside EXPECT_TRUE keeps a failure from printing both outputs, which are long.
        EXPECT_TRUE(other.standardOutput == one.standardOutput) << "the output differs";
    }
}

TEST(CommandLine, AnAddressSpaceLimitMeansFewerThreadsNotAFailure) {
    if (Under_Sanitizer()) {
        GTEST_SKIP()
            << "the sanitiser's shadow memory needs more address space than any limit here";
    }
    // Enough records of a few hundred bases that every thread allocates again and again.
    std::mt19937 generator(5);
    std::vector<std::string> sequences;
    // The lengths run from 50 to 599 bases and then start again at 50.
    for (int k = 0; k < 2000; ++k) sequences.push_back(Random_Sequence(generator, 50 + k % 550));
    const Folder_Setup setup = {{"many.fa", Fasta_Of(sequences)}};
    // This run has no limit set on it and gives the output that the limited runs must reproduce.
    const Dialogue_Result unlimited = Run_Rna_Fold(setup, {"many.fa"});
    EXPECT_EQ(unlimited.exitStatus, 0);
    // On one core every member of the team is mid-record at once, and their stacks hold much
    // of the space: a record that runs out there must be folded again once they are gone.
    const bool canPin = Run_Shell(setup, "", "command -v taskset").exitStatus == 0;
    for (const std::string kilobytes : {"400000", "150000"}) {
        for (const bool oneCore : {false, true}) {
            if (oneCore && !canPin) continue;
            SCOPED_TRACE(kilobytes + " KB of address space" + (oneCore ? ", one core" : ""));
            // taskset prints the allowed cores after a colon. The first sed step cuts all up to
            // there and the second cuts from the first '-' or ',' on, so "2-5,8" leaves 2. That
            // picks a core this process may use, where a fixed number might be refused.
            const std::string pin =
                oneCore ? "taskset -c \"$(taskset -pc $$ | sed -e 's/.*: //' -e 's/[-,].*//')\" "
                        : "";
            // ulimit -v counts in kilobytes, and exec hands the limit on to the program. Asking
            // for 64 threads makes the space run short; the program must cope silently, with
            // status 0 and nothing on standard error.
            const Dialogue_Result limited = Run_Shell(
                setup, "",
                "ulimit -v " + kilobytes + " && exec " + pin + "\"$RNA_FOLD\" -j 64 many.fa");
            EXPECT_EQ(limited.exitStatus, 0);
            EXPECT_EQ(limited.standardError, "");
            EXPECT_TRUE(limited.standardOutput == unlimited.standardOutput) << "the output differs";
        }
    }
}

TEST(CommandLine, ShardsJoinedGiveTheOutputOfOneRun) {
    const std::string fasta = Mixed_Records();
    // The head gets r0 to r159 and the 16S record, 161 in all, and the tail the 140 from r160 on.
    // The cut falls right before a header, so no record is split.
    const std::size_t middle = fasta.find(">r160 ");
    const Folder_Setup setup = {
        {"all.fa", fasta}, {"head.fa", fasta.substr(0, middle)}, {"tail.fa", fasta.substr(middle)}};
    // For the shards to match this run, the structures drawn for a record must follow from the
    // seed and the record, not from its place in the input or from the records folded before it.
    const Dialogue_Result whole = Run_Rna_Fold(setup, {"-n", "2", "-s", "42", "all.fa"});
    EXPECT_EQ(whole.exitStatus, 0);
    // Without this, a program that printed nothing would pass, as empty outputs are equal.
    ASSERT_FALSE(whole.standardOutput.empty());
    // In the first two recipes, && makes a failing shard fail the whole recipe. The third needs
    // GNU parallel on the path: --recstart cuts the input just before a '>', and -k prints the
    // blocks in input order whichever finishes first. A map is walked in the order of its keys, so
    // the recipes do not run as listed.
    const std::map<std::string, std::string> recipes = {
        {"two runs joined",
         "\"$RNA_FOLD\" -n 2 -s 42 head.fa > h.out && \"$RNA_FOLD\" -n 2 -s 42 tail.fa > t.out && "
         "cat h.out t.out"},
        {"the shards in the other order, then put back",
         "\"$RNA_FOLD\" -n 2 -s 42 tail.fa > t.out && \"$RNA_FOLD\" -s 42 -n 2 head.fa > h.out && "
         "cat h.out t.out"},
        {"GNU parallel, in small blocks on three job slots",
         "parallel --will-cite --pipe --recstart '>' --block 2k -k -j 3 "
         "\"$RNA_FOLD\" -n 2 -s 42 - < all.fa"},
    };
    for (const auto& [name, recipe] : recipes) {
        SCOPED_TRACE(name);
        const Dialogue_Result joined = Run_Shell(setup, "", recipe);
        EXPECT_EQ(joined.exitStatus, 0) << joined.standardError;
        EXPECT_TRUE(joined.standardOutput == whole.standardOutput) << "the output differs";
    }
}

// One run that goes wrong and what it must say.
struct Failure_Case {
    std::string name;
    Folder_Setup setup;
    std::vector<std::string> arguments;
    // 1 when an input could not be folded but the rest was, 2 when the command line itself was
    // refused and nothing was folded.
    int exitStatus;
    // Compared as a whole, so it fixes the order of the messages as well as their words, and a
    // message too many fails the case.
    std::string standardError;
    // In output order, with a file given twice listed twice; empty where the command line is
    // refused.
    std::vector<std::string> headersPrinted;
};

// Gives a headerless sequence far too long for any machine's memory, wrapped into lines.
std::string Two_Million_Bases() {
    // A line holds 20 + 80 = 100 bases, and 20000 of them make 2000000. The expected messages
    // quote both the bases and the lines, so these figures must change together.
    const std::string line = "GGAAAACCGUACGUACGUAC" + std::string(80, 'A') + "\n";
    std::string content;
    for (int k = 0; k < 20000; ++k) content += line;
    return content;
}

TEST(CommandLine, FailuresAreNamedOnStandardErrorAndTheRestIsStillFolded) {
    const std::string good = ">good\nGGGAAAACCC\n";
    // Ends the messages about the command line, those with status 2; messages about an input go
    // without it.
    const std::string hint = "; rna_fold --help shows the usage\n";
    // The figure is the program's own estimate of what the record needs, its structure's
    // dot-bracket text included; the rest of the text is fixed.
    Fold_Options dotBracket;
    // Dot-bracket text takes one character for each base. The estimate depends on the options, so
    // they must match what the program assumes for such a run, or the size in the message would
    // differ.
    dotBracket.textBytesPerBase = 1;
    const std::string tooLong =
        "The sequence is too long to analyse here: 2000000 bases need about " +
        Rounded_Size(Needed_Bytes(2000000, dotBracket)) + ".\n";
    // Cases with two mistakes fix which one is told: an unknown option comes before a bad value
    // (--temp=37 with -n 0), a bad value before a missing FILE (--seed -1 alone), and all of these
    // before a file is read. Positions count the characters of the sequence without blanks, so '?'
    // in "AC GU?" is at 5, while line numbers count from the start of the file, headers included.
    // Control bytes from headers, names and options must appear as text such as \x1b, so that they
    // cannot act on the terminal.
    const std::vector<Failure_Case> cases = {
        {"missing file",
         {{"a.fa", good}},
         {"missing.fa", "a.fa"},
         1,
         "rna_fold: missing.fa: No such file or directory\n",
         {"good"}},
        {"folder",
         {{"a.fa", good}, {"dir/", ""}},
         {"a.fa", "dir", "a.fa"},
         1,
         "rna_fold: dir: Is a directory\n",
         {"good", "good"}},
        {"truncated gzip",
         {{"a.fa", good}, {"cut.gz", Gzipped(good + good).substr(0, 20)}},
         {"cut.gz", "a.fa"},
         1,
         "rna_fold: cut.gz: unexpected end of file\n",
         {"good"}},
        {"'>' in a file that does not begin with a header",
         {{"a.fa", good}, {"bad.fa", "ACGU\n" + good}},
         {"bad.fa", "a.fa"},
         1,
         "rna_fold: bad.fa: holds a '>' but does not begin with a '>' header line\n",
         {"good"}},
        {"record too long",
         {{"a.fa", good}, {"big", Two_Million_Bases()}},
         {"a.fa", "big", "a.fa"},
         1,
         "rna_fold: big: record \"big\": " + tooLong +
             "rna_fold: big: its 20000 lines are folded as one sequence, as a file without '>' "
             "is read; --lines folds each line as a record\n",
         {"good", "good"}},
        {"FASTA record too long",
         {{"a.fa", good + ">chr 1\n" + Two_Million_Bases() + good}},
         {"a.fa"},
         1,
         "rna_fold: a.fa: record \"chr 1\": " + tooLong,
         {"good", "good"}},
        {"a line of constraints without --constraint",
         {{"a.fa", ">c first\nGGGGAAAACCCC\n((((....))))\n" + good}},
         {"a.fa"},
         1,
         "rna_fold: a.fa: record \"c first\": line 3 is a line of hard constraints, which only "
         "--constraint folds with\n",
         {"good"}},
        {"characters that are no bases",
         {{"a.fa", ">digits\nGGGG1AAACCCC\n" + good + ">star\nGGG*\n"}, {"p.txt", "AC GU?\n"}},
         {"a.fa", "p.txt"},
         1,
         "rna_fold: a.fa: record \"digits\": '1' at position 5 (line 2) is not a base; a "
         "sequence holds letters, '-' and '.'\n"
         "rna_fold: a.fa: record \"star\": '*' at position 4 (line 6) is not a base; a sequence "
         "holds letters, '-' and '.'\n"
         "rna_fold: p.txt: record \"p.txt\": '?' at position 5 (line 1) is not a base; a "
         "sequence holds letters, '-' and '.'\n",
         {"good"}},
        {"terminal escapes in a header, a character, a file name and an option",
         {{"a.fa", ">\x1b]0;owned\x07t\nGG\x1b[2JA\n" + good}},
         {"a.fa", "no\x1b[31mfile", "--bogus\x9b"},
         2,
         "rna_fold: unknown option --bogus\\x9b" + hint,
         {}},
        {"terminal escapes in a header, a character and a file name",
         {{"a.fa", ">\x1b]0;owned\x07t\nGG\x1b[2JA\n" + good}},
         {"a.fa", "no\x1b[31mfile"},
         1,
         "rna_fold: a.fa: record \"\\x1b]0;owned\\x07t\": the byte 0x1b at position 3 (line 2) "
         "is not a base; a sequence holds letters, '-' and '.'\n"
         "rna_fold: no\\x1b[31mfile: No such file or directory\n",
         {"good"}},
        {"one record per line, then a '>'",
         {{"l.txt", "GGGAAAACCC\n>x\nACGU\n"}},
         {"--lines", "l.txt"},
         1,
         "rna_fold: l.txt: holds a '>' but does not begin with a '>' header line\n",
         {"line_1"}},
        {"unknown option",
         {{"a.fa", good}},
         {"--bogus", "a.fa"},
         2,
         "rna_fold: unknown option --bogus" + hint,
         {}},
        {"unknown option alone",
         {},
         {"--noLP"},
         2,
         "rna_fold: unknown option --noLP: RNAfold's --noLP does not apply: maximum base pairing "
         "has no rule against lonely pairs" +
             hint,
         {}},
        {"unknown short option with a value after the files",
         {{"a.fa", good}},
         {"a.fa", "-i", "3"},
         2,
         "rna_fold: unknown option -i: RNAfold's input file is a FILE argument here (rna_fold "
         "FILE...)" +
             hint,
         {}},
        {"unknown option with its value joined, before a bad value",
         {{"a.fa", good}},
         {"--temp=37", "-n", "0", "a.fa"},
         2,
         "rna_fold: unknown option --temp: RNAfold's temperature does not apply: maximum base "
         "pairing has no energies" +
             hint,
         {}},
        {"bad value",
         {{"a.fa", good}},
         {"-n", "two", "a.fa"},
         2,
         "rna_fold: --structures: two is not a whole number from 1 to 1000000" + hint,
         {}},
        {"bad value and no file",
         {},
         {"--seed", "-1"},
         2,
         "rna_fold: --seed: -1 is not a whole number from 0 to 18446744073709551615" + hint,
         {}},
        {"bad format",
         {{"a.fa", good}},
         {"-f", "fasta", "a.fa"},
         2,
         "rna_fold: --format: fasta not in {db,ct,bpseq}" + hint,
         {}},
        {"a FASTA file where a folder goes",
         {{"trna.fa", good}},
         {"-n", "3", "--svg", "trna.fa"},
         2,
         "rna_fold: --svg trna.fa: trna.fa is not a folder" + hint,
         {}},
        {"every folder option refuses a file",
         {{"a.fa", good}, {"d/", ""}},
         {"--drawing", "d", "--bpseq", "a.fa", "a.fa"},
         2,
         "rna_fold: --bpseq a.fa: a.fa is not a folder" + hint,
         {}},
        {"a folder option without a folder",
         {{"a.fa", good}},
         {"--ct", "", "a.fa"},
         2,
         "rna_fold: --ct needs a folder name" + hint,
         {}},
        {"no file", {}, {"--gu"}, 2, "rna_fold: FILE is required" + hint, {}},
    };
    for (const Failure_Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each run takes a fraction of a second: one that spins (on a cut gzip member, say)
        // fails within seconds.
        constexpr int cpuSeconds = 10;
        const Dialogue_Result result = Run_Rna_Fold(c.setup, c.arguments, "", cpuSeconds);
        // Checked ahead of the status the case expects, so that a run out of processor time is
        // reported as just that, and the test stops instead of spending 10 seconds on each further
        // case.
        ASSERT_NE(result.exitStatus, spunExitStatus) << "the run spun";
        EXPECT_EQ(result.exitStatus, c.exitStatus);
        EXPECT_EQ(result.standardError, c.standardError);
        std::vector<std::string> headers;
        // One structure per record is right here: the cases that pass -n are refused and print
        // nothing, which parses as no records.
        for (const Db_Record& record : Parse_Db(result.standardOutput, 1)) {
            headers.push_back(record.header);
        }
        EXPECT_EQ(headers, c.headersPrinted);
        // This holds for refused runs too: where --drawing d is fine but --bpseq names a file,
        // nothing may have been written into d.
        Expect_Only_Changed(result, {});
    }
}

// Users of RNAfold type its options: each is named with what stands for it here, or why it
// does not apply, and an option given twice says so in its own words.
TEST(CommandLine, RnaFoldOptionsNameWhatStandsForThemAndRepeatsAreNamed) {
    const std::string good = ">good\nGGGAAAACCC\n";
    const std::string hint = "; rna_fold --help shows the usage\n";
    const std::string noEnergies = "maximum base pairing has no energies";
    // The messages stand without the program's name in front and the hint at the end, which the
    // loop adds. For an unknown option the value is left out of its name: -p2 is told as -p, and
    // --jobs=4 as --jobs. A repeated option is named in its long form, and both uses are then
    // quoted as typed, so -n2 stays joined.
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"-p", "a.fa"},
         "unknown option -p: RNAfold's pair probabilities are --dot-plot DIR here, the share of "
         "the optimal structures that hold each pair"},
        {{"-p2", "a.fa"},
         "unknown option -p: RNAfold's pair probabilities are --dot-plot DIR here, the share of "
         "the optimal structures that hold each pair"},
        {{"a.fa", "--MEA"}, "unknown option --MEA: RNAfold's --MEA is --mea here"},
        {{"-C", "a.fa"},
         "unknown option -C: RNAfold's -C is --constraint here, reading the same line after the "
         "sequence"},
        {{"--jobs=4", "a.fa"}, "unknown option --jobs: RNAfold's --jobs is -j N here"},
        {{"-i", "a.fa"},
         "unknown option -i: RNAfold's input file is a FILE argument here (rna_fold FILE...)"},
        {{"--noPS", "a.fa"},
         "unknown option --noPS: RNAfold's --noPS does not apply: pictures are drawn only when "
         "--svg asks"},
        {{"--noLP", "a.fa"},
         "unknown option --noLP: RNAfold's --noLP does not apply: maximum base pairing has no "
         "rule against lonely pairs"},
        {{"-T", "37", "a.fa"},
         "unknown option -T: RNAfold's temperature does not apply: " + noEnergies},
        {{"-d2", "a.fa"}, "unknown option -d: RNAfold's dangles do not apply: " + noEnergies},
        {{"--noGU", "a.fa"},
         "unknown option --noGU: G-U pairs are left out unless --gu asks for them"},
        {{"-n", "3", "--structures", "2", "a.fa"},
         "--structures is given more than once, as -n 3 and --structures 2; give it once"},
        {{"-n", "3", "--gu", "-n2", "a.fa"},
         "--structures is given more than once, as -n 3 and -n2; give it once"},
        {{"--svg", "p", "a.fa", "--svg=q"},
         "--svg is given more than once, as --svg p and --svg=q; give it once"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const Dialogue_Result result = Run_Rna_Fold({{"a.fa", good}}, c.arguments);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError, "rna_fold: " + c.message + hint);
    }
    // A flag given twice is no mistake.
    const Dialogue_Result twice = Run_Rna_Fold({{"a.fa", good}}, {"--gu", "--gu", "a.fa"});
    EXPECT_EQ(twice.exitStatus, 0) << twice.standardError;
}

// Several sequences in a file without headers, one a line, are joined into one record as
// such a file is read: standard error says so once for the file, and how to fold each line.
TEST(CommandLine, AFileWithoutHeadersOfSeveralLinesSaysOnceThatLinesFoldsEachLine) {
    // Three lines hold bases; the empty one and the one of two blanks are not counted, so the note
    // speaks of 3 lines, and --lines gives 3 records.
    const std::string lines = "GGGGAAAACCCC\nGGGAAACCC\n\n  \nACGUACGU\n";
    const std::string note =
        "lines are folded as one sequence, as a file without '>' is read; "
        "--lines folds each line as a record\n";
    // The widths of the lines decide whether the note appears. Lines of 6, 6 and 2 bases look like
    // one wrapped sequence and pass silently; 12, 9 and 8 do not, as a line before the last is
    // already shorter. Two lines of 12 could be either and get the note. A file given twice gets
    // it twice.
    const struct {
        std::string name;
        std::vector<std::string> arguments;
        std::string standardError;
        std::size_t records;
    } cases[] = {
        {"three lines", {"s.txt"}, "rna_fold: s.txt: its 3 " + note, 1},
        {"three lines, twice, and one",
         {"s.txt", "one.txt", "s.txt"},
         "rna_fold: s.txt: its 3 " + note + "rna_fold: s.txt: its 3 " + note,
         3},
        {"from standard input", {"-"}, "rna_fold: -: its 3 " + note, 1},
        {"gzip-compressed", {"s.gz"}, "rna_fold: s.gz: its 3 " + note, 1},
        {"with --lines", {"--lines", "s.txt"}, "", 3},
        {"one line", {"one.txt"}, "", 1},
        {"wrapped FASTA", {"w.fa"}, "", 1},
        {"one sequence wrapped, its last line shorter", {"wrapped.txt"}, "", 1},
        {"lines of one width, which may be one sequence or several",
         {"even.txt"},
         "rna_fold: even.txt: its 2 " + note,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same files are laid out for each case, and the three lines are on standard input
        // each time, though just the case that names "-" reads them.
        const Dialogue_Result result = Run_Rna_Fold({{"s.txt", lines},
                                                     {"s.gz", Gzipped(lines)},
                                                     {"one.txt", "GGGGAAAACCCC\n"},
                                                     {"w.fa", ">w\nGGGGAA\nAACCCC\n"},
                                                     {"wrapped.txt", "GGGGAA\nAACCCC\nGU\n"},
                                                     {"even.txt", "GGGGAAAACCCC\nGGGGAAAACCCC\n"}},
                                                    c.arguments, lines);
        // The note is advice and not a failure, so the status stays 0 even when it is printed.
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardError, c.standardError);
        EXPECT_EQ(Parse_Db(result.standardOutput, 1).size(), c.records);
    }
}

TEST(CommandLine, OutputThatCannotBeWrittenIsReportedOnce) {
    const Folder_Setup setup = {{"mixed.fa", Mixed_Records()}};
    // Declared before full, whose path lies inside it, so that it is destroyed after it.
    const Temp_Folder scratch;
    const Full_File_System full(scratch.path / "full");
    // ">&-" starts the program with its standard output closed, so there is nowhere for the output
    // to go.
    std::vector<std::string> commands = {"exec \"$RNA_FOLD\" mixed.fa >&-"};
    // Where the small file system cannot be mounted, the closed output is still tested.
    if (full.Mounted()) {
        commands.push_back("exec \"$RNA_FOLD\" mixed.fa > " + Shell_Quoted(full.File("out")));
    }
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const Dialogue_Result result = Run_Shell(setup, "", command);
        EXPECT_EQ(result.exitStatus, 1);
        // The reason after the colon differs between a closed output and a full disk, so just the
        // start is fixed. The input has 301 records, and the one line counted below shows that the
        // failure is not told again for each of them.
        EXPECT_TRUE(result.standardError.starts_with("rna_fold: cannot write the output: "));
        EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1)
            << result.standardError;
    }
}

TEST(CommandLine, WithoutArgumentsTheProgramIsTheDialogueAlsoFromAPipe) {
    const std::string ggaaaacc = "GGAAAACC\n";
    // Each case holds a name, the files, what the user types and the recorded output. "missing" is
    // not among the files, so the dialogue has to go on after a name it cannot open; "long" is
    // asked for twice. Empty input is an end of input at the first question.
    const std::vector<std::tuple<std::string, Folder_Setup, std::string, std::string>> cases = {
        {"one file", {{"seq", ggaaaacc}}, "seq\nq\n", "ggaaaacc.stdout"},
        {"no input", {}, "", "end_of_input.stdout"},
        {"several files",
         {{"long", "GAAAACAAAAAA\n"}, {"short", ggaaaacc}, {"none", "ACACACACAC\n"}},
         "long\nmissing\nshort\nnone\nlong\nq\n",
         "several_files.stdout"},
    };
    for (const auto& [name, setup, input, golden] : cases) {
        SCOPED_TRACE(name);
        // The last argument sends the input through a pipe instead of from a file. The command has
        // no arguments, which is what starts the dialogue.
        const Dialogue_Result result = Run_Shell(setup, input, "exec \"$RNA_FOLD\"", true);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardError, "");
        Expect_Matches_Golden(result.standardOutput, "dialogue/golden/" + golden);
    }
}

TEST(CommandLine, ExampleRnasFoldAsRecorded) {
    const Folder_Setup setup = {{"example_rnas.fa", Read_File(EXAMPLES_DIR "/example_rnas.fa")}};
    const Dialogue_Result result = Run_Rna_Fold(setup, {"example_rnas.fa"});
    EXPECT_EQ(result.exitStatus, 0);
    // The recorded file fixes which of the optimal structures is drawn with the default seed. The
    // loop below checks optimality apart from it, so a file recorded anew from a wrong fold would
    // still fail.
    Expect_Matches_Golden(result.standardOutput, "cli/golden/example_rnas.db");
    for (const Db_Record& record : Parse_Db(result.standardOutput, 1)) {
        Expect_Optimal_Structures(record, {});
    }
}

TEST(CommandLine, HelpIsWhatTheDocsShow) {
    const Dialogue_Result help = Run_Rna_Fold({}, {"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    std::string indented;
    std::istringstream lines(help.standardOutput);
    for (std::string line; std::getline(lines, line);) {
        // The docs show the text as a block indented by four blanks. An empty line stays empty,
        // since four blanks alone would not match there.
        indented += line.empty() ? "\n" : "    " + line + "\n";
    }
    const std::string documented = Read_File(DOCS_DIR "/command-line.md");
    // The command line is part of the text searched for, so the help must follow it directly and
    // stand in one unbroken piece.
    EXPECT_NE(documented.find("    $ rna_fold --help\n" + indented), std::string::npos)
        << "docs/command-line.md must show the help text:\n"
        << indented;
    EXPECT_EQ(Run_Rna_Fold({}, {"-h"}).standardOutput, help.standardOutput);
}

}  // namespace
