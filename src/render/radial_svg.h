#pragma once

#include <ostream>
#include <string>

#include "model/structure.h"

// Writes the classic 2D drawing of a structure of sequence (the places of Radial_Layout) as an
// SVG picture: the title and the pair count at the top as in the arc diagram, the backbone as
// one polyline through the bases, a line of class "pair" between the partners of each pair,
// then every base, in sequence order, as a circle of class "base" followed by its letter, and
// a position number beside every tenth base. A viewBox lets viewers scale it; text is escaped
// for XML. Needs the pairs to form a secondary structure of sequence.
// With linked, each pair's line also names its partners and each base's circle its position
// (see Pair_Hook and Base_Hook), so that a page can light one pair in every view.
void Write_Radial_Svg(std::ostream& out, const std::string& title, const std::string& sequence,
                      const RNA_2nd_Struct& thisStruct, bool linked = false);
