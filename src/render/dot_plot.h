#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "model/pair_frequency.h"
#include "model/structure.h"

// Writes the frequencies of the pairs as text, one line "i j p" per pair in the order given:
// positions counted from 1, p with six decimals.
void Write_Dot_Plot_Text(std::ostream& out, const std::vector<Pair_Frequency>& frequencies);

// Writes the dot plot of sequence as an SVG picture: the title and the number of optimal
// structures (optimalCount, in decimal) at the top, then a square of n by n cells with the
// sequence along its top and left sides and a position number every few bases; in the upper
// right triangle, at row i and column j, a square whose area is frequency times the cell's,
// and in the lower left, at row j and column i, a full cell for each pair of thisStruct. A
// viewBox lets viewers scale it. Needs pairs inside the sequence.
// With linked, each square also names the pair it stands for (see Pair_Hook), so that a
// page can light one pair in every view.
void Write_Dot_Plot_Svg(std::ostream& out, const std::string& title, const std::string& sequence,
                        const std::string& optimalCount,
                        const std::vector<Pair_Frequency>& frequencies,
                        const RNA_2nd_Struct& thisStruct, bool linked = false);
