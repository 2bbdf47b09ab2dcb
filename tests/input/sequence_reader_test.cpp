/*
 * Checks what Sequence_Reader makes of whole files: records, cut sequences and headers,
 * constraints, problems, byte counts and error texts. Most tests build a content in memory, write
 * it to a temporary folder, drain a reader through Read_All or Details_Of and compare the result
 * with a table of expected values. Inputs too long for memory or without an end come through
 * Fed_Fifo, whose thread writes while the test reads. That thread must be joined before SIGPIPE
 * gets its old handling back, and a reader must be gone before the FIFO that feeds it is
 * destroyed. A last, separate test checks the letter mapping of Folded_Base.
 */
#include "input/sequence_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "bounded_child.h"
#include "gzip_text.h"
#include "test_support.h"

namespace {

const std::string nulMessage = "holds a NUL byte, so it is not a sequence file";

// What reading one file gives: its records as (header, sequence, length), then the error
// text, empty when the file ends well.
struct Read_Back {
    // The length is the count of bases in the file and may exceed the size of the sequence, which
    // is cut at the reader's limit: 200,000 bases read with a limit of 1,000 give a sequence of
    // 1,000 and a length of 200,000.
    std::vector<std::tuple<std::string, std::string, std::size_t>> records;
    std::string error;
    bool operator==(const Read_Back&) const = default;
};

// Shows what was read, long sequences cut, when a comparison fails.
void PrintTo(const Read_Back& back, std::ostream* out) {
    // The test of cut gzip files compares these printed texts instead of the structures, so there
    // a difference past the first 80 characters of a sequence shows only if it changes the length.
    for (const auto& [header, sequence, length] : back.records) {
        *out << "\n  >" << header.substr(0, 80) << " " << sequence.substr(0, 80) << " (" << length
             << ")";
    }
    *out << "\n  error: " << back.error;
}

// Drains one reader to its end or error. The expected values cut at 1,000 bases in the tests below
// rest on the default of keptBases, so the two must change together.
Read_Back Read_All(const std::string& fileName, std::size_t keptBases = 1000,
                   std::size_t keptHeader = defaultKeptHeaderBytes) {
    // Both limits bound what a record keeps, not what is counted.
    Sequence_Reader reader(fileName, keptBases, keptHeader);
    Read_Back back;
    Sequence_Record record;
    Sequence_Reader::Outcome outcome = Sequence_Reader::Outcome::End;
    // The same record object is filled again by each call, so its fields are copied out before the
    // next one.
    while ((outcome = reader.Next(record)) == Sequence_Reader::Outcome::Record) {
        back.records.emplace_back(record.header, record.sequence, record.length);
        EXPECT_EQ(record.Is_Whole(), record.sequence.size() == record.length);
        // Files with a header over the limit cannot go through this function, as this check would
        // fail; the header tests drive a reader themselves.
        EXPECT_TRUE(record.Header_Is_Whole()) << record.headerLength;
    }
    if (outcome == Sequence_Reader::Outcome::Error) back.error = reader.Error_Text();
    // One call past the last outcome: a reader that began again, or turned an error into a plain
    // end, would fail here for each file read this way.
    EXPECT_EQ(reader.Next(record), outcome) << "the end or the error must stay";
    return back;
}

// Writes all of text to the descriptor; gives false once a write fails.
bool Write_All(int fd, const std::string& text) {
    std::size_t at = 0;
    // A write to a pipe may take fewer bytes than offered, so the loop goes on from where the last
    // one stopped. An empty text succeeds without a write.
    while (at < text.size()) {
        const ssize_t written = write(fd, text.data() + at, text.size() - at);
        // With SIGPIPE ignored, a write to a FIFO whose reader has left returns -1, which is how a
        // feed learns that it should stop.
        if (written <= 0) return false;
        at += static_cast<std::size_t>(written);
    }
    return true;
}

// A FIFO in a folder of the test's own, fed by a thread of its own until its feed is done or
// the reader leaves; SIGPIPE is ignored meanwhile, so that a reader leaving ends the writes.
class Fed_Fifo {
  public:
    // The order matters: the FIFO must exist before the thread opens it, and SIGPIPE must be
    // ignored before the thread can write.
    Fed_Fifo(const Temp_Folder& folder, std::function<void(int fd)> feed)
        : path(folder.File("fifo")) {
        // ADD_FAILURE marks the test as failed but does not leave the constructor, so the thread
        // is started and can be joined in either case.
        if (mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "no FIFO";
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        // The handling of a signal belongs to the whole process, so setting it here covers the
        // writer thread too; the old handling is kept for the destructor.
        sigaction(SIGPIPE, &ignore, &previous);
        writer = std::thread([this, feed = std::move(feed)] {
            // Opening a FIFO for writing blocks until some reader opens the other end.
            const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
            // Set even when the open failed, since it tells the destructor only that the thread is
            // no longer waiting in open.
            opened = true;
            if (fd < 0) return;
            // Fewer, larger turns between writer and reader; refused without harm.
            fcntl(fd, F_SETPIPE_SZ, 1 << 20);
            feed(fd);
            close(fd);
        });
    }
    // Opening the read end without blocking succeeds even with no writer there, and it releases
    // the writer's open. As that end is closed again at once, the feed's writes then fail instead
    // of waiting for a reader.
    ~Fed_Fifo() {
        // A reader that never came: the writer waits in open until one does.
        if (!opened) close(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        // The join comes before SIGPIPE is restored, because a late write to the abandoned FIFO
        // would otherwise end the whole test program. The thread also uses path and opened, which
        // must outlive it.
        writer.join();
        sigaction(SIGPIPE, &previous, nullptr);
    }
    // The thread holds a pointer to this object, so the object must stay where it is.
    Fed_Fifo(const Fed_Fifo&) = delete;
    Fed_Fifo& operator=(const Fed_Fifo&) = delete;

    const std::string path;

  private:
    struct sigaction previous {};
    // Atomic because the writer thread sets it while the destructor may read it.
    std::atomic<bool> opened{false};
    std::thread writer;
};

TEST(Sequence_Reader, ReadsFastaAndPlainFilesAsTheyAreMeant) {
    // Lower case on purpose: the expected bases are 'G', so the folding of letters is checked on a
    // long line as well.
    const std::string longLine(200000, 'g');
    std::string mixed;
    for (uint32_t k = 0, state = 7; k < 5000; ++k, state = state * 1103515245U + 12345U) {
        mixed += "ACGU"[(state >> 16U) % 4];
    }
    // Lines of every length from 1 to 150 bases, each ended by CR LF: some 64-byte blocks of
    // a line too long to keep end at its CR, with the LF in the next block.
    std::string crlfLines;
    std::string crlfBases;
    for (std::size_t length = 1; length <= 150; ++length) {
        for (std::size_t k = 0; k < length; ++k) crlfBases += "ACGU"[(length + k) % 4];
        // The last length bases are the ones just added, so each line repeats exactly what
        // crlfBases gained.
        crlfLines += crlfBases.substr(crlfBases.size() - length) + "\r\n";
    }
    const struct {
        std::string name;
        std::string content;
        // The header "FILE" stands for the path of the file, which is not known until the folder
        // exists; the loop below puts it in.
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
        {"a record too long to keep over CRLF lines, counted base by base",
         ">crlf\r\n" + crlfLines + ">next\r\nAC\r\n",
         {{{"crlf", crlfBases.substr(0, 1000), crlfBases.size()}, {"next", "AC", 2}}, ""}},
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
        {"CR-only line ends",
         ">r1 words\rGGGAAA\rCCC\r\r>r2\rAC\rGU\r",
         {{{"r1 words", "GGGAAACCC", 9}, {"r2", "ACGU", 4}}, ""}},
        {"CR-only line ends without headers", "GG\rAA\rCC", {{{"FILE", "GGAACC", 6}}, ""}},
        {"text after a gzip member is read as text",
         Gzipped(">z1\nA\n") + ">plain\nCG\n",
         {{{"z1", "A", 1}, {"plain", "CG", 2}}, ""}},
        {"a gzip member that ends inside a line, the text after it going on",
         Gzipped(">z1\nAC") + "GU\n>plain\nC\n",
         {{{"z1", "ACGU", 4}, {"plain", "C", 1}}, ""}},
        {"text, then a gzip member: read as text, the member's NUL bytes included",
         ">plain\nC\n" + Gzipped(">z1\nA\n"),
         {{}, nulMessage}},
    };
    const Temp_Folder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder.File("FILE");
        Write_File(file, c.content);
        Read_Back expected = c.expected;
        // A file without headers gives one record named by the file name handed to the reader. No
        // case here has a real header "FILE", so the swap cannot hit a wrong record.
        for (auto& record : expected.records) {
            if (std::get<0>(record) == "FILE") std::get<0>(record) = file;
        }
        EXPECT_EQ(Read_All(file), expected);
    }
}

TEST(Sequence_Reader, GzipCutShortEndsWithAnErrorAfterTheRecordsBeforeItNeverASpin) {
    std::string mixed;
    // A fixed start value gives the same bases on each run; the unsigned product wraps at 2^32 by
    // definition, and two of its upper bits pick the letter. Four mixed letters need about two
    // bits each, so z2 still takes over a thousand bytes when compressed, and a cut at byte 200
    // falls inside it.
    for (uint32_t k = 0, state = 7; k < 5000; ++k, state = state * 1103515245U + 12345U) {
        mixed += "ACGU"[(state >> 16U) % 4];
    }
    const std::string whole = Gzipped(">z1\nGGGAAAACCC\n>z2\n" + mixed + "\n>z3\nA\n");
    // A gzip header has at least 10 bytes, so a cut at 6 is inside it; the trailer has 8, of which
    // the last case leaves 5. There z3 is missing although its base was there: no further header
    // ended it, so the error comes in its place.
    const struct {
        std::string name;
        std::size_t kept;
        Read_Back expected;
    } cases[] = {
        {"after the magic bytes", 2, {{}, "unexpected end of file"}},
        {"in the member's header", 6, {{}, "unexpected end of file"}},
        {"in the record it was in", 200, {{{"z1", "GGGAAAACCC", 10}}, "unexpected end of file"}},
        {"in the trailer",
         whole.size() - 3,
         {{{"z1", "GGGAAAACCC", 10}, {"z2", mixed.substr(0, 1000), mixed.size()}},
          "unexpected end of file"}},
    };
    const Temp_Folder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder.File("cut.gz");
        Write_File(file, whole.substr(0, c.kept));
        // Read in a child whose processor time ends a reader that loops at the cut.
        const Bounded_Outcome read = Run_Bounded_Child([&file] {
            std::ostringstream shown;
            PrintTo(Read_All(file), &shown);
            return shown.str();
        });
        // Checked before the result, since a child stopped for spinning has no text to compare.
        ASSERT_FALSE(read.spun) << "the reader spun at the end of the cut member";
        ASSERT_TRUE(read.given);
        std::ostringstream expected;
        // The child hands back text, so the expected value goes through the same PrintTo to be
        // comparable.
        PrintTo(c.expected, &expected);
        EXPECT_EQ(*read.given, expected.str());
    }
}

TEST(Sequence_Reader, FilesThatCannotBeReadSayWhy) {
    const Temp_Folder folder;
    EXPECT_EQ(Read_All(folder.File("missing")).error, "No such file or directory");
    // On Linux a directory can be opened for reading and only the read itself fails, so this
    // covers another failure than the missing file does.
    EXPECT_EQ(Read_All(folder.path.string()).error, "Is a directory");
}

TEST(Sequence_Reader, NulBytesEndTheFileWithAnErrorAfterTheRecordsBeforeThem) {
    // Three gigabytes of zeros in one member: the error must come at the first of them.
    constexpr std::size_t bombCopies = 3 * 64;
    // 2^24 bytes, which 192 copies bring to 3 * 2^30.
    const std::string zeros(std::size_t{1} << 24U, '\0');
    const struct {
        std::string name;
        // NUL bytes are added as std::string(count, '\0'), because a literal turned into a
        // std::string would end at its first NUL.
        std::string content;
        // A record counts as read once the next header begins: "a" is given, while "b", still open
        // when the NUL comes, is dropped together with its first bases.
        Read_Back expected;
    } cases[] = {
        {"in a sequence line",
         ">a\nGGG\n>b\nAC" + std::string(1, '\0') + "GU\n>c\nA\n",
         {{{"a", "GGG", 3}}, nulMessage}},
        {"in a header",
         ">a\nGGG\n>b" + std::string(1, '\0') + "\nAC\n",
         {{{"a", "GGG", 3}}, nulMessage}},
        {"in a file without headers", "ACGU\n" + std::string(3, '\0'), {{}, nulMessage}},
        {"only zeros", std::string(5000, '\0'), {{}, nulMessage}},
        {"a gzip bomb of zeros",
         Gzipped_Repeats({{">a\nGGG\n>bomb\n", 1}, {zeros, bombCopies}}),
         {{{"a", "GGG", 3}}, nulMessage}},
    };
    const Temp_Folder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder.File("FILE");
        Write_File(file, c.content);
        EXPECT_EQ(Read_All(file), c.expected);
    }
}

