#pragma once

#include <ostream>
#include <string>

#include "model/structure.h"

// Writes an arc diagram of a structure of sequence as an SVG picture: the title and the pair
// count at the top, the bases along a line (their letters when there is room for them, a
// position number under every tenth), and one arc above the line from each pair's left
// partner to its right one. A viewBox lets viewers scale it; the title is escaped for XML and
// any byte that is not UTF-8 shows as U+FFFD. Needs pairs inside the sequence.
// With linked, each arc also says which pair it draws (data-i, data-j: its partners, from 0)
// and each letter which base (data-base), so that a page can light one pair in every view.
void Write_Svg(std::ostream& out, const std::string& title, const std::string& sequence,
               const RNA_2nd_Struct& thisStruct, bool linked = false);

// Gives the attributes that name a pair's partners in a linked picture, ` data-i="I"
// data-j="J"` (positions from 0); empty when the picture is not linked.
std::string Pair_Hook(const Base_Pair& pair, bool linked);

// Gives the attribute that names a base in a linked picture, ` data-base="P"` (from 0); empty
// when the picture is not linked.
std::string Base_Hook(std::size_t position, bool linked);

// Gives value as the 2D drawing and the dot plot write it: at most two decimals, no trailing
// zeros, never "-0".
std::string Svg_Decimal(double value);

// Gives text fit to stand in XML character data or an attribute: &, <, >, " and ' as
// entities, bytes that are not UTF-8 and characters XML forbids as U+FFFD.
std::string Xml_Escaped(const std::string& text);
