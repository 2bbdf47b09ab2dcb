/*
 * Runs the fold program on small and random inputs and checks its limit on how far apart two
 * paired bases may lie. Limits too small for a pair are refused, limits that no record reaches
 * change nothing, and short limits still give the largest pair count a banded reference finds.
 * Random inputs come from fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "reference_limits.h"

namespace {

// Lengths run from 1 to most, and one generator serves lengths and bases in turn. The standard
// fixes the raw output of mt19937 for a seed but leaves the results of its distributions open, so
// taking remainders gives the same sequences on every platform.
std::vector<std::string> Random_Sequences(std::size_t count, std::size_t most, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<std::string> sequences;
    for (std::size_t k = 0; k < count; ++k) {
        std::string sequence(1 + generator() % most, 'A');
        for (char& base : sequence) base = "ACGU"[generator() % 4];
        sequences.push_back(sequence);
    }
    return sequences;
}

struct Span_Usage_Case {
    std::vector<std::string> arguments;
    std::string message;
};

// A span too short for any pair under the least hairpin is a usage error; the least one
// that fits a pair is not.
TEST(CommandLine, MaxSpanBelowTheShortestPairIsAUsageError) {
    const Folder_Setup setup = {{"a.fa", ">a\nGGGGAAAACCCC\n"}};
    // The default least loop is 4, so a limit of 4 is one short of the 5 a pair needs; a loop of 7
    // moves that bound to 8. Zero is outside the option's own range and gets the other message.
    const Span_Usage_Case cases[] = {
        {{"--max-span", "4", "a.fa"},
         "rna_fold: --max-span 4 leaves no room for a pair, which spans at least --min-loop + 1 "
         "= 5 (rna_fold --help shows the usage)\n"},
        {{"--min-loop", "7", "--max-span", "6", "a.fa"},
         "rna_fold: --max-span 6 leaves no room for a pair, which spans at least --min-loop + 1 "
         "= 8 (rna_fold --help shows the usage)\n"},
        {{"--max-span", "0", "a.fa"},
         "rna_fold: --max-span: 0 is not a whole number from 1 to 2147483647 (rna_fold --help "
         "shows the usage)\n"},
    };
    for (const Span_Usage_Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        const Dialogue_Result result = Run_Rna_Fold(setup, c.arguments);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError, c.message);
    }
    // The span is the difference of the two positions, not the number of bases covered: the one
    // pair here joins bases 4 and 9, and 9 - 4 = 5. The next wider pair, 3 with 9, already spans
    // 6.
    const Dialogue_Result fits = Run_Rna_Fold(setup, {"--max-span", "5", "a.fa"});
    EXPECT_EQ(fits.exitStatus, 0);
    EXPECT_EQ(fits.standardOutput, ">a\nGGGGAAAACCCC\n...(....)...  (1)\n");
}

// A span at least as long as every record gives the output and the files of a run without
// one, byte for byte, whatever else is asked.
TEST(CommandLine, MaxSpanOfTheWholeSequenceChangesNoByte) {
    const Folder_Setup setup = {{"r.fa", Fasta_Of(Random_Sequences(30, 400, 8))}};
    const std::vector<std::vector<std::string>> asks = {{"-n", "3"},
                                                        {"--count", "--uniform", "-n", "3"},
                                                        {"--all", "--max", "5"},
                                                        {"--mea"},
                                                        {"--dot-plot", "dp", "--svg", "pictures"},
                                                        {"-f", "ct", "--gu", "--min-loop", "2"}};
    for (const std::vector<std::string>& ask : asks) {
        SCOPED_TRACE(ask[0]);
        std::vector<std::string> plain = ask;
        plain.emplace_back("r.fa");
        const Dialogue_Result without = Run_Rna_Fold(setup, plain);
        // Two runs that fail alike would compare as equal below, so the plain run has to succeed
        // first.
        ASSERT_EQ(without.exitStatus, 0);
        // No sequence is longer than 400, so neither limit can exclude a pair. The second is the
        // largest value the option takes, where adding it to a position in 32 bits would overflow.
        for (const char* span : {"400", "2147483647"}) {
            std::vector<std::string> limited = {"--max-span", span};
            limited.insert(limited.end(), plain.begin(), plain.end());
            const Dialogue_Result with = Run_Rna_Fold(setup, limited);
            EXPECT_EQ(with.exitStatus, 0);
            EXPECT_EQ(with.standardOutput, without.standardOutput);
            EXPECT_EQ(with.standardError, without.standardError);
            // The dot plot and the pictures go to files, which the two streams would not show.
            EXPECT_EQ(with.after, without.after);
        }
    }
}

// Under a short span every structure written keeps its pairs within it and has the largest
// number of pairs the banded reference finds.
TEST(CommandLine, MaxSpanStructuresAreTheOptimaWithinTheSpan) {
    const std::vector<std::string> sequences = Random_Sequences(12, 3000, 9);
    const Folder_Setup setup = {{"r.fa", Fasta_Of(sequences)}};
    for (const int32_t span : {5, 37, 150}) {
        SCOPED_TRACE(span);
        const Dialogue_Result result =
            Run_Rna_Fold(setup, {"--max-span", std::to_string(span), "-n", "2", "-j", "3", "r.fa"});
        EXPECT_EQ(result.exitStatus, 0);
        const std::vector<Db_Record> records = Parse_Db(result.standardOutput, 2);
        ASSERT_EQ(records.size(), sequences.size());
        for (std::size_t k = 0; k < records.size(); ++k) {
            const std::string& sequence = sequences[k];
            const auto n = static_cast<int32_t>(sequence.size());
            // Both ends are inclusive, hence n - 1. One value serves both structures of a record,
            // since each must reach the same optimum.
            const int32_t best =
                Reference_Band_Fold(sequence, Reference_Rule{}, span).Opt(0, n - 1);
            for (const std::string& line : records[k].structureLines) {
                // The line is as many dot-bracket characters as there are bases, followed by the
                // printed count. The count and the pairs are checked apart, so a right number
                // beside a wrong structure still fails.
                const Reference_Pairs pairs = Pairs_Of_Dot_Bracket(line.substr(0, sequence.size()));
                EXPECT_EQ(line.substr(sequence.size()), "  (" + std::to_string(best) + ")");
                EXPECT_EQ(static_cast<int32_t>(pairs.size()), best);
                EXPECT_TRUE(Reference_Is_Structure(sequence, pairs));
                EXPECT_TRUE(Reference_Meets(pairs, sequence.size(), {}, span)) << line;
            }
        }
    }
}

}  // namespace
