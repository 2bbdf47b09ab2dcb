#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model/pairing_model.h"

// The formats a record's structures can be written in.
enum class Output_Format { Dot_Bracket, Ct, Bpseq };

// The pictures --svg draws: an arc diagram, or the classic 2D drawing of stems and loops.
enum class Picture_Layout { Arc, Radial };

// The seed of a run that does not name one, so that every run can be repeated.
constexpr uint64_t defaultSeed = 1;

// Everything the command line asks for.
struct Cli_Options {
    // The files to fold, in order; "-" is standard input.
    std::vector<std::string> files;
    Output_Format format = Output_Format::Dot_Bracket;
    // Structures drawn per record.
    std::size_t structures = 1;
    uint64_t seed = defaultSeed;
    bool guPairs = false;
    int32_t minLoop = Pairing_Model::defaultMinHairpin;
    // Threads of the run; 0 means Thread_Count().
    int32_t threads = 0;
    // The number of optimal structures written after the sequence line.
    bool count = false;
    // The structures drawn uniformly among all optimal ones instead of by the walk.
    bool uniform = false;
    // Every optimal structure in dot-bracket order instead of drawn ones, at most mostListed.
    bool all = false;
    std::size_t mostListed = 1000;
    // Folders that get a picture (SVG) and a text drawing of every structure; empty: none.
    std::string svgFolder;
    std::string drawingFolder;
    // How the pictures of svgFolder are drawn.
    Picture_Layout layout = Picture_Layout::Arc;

    // Gives true when a record's optimal structures must be counted.
    bool Counting() const { return count || uniform || all; }

    // Gives the options that need the count, as a message names them ("--count and --all").
    std::string Counting_Options() const;

    // Gives the pairing rule the options ask for.
    Pairing_Model Model() const { return Pairing_Model(guPairs, minLoop); }
};

// Reads the arguments of the program into options; gives nothing when the run should go on,
// otherwise the exit status after writing what was asked (help and version onto out, 0) or a
// usage error and a one-line hint onto err (2).
std::optional<int> Parse_Command_Line(int argc, const char* const* argv, Cli_Options& options,
                                      std::ostream& out, std::ostream& err);
