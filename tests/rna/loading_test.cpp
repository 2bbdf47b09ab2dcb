/*
 * Tests how an RNA object takes in a sequence from a file or stream and how it lists base pairs on
 * the console. A load joins the words it reads, echoes them and replaces the sequence, structures
 * and table; a file that cannot be read changes none of these. A sequence beyond the memory
 * budget, or one whose allocation fails, is counted but not kept, and the table then cannot be
 * reserved. Console output is captured because the echo is part of what is tested.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <limits>

#include "rna/analysis_cost.h"
#include "rna/rna.h"
#include "test_support.h"

namespace {

TEST(Read_RNA_From_File, JoinsEveryWordOfTheFileAndKeepsOtherCharacters) {
    // White space of each kind, vertical tabs and form feeds included, only separates words.
    // Anything else stays as it is: lower case, digits, punctuation and a zero byte, for which the
    // text is given its length of 5. Empty input loads as an empty sequence and still echoes
    // "RNA=".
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
    // Makes sure there is a filled table for the second load to clear.
    ASSERT_FALSE(rna.Table().Is_Empty());

    ASSERT_TRUE(rna.Read_RNA_From_File(folder.File("second").c_str()));
    EXPECT_EQ(rna.Sequence(), "GAAAAC");
    EXPECT_TRUE(rna.Structures().empty());
    EXPECT_TRUE(rna.Table().Is_Empty());
    // Position 9 lies outside the new sequence of 6 bases, so an entry there could only come from
    // the first load.
    EXPECT_FALSE(rna.Table().Contains(0, 9));
}

TEST(Read_RNA_From_File, FailedLoadChangesNothingAndWritesNothing) {
    const Temp_Folder folder;
    Write_File(folder.File("good"), "GGGAAAACCC");
    std::filesystem::create_directory(folder.File("folder"));
    RNA rna(false);
    {
        // The block ends this capture before the loop opens its own.
        const Console_Capture quiet;
        ASSERT_TRUE(rna.Read_RNA_From_File(folder.File("good").c_str()));
        rna.Add_One_RNA_2nd_Struct();
    }
    const std::size_t records = rna.Table().Record_Count();

    ASSERT_EQ(mkfifo(folder.File("fifo").c_str(), 0644), 0);
    // A FIFO with no writer would block a plain open; a device would be read without end.
    for (const std::string& name : {folder.File("missing"), folder.File("folder"),
                                    folder.File("fifo"), std::string("/dev/null"), std::string()}) {
        SCOPED_TRACE(name);
        const Console_Capture console;
        // An empty regular file loads well, so the null device is refused for its kind and not for
        // having no content.
        EXPECT_FALSE(rna.Read_RNA_From_File(name.c_str()));
        EXPECT_EQ(console.Text(), "");
        EXPECT_EQ(rna.Sequence(), "GGGAAAACCC");
        EXPECT_EQ(rna.Structures().size(), 1u);
        EXPECT_EQ(rna.Table().Record_Count(), records);
    }
}

// Gives the same run of bases over and over without holding them, count bytes in all.
class Endless_Bases : public std::streambuf {
  public:
    explicit Endless_Bases(std::size_t count) : left(count) {}

  protected:
    // The stream calls this when its buffer is used up. The same 4096 letters are handed out again
    // each time, with a shorter piece at the end if count is no multiple of 4096, so the source
    // needs no memory for its length.
    int_type underflow() override {
        if (left == 0) return traits_type::eof();
        const std::size_t size = std::min(left, piece.size());
        left -= size;
        setg(piece.data(), piece.data(), piece.data() + size);
        return traits_type::to_int_type(piece[0]);
    }

  private:
    std::size_t left;
    std::string piece = std::string(4096, 'G');
};

TEST(Read_RNA_From_Stream, SequenceTooLongToAnalyseIsEchoedAndCountedButNotKept) {
    const std::string words = "GGGAAAACCC " + std::string(200000, 'A') + "\nUUUU\n";
    const std::string joined = "GGGAAAACCC" + std::string(200000, 'A') + "UUUU";
    RNA rna(false);
    // A budget that fits 1000 bases on one thread, against 10 + 200000 + 4 = 200014 bases in the
    // stream.
    rna.Limit_Memory_To(Least_Analysis_Bytes(1000));
    std::istringstream in(words);
    const Console_Capture console;
    rna.Read_RNA_From_Stream(in);
    EXPECT_EQ(console.Text(), "RNA=" + joined + "\n");
    EXPECT_EQ(rna.Sequence_Length(), joined.size());
    EXPECT_EQ(rna.Sequence(), "");
    // The budget passed here has no limit, so the refusal comes from the sequence not being held.
    EXPECT_FALSE(rna.Reserve_Table(std::numeric_limits<std::size_t>::max()));

    // A later load that fits must clear the refused state.
    std::istringstream shortOne("GGGAAAACCC");
    rna.Read_RNA_From_Stream(shortOne);
    EXPECT_EQ(rna.Sequence(), "GGGAAAACCC");
    EXPECT_EQ(rna.Sequence_Length(), 10u);
    EXPECT_TRUE(rna.Reserve_Table(std::numeric_limits<std::size_t>::max()));
}

TEST(Read_RNA_From_Stream, RunningOutOfMemoryWhileReadingCountsTheBasesInsteadOfGivingNone) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitiser needs more address space";
#endif
    // 256 MB of bases in one word, read under an address-space limit of what is in use now
    // plus 64 MiB, with the memory said to be ample so that only the allocation can stop it.
    constexpr std::size_t bases = std::size_t{256} << 20;
    // The address-space limit holds for a whole process, so a child takes it and the other tests
    // keep their memory.
    const pid_t child = fork();
    if (child == 0) {
        std::ifstream status("/proc/self/status");
        std::string key;
        std::size_t inUse = 0;
        // Skips word by word to the label; the number after it is in units of 1024 bytes, hence
        // the shift by 10 below.
        while (status >> key && key != "VmSize:") {
        }
        status >> inUse;
        const rlimit limit{(inUse << 10) + (std::size_t{64} << 20), RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
        RNA rna(false);
        rna.Limit_Memory_To(std::numeric_limits<std::size_t>::max());
        Endless_Bases source(bases);
        std::istream in(&source);
        {
            // A Console_Capture would have to hold the echo, which can be as long as the input and
            // four times the 64 MiB of room.
            const Console_Silenced quiet;
            rna.Read_RNA_From_Stream(in);
        }
        const bool counted = rna.Sequence_Length() == bases && rna.Sequence().empty() &&
                             !rna.Reserve_Table(std::numeric_limits<std::size_t>::max());
        // _exit leaves without running the exit handlers or flushing the output buffers copied
        // from the parent. Status 2 means the limit could not be set, 1 that the result was wrong.
        _exit(counted ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal, as after an uncaught exception, fails here too. The raw status is
    // shown, in which exit code 1 reads as 256.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Print_Base_Pairs, ListsPairsInTheStructuresOwnOrder) {
    RNA rna(false);
    // G stands at 3 and 14, C at 12 and 26, so the listing shows that positions count from 0 and
    // that each letter is looked up in the sequence.
    Load_Sequence(rna, "AAAGAAAAAAAACAGAAAAAAAAAAAC");
    // Pairs and heights are printed as passed in, neither sorted nor worked out again, and an
    // empty structure still gets both banner lines.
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
