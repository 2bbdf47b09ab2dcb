#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "table/subproblem_table.h"

// The straightforward table: one record per reached interval, keyed by (i, j), each record
// holding its own list of partners.
using Map_Table = std::map<std::pair<int32_t, int32_t>, Subproblem>;

// What the straightforward evaluation gives for a whole sequence: OPT(0, n - 1) and the
// records of every interval it reached.
struct Map_Fold_Result {
    int32_t maxPairsMatched = 0;
    Map_Table table;
};

// Gives OPT(0, n - 1) and its map, evaluated by the top-down recursion memoised in an
// ordered map; needs a sequence short enough for a call depth of n - 4.
Map_Fold_Result Fold_With_Map(const std::string& rnaString);
