#include "input/sequence_reader.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

namespace {

// The bytes read from the file at a time, and decompressed at a time.
constexpr std::size_t pieceBytes = std::size_t{1} << 17U;

// zlib's window bits for a gzip member only, never a bare deflate stream.
constexpr int gzipWindowBits = 15 + 16;

// The two bytes that open every gzip member.
constexpr unsigned char gzipMagic[2] = {0x1f, 0x8b};

// The decoded bytes of one file, a piece at a time: each gzip member inflated, anything else
// passed on as it is. A member may follow another; whatever follows the last one that is not
// a member is text of the file too, never dropped.
class Decoded_Bytes {
  public:
    // Opens the named file, "-" for standard input, or reads openFd from where it stands
    // when it is not negative, a descriptor through a copy of it (so that closing this leaves
    // it open); Error() tells when it could not be.
    Decoded_Bytes(const std::string& fileName, int openFd) {
        raw.reset(new (std::nothrow) unsigned char[pieceBytes]);
        decoded.reset(new (std::nothrow) unsigned char[pieceBytes]);
        if (!raw || !decoded) {
            error = std::strerror(ENOMEM);
            return;
        }
        if (openFd < 0 && fileName != "-") {
            fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
        } else {
            fd = fcntl(openFd < 0 ? STDIN_FILENO : openFd, F_DUPFD_CLOEXEC, 0);
        }
        if (fd < 0) error = std::strerror(errno);
    }
    ~Decoded_Bytes() {
        if (inflating) inflateEnd(&inflater);
        if (fd >= 0) close(fd);
    }
    Decoded_Bytes(const Decoded_Bytes&) = delete;
    Decoded_Bytes& operator=(const Decoded_Bytes&) = delete;

    // Gives the next piece of the file's content; empty at its end and on an error.
    std::string_view Next_Piece();

    // Gives what went wrong, empty while nothing did.
    const std::string& Error() const { return error; }

  private:
    enum class Mode { Member_Or_Text, Member, Text };

    // Reads more of the file behind what is still unread; gives false at its end or on an
    // error.
    bool Read_More();
    // Starts inflating a member at the unread bytes; gives false on an error.
    bool Start_Member();
    // Gives the next piece inflated from the member, empty when more input is needed first
    // or the member ended (mode then says which) or on an error.
    std::string_view Inflate_Some();

