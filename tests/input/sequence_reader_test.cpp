#include "input/sequence_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "gzip_text.h"
#include "test_support.h"

namespace {

// What reading one file gives: its records as (header, sequence, length), then the error
// text, empty when the file ends well.
struct Read_Back {
    std::vector<std::tuple<std::string, std::string, std::size_t>> records;
    std::string error;
    bool operator==(const Read_Back&) const = default;
};

Read_Back Read_All(const std::string& fileName, std::size_t keptBases = 1000) {
    Sequence_Reader reader(fileName, keptBases);
    Read_Back back;
    Sequence_Record record;
    Sequence_Reader::Outcome outcome = Sequence_Reader::Outcome::End;
    while ((outcome = reader.Next(record)) == Sequence_Reader::Outcome::Record) {
        back.records.emplace_back(record.header, record.sequence, record.length);
        EXPECT_EQ(record.Is_Whole(), record.sequence.size() == record.length);
    }
    if (outcome == Sequence_Reader::Outcome::Error) back.error = reader.Error_Text();
    EXPECT_EQ(reader.Next(record), outcome) << "the end or the error must stay";
    return back;
}

TEST(Sequence_Reader, ReadsFastaAndPlainFilesAsTheyAreMeant) {
    const std::string longLine(200000, 'g');
    std::string mixed;
    for (uint32_t k = 0, state = 7; k < 5000; ++k, state = state * 1103515245U + 12345U) {
        mixed += "ACGU"[(state >> 16U) % 4];
    }
    const struct {
        std::string name;
        std::string content;
        Read_Back expected;
    } cases[] = {
        {"records over wrapped lines, blank lines between",
         ">one first\nGGGAAA\n\nCCCUUU\n>two\nAC GU\n",
         {{{"one first", "GGGAAACCCUUU", 12}, {"two", "ACGU", 4}}, ""}},
        {"CRLF and a header kept whole, tabs and blanks included",
         ">a\tb  c \r\nAC\r\nGU\r\n>\r\n",
         {{{"a\tb  c ", "ACGU", 4}, {"", "", 0}}, ""}},
        {"empty records and no line end at the end",
         ">e1\n>e2\n\n>last\nACG",
         {{{"e1", "", 0}, {"e2", "", 0}, {"last", "ACG", 3}}, ""}},
        {"blank lines before the first header", "\n \n>x\nA\n", {{{"x", "A", 1}}, ""}},
        {"lower case to upper, T to U, other letters kept",
         ">m\nacgtTuN-x*@+>9\n",
         {{{"m", "ACGUUUN-X*@+>9", 14}}, ""}},
        {"a line longer than the stream's buffer",
         ">long\n" + longLine + "\n>next\nA\n",
         {{{"long", std::string(1000, 'G'), 200000}, {"next", "A", 1}}, ""}},
        {"no header: one record, its words joined",
         "GG AA\tCC\r\nuu\n",
         {{{"FILE", "GGAACCUU", 8}}, ""}},
        {"no header and nothing in it", " \n\n", {{{"FILE", "", 0}}, ""}},
        {"empty file", "", {{{"FILE", "", 0}}, ""}},
        {"a '>' after text",
         "ACGU\n>x\nACGU\n",
         {{}, "holds a '>' but does not begin with a '>' header line"}},
        {"a '>' inside a line of a file without headers",
         "AC>GU\n",
         {{}, "holds a '>' but does not begin with a '>' header line"}},
        {"gzip", Gzipped(">z\nacgu\n"), {{{"z", "ACGU", 4}}, ""}},
        {"gzip members one after another",
         Gzipped(">z1\nA\n") + Gzipped(">z2\nC\n"),
         {{{"z1", "A", 1}, {"z2", "C", 1}}, ""}},
        {"gzip cut short keeps back the record it was in",
         Gzipped(">z1\n" + mixed + "\n>z2\nA\n").substr(0, 200),
         {{}, "unexpected end of file"}},
    };
    const Temp_Folder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder.File("FILE");
        Write_File(file, c.content);
        Read_Back expected = c.expected;
        for (auto& record : expected.records) {
            if (std::get<0>(record) == "FILE") std::get<0>(record) = file;
        }
        EXPECT_EQ(Read_All(file), expected);
    }
}

TEST(Sequence_Reader, FilesThatCannotBeReadSayWhy) {
    const Temp_Folder folder;
    EXPECT_EQ(Read_All(folder.File("missing")).error, "No such file or directory");
    EXPECT_EQ(Read_All(folder.path.string()).error, "Is a directory");
}

