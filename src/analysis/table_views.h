#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/fold_options.h"
#include "analysis/kept_fold.h"

// What the table of a sequence shows a person: why a cell holds its value, the whole table
// of a short sequence, an overview of a long one.

// One way the recurrence gives cell i..j its value: j left unpaired (t = -1), worth
// OPT(i, j - 1), or j paired with t, worth OPT(i, t - 1) + 1 + OPT(t + 1, j - 1). A value of
// -1 is an interval no structure of which meets the constraints.
struct Cell_Candidate {
    int32_t t = -1;
    // OPT(i, j - 1) for j unpaired, else OPT(i, t - 1) (0 for an empty i..t-1).
    int32_t left = 0;
    // OPT(t + 1, j - 1); 0 for j unpaired.
    int32_t inside = 0;
    int32_t value = 0;
    // True when value is OPT(i, j) and some structure meets the constraints.
    bool best = false;
    // How many optimal structures of i..j take this way, in decimal (0 for one not best);
    // empty when not counted.
    std::string count;
};

// Cell i..j of the table: its value (-1 when no structure of i..j meets the constraints),
// its candidates (j unpaired first, then t increasing, those the rule allows) and the number
// of optimal structures of i..j, in decimal (empty when not counted).
struct Cell_Explanation {
    int32_t i = 0;
    int32_t j = 0;
    int32_t value = 0;
    std::string count;
    std::vector<Cell_Candidate> candidates;
};

// Explains cell i..j (0 <= i <= j < n) of a filled fold under its rule and constraints,
// whether the recurrence reaches it from the whole sequence or not, with counts when the
// fold's options count: the interval's values depend on its own bases and marks alone, so it
// is folded on its own, on at most threads threads within availableBytes. Gives false with
// the too-long message when that does not fit, naming the options as the fold's names spell
// them.
bool Explain_Cell(const Kept_Fold& fold, int32_t i, int32_t j, int32_t threads,
                  std::size_t availableBytes, Cell_Explanation& cell, std::string& message);

// A downsampled view of the table of a long sequence: pixels squares a side, each the largest
// value of the cells it covers.
struct Table_Overview {
    int32_t pixels = 0;
    // The first position of the cells of each pixel along either axis, then n.
    std::vector<int32_t> starts;
    // Pixel (a, b) at [a * pixels + b], rows of the table down, columns across: the largest
    // OPT(i, j), j >= i, of its cells that the table holds; -1 where it holds none of them
    // (only cells not reached from the whole sequence or that no structure meeting the
    // constraints has, or none with j >= i).
    std::vector<int32_t> values;
};

// Gives the overview of a fold that holds every interval (no largest span that keeps a pair
// out) in at most pixels squares a side (fewer for a shorter sequence).
Table_Overview Overview_Of(const Kept_Fold& fold, int32_t pixels);

// Gives OPT(i, j) of every interval of a fold's sequence under its rule, reached from the
// whole sequence or not, row i holding j = i .. n - 1, as a fill bottom-up computes them, -1
// where no structure meets the constraints. A constrained fold's table holds them all; for
// another, each row is the first row of its suffix folded on its own, on at most threads
// threads within availableBytes. Gives false with the too-long message when a fold does not
// fit; for short sequences, and a fold without a largest span that keeps a pair out.
bool Every_Opt(const Kept_Fold& fold, int32_t threads, std::size_t availableBytes,
               std::vector<std::vector<int32_t>>& rows, std::string& message);
