#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <string>

// One record of a sequence file: its header line without the '>' (for a file without
// headers, the file's name as given) and its sequence as folded.
struct Sequence_Record {
    // The header, whole unless it was longer than the reader keeps (see headerLength).
    std::string header;
    // The bytes of the header, kept or not.
    std::size_t headerLength = 0;
    // The bases kept, at most the reader's limit of them.
    std::string sequence;
    // The number of bases the record holds, kept or not.
    std::size_t length = 0;
    // The record's line of hard constraints, one character per base; empty when it has none.
    std::string constraint;
    // The line of the file where the constraint begins, counted from 1; 0 when it has none.
    std::size_t constraintLine = 0;
    // Why the record cannot be folded, for a message (a character that is no base); empty
    // when it can.
    std::string problem;
    // The lines of the record after its header that hold anything but white space, and
    // whether they are laid out as one wrapped sequence is: all of one width but the last,
    // which is shorter.
    std::size_t lines = 0;
    bool wrapped = false;

    // Gives true when every base of the record was kept.
    bool Is_Whole() const { return sequence.size() == length; }

    // Gives true when the header was kept whole.
    bool Header_Is_Whole() const { return header.size() == headerLength; }
};

// The most bytes of a header a reader keeps unless told otherwise: far more than any real
// header, and a bound on what one line without end can make the reader hold.
constexpr std::size_t defaultKeptHeaderBytes = std::size_t{1} << 28U;

// The bytes a header too long to keep is cut to, enough to name its record in a message.
constexpr std::size_t namingHeaderBytes = 60;

// Reads the records of one file, streamed: FASTA (a record is a line '>' + header and the
// lines up to the next such line; a line of only the constraint characters ().x|<> after its
// sequence is its constraint), or a file without any '>', which is one record named after the
// file whose sequence is all its words joined, or, line by line, one record per non-empty line
// named line_K (K from 1). A character other than a letter, '-' and '.' in a sequence makes
// the record's problem. Gzip members are recognised by
// their content and read transparently, one after another; text after the last one is read
// as text. Lines end at LF, CR or both; white space is removed from sequences and every base
// goes through Folded_Base. Memory stays bounded whatever the lines: only the bases and the
// header bytes within the limits are held, and every allocation is checked.
class Sequence_Reader {
  public:
    enum class Outcome { Record, End, Error };

    // Opens the named file, "-" for standard input; a record longer than keptBasesLimit keeps
    // only its first bases and its length, and one whose header is longer than
    // keptHeaderLimit only the first namingHeaderBytes of it and its length, so that neither
    // is ever held whole; lineByLine reads a file without headers as one record per line.
    explicit Sequence_Reader(const std::string& fileName,
                             std::size_t keptBasesLimit = std::numeric_limits<std::size_t>::max(),
                             std::size_t keptHeaderLimit = defaultKeptHeaderBytes,
                             bool lineByLine = false);
    // Reads the open descriptor fd from where it stands, through a copy of it that is closed
    // with the reader, as the file named fileName (a record of a file without headers is
    // named so); the limits and lineByLine as above.
    Sequence_Reader(int fd, const std::string& fileName,
                    std::size_t keptBasesLimit = std::numeric_limits<std::size_t>::max(),
                    std::size_t keptHeaderLimit = defaultKeptHeaderBytes, bool lineByLine = false);
    ~Sequence_Reader();
    Sequence_Reader(const Sequence_Reader&) = delete;
    Sequence_Reader& operator=(const Sequence_Reader&) = delete;

    // Replaces record with the next record of the file; gives End after the last one, and
    // Error, with Error_Text() set, when the file cannot be read or is not a sequence file
    // (it holds a NUL byte, or a '>' that does not begin its first line of text).
    Outcome Next(Sequence_Record& record);

    // Keeps at most limit bases of each record from the next one on, as keptBasesLimit does:
    // 0 only counts them, which reads fastest.
    void Keep_Bases(std::size_t limit);

    // Reads on as if the bytes of content before where the reader stands were offset, ending
    // lineEnds line ends (CR LF as one): for a reader of a descriptor set at the '>' of a
    // header line of a FASTA file, before its first Next, so that it gives the records from
    // there with the places and line numbers of a reader from the file's start.
    void Resume_After(std::size_t offset, std::size_t lineEnds);

    // Gives what went wrong, for a message, after Next gave Error.
    const std::string& Error_Text() const;

    // Gives the bytes of the file's content (after decompression) up to the end of the last
    // record given.
    std::size_t Bytes_Read() const;

    // Gives true once a record was given from a file without headers (whole or line by line).
    bool Is_Headerless() const;

  private:
    struct Stream;
    std::unique_ptr<Stream> stream;
};

// Gives the base as folded: lower case read as upper case, T as U, any other character as it
// is.
char Folded_Base(char c);