    int fd = -1;
    std::unique_ptr<unsigned char[]> raw;
    std::unique_ptr<unsigned char[]> decoded;
    std::size_t rawStart = 0;
    std::size_t rawEnd = 0;
    bool rawEnded = false;
    Mode mode = Mode::Member_Or_Text;
    z_stream inflater{};
    bool inflating = false;
    std::string error;
};

bool Decoded_Bytes::Read_More() {
    if (rawEnded || !error.empty()) return false;
    if (rawStart > 0) {
        std::memmove(raw.get(), raw.get() + rawStart, rawEnd - rawStart);
        rawEnd -= rawStart;
        rawStart = 0;
    }
    ssize_t got = 0;
    do {
        got = read(fd, raw.get() + rawEnd, pieceBytes - rawEnd);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        error = std::strerror(errno);
        return false;
    }
    if (got == 0) {
        rawEnded = true;
        return false;
    }
    rawEnd += static_cast<std::size_t>(got);
    return true;
}

bool Decoded_Bytes::Start_Member() {
    const int code = inflating ? inflateReset(&inflater) : inflateInit2(&inflater, gzipWindowBits);
    if (code != Z_OK) {
        error = code == Z_MEM_ERROR ? std::strerror(ENOMEM) : "cannot decompress";
        return false;
    }
    inflating = true;
    mode = Mode::Member;
    return true;
}

std::string_view Decoded_Bytes::Inflate_Some() {
    inflater.next_in = raw.get() + rawStart;
    inflater.avail_in = static_cast<uInt>(rawEnd - rawStart);
    inflater.next_out = decoded.get();
    inflater.avail_out = static_cast<uInt>(pieceBytes);
    const int code = inflate(&inflater, Z_NO_FLUSH);
    rawStart = rawEnd - inflater.avail_in;
    const std::size_t produced = pieceBytes - inflater.avail_out;
    if (code == Z_STREAM_END) {
        mode = Mode::Member_Or_Text;
    } else if (code == Z_MEM_ERROR) {
        error = std::strerror(ENOMEM);
        return {};
    } else if (code != Z_OK && code != Z_BUF_ERROR) {
        error = inflater.msg != nullptr ? inflater.msg : "invalid compressed data";
        return {};
    }
    return {reinterpret_cast<const char*>(decoded.get()), produced};
}

std::string_view Decoded_Bytes::Next_Piece() {
    while (error.empty()) {
        const std::size_t unread = rawEnd - rawStart;
        switch (mode) {
            case Mode::Text:
                if (unread > 0) {
                    const auto* begin = reinterpret_cast<const char*>(raw.get()) + rawStart;
                    rawStart = rawEnd;
                    return {begin, unread};
                }
                rawStart = rawEnd = 0;
                if (!Read_More()) return {};
                break;
            case Mode::Member_Or_Text:
                if (unread < sizeof gzipMagic && Read_More()) break;
                if (!error.empty()) return {};
                if (unread == 0) return {};
                if (unread >= sizeof gzipMagic &&
                    std::memcmp(raw.get() + rawStart, gzipMagic, sizeof gzipMagic) == 0) {
                    if (!Start_Member()) return {};
                } else {
                    mode = Mode::Text;
                }
                break;
            case Mode::Member: {
                if (unread == 0 && !Read_More() && !error.empty()) return {};
                const std::string_view piece = Inflate_Some();
                if (!piece.empty()) return piece;
                if (!error.empty()) return {};
                // Nothing came out although everything the file holds went in.
                if (mode == Mode::Member && rawEnded && rawStart == rawEnd) {
                    error = "unexpected end of file";
                    return {};
                }
                break;
            }
        }
    }
    return {};
}

// What a byte is to the reader.
enum class Byte_Kind : unsigned char { Base, Blank, Line_End, Header_Mark, Nul };

// Gives the kind of every byte: the line ends LF and CR, the other white space of the C
// locale (blank, tab, vertical tab, form feed), '>', NUL, and everything else a base.
constexpr std::array<Byte_Kind, 256> Byte_Kinds() {
    std::array<Byte_Kind, 256> kinds{};
    kinds.fill(Byte_Kind::Base);
    for (const unsigned char blank : {' ', '\t', '\v', '\f'}) kinds[blank] = Byte_Kind::Blank;
    kinds['\n'] = Byte_Kind::Line_End;
    kinds['\r'] = Byte_Kind::Line_End;
    kinds['>'] = Byte_Kind::Header_Mark;
    kinds[0] = Byte_Kind::Nul;
    return kinds;
}
constexpr std::array<Byte_Kind, 256> byteKinds = Byte_Kinds();

Byte_Kind Kind_Of(char c) {
    return byteKinds[static_cast<unsigned char>(c)];
}

// The bytes a line is scanned in at a time while nothing of it is kept, and in one vector
// step: the compiler's portable vectors of bytes, whose comparisons give -1 or 0 per byte.
constexpr std::size_t blockBytes = 64;
constexpr std::size_t stepBytes = 16;
typedef int8_t Byte_Vector __attribute__((vector_size(stepBytes)));

// Gives the bytes at data as a vector.
Byte_Vector Load_Step(const char* data) {
    Byte_Vector step;
    std::memcpy(&step, data, stepBytes);
    return step;
}

// Gives true when any byte of the vector is set.
bool Any_Set(Byte_Vector bytes) {
    uint64_t halves[2];
    std::memcpy(halves, &bytes, stepBytes);
    return (halves[0] | halves[1]) != 0;
}

// Gives true when none of the blockBytes bytes at data ends a line or is '>' or NUL, with
// bases set to how many of them are not white space.
bool Is_Plain_Block(const char* data, std::size_t& bases) {
    Byte_Vector special{};
    // Each step takes 1 (as -1) for every byte that is not a base; at most blockBytes.
    Byte_Vector notBases{};
    for (std::size_t k = 0; k < blockBytes; k += stepBytes) {
        const Byte_Vector c = Load_Step(data + k);
        const Byte_Vector lineEndOrMark = (c == '\n') | (c == '\r') | (c == '>') | (c == 0);
        const Byte_Vector blank = (c == ' ') | (c == '\t') | (c == '\v') | (c == '\f');
        special |= lineEndOrMark;
        notBases += lineEndOrMark | blank;
    }
    if (Any_Set(special)) return false;
    int notBaseCount = 0;
    for (std::size_t k = 0; k < stepBytes; ++k) notBaseCount -= notBases[k];
    bases = blockBytes - static_cast<std::size_t>(notBaseCount);
    return true;
}

// Gives true when none of the blockBytes bytes at data ends a line or is NUL.
bool Is_Plain_Header_Block(const char* data) {
    Byte_Vector special{};
    for (std::size_t k = 0; k < blockBytes; k += stepBytes) {
        const Byte_Vector c = Load_Step(data + k);
        special |= (c == '\n') | (c == '\r') | (c == 0);
    }
    return !Any_Set(special);
}

// Makes room in text for one more byte, up to limit bytes in all, growing it as a string
// grows; gives false, changing nothing, when it is full or memory for more cannot be had.
bool Room_For_One_More(std::string& text, std::size_t limit) {
    if (text.size() >= limit) return false;
    if (text.size() < text.capacity()) return true;
    constexpr std::size_t leastCapacity = 64;
    const std::size_t wanted = std::min(limit, std::max(leastCapacity, 2 * text.capacity()));
    try {
        text.reserve(wanted);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

// Gives true for a character that may stand in a sequence: a letter, '-' or '.'.
bool Is_Sequence_Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.';
}

// Gives true for a character of a line of hard constraints.
bool Is_Constraint_Character(char c) {
    return c != '\0' && std::strchr("().x|<>", c) != nullptr;
}

// Gives a character as a message shows it: 'c' when it is printable, its code otherwise.
std::string Character_Text(char c) {
    const auto code = static_cast<unsigned char>(c);
    if (code >= 0x20 && code < 0x7f) return std::string("'") + c + "'";
    constexpr const char* digits = "0123456789abcdef";
    return std::string("the byte 0x") + digits[code >> 4U] + digits[code & 15U];
}

const char* const nulMessage = "holds a NUL byte, so it is not a sequence file";
const char* const misplacedHeaderMessage = "holds a '>' but does not begin with a '>' header line";

}  // namespace

char Folded_Base(char c) {
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return upper == 'T' ? 'U' : upper;
}

// The open file, the piece of it being parsed and where the parsing stands.
struct Sequence_Reader::Stream {
    Stream(const std::string& fileName, int fd, std::size_t keptBasesLimit,
           std::size_t keptHeaderLimit, bool lineByLine)
        : bytes(fileName, fd),
          fileName(fileName),
          keptBasesLimit(keptBasesLimit),
          keptHeaderLimit(std::max(keptHeaderLimit, namingHeaderBytes)),
          lineByLine(lineByLine) {}

