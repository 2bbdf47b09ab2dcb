#include "input/text_records.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gzip_text.h"

namespace {

// Text held in memory is read by the rules of a file: FASTA records or one plain sequence named
// as asked, gzip or not, letters as folded; a text that is no sequence text says why.
TEST(Read_Text_Records, ReadsTextInMemoryAsAFileIsRead) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::pair<std::string, std::string>> records;
    };
    const std::string fasta = ">one first\nggg aaa\nUCC\r\n>two\n\n>three\nacgt\n";
    const std::vector<Case> cases = {
        {"plain, several lines", "GGGAAA\nuuuCCC \n", {{"pasted", "GGGAAAUUUCCC"}}},
        {"FASTA", fasta, {{"one first", "GGGAAAUCC"}, {"two", ""}, {"three", "ACGU"}}},
        {"gzip FASTA",
         Gzipped(fasta),
         {{"one first", "GGGAAAUCC"}, {"two", ""}, {"three", "ACGU"}}},
        {"empty", "", {{"pasted", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Sequence_Record> records;
        std::string error;
        ASSERT_TRUE(Read_Text_Records(c.text, "pasted", records, error)) << error;
        ASSERT_EQ(records.size(), c.records.size());
        for (std::size_t k = 0; k < records.size(); ++k) {
            EXPECT_EQ(records[k].header, c.records[k].first);
            EXPECT_EQ(records[k].sequence, c.records[k].second);
        }
    }
    std::vector<Sequence_Record> records;
    std::string error;
    EXPECT_FALSE(Read_Text_Records("ACGU\n>late\nACGU\n", "pasted", records, error));
    EXPECT_NE(error.find("'>'"), std::string::npos) << error;
}

}  // namespace
