#pragma once

#include <cstddef>
#include <string>

#include "analysis/fold_options.h"
#include "render/picture.h"

// The largest sequence whose table of OPT values a request may ask for: its heatmap is meant
// to be read cell by cell.
constexpr std::size_t mostTableBases = 400;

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
};

// Reads a request body: a JSON object with "sequence" (a string, required) and any of
// "structures", "seed", "min_loop", "max_span" (whole numbers, max_span null for none),
// "uniform", "mea", "count", "frequencies", "gu", "table", "downloads" (true or false) and
// "layout" ("arc" or "radial"), each within the command line's range. Gives false with a
// message for a person in error for anything else: no JSON, another type, a field missing,
// unknown or out of range, options that break a rule of Check_Fold_Options.
bool Parse_Fold_Request(const std::string& body, Fold_Request& request, std::string& error);
