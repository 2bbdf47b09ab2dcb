#pragma once

#include <ostream>
#include <string>

#include "model/structure.h"

// Writes the listing of a structure's pairs, in the structure's own order, each with the
// letters of sequence at its ends and its height; needs positions inside sequence.
void Write_Pair_Listing(std::ostream& out, const std::string& sequence,
                        const RNA_2nd_Struct& structure);
