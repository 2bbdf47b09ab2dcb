#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input/sequence_reader.h"

// The part of its input that a run folds: the index-th of count parts, both from 1.
struct Shard {
    uint32_t index = 1;
    uint32_t count = 1;
};

// The most parts an input may be cut into.
constexpr uint32_t mostShards = 1000000;

// Gives the shard written as K/N (decimal digits only, 1 <= K <= N <= mostShards), or false
// when text is not one.
bool Parse_Shard(const std::string& text, Shard& shard);

// Gives the words that follow a shard which breaks the rule, written in form (K/N, or a front
// end's own spelling of it): " is not FORM, whole numbers with 1 <= K <= N <= ...".
std::string Shard_Rule_Text(const std::string& form);

struct Cli_Options;
class Record_Loop;

// The files of a run, read so that the parts of a sharded run, joined in order, are the whole
// input. The parts are cut by content: each file's bytes as read (decompressed), one after
// another, form the input, and a record belongs to the part of the input in whose share of
// equal bytes its middle lies, so that the parts are contiguous, every record is in exactly
// one, and the cut depends only on the input. Every shard reads the input from its start,
// so that it names --lines records and picture files as one run does. Standard input or a
// file that cannot be read twice (a pipe, a FIFO) is first copied into an unnamed
// temporary file (in TMPDIR, else /tmp), which vanishes with the run; a gzip file is read
// once more to learn its size.
class Sharded_Input {
  public:
    // Prepares the files as the command line names them ("-" standard input) for the shard's
    // part, lines as --lines; with one part nothing is read ahead. With skipBefore, nothing
    // needs the records before the part (no picture takes their names), so that a FASTA file
    // read as it is (not gzip) is read from the record that holds the part's first byte on,
    // its bytes before only scanned for line ends and NUL, and a file wholly before the part
    // not at all. Gives what went wrong (standard input could not be copied), empty when the
    // files are ready.
    std::string Prepare(const std::vector<std::string>& files, const Shard& shard, bool lines,
                        bool skipBefore = false);

    // Gives how many records of file k come before the first one whose bases the shard
    // needs: those of the parts before its own, whose bases a reader may only count, which
    // reads several times faster (all of the file's: the most a size_t holds).
    std::size_t Passed_Over(std::size_t k) const { return sources[k].passedOver; }

    // Gives true when file k holds nothing of the shard's part and is not read at all.
    bool Skips(std::size_t k) const { return sources[k].skipped; }

    // Gives where in file k's content its reader begins: at its start, or with skipBefore at
    // the record that holds the part's first byte.
    std::size_t Read_From(std::size_t k) const { return sources[k].resumeAt; }

    // Gives a reader of file k of the run from where it begins, with its limits on the bases
    // and the header bytes kept.
    std::unique_ptr<Sequence_Reader> Reader(std::size_t k, std::size_t keptBases,
                                            std::size_t keptHeaderBytes) const;

    // Gives where file k begins in the content of the whole input.
    std::size_t Start_Of(std::size_t k) const { return sources[k].start; }

    // Gives the part, from 1 to the count, of what spans bytes of content from start in the
    // whole input (a message in it spans none).
    uint32_t Part_Of(std::size_t start, std::size_t bytes) const;

    // Gives the part the shard folds, from 1, and the number of files of the input.
    uint32_t Index() const { return index; }
    std::size_t File_Count() const { return sources.size(); }

    Sharded_Input() = default;
    ~Sharded_Input();
    Sharded_Input(const Sharded_Input&) = delete;
    Sharded_Input& operator=(const Sharded_Input&) = delete;

  private:
    // One file of the run: read by its name, or from a descriptor at an offset.
    struct Source {
        std::string name;
        int fd = -1;
        int64_t offset = 0;
        // Where its content begins in the whole input.
        std::size_t start = 0;
        // The records before the first of the shard's part, or one past it.
        std::size_t passedOver = 0;
        // The bytes of its content, and whether it is a FASTA file read as it is (its first
        // byte a '>', not gzip).
        std::size_t bytes = 0;
        bool plainFasta = false;
        // With skipBefore: not read at all, or read from this byte of its content on, after
        // that many line ends.
        bool skipped = false;
        std::size_t resumeAt = 0;
        std::size_t resumeLineEnds = 0;
    };

    // Finds, for each file, how many of its records come before the shard's part, or with
    // skipBefore where to begin reading it.
    void Find_Part(uint32_t index, bool skipBefore);

    // Sets file k to be read from the record that holds byte at of its content, when its
    // bytes before can be scanned.
    void Resume_Before(std::size_t k, std::size_t at);

    std::vector<Source> sources;
    // The descriptors this object opened, closed with it.
    std::vector<int> owned;
    std::size_t totalBytes = 0;
    uint32_t index = 1;
    uint32_t count = 1;
    bool lines = false;
};

// Reads the shard's part of the prepared input into loop, in input order, as one run reads
// it: every record of the part (a header too long to keep as the command line's message), the
// remarks on lines joined into one record, and the message of a file that cannot be read
// where its place is in the part; the records of the parts before only name their pictures.
// shownNames are the files' names in the messages, one per file of the input; options give
// --lines, and a record of more than keptBases bases is only counted. Gives false once the
// loop could not write, after which nothing more is read.
bool Add_Shard_Records(const Sharded_Input& input, const std::vector<std::string>& shownNames,
                       const Cli_Options& options, std::size_t keptBases, Record_Loop& loop);
