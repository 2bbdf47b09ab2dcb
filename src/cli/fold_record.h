#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "input/sequence_reader.h"
#include "model/structure.h"
#include "table/subproblem_table.h"

// One record as the command line takes it: the file it came from and the record.
struct Input_Record {
    std::string fileName;
    Sequence_Record record;
};

// What folding one record gave: OPT of the whole sequence and the structures drawn.
struct Folded_Record {
    int32_t maxPairs = 0;
    std::vector<RNA_2nd_Struct> structures;
};

// What became of one record: the text for standard output (empty when it was not folded)
// and a message for standard error (empty when there is nothing to say).
struct Record_Result {
    bool folded = false;
    std::string output;
    std::string message;
};

// Gives the words that name a record in a message: its file and header.
std::string Record_Name(const Input_Record& input);

// Draws the structures the options ask for from the filled table of the record: each by the
// dialogue's walk, its picks made by a generator seeded from the options and the record
// alone.
void Draw_Structures(const Subproblem_Table& table, const Input_Record& input,
                     const Cli_Options& options, Folded_Record& folded);

// Writes the output of a folded record in the options' format: for dot-bracket '>' and the
// header, the sequence and one line per structure; for ct and bpseq one block per structure.
void Write_Record(std::ostream& out, const Input_Record& input, const Folded_Record& folded,
                  const Cli_Options& options);

// Folds one record through the whole pipeline: the memory check against availableBytes, the
// table filled with at most threads threads (progress, when set, told how far it is), the
// structures drawn and the output written. A record whose table does not fit gives the
// too-long message instead; never throws.
Record_Result Process_Record(const Input_Record& input, const Cli_Options& options, int32_t threads,
                             std::size_t availableBytes,
                             const std::function<void(double)>& progress = {});
