#include "input/sequence_reader.h"

#include <htslib/kseq.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// zlib's input buffer: larger than its default, for fewer reads of a big file.
constexpr unsigned gzipBufferBytes = 1U << 17;

// What the line stream reads from: a zlib stream, which reads plain and gzip content alike.
// A read error is kept here and the stream is told the file ended, since it would otherwise
// retry the read forever.
struct Gz_Source {
    gzFile file = nullptr;
    std::string error;
};

// Fills buffer with up to size bytes of the file; gives how many, 0 at the end or on an error.
int Read_Source(Gz_Source* source, unsigned char* buffer, int size) {
    if (!source->error.empty()) return 0;
    const int got = gzread(source->file, buffer, static_cast<unsigned>(size));
    if (got > 0) return got;
    // At the end, zlib still reports a compressed stream cut short (Z_BUF_ERROR).
    const int readErrno = errno;
    int code = Z_OK;
    const char* text = gzerror(source->file, &code);
    if (code == Z_OK) return 0;
    if (code == Z_ERRNO) {
        source->error = std::strerror(readErrno);
    } else {
        // zlib puts the file's name in front, which the caller names already.
        const std::string said = text;
        const std::size_t colon = said.rfind(": ");
        source->error = colon == std::string::npos ? said : said.substr(colon + 2);
    }
    return 0;
}

// kseq.h's line stream only: its record parser would split the header at its first blank
// and take lines that begin with '+' or '@' for FASTQ, where here a header line is kept whole
// and every other line is sequence.
KSTREAM_INIT(Gz_Source*, Read_Source, 65536)

// Gives true for the white space that separates words: blank, tab, line ends, CR.
bool Is_Blank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Gives true for a character that may stand in a sequence: a letter, '-' or '.'.
bool Is_Sequence_Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.';
}

// Gives true for a character of a line of hard constraints.
bool Is_Constraint_Character(char c) {
    return std::strchr("().x|<>", c) != nullptr && c != '\0';
}

// Gives a character as a message shows it: 'c' when it is printable, its code otherwise.
std::string Character_Text(char c) {
    if (std::isprint(static_cast<unsigned char>(c)) != 0) return std::string("'") + c + "'";
    constexpr const char* digits = "0123456789abcdef";
    const auto code = static_cast<unsigned char>(c);
    return std::string("the byte 0x") + digits[code >> 4U] + digits[code & 15U];
}

}  // namespace

char Folded_Base(char c) {
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return upper == 'T' ? 'U' : upper;
}

