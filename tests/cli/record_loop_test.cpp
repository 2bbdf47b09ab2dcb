#include "cli/record_loop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>

#include "test_support.h"

namespace {

// Gives what a loop on threads threads writes for the records, and how many it folded alone,
// with memory for exactly share records side by side (all of it when share is 0).
struct Loop_Run {
    std::string output;
    std::size_t foldedAlone = 0;
};

Loop_Run Run_Loop(const std::vector<std::string>& sequences, int32_t threads, std::size_t share) {
    const Temp_Folder folder;
    Cli_Options options;
    options.fold.textBytesPerBase = 1;
    std::FILE* out = std::fopen(folder.File("out").c_str(), "w");
    EXPECT_NE(out, nullptr);
    std::ostringstream err;
    Loop_Run run;
    {
        Record_Loop loop(options, threads, out, err);
        if (share > 0) {
            const std::size_t need = Needed_Bytes(sequences.front().size(), options.fold);
            loop.Take_Memory_From([need, share] { return need * share; });
        }
        for (std::size_t k = 0; k < sequences.size(); ++k) {
            Input_Record input;
            input.fileName = "seqs.fa";
            input.record.header = 'r' + std::to_string(k);
            input.record.headerLength = input.record.header.size();
            input.record.sequence = sequences[k];
            input.record.length = sequences[k].size();
            EXPECT_TRUE(loop.Add(std::move(input)));
        }
        EXPECT_TRUE(loop.Finish());
        EXPECT_TRUE(loop.All_Folded());
        run.foldedAlone = loop.Records_Folded_Alone();
    }
    std::fclose(out);
    EXPECT_EQ(err.str(), "");
    run.output = Read_File(folder.File("out"));
    return run;
}

TEST(Record_Loop, RecordsSideBySideGiveTheirShareBackSoThatNoneWaitsToBeFoldedAlone) {
    // Memory for as many records at once as there are threads: each record done gives its
    // share back to the next, so every one is folded side by side, and none alone afterwards
    // (which gives the same results, several times slower).
    std::mt19937 generator(10);
    std::vector<std::string> sequences;
    for (int k = 0; k < 200; ++k) sequences.push_back(Random_Sequence(generator, 300));
    const Loop_Run alone = Run_Loop(sequences, 1, 0);
    for (const int32_t threads : {1, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const Loop_Run shared = Run_Loop(sequences, threads, static_cast<std::size_t>(threads));
        EXPECT_EQ(shared.foldedAlone, 0U);
        EXPECT_TRUE(shared.output == alone.output) << "the output differs";
    }
    // With memory for fewer, some wait and are folded alone, with the same results.
    const Loop_Run scarce = Run_Loop(sequences, 8, 1);
    EXPECT_TRUE(scarce.output == alone.output) << "the output differs";
}

}  // namespace
