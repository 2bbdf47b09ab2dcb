#include "cli/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <iostream>
#include <new>

#include "cli/picture_names.h"
#include "cli/record_loop.h"
#include "cli/shard.h"
#include "input/sequence_reader.h"
#include "system/machine.h"
#include "system/message_text.h"
#include "system/output_file.h"
#include "system/thread_team.h"
#include "system/threads.h"

namespace {

// Gives the bytes left to read of a file that is read as it is (a regular file not
// gzip-compressed), 0 when that is not known. A file of another type is never opened here,
// so that a FIFO's writer sees only the reader that reads it.
std::size_t Plain_Bytes_Left(const std::string& fileName) {
    const bool standardInput = fileName == "-";
    struct stat status {};
    if (standardInput ? fstat(STDIN_FILENO, &status) != 0
                      : stat(fileName.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return 0;
    }
    if (!S_ISREG(status.st_mode)) return 0;
    const int fd = standardInput ? STDIN_FILENO : open(fileName.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return 0;
    const off_t at = standardInput ? lseek(fd, 0, SEEK_CUR) : 0;
    std::array<unsigned char, 2> magic{};
    const bool gzip = at >= 0 && pread(fd, magic.data(), magic.size(), at) == 2 &&
                      magic[0] == 0x1f && magic[1] == 0x8b;
    if (!standardInput) close(fd);
    if (at < 0 || gzip || status.st_size < at) return 0;
    return static_cast<std::size_t>(status.st_size - at);
}

// Gives the size of the whole input when every file has a known size, else 0.
std::size_t Known_Input_Bytes(const std::vector<std::string>& fileNames) {
    std::size_t total = 0;
    for (const std::string& fileName : fileNames) {
        const std::size_t bytes = Plain_Bytes_Left(fileName);
        if (bytes == 0) return 0;
        total += bytes;
    }
    return total;
}

// Runs the command line once its options are read.
int Run_Records(Cli_Options& options) {
    Fit_Allocator_Arenas_To_Address_Space();
    // A file-size limit is a write error, never the silent end of the run.
    Handle_Output_Signals();
    options.fold.textBytesPerBase = Text_Bytes_Per_Base(options.format);
    const int32_t threads = options.threads > 0 ? options.threads : Thread_Count();
    // A record longer than any table that fits now is only counted, never held whole.
    const std::size_t keptBases = Longest_Foldable(Available_Memory_Bytes(), options.fold) + 1;
    for (const std::string& folder : {options.svgFolder, options.drawingFolder, options.ctFolder,
                                      options.bpseqFolder, options.dotPlotFolder}) {
        if (folder.empty()) continue;
        if (const std::string failed = Make_Picture_Folder(folder); !failed.empty()) {
            std::cerr << "rna_fold: " << Escape_Control_Characters(failed) << '\n';
            return 1;
        }
    }

    Sharded_Input input;
    const Shard shard = options.shard;
    // The records before the part only give the names of pictures.
    if (const std::string failed =
            input.Prepare(options.files, shard, options.lines, !options.Writes_Structure_Files());
        !failed.empty()) {
        std::cerr << "rna_fold: " << failed << '\n';
        return 1;
    }
    // A shard's share of the input is not known before it is read.
    const std::size_t inputBytes =
        Standard_Error_Is_Terminal() && shard.count == 1 ? Known_Input_Bytes(options.files) : 0;
    Record_Loop loop(options, threads, stdout, std::cerr, inputBytes);
    Add_Shard_Records(input, options.files, options, keptBases, loop);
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