TEST(Sequence_Reader, HeaderLongerThanTheLimitIsCutToItsNameAndCountedWhole) {
    constexpr std::size_t limit = 1000;
    // Exactly as long as the limit, so it must still be kept whole.
    const std::string fits(limit, 'h');
    // 5 + 5,000 = 5,005 characters; the CR written after it in the file must not be counted.
    const std::string tooLong = "chr1 " + std::string(5000, 'x');
    const Temp_Folder folder;
    const std::string file = folder.File("FILE");
    Write_File(file, ">" + fits + "\nACGU\n>" + tooLong + "\r\nGG\nCC\n>after\nA\n");
    // Driven by hand, because Read_All expects whole headers.
    Sequence_Reader reader(file, 100, limit);
    Sequence_Record record;
    ASSERT_EQ(reader.Next(record), Sequence_Reader::Outcome::Record);
    EXPECT_EQ(record.header, fits);
    EXPECT_TRUE(record.Header_Is_Whole());
    ASSERT_EQ(reader.Next(record), Sequence_Reader::Outcome::Record);
    EXPECT_FALSE(record.Header_Is_Whole());
    EXPECT_EQ(record.headerLength, tooLong.size());
    // A header over the limit is cut to namingHeaderBytes, not to the limit itself.
    EXPECT_EQ(record.header, tooLong.substr(0, namingHeaderBytes));
    EXPECT_EQ(record.sequence, "GGCC");
    ASSERT_EQ(reader.Next(record), Sequence_Reader::Outcome::Record);
    // The record object is the one that held the cut header, so this shows that nothing of the cut
    // carries over.
    EXPECT_EQ(record.header, "after");
    EXPECT_TRUE(record.Header_Is_Whole());
    EXPECT_EQ(record.sequence, "A");
    EXPECT_EQ(reader.Next(record), Sequence_Reader::Outcome::End);
}

