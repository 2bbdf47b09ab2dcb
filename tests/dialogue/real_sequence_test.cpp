#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dialogue_harness.h"
#include "structure_check.h"

namespace {

// Real sequences have many optimal structures and the draws follow the clock, so the run
// is checked by what must hold for any draw.
TEST(RealSequence, BothStructuresAreOptimalValidAndDrawnAsListed) {
    const std::string examples[] = {
        "trna_CP001399_1388329.txt", "vault_BAAF04097857.txt", "plant_srp_ABCN01005680.txt",
        "rnasep_S_typhimurium.txt",  "ssu_rrna_E_coli.txt",
    };
    for (const std::string& example : examples) {
        SCOPED_TRACE(example);
        const std::string content = Read_File(std::filesystem::path(EXAMPLES_DIR) / example);
        ASSERT_FALSE(content.empty());
        const std::string sequence = Joined_Words(content);
        const Dialogue_Result result = Run_Dialogue({{example, content}}, example + "\nq\n");
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardError, "");
        Expect_Only_Changed(result, {"ANS_" + example});
        const std::string analysis =
            Analysis_Output(result.standardOutput, sequence, "ANS_" + example);
        const auto answer = result.after.find("ANS_" + example);
        if (analysis.empty() || answer == result.after.end()) continue;
        Expect_Two_Optimal_Structures(sequence, analysis, answer->second);
    }
}

}  // namespace
