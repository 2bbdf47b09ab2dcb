#pragma once

#include <cstddef>
#include <limits>

#include "model/structure.h"
#include "traceback/count.h"
#include "traceback/frequencies.h"

// Replaces thisStruct with the most representative optimal structure of counts: the one whose
// pairs' frequencies have the greatest sum, among equal sums the first in ASCII order of the
// dot-bracket strings ('(' < ')' < '.'), as OPT_Struct_Lister lists them; its pairs in
// increasing order of i. Needs frequencies computed from counts. Keeps within budgetBytes of
// its own memory; gives false, leaving thisStruct empty, when that is not enough.
bool Most_Representative_Struct(const OPT_Struct_Counts& counts,
                                const OPT_Pair_Frequencies& frequencies, RNA_2nd_Struct& thisStruct,
                                std::size_t budgetBytes = std::numeric_limits<std::size_t>::max());

// Gives the bytes that finding the most representative structure of an n-base sequence is
// allowed before it starts, in the measure of OPT_Struct_Counts::Estimated_Bytes.
std::size_t Most_Representative_Estimated_Bytes(std::size_t n);
