#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "model/structure.h"
#include "table/full_table.h"
#include "table/subproblem_table.h"

// The analysis of one RNA sequence: the sequence, its subproblem table and the optimal
// structures drawn from it, the dialogue's facade over the engine's table, walk and memory
// estimate. One object serves a whole run; each successful load resets it.
class RNA {
  public:
    // Gives an empty object; with verbose set, the analysis writes trace lines to standard
    // output.
    explicit RNA(bool verbose);
    ~RNA();
    RNA(const RNA&) = delete;
    RNA& operator=(const RNA&) = delete;

    // Loads the sequence from the named file and echoes it; gives false, changing nothing
    // and writing nothing, when the file cannot be opened or is not a regular file (a
    // folder, FIFO, device or socket, found without waiting on it).
    bool Read_RNA_From_File(const char* fileName);

    // Replaces the sequence with the words of the stream joined, echoing them as they come,
    // and empties the structures and the table. A sequence too long to analyse in the memory
    // there is, or to hold, is counted to its end but not kept (see Sequence_Length).
    void Read_RNA_From_Stream(std::istream& in);

    // Has loads take availableBytes as the memory there is, instead of asking the machine
    // at each load.
    void Limit_Memory_To(std::size_t availableBytes) { memoryLimit = availableBytes; }

    // Gives the number of bases of the last load, also when they were too many to keep.
    std::size_t Sequence_Length() const { return sequenceLength; }

    // Empties the structures and frees the table, keeping the sequence.
    void Forget_Analysis();

    // Lists the pairs of a structure on standard output, in the structure's own order.
    void Print_Base_Pairs(const RNA_2nd_Struct& structure) const;

    // Gives the largest number of pairs of a structure inside positions i..j, filling the
    // table for every interval the computation reaches; 0 for an interval too short or
    // outside the sequence.
    int32_t Get_NUM_Of_OPT_RNA_2nd_Struct(int32_t i, int32_t j);

    // Replaces the content of thisStruct with one optimal structure of i..j, drawn at random
    // (one rand() per paired interval); needs the table filled for i..j.
    void Get_One_OPT_RNA_2nd_Struct(int32_t i, int32_t j, RNA_2nd_Struct& thisStruct);

    // Fills the table if it is empty, draws one optimal structure of the whole sequence,
    // completes it with heights and appends it to structures.
    void Add_One_RNA_2nd_Struct();

    // Gives every pair of a valid structure its drawing height, reorders the pairs by
    // increasing j and lists the structure on standard output (nothing for an empty one).
    void Add_Drawing_Info_For_RNA_2nd_Struct(RNA_2nd_Struct& thisStruct) const;

    // Writes the text drawing of a structure whose pairs carry their heights onto out;
    // nothing for a structure without pairs.
    void Draw_RNA_2nd_Struct(const RNA_2nd_Struct& thisStruct, std::ostream& out) const;

    // Draws structures until there are wantedCount, then writes all of them into the named
    // file, which takes the new content whole or keeps its old content (see
    // Atomic_Output_File, also for symbolic links); gives false, drawing nothing, when the
    // file cannot be created, and false when writing it fails. Running out of memory throws
    // std::bad_alloc and leaves the file as it was.
    bool Write_RNA_2nd_Structs(const char* fileName, std::size_t wantedCount);

    // Gives why the last Write_RNA_2nd_Structs gave false, in the system's words ("No such
    // file or directory"), for a message; empty after one that wrote its file.
    const std::string& Answer_File_Problem() const { return answerFileProblem; }

    // Makes room for the table of the loaded sequence; gives false, changing nothing, when
    // the memory of its whole analysis (Least_Analysis_Bytes) is more than availableBytes,
    // what the caller knows to be free, when the table cannot be had, or when the sequence
    // was too long to keep.
    bool Reserve_Table(std::size_t availableBytes);

    // Has a table fill that lasts longer than quietSpell show its progress on the given
    // stream, and wipe it when done (nullptr: never).
    void Show_Progress_On(std::ostream* progressStream,
                          std::chrono::milliseconds quietSpell = std::chrono::seconds(1));

    const std::string& Sequence() const { return rnaString; }
    const std::vector<RNA_2nd_Struct>& Structures() const { return structures; }
    const Subproblem_Table& Table() const { return IJ_Pair_To_Subproblem.Table(); }

  private:
    // Evaluates OPT(i, j) by the literal top-down recursion, tracing each call when verbose
    // is set; needs a valid interval whose record is absent.
    int32_t Compute_By_Recursion(int32_t i, int32_t j);

    std::string rnaString;
    std::size_t sequenceLength = 0;
    bool sequenceKept = true;
    std::optional<std::size_t> memoryLimit;
    std::vector<RNA_2nd_Struct> structures;
    std::string answerFileProblem;
    // The engine's full table of the dialogue's rule, which keeps no pair out by its span.
    Full_Table IJ_Pair_To_Subproblem;
    bool verbose;
    std::ostream* progressOut = nullptr;
    std::chrono::milliseconds progressQuietSpell{0};
};
