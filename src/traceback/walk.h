#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "model/structure.h"
#include "table/opt_table.h"
#include "table/subproblem_table.h"

// Gives an index below its argument, which is at least 1: the walk's only source of chance.
using Pick_Index = std::function<std::size_t(std::size_t)>;

// Replaces the content of thisStruct with one optimal structure of i..j, its pairs in
// increasing order of i: at every interval whose record lists partners of its right end,
// pick chooses one, in the depth-first order of the recursion (the interval, then the part
// left of the partner, then the part it encloses). Needs the table filled for i..j.
void Walk_One_OPT_Struct(const Subproblem_Table& table, int32_t i, int32_t j,
                         RNA_2nd_Struct& thisStruct, const Pick_Index& pick);

// The same for any table, under its rule; needs the table filled for the whole sequence and
// i..j reached from it.
void Walk_One_OPT_Struct(const Opt_Table& table, int32_t i, int32_t j, RNA_2nd_Struct& thisStruct,
                         const Pick_Index& pick);
