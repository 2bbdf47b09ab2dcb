#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/fold_sequence.h"
#include "cli/options.h"
#include "input/sequence_reader.h"
#include "system/output_file.h"

// One record as the command line takes it: the file it came from, the record, and the NAME
// of its picture files, unique within the run (empty when none are written).
struct Input_Record {
    std::string fileName;
    Sequence_Record record;
    std::string pictureName;
    // The bytes of input the record spans, for the progress of a batch.
    std::size_t inputBytes = 0;
};

// What became of one record: the text for standard output (empty when it was not folded)
// and a message for standard error (empty when there is nothing to say).
struct Record_Result {
    bool folded = false;
    // True when the record was not folded for want of memory (its table, counts or output).
    bool tooLong = false;
    std::string output;
    std::string message;
    // With --all: the record has more optimal structures than were listed.
    bool moreThanListed = false;
    // The fold itself, kept when the options ask for it (keepFolds) and the record was folded.
    std::optional<Fold_Result> fold;
};

// Gives the bytes of text per base that a structure takes in the format.
std::size_t Text_Bytes_Per_Base(Output_Format format);

// Gives true when the record just read from reader, of that many lines (1 when wrapped),
// joined several sequences, one a line, without a word: a file without '>' read without
// --lines. The lines of one wrapped sequence say nothing.
bool Joins_Lines(const Sequence_Reader& reader, std::size_t lines, const Cli_Options& options);

// Gives the remark for a file without '>' whose lines were folded as one sequence.
std::string Joined_Lines_Note(const std::string& fileName, std::size_t lines);

// Gives the message for a record of the file whose header was too long to keep, named by its
// start.
std::string Header_Too_Long_Message(const std::string& fileName, const Sequence_Record& record);

// Gives the words that name a record in a message: its file and header (the start of a header
// longer than a line).
std::string Record_Name(const Input_Record& input);

// What the picture files of a run must respect: the files never to write or replace (the
// run's inputs and its standard output).
struct Picture_Run {
    std::vector<File_Identity> keptFiles;
};

// Writes a picture, a text drawing, a connect table and a BPSEQ file of every structure into
// the options' folders, as FOLDER/NAME_K.svg, .txt, .ct and .bpseq, and the pair frequencies as
// DIR/NAME_dp.txt and DIR/NAME_dp.svg, each file whole or not at all: written under no name
// beside its place and moved there, replacing what an earlier run left at the name. A link, a
// folder, a FIFO, a device or a kept file at a name is refused, never written through or over.
// Gives what went wrong, empty when all was written.
std::string Write_Picture_Files(const Input_Record& input, const Fold_Result& folded,
                                const Cli_Options& options, const Picture_Run& run);

// Gives the title of the ct or bpseq block (format) of structure k (from 1) of a folded
// record: the header (for ct its first word), which structure of how many, and the count when
// the options ask for it.
std::string Block_Title(const Input_Record& input, const Fold_Result& folded, std::size_t k,
                        Output_Format format, const Cli_Options& options);

// Writes the output of a folded record in the options' format: for dot-bracket '>' and the
// header, the sequence, the count when asked and one line per structure; with noScore the
// structure lines lose their pair count and the count joins the header line. For ct and
// bpseq one block per structure, titled by Block_Title.
void Write_Record(std::ostream& out, const Input_Record& input, const Fold_Result& folded,
                  const Cli_Options& options);

// Folds one record through the whole pipeline: the fold as the options ask within
// availableBytes on at most threads threads (progress, when set, told how far it is), the
// output written and the picture files (under run's rules). A record whose table, count or
// output does not fit gives the too-long message instead, and one whose output could not be
// built whole an error; throws only when memory runs out even for a message.
Record_Result Process_Record(const Input_Record& input, const Cli_Options& options, int32_t threads,
                             std::size_t availableBytes, const Picture_Run& run,
                             const std::function<void(double)>& progress = {});
