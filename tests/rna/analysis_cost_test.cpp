/*
 * Checks the memory estimate for analysing a sequence and the search that turns a memory budget
 * back into a length. The estimate has to cover known parts, grow with each base and stop at the
 * largest value instead of wrapping; the search must then hit the exact length.
 */
#include "rna/analysis_cost.h"

#include <gtest/gtest.h>

#include <limits>

#include "model/structure.h"
#include "system/thread_team.h"
#include "table/subproblem_table.h"

namespace {

constexpr std::size_t most = std::numeric_limits<std::size_t>::max();

TEST(Estimated_Analysis_Bytes, CoversTheTableThePairsAndTheThreadsStacks) {
    for (const std::size_t bases : {0u, 10u, 1000u, 131068u, 131069u, 2000000u}) {
        SCOPED_TRACE(bases);
        const std::size_t oneThread = Estimated_Analysis_Bytes(bases, 1);
        // Beside the table: at least the sequence and the two structures kept, each pair
        // twice (a structure and its ordered copy while heights are given).
        EXPECT_GE(oneThread, Subproblem_Table::Estimated_Bytes(bases) + bases +
                                 (bases / 2) * 4 * sizeof(Base_Pair));
        // Each of the seven further threads must add at least 1 MiB.
        EXPECT_GE(Estimated_Analysis_Bytes(bases, 8), oneThread + 7 * (std::size_t{1} << 20));
        // Strict growth gives each length a budget of its own, which the search below depends on.
        EXPECT_LT(oneThread, Estimated_Analysis_Bytes(bases + 1, 1));
    }
    EXPECT_EQ(Estimated_Analysis_Bytes(most, 1), most);
    EXPECT_GE(Estimated_Analysis_Bytes(1000, std::numeric_limits<int32_t>::max()),
              static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) * teamStackBytes)
        << "no overflow with many threads";
    EXPECT_EQ(Least_Analysis_Bytes(1000), Estimated_Analysis_Bytes(1000, 1));
}

TEST(Longest_Analysable_Length, IsTheLastLengthWhoseEstimateFits) {
    for (const int32_t threads : {1, 16}) {
        for (const std::size_t bases : {0u, 1u, 5000u, 131068u, 131069u, 3000000u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(bases) + " bases");
            const std::size_t bytes = Estimated_Analysis_Bytes(bases, threads);
            EXPECT_EQ(Longest_Analysable_Length(bytes, threads), bases);
            // One byte short of what the next length needs must still give this length.
            EXPECT_EQ(Longest_Analysable_Length(Estimated_Analysis_Bytes(bases + 1, threads) - 1,
                                                threads),
                      bases);
        }
        EXPECT_EQ(Longest_Analysable_Length(0, threads), 0u);
    }
}

}  // namespace