TEST(Sequence_Reader, LinesPastTwoToTheThirtyOneBytesAreCountedToTheirEnd) {
    // Streamed through a FIFO: a gzip member with a sequence line of 2^31 + 6 bases, then, as
    // text after the member, a header line of 2^31 + 2 bytes and a short record, so that a
    // length kept in 32 bits shows as a wrong count or a record lost.
    const std::string chunk(std::size_t{1} << 20U, 'a');
    // 2,048 chunks of 2^20 bytes make 2^31.
    constexpr std::size_t copies = 2048;
    constexpr std::size_t twoToThe31 = std::size_t{1} << 31U;
    const Temp_Folder folder;
    const Fed_Fifo fifo(folder, [&chunk](int fd) {
        // The sequence line is "ACGU", 2^31 letters and "gu", thus 2^31 + 6 bases. The member ends
        // just after ">h", so the header runs on into the plain text: "h", 2^31 letters and a last
        // "h", thus 2^31 + 2 bytes.
        if (!Write_Stored_Gzip(fd, {{">first\nACGU", 1}, {chunk, copies}, {"gu\r\n>h", 1}})) return;
        for (std::size_t k = 0; k < copies; ++k) {
            if (!Write_All(fd, chunk)) return;
        }
        Write_All(fd, "h\nGGGAAAACCC\n>next\nAC");
    });
    constexpr std::size_t kept = 1000;
    // Declared after the FIFO and so destroyed before it: when a check below leaves the test
    // early, the writer loses its reader and can be joined.
    Sequence_Reader reader(fifo.path, kept, 100);
    Sequence_Record record;
    ASSERT_EQ(reader.Next(record), Sequence_Reader::Outcome::Record) << reader.Error_Text();
    EXPECT_EQ(record.header, "first");
    EXPECT_EQ(record.length, twoToThe31 + 6);
    // The four letters of the first piece and 996 from the chunks fill the 1,000 kept.
    EXPECT_EQ(record.sequence, "ACGU" + std::string(kept - 4, 'A'));
    ASSERT_EQ(reader.Next(record), Sequence_Reader::Outcome::Record) << reader.Error_Text();
    EXPECT_EQ(record.headerLength, twoToThe31 + 2);
    EXPECT_EQ(record.header, "h" + std::string(namingHeaderBytes - 1, 'a'));
    EXPECT_EQ(record.sequence, "GGGAAAACCC");
    EXPECT_TRUE(record.Is_Whole());
    ASSERT_EQ(reader.Next(record), Sequence_Reader::Outcome::Record) << reader.Error_Text();
    EXPECT_EQ(record.header, "next");
    EXPECT_EQ(record.sequence, "AC");
    EXPECT_EQ(reader.Next(record), Sequence_Reader::Outcome::End) << reader.Error_Text();
}