// What reading one file gives beside the bases: per record its header, constraint, the line
// the constraint begins on and its problem, and the bytes read after it.
struct Record_Details {
    std::string header;
    std::string constraint;
    std::size_t constraintLine;
    std::string problem;
    std::size_t bytesRead;
    bool operator==(const Record_Details&) const = default;
};

void PrintTo(const Record_Details& details, std::ostream* out) {
    *out << "{" << details.header << ", " << details.constraint << ", " << details.constraintLine
         << ", " << details.problem << ", " << details.bytesRead << "}";
}

std::vector<Record_Details> Details_Of(const std::string& fileName, bool lineByLine) {
    Sequence_Reader reader(fileName, 1000, lineByLine);
    std::vector<Record_Details> details;
    Sequence_Record record;
    while (reader.Next(record) == Sequence_Reader::Outcome::Record) {
        details.push_back({record.header, record.constraint, record.constraintLine, record.problem,
                           reader.Bytes_Read()});
    }
    return details;
}

TEST(Sequence_Reader, ConstraintLinesLinesAsRecordsAndCharactersThatAreNoBases) {
    const std::string notBase = " is not a base; a sequence holds letters, '-' and '.'";
    const struct {
        std::string name;
        std::string content;
        bool lineByLine;
        std::vector<Record_Details> expected;
    } cases[] = {
        {"a structure line after the sequence, wrapped, with CRLF",
         ">x\nGGGGAA\nAACCCC\n((((..\r\n..))))\n>y\nACGU\n",
         false,
         {{"x", "((((....))))", 4, "", 31}, {"y", "", 0, "", 39}}},
        {"every constraint character, dots only",
         ">a\nACGUACGUA\n<>|x().x.\n>b\nAC\n..\n",
         false,
         {{"a", "<>|x().x.", 3, "", 23}, {"b", "..", 6, "", 32}}},
        {"no sequence yet: dots are bases", ">d\n...\nACGU\n", false, {{"d", "", 0, "", 12}}},
        {"bases after the constraint",
         ">c\nGGGAAACCC\n(((...)))\nAAA\n",
         false,
         {{"c", "(((...)))", 3, "line 4 holds bases after the constraint line 3", 27}}},
        {"characters that are no bases, the first named",
         ">p\nGGGAAA\nCC9CC*\n>q\nAC\x01G\n",
         false,
         {{"p", "", 0, "'9' at position 9 (line 3)" + notBase, 17},
          {"q", "", 0, "the byte 0x01 at position 3 (line 5)" + notBase, 25}}},
        {"a structure line in a file without headers is no base",
         "GGGGAAAACCCC\n((((....))))\n",
         false,
         {{"FILE", "", 0, "'(' at position 13 (line 2)" + notBase, 26}}},
        {"line by line, empty lines skipped",
         "GGGGAAAACCCC\n\n  gggaaaaccc \r\nAC-GU.\n",
         true,
         {{"line_1", "", 0, "", 13}, {"line_2", "", 0, "", 28}, {"line_3", "", 0, "", 35}}},
        {"line by line, nothing but blank lines", " \n\n", true, {}},
        {"line by line, a FASTA file is still FASTA",
         ">f\nACGU\nACGU\n",
         true,
         {{"f", "", 0, "", 13}}},
    };
    const Temp_Folder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder.File("FILE");
        Write_File(file, c.content);
        std::vector<Record_Details> expected = c.expected;
        for (Record_Details& record : expected) {
            if (record.header == "FILE") record.header = file;
        }
        EXPECT_EQ(Details_Of(file, c.lineByLine), expected);
    }
    Write_File(folder.File("FILE"), "ACGU\nAC>GU\n");
    Sequence_Reader reader(folder.File("FILE"), 1000, true);
    Sequence_Record record;
    EXPECT_EQ(reader.Next(record), Sequence_Reader::Outcome::Record);
    EXPECT_EQ(reader.Next(record), Sequence_Reader::Outcome::Error);
    EXPECT_EQ(reader.Error_Text(), "holds a '>' but does not begin with a '>' header line");
}

TEST(Folded_Base, ReadsDnaAndSoftMaskingAsRna) {
    const std::string from = "acgtuACGTUnN.-*Zz";
    const std::string to = "ACGUUACGUUNN.-*ZZ";
    for (std::size_t k = 0; k < from.size(); ++k) EXPECT_EQ(Folded_Base(from[k]), to[k]) << from[k];
}

}  // namespace