// The open file, its line stream (kseq.h's buffered reader over zlib) and where the reading
// stands.
struct Sequence_Reader::Stream {
    Stream(const std::string& fileName, std::size_t keptBasesLimit, bool lineByLine)
        : fileName(fileName), keptBasesLimit(keptBasesLimit), lineByLine(lineByLine) {}
    ~Stream() {
        if (lines != nullptr) ks_destroy(lines);
        std::free(line.s);
        if (source.file != nullptr) gzclose(source.file);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Reads the next line into line, without its line end; gives false at the end or on an
    // error.
    bool Read_Line() {
        if (ks_getuntil(lines, KS_SEP_LINE, &line, nullptr) < 0) return false;
        ++lineNumber;
        bytesRead += line.l + 1;
        return true;
    }

    // Gives true when the current line is a header line.
    bool Line_Is_Header() const { return line.l > 0 && line.s[0] == '>'; }

    // Gives true when the current line holds something other than white space.
    bool Line_Has_Content() const {
        for (std::size_t k = 0; k < line.l; ++k) {
            if (!Is_Blank(line.s[k])) return true;
        }
        return false;
    }

    // Gives true when the current line holds only constraint characters and white space, one
    // of them at least.
    bool Line_Is_Constraint() const {
        bool any = false;
        for (std::size_t k = 0; k < line.l; ++k) {
            const char c = line.s[k];
            if (Is_Blank(c)) continue;
            if (!Is_Constraint_Character(c)) return false;
            any = true;
        }
        return any;
    }

    // Gives the header of the current header line, without its '>'. The line stream has already
    // dropped the CR of a CRLF line end.
    std::string Header_Of_Line() const { return {line.s + 1, line.l - 1}; }

    // Appends the bases of the current line to record; gives false when the line holds a
    // '>', which a file without headers must not. The first character that is no base
    // becomes the record's problem, and keeps its place.
    bool Append_Bases(Sequence_Record& record) const {
        bool headerMark = false;
        for (std::size_t k = 0; k < line.l; ++k) {
            const char c = line.s[k];
            if (Is_Blank(c)) continue;
            headerMark = headerMark || c == '>';
            ++record.length;
            if (!Is_Sequence_Character(c) && record.problem.empty()) {
                record.problem = Character_Text(c) + " at position " +
                                 std::to_string(record.length) + " (line " +
                                 std::to_string(lineNumber) +
                                 ") is not a base; a sequence holds letters, '-' and '.'";
            }
            if (record.sequence.size() < keptBasesLimit) record.sequence += Folded_Base(c);
        }
        return !headerMark;
    }

    // Appends the current line, a constraint line, to the record's constraint.
    void Append_Constraint(Sequence_Record& record) const {
        if (record.constraintLine == 0) record.constraintLine = lineNumber;
        for (std::size_t k = 0; k < line.l; ++k) {
            if (!Is_Blank(line.s[k])) record.constraint += line.s[k];
        }
    }

    std::string fileName;
    std::size_t keptBasesLimit;
    bool lineByLine;
    Gz_Source source;
    kstream_t* lines = nullptr;
    kstring_t line{0, 0, nullptr};
    std::size_t lineNumber = 0;
    std::size_t bytesRead = 0;
    std::size_t bytesOfRecords = 0;
    std::string error;
    bool started = false;
    bool finished = false;
    // Reading one record per line of a file without headers.
    bool eachLine = false;
    std::size_t linesGiven = 0;
    std::string nextHeader;
};

Sequence_Reader::Sequence_Reader(const std::string& fileName, std::size_t keptBasesLimit,
                                 bool lineByLine)
    : stream(std::make_unique<Stream>(fileName, keptBasesLimit, lineByLine)) {
    // Standard input is read through a copy of its descriptor, so that closing the stream
    // leaves it open.
    if (fileName == "-") {
        const int copy = dup(STDIN_FILENO);
        if (copy >= 0) {
            stream->source.file = gzdopen(copy, "rb");
            if (stream->source.file == nullptr) close(copy);
        }
    } else {
        stream->source.file = gzopen(fileName.c_str(), "rb");
    }
    if (stream->source.file == nullptr) {
        stream->error = std::strerror(errno != 0 ? errno : ENOMEM);
        return;
    }
    gzbuffer(stream->source.file, gzipBufferBytes);
    stream->lines = ks_init(&stream->source);
}

Sequence_Reader::~Sequence_Reader() = default;

const std::string& Sequence_Reader::Error_Text() const {
    return stream->error;
}

std::size_t Sequence_Reader::Bytes_Read() const {
    return stream->bytesOfRecords;
}

Sequence_Reader::Outcome Sequence_Reader::Next(Sequence_Record& record) {
    Stream& s = *stream;
    if (!s.error.empty()) return Outcome::Error;
    if (s.finished) return Outcome::End;
    record.header.clear();
    record.sequence.clear();
    record.length = 0;
    record.constraint.clear();
    record.constraintLine = 0;
    record.problem.clear();

    const auto failed = [&](const std::string& why) {
        s.error = why;
        return Outcome::Error;
    };
    const char* const misplacedHeader = "holds a '>' but does not begin with a '>' header line";
    // One record per non-empty line: the current line, read already.
    const auto lineRecord = [&] {
        record.header = "line_" + std::to_string(++s.linesGiven);
        if (!s.Append_Bases(record)) return failed(misplacedHeader);
        s.bytesOfRecords = s.bytesRead;
        return Outcome::Record;
    };
    if (s.eachLine) {
        while (s.Read_Line()) {
            if (s.Line_Has_Content()) return lineRecord();
        }
        if (!s.source.error.empty()) return failed(s.source.error);
        s.finished = true;
        return Outcome::End;
    }
    if (!s.started) {
        s.started = true;
        bool content = false;
        while (!content && s.Read_Line()) content = s.Line_Has_Content();
        if (!s.source.error.empty()) return failed(s.source.error);
        if (s.lineByLine && !content) {
            s.finished = true;
            return Outcome::End;
        }
        if (s.lineByLine && !s.Line_Is_Header()) {
            s.eachLine = true;
            return lineRecord();
        }
        if (!content || !s.Line_Is_Header()) {
            // A file without headers: one record, the whole file.
            record.header = s.fileName;
            bool headerless = !content || s.Append_Bases(record);
            while (headerless && s.Read_Line()) headerless = s.Append_Bases(record);
            if (!s.source.error.empty()) return failed(s.source.error);
            if (!headerless) return failed(misplacedHeader);
            s.finished = true;
            s.bytesOfRecords = s.bytesRead;
            return Outcome::Record;
        }
        s.nextHeader = s.Header_Of_Line();
    }

    record.header = std::move(s.nextHeader);
    while (s.Read_Line()) {
        if (s.Line_Is_Header()) {
            s.nextHeader = s.Header_Of_Line();
            s.bytesOfRecords = s.bytesRead - (s.line.l + 1);
            return Outcome::Record;
        }
        if (record.length > 0 && s.Line_Is_Constraint()) {
            s.Append_Constraint(record);
        } else if (record.constraintLine != 0 && s.Line_Has_Content()) {
            // Bases after the constraint: the record says so once and is not folded.
            if (record.problem.empty()) {
                record.problem = "line " + std::to_string(s.lineNumber) +
                                 " holds bases after the constraint line " +
                                 std::to_string(record.constraintLine);
            }
        } else {
            s.Append_Bases(record);
        }
    }
    if (!s.source.error.empty()) return failed(s.source.error);
    s.finished = true;
    s.bytesOfRecords = s.bytesRead;
    return Outcome::Record;
}
