#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "model/structure.h"

// Writes the text drawing of a structure of sequence whose pairs carry their heights: the
// pair count, an empty line and one line per base, the last without a line end; nothing for
// a structure without pairs.
void Write_Drawing(std::ostream& out, const std::string& sequence,
                   const RNA_2nd_Struct& thisStruct);

// Writes the answer file's text: for each structure, three line ends, a line of 50
// asterisks and the structure's drawing.
void Write_Answer_Text(std::ostream& out, const std::string& sequence,
                       const std::vector<RNA_2nd_Struct>& structures);