TEST(Sequence_Reader, FifoThatNeverEndsEndsWithAnErrorAtItsFirstNulByte) {
    // The writer gives a record, then zeros until the reader leaves; a reader that never
    // stopped would get a gigabyte and then the end, and fail below instead of hanging.
    const Temp_Folder folder;
    const Fed_Fifo fifo(folder, [](int fd) {
        const std::string zeros(std::size_t{1} << 16U, '\0');
        // "endless" has bases but no end when the first zero arrives, so "first" is the one record
        // expected.
        bool writing = Write_All(fd, ">first\nGGGAAAACCC\n>endless\nACGU");
        // At most 2^14 blocks of 2^16 bytes, which is 2^30 in all.
        for (std::size_t sent = 0; writing && sent < (std::size_t{1} << 30U);
             sent += zeros.size()) {
            writing = Write_All(fd, zeros);
        }
    });
    EXPECT_EQ(Read_All(fifo.path), (Read_Back{{{"first", "GGGAAAACCC", 10}}, nulMessage}));
}

TEST(Sequence_Reader, DamagedGzipSaysWhatZlibFound) {
    // A gzip member ends with a check value of 4 bytes and a length of 4 bytes, so size() - 6 is
    // the third byte of the check value; XOR with a nonzero value is certain to change it.
    std::string damaged = Gzipped(">z\n" + std::string(3000, 'A') + "\n");
    // The check value in the trailer no longer matches the content.
    damaged[damaged.size() - 6] = static_cast<char>(damaged[damaged.size() - 6] ^ 0x55);
    const Temp_Folder folder;
    const std::string file = folder.File("FILE");
    Write_File(file, damaged);
    // All bases are decoded before the trailer is checked, yet "z" is not given: nothing but the
    // end of the file would have ended it, and the error comes first.
    EXPECT_EQ(Read_All(file), (Read_Back{{}, "incorrect data check"}));
}

