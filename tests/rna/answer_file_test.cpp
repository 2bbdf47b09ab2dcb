/*
 * Checks the answer file that an RNA object writes: the object draws structures until it holds the
 * wanted number, then writes all it holds, each behind a separator. Earlier content of the file
 * must be gone, and a file that cannot be opened must leave the object as it was.
 */
#include <gtest/gtest.h>

#include "rna/rna.h"
#include "test_support.h"

namespace {

const std::string separator = "\n\n\n**************************************************\n";

// The sequence has one G and one C and otherwise A, so 0 with 5 is the only possible pair and each
// structure drawn looks the same.
const std::string gaaaacDrawing =
    "1 pairs in the following solution:\n"
    "\n"
    "0 G =|\n1 A  |\n2 A  |\n3 A  |\n4 A  |\n5 C =|\n6 A \n7 A \n8 A \n9 A \n0 A \n1 A ";

TEST(Write_RNA_2nd_Structs, WritesEachStructureBehindItsSeparator) {
    // The wanted count is a total, not an addition: with 3 structures held and 2 wanted, none is
    // drawn and all 3 are written. A structure without pairs still counts and leaves just its
    // separator.
    const struct {
        std::string name;
        std::string sequence;
        std::size_t alreadyDrawn;
        std::size_t wantedCount;
        std::size_t drawnAfter;
        std::string file;
    } cases[] = {
        {"two drawn on an empty list", "GAAAACAAAAAA", 0, 2, 2,
         separator + gaaaacDrawing + separator + gaaaacDrawing},
        {"nothing wanted, nothing there", "GAAAACAAAAAA", 0, 0, 0, ""},
        {"enough already: none drawn, all written", "GAAAACAAAAAA", 3, 2, 3,
         separator + gaaaacDrawing + separator + gaaaacDrawing + separator + gaaaacDrawing},
        {"no possible pair: separators only", "ACACACACAC", 0, 2, 2, separator + separator},
        {"empty sequence", "", 0, 2, 2, separator + separator},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Temp_Folder folder;
        const std::string answer = folder.File("ANS_x");
        // Even when no structure is wanted the old text must go, leaving an empty file.
        Write_File(answer, "an older and much longer answer that must not survive\n");
        RNA rna(false);
        Load_Sequence(rna, c.sequence);
        const Console_Capture quiet;
        for (std::size_t k = 0; k < c.alreadyDrawn; ++k) rna.Add_One_RNA_2nd_Struct();

        EXPECT_TRUE(rna.Write_RNA_2nd_Structs(answer.c_str(), c.wantedCount));
        EXPECT_EQ(rna.Structures().size(), c.drawnAfter);
        EXPECT_EQ(Read_File(answer), c.file);
    }
}

TEST(Write_RNA_2nd_Structs, FileThatCannotBeOpenedGivesFalseAndDrawsNothing) {
    const Temp_Folder folder;
    std::filesystem::create_directory(folder.File("folder"));
    for (const std::string& name : {folder.File("no_such_folder/ANS_x"), folder.File("folder")}) {
        SCOPED_TRACE(name);
        RNA rna(false);
        Load_Sequence(rna, "GGGAAAACCC");
        const Console_Capture console;
        EXPECT_FALSE(rna.Write_RNA_2nd_Structs(name.c_str(), 2));
        EXPECT_TRUE(rna.Structures().empty());
        // An empty table shows that the failure comes before the work of the analysis.
        EXPECT_TRUE(rna.Table().Is_Empty());
        EXPECT_EQ(console.Text(), "");
    }
}

}  // namespace
