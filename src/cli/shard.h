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
    // part, lines as --lines; with one part nothing is read ahead. Gives what went wrong
    // (standard input could not be copied), empty when the files are ready.
    std::string Prepare(const std::vector<std::string>& files, const Shard& shard, bool lines);

    // Gives how many records of file k come before the first one whose bases the shard
    // needs: those of the parts before its own, whose bases a reader may only count, which
    // reads several times faster (all of the file's: the most a size_t holds).
    std::size_t Passed_Over(std::size_t k) const { return sources[k].passedOver; }

    // Gives a reader of file k of the run from its start, with its limits on the bases and
    // the header bytes kept.
    std::unique_ptr<Sequence_Reader> Reader(std::size_t k, std::size_t keptBases,
                                            std::size_t keptHeaderBytes) const;

    // Gives where file k begins in the content of the whole input.
    std::size_t Start_Of(std::size_t k) const { return sources[k].start; }

    // Gives the part, from 1 to the count, of what spans bytes of content from start in the
    // whole input (a message in it spans none).
    uint32_t Part_Of(std::size_t start, std::size_t bytes) const;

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
    };

    // Finds, for each file, how many of its records come before the shard's part.
    void Find_Part(uint32_t index);

    std::vector<Source> sources;
    // The descriptors this object opened, closed with it.
    std::vector<int> owned;
    std::size_t totalBytes = 0;
    uint32_t count = 1;
    bool lines = false;
};