    // Where a record's parsing stands.
    enum class Part {
        // Before the first byte that is not white space.
        Start,
        // In a FASTA file, at the '>' of a header line.
        Header,
        // In a file without headers.
        Headerless,
    };

    // Gives true with piece holding unread bytes, false at the end of the file or on an error.
    bool Has_Bytes() {
        if (at < piece.size()) return true;
        bytesBefore += piece.size();
        piece = bytes.Next_Piece();
        at = 0;
        return !piece.empty();
    }

    // Adds a byte of the header, keeping it while it fits.
    void Add_Header_Byte(Sequence_Record& record, char c) {
        ++record.headerLength;
        if (!keepingHeader) return;
        if (Room_For_One_More(record.header, keptHeaderLimit)) {
            record.header += c;
            return;
        }
        keepingHeader = false;
        // Cut to what names the record: a string that small can be had, or none at all.
        try {
            std::string(record.header, 0, namingHeaderBytes).swap(record.header);
        } catch (const std::bad_alloc&) {
            std::string().swap(record.header);
        }
    }

    // Keeps a base while the limit and memory allow; gives false once it could not.
    bool Keep_Base(Sequence_Record& record, char c) const {
        if (!Room_For_One_More(record.sequence, keptBasesLimit)) return false;
        record.sequence += Folded_Base(c);
        return true;
    }

