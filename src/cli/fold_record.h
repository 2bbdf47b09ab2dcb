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
#include "traceback/count.h"

// One record as the command line takes it: the file it came from, the record, and the NAME
// of its picture files, unique within the run (empty when none are written).
struct Input_Record {
    std::string fileName;
    Sequence_Record record;
    std::string pictureName;
};

// What folding one record gave: OPT of the whole sequence, the number of optimal structures
// in decimal (empty when not counted) and the structures drawn or listed.
struct Folded_Record {
    int32_t maxPairs = 0;
    std::string optimalCount;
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

// Gives the bytes that folding an n-base record as the options ask needs: the table, and
// what counting is allowed when the options count.
std::size_t Needed_Bytes(std::size_t n, const Cli_Options& options);

// Draws the structures the options ask for from the filled table of the record: each by the
// dialogue's walk, its picks made by a generator seeded from the options and the record
// alone.
void Draw_Structures(const Subproblem_Table& table, const Input_Record& input,
                     const Cli_Options& options, Folded_Record& folded);

// Gives the structures the options ask for from counts of the record's optimal structures:
// with all, the first mostListed in dot-bracket order; otherwise drawn uniformly by a
// generator seeded from the options and the record alone.
void Draw_Counted_Structures(const OPT_Struct_Counts& counts, const Input_Record& input,
                             const Cli_Options& options, Folded_Record& folded);

// Writes a picture and a text drawing of every structure into the options' folders, as
// FOLDER/NAME_K.svg and FOLDER/NAME_K.txt; gives what went wrong, empty when all was written.
std::string Write_Picture_Files(const Input_Record& input, const Folded_Record& folded,
                                const Cli_Options& options);

// Writes the output of a folded record in the options' format: for dot-bracket '>' and the
// header, the sequence and one line per structure; for ct and bpseq one block per structure.
void Write_Record(std::ostream& out, const Input_Record& input, const Folded_Record& folded,
                  const Cli_Options& options);

// Folds one record through the whole pipeline: the memory check against availableBytes, the
// table filled with at most threads threads (progress, when set, told how far it is), the
// optimal structures counted when the options need it, the structures drawn or listed, the
// output written and the picture files. A record whose table or count does not fit gives the
// too-long message instead; throws only when memory runs out even for a message.
Record_Result Process_Record(const Input_Record& input, const Cli_Options& options, int32_t threads,
                             std::size_t availableBytes,
                             const std::function<void(double)>& progress = {});
