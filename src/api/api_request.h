#pragma once

#include <cstddef>
#include <string>

#include "analysis/fold_options.h"
#include "render/picture.h"

// The largest sequence whose table of OPT values a request may ask for: past it the answer
// would grow with the square of the length.
constexpr std::size_t mostTableBases = 400;

// The largest sequence whose table the page draws cell by cell; a longer one also gets an
// overview of its table, and windows of full cells.
constexpr std::size_t mostCellBases = 200;

// The largest sequence whose table is also given as a fill computes it, every interval reached
// or not.
constexpr std::size_t mostFillBases = 60;

// The pixels a side of the overview of a long sequence's table.
constexpr int32_t overviewPixels = 200;

// The cells a side of a window of full cells.
constexpr int32_t windowCells = 40;

// How the API's messages name the fields of Fold_Options: by their JSON names. A request has
// no field for the listing, and folds every record that has a line of constraints with it.
constexpr Field_Names apiFieldNames = {"structures", "seed", "gu",    "min_loop",
                                       "max_span",   "",     "count", "uniform",
                                       "",           "",     "mea",   "frequencies"};

// One request of the fold API, read from its JSON body.
struct Fold_Request {
    // The pasted text: a plain sequence or FASTA, any number of records.
    std::string text;
    // What to compute for each record.
    Fold_Options options;
    // OPT of every interval of each record of at most mostTableBases bases, for its heatmap;
    // not with a largest span.
    bool table = false;
    // The layout of each structure's "svg".
    Picture_Layout layout = Picture_Layout::Arc;
    // Each structure also in every format the command line writes (CT, BPSEQ, both layouts).
    bool downloads = false;
    // The cell i..j (0-based) to explain; none when cellI < 0.
    int32_t cellI = -1;
    int32_t cellJ = -1;
    // The first row and column (0-based) of a window of full cells; none when windowI < 0.
    int32_t windowI = -1;
    int32_t windowJ = -1;
    // Each structure's traceback, step by step, with the choices at each step.
    bool steps = false;
    // An optimal structure given back in dot-bracket, to branch; empty for none.
    std::string structure;
    // The step (0-based) of structure's traceback that branches, and the partner t (0-based)
    // it takes there, -1 for j unpaired; branchStep < 0 for no branch.
    int64_t branchStep = -1;
    int32_t branchT = -1;
    // Each structure's pictures for a page that links its views: its arc diagram, its 2D
    // drawing and, with frequencies, its dot plot, with the hooks that name each pair and
    // base.
    bool pictures = false;
};

// Reads a request body: a JSON object with "sequence" (a string, required) and any of
// "structures", "seed", "min_loop", "max_span" (whole numbers, max_span null for none),
// "uniform", "mea", "count", "frequencies", "gu", "table", "downloads", "pictures", "steps"
// (true or false), "layout" ("arc" or "radial"), "cell" and "window" ([i, j], 1-based),
// "structure" (dot-bracket) and "branch" ([step, t], 1-based, t null for j unpaired; with
// "structure"), each within the command line's range. Gives false with a
// message for a person in error for anything else: no JSON, another type, a field missing,
// unknown or out of range, options that break a rule of Check_Fold_Options.
bool Parse_Fold_Request(const std::string& body, Fold_Request& request, std::string& error);