// What reading one file gives beside the bases: per record its header, constraint, the line
// the constraint begins on and its problem, and the bytes read after it.
struct Record_Details {
    std::string header;
    std::string constraint;
    // Counted from 1 over all lines of the file, headers and blank lines included; 0 when there is
    // no constraint.
    std::size_t constraintLine;
    // Empty when the record is in order. A problem does not stop the reader: the records after it
    // are still given.
    std::string problem;
    // A running total for the file, not for the record. In the first case below, x ends at 3 + 7 +
    // 7 + 8 + 7 = 32 and y at 32 + 8 = 40, so the '>' that ended x was not yet counted.
    std::size_t bytesRead;
    bool operator==(const Record_Details&) const = default;
};

void PrintTo(const Record_Details& details, std::ostream* out) {
    *out << "{" << details.header << ", " << details.constraint << ", " << details.constraintLine
         << ", " << details.problem << ", " << details.bytesRead << "}";
}

// Stops at an error just as at the end and does not tell them apart, so a case that expects an
// error needs a reader of its own, as at the end of the next test.
std::vector<Record_Details> Details_Of(const std::string& fileName, bool lineByLine) {
    Sequence_Reader reader(fileName, 1000, defaultKeptHeaderBytes, lineByLine);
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
    // A line of constraint characters is a constraint only in a FASTA record that already has
    // bases; before them, dots are bases, and without a header '(' is a problem. Positions count
    // bases from 1 across wrapped lines: in "GGGAAA" and "CC9CC*" the '9' is number 6 + 3 = 9, and
    // the later '*' is not named.
    const struct {
        std::string name;
        std::string content;
        bool lineByLine;
        std::vector<Record_Details> expected;
    } cases[] = {
        {"a structure line after the sequence, wrapped, with CRLF",
         ">x\nGGGGAA\nAACCCC\n((((..\r\n..))))\n>y\nACGU\n",
         false,
         {{"x", "((((....))))", 4, "", 32}, {"y", "", 0, "", 40}}},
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
        {"CRLF line ends count one line each, in a problem and a constraint",
         ">r\r\nGGGAAAACCC\r\nGG#C\r\n>s\r\nGGGGAA\r\nAACCCC\r\n((((....))))\r\n",
         false,
         {{"r", "", 0, "'#' at position 13 (line 3)" + notBase, 22},
          {"s", "((((....))))", 7, "", 56}}},
        {"a structure line in a file without headers is no base",
         "GGGGAAAACCCC\n((((....))))\n",
         false,
         {{"FILE", "", 0, "'(' at position 13 (line 2)" + notBase, 26}}},
        {"line by line, empty lines skipped",
         "GGGGAAAACCCC\n\n  gggaaaaccc \r\nAC-GU.\n",
         true,
         {{"line_1", "", 0, "", 13}, {"line_2", "", 0, "", 28}, {"line_3", "", 0, "", 36}}},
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
    // Line by line, the first line is given as a record before the '>' on the second is seen, so
    // the error follows a record; read as one joined record, such a file gives the error alone.
    Write_File(folder.File("FILE"), "ACGU\nAC>GU\n");
    Sequence_Reader reader(folder.File("FILE"), 1000, defaultKeptHeaderBytes, true);
    Sequence_Record record;
    EXPECT_EQ(reader.Next(record), Sequence_Reader::Outcome::Record);
    EXPECT_EQ(reader.Next(record), Sequence_Reader::Outcome::Error);
    EXPECT_EQ(reader.Error_Text(), "holds a '>' but does not begin with a '>' header line");
}

TEST(Folded_Base, ReadsDnaAndSoftMaskingAsRna) {
    // Compared place by place with the string below, so both must keep the same length: the 't' at
    // index 3 must give the 'U' at index 3, while '.', '-' and '*' stay as they are.
    const std::string from = "acgtuACGTUnN.-*Zz";
    const std::string to = "ACGUUACGUUNN.-*ZZ";
    for (std::size_t k = 0; k < from.size(); ++k) EXPECT_EQ(Folded_Base(from[k]), to[k]) << from[k];
}

}  // namespace