    // Counts a line end: CR, LF, and CR LF as one.
    void End_Line(char c) {
        if (c != '\n' || !lastWasCr) ++lineNumber;
        lastWasCr = c == '\r';
    }

    // Settles the line of the record that just ended: in FASTA, a line of constraint
    // characters after bases is the record's constraint, taken back out of its bases;
    // otherwise its first character that is no base, or bases after the constraint, make the
    // record's problem.
    void Finish_Line(Sequence_Record& record, std::size_t& length, bool fasta) {
        if (lineChars == 0) return;
        // Wrapped while every line but this one has the first line's width and this one is
        // shorter; a line after it settles whether it was the last.
        if (++record.lines == 1) {
            firstLineChars = lineChars;
            lastLineChars = lineChars;
        } else {
            if (lastLineChars != firstLineChars) widthsDiffer = true;
            lastLineChars = lineChars;
        }
        record.wrapped = !widthsDiffer && lastLineChars < firstLineChars;
        if (fasta && lineConstraintLike && length > lineChars) {
            length -= lineChars;
            record.sequence.resize(record.sequence.size() - lineKept);
            if (record.constraintLine == 0) record.constraintLine = lineOfLine;
            record.constraint += lineText;
        } else if (record.constraintLine != 0) {
            if (record.problem.empty()) {
                record.problem = "line " + std::to_string(lineOfLine) +
                                 " holds bases after the constraint line " +
                                 std::to_string(record.constraintLine);
            }
        } else if (record.problem.empty()) {
            record.problem = linePending;
        }
        lineChars = 0;
        lineKept = 0;
        lineConstraintLike = true;
        lineText.clear();
        linePending.clear();
    }

    // Takes one character of a sequence line, kept or not.
    void Take_Line_Character(char c, std::size_t length, bool kept) {
        if (lineChars == 0) lineOfLine = lineNumber;
        ++lineChars;
        if (kept) ++lineKept;
        if (lineConstraintLike && Is_Constraint_Character(c)) {
            lineText += c;
        } else {
            lineConstraintLike = false;
        }
        if (!Is_Sequence_Character(c) && linePending.empty()) {
            linePending = Character_Text(c) + " at position " + std::to_string(length) + " (line " +
                          std::to_string(lineNumber) +
                          ") is not a base; a sequence holds letters, '-' and '.'";
        }
    }

    // Reads the bytes of the record's header line after its '>'; gives false on an error.
    bool Read_Header(Sequence_Record& record) {
        while (Has_Bytes()) {
            const char* const data = piece.data();
            const std::size_t size = piece.size();
            while (at < size) {
                if (!keepingHeader && size - at >= blockBytes && Is_Plain_Header_Block(data + at)) {
                    record.headerLength += blockBytes;
                    at += blockBytes;
                    continue;
                }
                for (const std::size_t end = std::min(size, at + blockBytes); at < end; ++at) {
                    const char c = data[at];
                    const Byte_Kind kind = Kind_Of(c);
                    if (kind == Byte_Kind::Line_End) {
                        End_Line(c);
                        ++at;
                        atLineStart = true;
                        return true;
                    }
                    if (kind == Byte_Kind::Nul) return Failed(nulMessage);
                    lastWasCr = false;
                    Add_Header_Byte(record, c);
                }
            }
        }
        return bytes.Error().empty() || Failed(bytes.Error());
    }

