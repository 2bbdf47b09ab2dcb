#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/fold_options.h"
#include "cli/shard.h"
#include "render/picture.h"

// The formats a record's structures can be written in.
enum class Output_Format { Dot_Bracket, Ct, Bpseq };

// How the command line's messages name the fields of Fold_Options: by their flags.
constexpr Field_Names cliFieldNames = {"-n",         "--seed",       "--gu",    "--min-loop",
                                       "--max-span", "--constraint", "--count", "--uniform",
                                       "--all",      "--max",        "--mea",   "--dot-plot"};

// Everything the command line asks for.
struct Cli_Options {
    // The files to fold, in order; "-" is standard input.
    std::vector<std::string> files;
    Output_Format format = Output_Format::Dot_Bracket;
    // What to compute for each record.
    Fold_Options fold;
    // Threads of the run; 0 means Thread_Count().
    int32_t threads = 0;
    // Folders that get a picture (SVG), a text drawing, a connect table and a BPSEQ file of
    // every structure; empty: none.
    std::string svgFolder;
    std::string drawingFolder;
    std::string ctFolder;
    std::string bpseqFolder;
    // The folder that gets each record's pair frequencies, as text and as a dot plot; empty:
    // none.
    std::string dotPlotFolder;
    // How the pictures of svgFolder are drawn.
    Picture_Layout layout = Picture_Layout::Arc;
    // Dot-bracket lines without the pair count, as every viewer reads them.
    bool noScore = false;
    // Each non-empty line of a file without headers is a record of its own.
    bool lines = false;
    // The part of the input folded; one part of one: all of it.
    Shard shard;
    // Each record's result keeps its fold, for a caller that gives more than the text.
    bool keepFolds = false;

    // Gives true when each structure gets files of its own in a folder.
    bool Writes_Structure_Files() const {
        return !svgFolder.empty() || !drawingFolder.empty() || !ctFolder.empty() ||
               !bpseqFolder.empty() || !dotPlotFolder.empty();
    }
};

// Reads the arguments of the program into options; gives nothing when the run should go on,
// otherwise the exit status after writing what was asked (help and version onto out, 0) or a
// usage error and a one-line hint onto err (2). The first unknown option is named whatever
// else the line holds, and a folder option given an existing file is a usage error.
std::optional<int> Parse_Command_Line(int argc, const char* const* argv, Cli_Options& options,
                                      std::ostream& out, std::ostream& err);
