#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/structure.h"
#include "traceback/count.h"

// One decision of the traceback of an optimal structure: at the node i..j of the counts (an
// interval whose OPT is above 0) the structure either leaves j unpaired or pairs it with one
// t; which of the node's choices it takes.
struct Traceback_Step {
    int32_t i = 0;
    int32_t j = 0;
    // The node of i..j in the counts.
    int32_t node = OPT_Struct_Counts::leaf;
    // The choice taken, by its place in the table of all choices (Choice_At).
    int32_t choice = 0;
};

// Replaces steps with the decisions that lead from the whole n-base sequence to thisStruct,
// in the order of the walk: an interval, then the part left of its pair, then the part the
// pair encloses; the intervals whose only optimal structure is the empty one need none.
// Gives false, with steps empty, when thisStruct is not one of the optimal structures the
// counts hold (pairs out of place, shared, crossing, or fewer than optimal).
bool Traceback_Steps(const OPT_Struct_Counts& counts, const RNA_2nd_Struct& thisStruct, int32_t n,
                     std::vector<Traceback_Step>& steps);

// Replaces branched with the optimal structure that thisStruct becomes when its step `step`
// takes choice `choice` (a choice of that step's node) instead: the decisions before it and
// the parts still pending stay as in thisStruct, and each node below the new choice takes
// its first choice (j unpaired first, then t increasing); taking the step's own choice
// gives thisStruct. Its pairs come in increasing order
// of i. Needs an optimal thisStruct with more than step steps (Traceback_Steps), and a
// choice of that step's node.
void Branch_OPT_Struct(const OPT_Struct_Counts& counts, const RNA_2nd_Struct& thisStruct, int32_t n,
                       std::size_t step, int32_t choice, RNA_2nd_Struct& branched);
