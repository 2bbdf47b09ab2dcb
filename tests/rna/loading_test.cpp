#include <gtest/gtest.h>

#include "rna/rna.h"
#include "test_support.h"

namespace {

TEST(Read_RNA_From_File, JoinsEveryWordOfTheFileAndKeepsOtherCharacters) {
    const struct {
        std::string content;
        std::string sequence;
    } cases[] = {
        {"GGGAAAUCC\n", "GGGAAAUCC"},
        {"GGG AAA\nUCC\n", "GGGAAAUCC"},
        {"GGG\r\nAAA\r\nUCC\r\n", "GGGAAAUCC"},
        {"  \t GG\vGA\fAA\n\n\nUCC", "GGGAAAUCC"},
        {"", ""},
        {" \n\t\r\n ", ""},
        {"ggg aaa ucc", "gggaaaucc"},
        {"NNACGU-12.x", "NNACGU-12.x"},
        {std::string("AC\0GU", 5), std::string("AC\0GU", 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const Temp_Folder folder;
        Write_File(folder.File("in"), c.content);
        RNA rna(false);
        const Console_Capture console;
        ASSERT_TRUE(rna.Read_RNA_From_File(folder.File("in").c_str()));
        EXPECT_EQ(rna.Sequence(), c.sequence);
        EXPECT_EQ(console.Text(), "RNA=" + c.sequence + "\n");
    }
}

TEST(Read_RNA_From_File, SecondLoadReplacesSequenceStructuresAndTable) {
    const Temp_Folder folder;
    Write_File(folder.File("first"), "GGGAAAACCC");
    Write_File(folder.File("second"), "GAAAAC");
    RNA rna(false);
    const Console_Capture console;
    ASSERT_TRUE(rna.Read_RNA_From_File(folder.File("first").c_str()));
    rna.Add_One_RNA_2nd_Struct();
    ASSERT_FALSE(rna.Table().Is_Empty());

    ASSERT_TRUE(rna.Read_RNA_From_File(folder.File("second").c_str()));
    EXPECT_EQ(rna.Sequence(), "GAAAAC");
    EXPECT_TRUE(rna.Structures().empty());
    EXPECT_TRUE(rna.Table().Is_Empty());
    EXPECT_FALSE(rna.Table().Contains(0, 9));
}

TEST(Read_RNA_From_File, FailedLoadChangesNothingAndWritesNothing) {
    const Temp_Folder folder;
    Write_File(folder.File("good"), "GGGAAAACCC");
    std::filesystem::create_directory(folder.File("folder"));
    RNA rna(false);
    {
        const Console_Capture quiet;
        ASSERT_TRUE(rna.Read_RNA_From_File(folder.File("good").c_str()));
        rna.Add_One_RNA_2nd_Struct();
    }
    const std::size_t records = rna.Table().Record_Count();

    for (const std::string& name : {folder.File("missing"), folder.File("folder"), std::string()}) {
        SCOPED_TRACE(name);
        const Console_Capture console;
        EXPECT_FALSE(rna.Read_RNA_From_File(name.c_str()));
        EXPECT_EQ(console.Text(), "");
        EXPECT_EQ(rna.Sequence(), "GGGAAAACCC");
        EXPECT_EQ(rna.Structures().size(), 1u);
        EXPECT_EQ(rna.Table().Record_Count(), records);
    }
}

TEST(Print_Base_Pairs, ListsPairsInTheStructuresOwnOrder) {
    RNA rna(false);
    Load_Sequence(rna, "AAAGAAAAAAAACAGAAAAAAAAAAAC");
    const struct {
        std::string name;
        RNA_2nd_Struct structure;
        std::string listing;
    } cases[] = {
        {"empty",
         {},
         "\n\n************  Base pairs ************\n"
         "\n************  Base pairs ************\n\n"},
        {"one pair",
         {{3, 12, 1}},
         "\n\n************  Base pairs ************\n"
         "( b[3], b[12] )=(G, C)\t\tHeight=1\n"
         "\n************  Base pairs ************\n\n"},
        {"not sorted, negative height",
         {{14, 26, 2}, {3, 12, -1}},
         "\n\n************  Base pairs ************\n"
         "( b[14], b[26] )=(G, C)\t\tHeight=2\n"
         "( b[3], b[12] )=(G, C)\t\tHeight=-1\n"
         "\n************  Base pairs ************\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Console_Capture console;
        rna.Print_Base_Pairs(c.structure);
        EXPECT_EQ(console.Text(), c.listing);
    }
}

}  // namespace
