#pragma once

#include <ostream>
#include <string>

#include "model/structure.h"

// Gives every pair of a valid structure its drawing height (1 plus the longest chain of
// pairs nested inside it) and reorders the pairs by increasing j. With trace set, reports
// each step of the sweep there, listing pairs with the letters of sequence. An empty
// structure is left as it is and nothing is written.
void Assign_Heights(RNA_2nd_Struct& thisStruct, const std::string& sequence, std::ostream* trace);
