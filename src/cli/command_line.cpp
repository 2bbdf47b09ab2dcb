#include "cli/command_line.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <new>

#include "cli/picture_names.h"
#include "cli/record_loop.h"
#include "input/sequence_reader.h"
#include "system/machine.h"
#include "system/output_file.h"
#include "system/thread_team.h"
#include "system/threads.h"

namespace {

// Gives the message for a record whose header was too long to keep, named by its start.
std::string Header_Too_Long_Message(const std::string& fileName, const Sequence_Record& record) {
    return fileName + ": record \"" + record.header + "...\": the header is too long to keep (" +
           std::to_string(record.headerLength) + " bytes); the record is not folded";
}

// Gives the bytes of text per base that a structure takes in the format.
std::size_t Text_Bytes_Per_Base(Output_Format format) {
    constexpr std::size_t dotBracket = 1;
    constexpr std::size_t bpseqLine = 16;
    constexpr std::size_t ctLine = 32;
    return format == Output_Format::Dot_Bracket ? dotBracket
           : format == Output_Format::Bpseq     ? bpseqLine
                                                : ctLine;
}

// Runs the command line once its options are read.
int Run_Records(Cli_Options& options) {
    Share_One_Allocator_Arena();
    // A file-size limit is a write error, never the silent end of the run.
    Handle_Output_Signals();
    options.fold.textBytesPerBase = Text_Bytes_Per_Base(options.format);
    const int32_t threads = options.threads > 0 ? options.threads : Thread_Count();
    // A record longer than any table that fits now is only counted, never held whole.
    const std::size_t keptBases = Longest_Foldable(Available_Memory_Bytes(), options.fold) + 1;
    for (const std::string& folder :
         {options.svgFolder, options.drawingFolder, options.dotPlotFolder}) {
        if (folder.empty()) continue;
        if (const std::string failed = Make_Picture_Folder(folder); !failed.empty()) {
            std::cerr << "rna_fold: " << failed << '\n';
            return 1;
        }
    }

    Record_Loop loop(options, threads, stdout, std::cerr);
    bool writing = true;
    for (const std::string& fileName : options.files) {
        Sequence_Reader reader(fileName, keptBases);
        Input_Record input{fileName, {}, {}};
        Sequence_Reader::Outcome outcome = Sequence_Reader::Outcome::End;
        while (writing &&
               (outcome = reader.Next(input.record)) == Sequence_Reader::Outcome::Record) {
            writing = input.record.Header_Is_Whole()
                          ? loop.Add(std::move(input))
                          : loop.Add_Failure(Header_Too_Long_Message(fileName, input.record));
            input = Input_Record{fileName, {}, {}};
        }
        if (writing && outcome == Sequence_Reader::Outcome::Error) {
            writing = loop.Add_Failure(fileName + ": " + reader.Error_Text());
        }
        if (!writing) break;
    }
    const bool written = loop.Finish();
    return written && loop.All_Folded() ? 0 : 1;
}

}  // namespace

int Run_Command_Line(int argc, const char* const* argv) {
    try {
        Cli_Options options;
        if (const auto status = Parse_Command_Line(argc, argv, options, std::cout, std::cerr)) {
            return *status;
        }
        return Run_Records(options);
    } catch (const std::bad_alloc&) {
        // Said without allocating; the records before were written whole or not at all.
        static constexpr char message[] = "rna_fold: out of memory\n";
        std::fflush(stdout);
        [[maybe_unused]] const auto said = write(STDERR_FILENO, message, sizeof message - 1);
        return 1;
    }
}