    // Reads bases up to the next header line or the end of the file (line by line without
    // headers: to the end of the next line that holds any); gives false on an error. Without
    // headers, any '>' is an error.
    bool Read_Bases(Sequence_Record& record, bool headerless) {
        const bool fasta = !headerless;
        const bool eachLine = headerless && lineByLine;
        // Kept in locals, so that the loop over a long line stays in registers.
        std::size_t length = record.length;
        bool keeping = keepingBases;
        bool lineStart = atLineStart;
        const auto stop = [&](bool done) {
            Finish_Line(record, length, fasta);
            record.length = length;
            keepingBases = keeping;
            atLineStart = lineStart;
            return done;
        };
        while (Has_Bytes()) {
            const char* const data = piece.data();
            const std::size_t size = piece.size();
            std::size_t k = at;
            while (k < size) {
                std::size_t bases = 0;
                if (!keeping && size - k >= blockBytes && Is_Plain_Block(data + k, bases)) {
                    // A record too long to keep: its lines are only counted.
                    length += bases;
                    if (lineChars == 0) lineOfLine = lineNumber;
                    lineChars += bases;
                    lineConstraintLike = false;
                    lastWasCr = false;
                    lineStart = false;
                    k += blockBytes;
                    continue;
                }
                for (const std::size_t end = std::min(size, k + blockBytes); k < end; ++k) {
                    const char c = data[k];
                    const Byte_Kind kind = Kind_Of(c);
                    if (kind == Byte_Kind::Line_End) {
                        End_Line(c);
                        lineStart = true;
                        if (eachLine && lineChars > 0) {
                            at = k + 1;
                            return stop(true);
                        }
                        Finish_Line(record, length, fasta);
                        continue;
                    }
                    lastWasCr = false;
                    if (kind == Byte_Kind::Nul) return stop(Failed(nulMessage));
                    if (kind == Byte_Kind::Header_Mark) {
                        if (headerless) return stop(Failed(misplacedHeaderMessage));
                        // The next record's header line, left for the next call.
                        if (lineStart) {
                            at = k;
                            return stop(true);
                        }
                    }
                    if (kind != Byte_Kind::Blank) {
                        ++length;
                        const bool kept = keeping && Keep_Base(record, c);
                        keeping = kept;
                        Take_Line_Character(c, length, kept);
                    }
                    lineStart = false;
                }
            }
            at = k;
        }
        return stop(bytes.Error().empty() || Failed(bytes.Error()));
    }

    // Keeps why the file cannot be read; gives false.
    bool Failed(const std::string& why) {
        error = why;
        return false;
    }

