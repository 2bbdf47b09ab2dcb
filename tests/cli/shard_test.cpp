#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "full_file_system.h"
#include "gzip_text.h"

namespace {

// Gives FASTA records whose first words repeat, so that their pictures take NAME-2, NAME-3,
// ...; with an empty record, a header without a word and wrapped lines among them.
std::string Repeating_Records(int count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string fasta;
    for (int k = 0; k < count; ++k) {
        fasta +=
            k == 3 ? ">\n" : ">r" + std::to_string(k % 5) + " record " + std::to_string(k) + "\n";
        const std::string sequence = Random_Sequence(generator, k == 5 ? 0 : 20 + (k * 31) % 120);
        for (std::size_t at = 0; at < sequence.size(); at += 50) {
            fasta += sequence.substr(at, 50) + "\n";
        }
    }
    return fasta;
}

// Gives lines of sequences without headers, some blank between them.
std::string Sequence_Lines(int count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string lines;
    for (int k = 0; k < count; ++k) {
        lines += Random_Sequence(generator, 10 + (k * 17) % 60) + (k % 4 == 1 ? "\n\n" : "\n");
    }
    return lines;
}

// Gives the files under folder/ in contents, by their names within it.
Folder_Contents Files_In(const Folder_Contents& contents, const std::string& folder) {
    Folder_Contents files;
    for (const auto& [path, content] : contents) {
        if (path.starts_with(folder + "/") && path.size() > folder.size() + 1) {
            files[path.substr(folder.size() + 1)] = content;
        }
    }
    return files;
}

// Gives the shell command run with input on its standard input: the output of a command
// piped in, or "< FILE"; empty: none.
std::string Fed(const std::string& run, const std::string& input) {
    if (input.empty()) return run;
    return input.starts_with("<") ? run + " " + input : input + " | " + run;
}

// Gives a shell command that runs every shard K/parts of rna_fold with arguments in turn, each
// fed input, their standard output joined. Copies of standard input go into the run's own
// folder.
std::string Shards_Command(int parts, const std::string& arguments, const std::string& input) {
    const std::string run = "\"$RNA_FOLD\" --shard $k/" + std::to_string(parts) + " " + arguments;
    return "mkdir -p spool && export TMPDIR=$PWD/spool && for k in $(seq 1 " +
           std::to_string(parts) + "); do " + Fed(run, input) + " || exit $?; done";
}

TEST(Shard, ShardsJoinedAreOneRunWithTheirPictures) {
    const std::string fasta = Repeating_Records(40, 3);
    const std::string lines = Sequence_Lines(30, 4);
    // A gzip file of two members, as zcat reads it.
    const std::string gzip = Gzipped(fasta.substr(0, 600)) + Gzipped(fasta.substr(600));
    const Folder_Setup setup = {{"in.fa", fasta},
                                {"in.fa.gz", gzip},
                                {"lines.txt", lines},
                                {"few.fa", ">a\nGGGGAAAACCCC\n>a\nGGGAAAUCCC\n>b\nGCGCAAAAGCGC\n"}};
    struct Case {
        std::string name;
        // The options and files of one run of the whole input, which each shard gets too.
        std::string arguments;
        // What the shards read instead of the files named, as Shards_Command takes it.
        std::string input;
    };
    const std::vector<Case> cases = {
        {"a FASTA file", "-n 2 --svg pics --ct pics in.fa", ""},
        {"a gzip file", "-n 2 --svg pics in.fa.gz", ""},
        {"--lines, its file twice", "--lines --svg pics --drawing pics lines.txt lines.txt", ""},
        {"more shards than records", "--svg pics few.fa", ""},
        {"standard input from a pipe", "--svg pics -", "cat in.fa"},
        {"gzip on standard input from a pipe", "--svg pics -", "cat in.fa.gz"},
        {"standard input from a file, then a file", "--svg pics - few.fa", "< in.fa.gz"},
        {"--lines from a pipe", "--lines --svg pics -", "cat lines.txt"},
    };
    for (const Case& c : cases) {
        const Dialogue_Result whole =
            Run_Shell(setup, "", Fed("\"$RNA_FOLD\" " + c.arguments, c.input));
        ASSERT_EQ(whole.exitStatus, 0) << c.name << whole.standardError;
        ASSERT_FALSE(Files_In(whole.after, "pics").empty()) << c.name;
        for (const int parts : {1, 2, 7}) {
            SCOPED_TRACE(c.name + ", " + std::to_string(parts) + " parts");
            const Dialogue_Result joined =
                Run_Shell(setup, "", Shards_Command(parts, c.arguments, c.input));
            EXPECT_EQ(joined.exitStatus, 0) << joined.standardError;
            EXPECT_EQ(joined.standardError, "");
            EXPECT_TRUE(joined.standardOutput == whole.standardOutput) << "the output differs";
            EXPECT_TRUE(Files_In(joined.after, "pics") == Files_In(whole.after, "pics"))
                << "the pictures differ";
            EXPECT_TRUE(Files_In(joined.after, "spool").empty()) << "a copy of the input stayed";
        }
    }
}

TEST(Shard, WithoutPicturesEachPartBeginsAtItsOwnRecordsAsOneRunReadsThem) {
    // Without pictures a part of a FASTA file read as it is skips what comes before its own
    // records: the line numbers of messages, CR and CR LF line ends, a NUL byte that ends
    // the reading of its file and files wholly before the part must come out as in one run.
    const std::string fasta = Repeating_Records(40, 6);
    // Bases that are no bases, named by their line, early and late in the file.
    const std::string problems =
        ">p1\nGGGAAA\nCC1C\n" + fasta + ">p2\nGGGG\nAAAA\nCC#C\n" + fasta.substr(0, 300);
    std::string crlf;
    for (const char c : problems) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string cr = problems;
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    const std::string nul = fasta.substr(0, 500) + std::string(1, '\0') + fasta.substr(500);
    const Folder_Setup setup = {{"in.fa", fasta}, {"crlf.fa", crlf},
                                {"cr.fa", cr},    {"problems.fa", problems},
                                {"nul.fa", nul},  {"few.fa", ">a\nGGGGAAAACCCC\n"}};
    for (const std::string files :
         {"crlf.fa", "cr.fa", "problems.fa", "nul.fa", "nul.fa in.fa", "few.fa few.fa in.fa",
          "in.fa few.fa cr.fa", "-n 2 --count problems.fa crlf.fa"}) {
        const Dialogue_Result whole = Run_Shell(setup, "", "\"$RNA_FOLD\" " + files);
        for (const int parts : {3, 16}) {
            SCOPED_TRACE(files + ", " + std::to_string(parts) + " parts");
            const Dialogue_Result joined =
                Run_Shell(setup, "",
                          "for k in $(seq 1 " + std::to_string(parts) +
                              "); do \"$RNA_FOLD\" "
                              "--shard $k/" +
                              std::to_string(parts) + " " + files + "; done");
            EXPECT_TRUE(joined.standardOutput == whole.standardOutput) << "the output differs";
            EXPECT_EQ(joined.standardError, whole.standardError);
        }
    }
}

TEST(Shard, EveryPartHoldsItsShareOfTheRecords) {
    // Records of equal length: each of the parts gets about as many.
    std::string fasta;
    for (int k = 0; k < 600; ++k)
        fasta += ">r" + std::to_string(k) + "\nGGGGAAAACCCCAAAGGGAAACCC\n";
    const Folder_Setup setup = {{"in.fa", fasta}};
    for (const int parts : {2, 3}) {
        for (int k = 1; k <= parts; ++k) {
            SCOPED_TRACE(std::to_string(k) + "/" + std::to_string(parts));
            const Dialogue_Result shard = Run_Rna_Fold(
                setup, {"--shard", std::to_string(k) + "/" + std::to_string(parts), "in.fa"});
            EXPECT_EQ(shard.exitStatus, 0);
            const std::size_t records = Parse_Db(shard.standardOutput, 1).size();
            EXPECT_NEAR(static_cast<double>(records), 600.0 / parts, 2.0);
        }
    }
}

TEST(Shard, AFailureIsNamedByTheOneShardWhosePartHoldsIt) {
    const std::string good = ">good\nGGGAAAACCC\n";
    const Folder_Setup setup = {{"a.fa", good + good + good},
                                {"bad.fa", std::string(">x\nGGG\0AAA\n", 11)}};
    for (const std::string files :
         {"a.fa missing.fa a.fa", "missing.fa a.fa", "a.fa bad.fa", "bad.fa a.fa a.fa a.fa"}) {
        SCOPED_TRACE(files);
        const Dialogue_Result whole = Run_Shell(setup, "", "\"$RNA_FOLD\" " + files);
        EXPECT_EQ(whole.exitStatus, 1);
        ASSERT_FALSE(whole.standardError.empty());
        for (const int parts : {2, 7}) {
            std::string output;
            std::string errors;
            int failed = 0;
            for (int k = 1; k <= parts; ++k) {
                const Dialogue_Result shard =
                    Run_Shell(setup, "",
                              "\"$RNA_FOLD\" --shard " + std::to_string(k) + "/" +
                                  std::to_string(parts) + " " + files);
                output += shard.standardOutput;
                errors += shard.standardError;
                failed += shard.exitStatus == 1 ? 1 : 0;
                EXPECT_TRUE(shard.exitStatus == 0 || shard.exitStatus == 1) << shard.exitStatus;
            }
            EXPECT_EQ(output, whole.standardOutput) << parts << " parts";
            EXPECT_EQ(errors, whole.standardError) << parts << " parts";
            EXPECT_EQ(failed, 1) << parts << " parts";
        }
    }
}

TEST(Shard, ANamedFifoIsReadOnceByEachShard) {
    const std::string fasta = Repeating_Records(12, 5);
    const Folder_Setup setup = {{"in.fa", fasta}};
    const Dialogue_Result whole = Run_Rna_Fold(setup, {"in.fa"});
    const Dialogue_Result joined =
        Run_Shell(setup, "",
                  "mkdir spool && export TMPDIR=$PWD/spool && mkfifo f && for k in 1 2 3; do "
                  "cat in.fa > f & \"$RNA_FOLD\" --shard $k/3 f || exit $?; wait; done");
    EXPECT_EQ(joined.exitStatus, 0) << joined.standardError;
    EXPECT_TRUE(joined.standardOutput == whole.standardOutput) << "the output differs";
}

TEST(Shard, BadPartsAreUsageErrors) {
    const Folder_Setup setup = {{"a.fa", ">a\nGGGGAAAACCCC\n"}};
    for (const std::string part : {"0/2", "3/2", "1/0", "2", "/2", "1/", "1/2/3", "-1/2", "+1/2",
                                   "1 /2", "1/1000001", "4294967297/4294967297", "1/2x", ""}) {
        SCOPED_TRACE(part);
        const Dialogue_Result result = Run_Rna_Fold(setup, {"--shard", part, "a.fa"});
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_TRUE(result.standardError.starts_with("rna_fold: --shard")) << result.standardError;
        EXPECT_TRUE(result.standardError.ends_with("; rna_fold --help shows the usage\n"))
            << result.standardError;
    }
}

TEST(Shard, StandardInputThatCannotBeKeptEndsTheRunAtOnce) {
    const Temp_Folder scratch;
    const Full_File_System full(scratch.path / "full");
    if (!full.Mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
    const Folder_Setup setup = {{"in.fa", Repeating_Records(200, 6)}};
    const Dialogue_Result result =
        Run_Shell(setup, "",
                  "cat in.fa | TMPDIR=" + Shell_Quoted(scratch.File("full")) +
                      " \"$RNA_FOLD\" --shard 1/2 -");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "rna_fold: -: cannot keep standard input for --shard in " +
                                        scratch.File("full") + ": No space left on device\n");
}

}  // namespace
