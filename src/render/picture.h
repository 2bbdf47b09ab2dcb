#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "model/structure.h"

// The layouts a structure's picture can be drawn in: an arc diagram, or the classic 2D
// drawing of stems and loops.
enum class Picture_Layout { Arc, Radial };

// Gives the layout a name spells, "arc" or "radial"; nothing for any other name.
std::optional<Picture_Layout> Layout_Named(std::string_view name);

// Writes the SVG picture of a structure of sequence in the layout, titled: the arc diagram of
// Write_Svg or the 2D drawing of Write_Radial_Svg, with linked the hooks a page links its
// views by. Needs pairs inside the sequence.
void Write_Picture(std::ostream& out, Picture_Layout layout, const std::string& title,
                   const std::string& sequence, const RNA_2nd_Struct& thisStruct,
                   bool linked = false);