    Decoded_Bytes bytes;
    std::string_view piece;
    std::size_t at = 0;
    std::string fileName;
    std::size_t keptBasesLimit;
    std::size_t keptHeaderLimit;
    bool lineByLine;
    // Where the reading stands in the file: the bytes of the pieces before this one, the
    // bytes up to the end of the last record given, the line (from 1), and whether the last
    // byte was a CR, so that CR LF ends one line.
    std::size_t bytesBefore = 0;
    std::size_t bytesOfRecords = 0;
    std::size_t lineNumber = 1;
    bool lastWasCr = false;
    std::size_t linesGiven = 0;
    // The current line of a record: where it began, its characters and those kept, whether
    // all are constraint characters (and those), and its first character that is no base.
    std::size_t lineOfLine = 0;
    std::size_t lineChars = 0;
    std::size_t lineKept = 0;
    bool lineConstraintLike = true;
    std::string lineText;
    std::string linePending;
    // The widths of the record's first line and of its last so far, and whether any line
    // between them had another width than the first.
    std::size_t firstLineChars = 0;
    std::size_t lastLineChars = 0;
    bool widthsDiffer = false;
    Part part = Part::Start;
    bool atLineStart = true;
    bool keepingBases = true;
    bool keepingHeader = true;
    bool finished = false;
    std::string error;
};

Sequence_Reader::Sequence_Reader(const std::string& fileName, std::size_t keptBasesLimit,
                                 std::size_t keptHeaderLimit, bool lineByLine)
    : stream(std::make_unique<Stream>(fileName, -1, keptBasesLimit, keptHeaderLimit, lineByLine)) {
    stream->error = stream->bytes.Error();
}

Sequence_Reader::Sequence_Reader(int fd, const std::string& fileName, std::size_t keptBasesLimit,
                                 std::size_t keptHeaderLimit, bool lineByLine)
    : stream(std::make_unique<Stream>(fileName, fd, keptBasesLimit, keptHeaderLimit, lineByLine)) {
    stream->error = stream->bytes.Error();
}

Sequence_Reader::~Sequence_Reader() = default;

void Sequence_Reader::Keep_Bases(std::size_t limit) {
    stream->keptBasesLimit = limit;
}

void Sequence_Reader::Resume_After(std::size_t offset, std::size_t lineEnds) {
    stream->bytesBefore = offset;
    stream->bytesOfRecords = offset;
    stream->lineNumber = lineEnds + 1;
}

const std::string& Sequence_Reader::Error_Text() const {
    return stream->error;
}

std::size_t Sequence_Reader::Bytes_Read() const {
    return stream->bytesOfRecords;
}

bool Sequence_Reader::Is_Headerless() const {
    return stream->part == Stream::Part::Headerless;
}

Sequence_Reader::Outcome Sequence_Reader::Next(Sequence_Record& record) {
    Stream& s = *stream;
    if (!s.error.empty()) return Outcome::Error;
    if (s.finished) return Outcome::End;
    record.header.clear();
    record.headerLength = 0;
    record.sequence.clear();
    record.length = 0;
    record.constraint.clear();
    record.constraintLine = 0;
    record.problem.clear();
    record.lines = 0;
    record.wrapped = false;
    s.widthsDiffer = false;
    s.keepingBases = true;
    s.keepingHeader = true;

    if (s.part == Stream::Part::Start) {
        while (s.Has_Bytes()) {
            const Byte_Kind kind = Kind_Of(s.piece[s.at]);
            if (kind == Byte_Kind::Line_End) {
                s.End_Line(s.piece[s.at]);
                s.atLineStart = true;
            } else if (kind == Byte_Kind::Blank) {
                s.atLineStart = false;
            } else {
                break;
            }
            ++s.at;
        }
        if (!s.bytes.Error().empty()) {
            s.error = s.bytes.Error();
            return Outcome::Error;
        }
        const bool fasta = s.at < s.piece.size() && s.atLineStart && s.piece[s.at] == '>';
        s.part = fasta ? Stream::Part::Header : Stream::Part::Headerless;
    }

    bool read = false;
    if (s.part == Stream::Part::Headerless && s.lineByLine) {
        read = s.Read_Bases(record, true);
        s.finished = !s.Has_Bytes();
        if (read && record.length == 0) {
            s.finished = true;
            return Outcome::End;
        }
        record.header = "line_" + std::to_string(++s.linesGiven);
        record.headerLength = record.header.size();
    } else if (s.part == Stream::Part::Headerless) {
        record.header = s.fileName;
        record.headerLength = record.header.size();
        read = s.Read_Bases(record, true);
        s.finished = true;
    } else {
        // At the '>' of a header line.
        ++s.at;
        read = s.Read_Header(record) && s.Read_Bases(record, false);
        s.finished = !s.Has_Bytes();
        if (!s.bytes.Error().empty()) read = s.Failed(s.bytes.Error());
    }
    s.bytesOfRecords = s.bytesBefore + s.at;
    return read ? Outcome::Record : Outcome::Error;
}
