#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <string>

// One record of a sequence file: its header line without the '>' (for a file without
// headers, the file's name as given) and its sequence as folded.
struct Sequence_Record {
    std::string header;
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

    // Gives true when every base of the record was kept.
    bool Is_Whole() const { return sequence.size() == length; }
};

// Gives the base as folded: lower case read as upper case, T as U, any other character as it
// is.
char Folded_Base(char c);

// Reads the records of one file, streamed: FASTA (a record is a line '>' + header and the
// lines up to the next such line; a line of only the constraint characters ().x|<> after its
// sequence is its constraint), or a file without any '>', which is one record named after the
// file whose sequence is all its words joined, or, line by line, one record per non-empty
// line named line_K (K from 1). Gzip-compressed content is recognised and read
// transparently. Whitespace (CR included) is removed from sequences and every base goes
// through Folded_Base; a character other than a letter, '-' and '.' makes the record's
// problem.
class Sequence_Reader {
  public:
    enum class Outcome { Record, End, Error };

    // Opens the named file, "-" for standard input; a record longer than keptBasesLimit keeps
    // only its first bases and its length, so that it is never held whole; lineByLine reads
    // a file without headers as one record per line.
    explicit Sequence_Reader(const std::string& fileName,
                             std::size_t keptBasesLimit = std::numeric_limits<std::size_t>::max(),
                             bool lineByLine = false);
    ~Sequence_Reader();
    Sequence_Reader(const Sequence_Reader&) = delete;
    Sequence_Reader& operator=(const Sequence_Reader&) = delete;

    // Replaces record with the next record of the file; gives End after the last one, and
    // Error, with Error_Text() set, when the file cannot be read or is not a sequence file.
    Outcome Next(Sequence_Record& record);

    // Gives what went wrong, for a message, after Next gave Error.
    const std::string& Error_Text() const;

    // Gives the bytes of the file's content (after decompression) up to the end of the last
    // record given, line ends counted as one byte.
    std::size_t Bytes_Read() const;

  private:
    struct Stream;
    std::unique_ptr<Stream> stream;
};
