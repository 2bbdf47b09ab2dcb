#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "model/structure.h"
#include "table/opt_table.h"

// Gives an index below its argument, which is at least 1: the walk's only source of chance.
using Pick_Index = std::function<std::size_t(std::size_t)>;

// Replaces the content of thisStruct with one optimal structure of i..j under the table's
// rule, its pairs in increasing order of i: at every interval that has partners of its right
// end, pick chooses one, in the depth-first order of the recursion (the interval, then the
// part left of the partner, then the part it encloses). Needs the table filled for i..j.
void Walk_One_OPT_Struct(const Opt_Table& table, int32_t i, int32_t j, RNA_2nd_Struct& thisStruct,
                         const Pick_Index& pick);
