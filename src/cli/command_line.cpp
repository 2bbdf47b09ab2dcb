#include "cli/command_line.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "cli/record_loop.h"
#include "input/sequence_reader.h"
#include "system/machine.h"
#include "system/thread_team.h"
#include "system/threads.h"

int Run_Command_Line(int argc, const char* const* argv) {
    Cli_Options options;
    if (const auto status = Parse_Command_Line(argc, argv, options, std::cout, std::cerr)) {
        return *status;
    }
    Fit_Allocator_Arenas_To_Address_Space();
    const int32_t threads = options.threads > 0 ? options.threads : Thread_Count();
    // A record longer than any table that fits now is only counted, never held whole.
    const std::size_t keptBases = Longest_Foldable(Available_Memory_Bytes(), options.fold) + 1;
    for (const std::string& folder : {options.svgFolder, options.drawingFolder}) {
        std::error_code error;
        if (!folder.empty() && !std::filesystem::is_directory(folder) &&
            !std::filesystem::create_directories(folder, error)) {
            std::cerr << "rna_fold: cannot create the folder " << folder << ": "
                      << (error ? error.message() : "it exists and is not a folder") << '\n';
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
            writing = loop.Add(std::move(input));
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
