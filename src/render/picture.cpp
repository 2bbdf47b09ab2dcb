/*
 * Turns a layout's name into its enumerator and hands a structure to the one SVG writer that draws
 * that layout, passing the other arguments on unchanged.
 */
#include "render/picture.h"

#include "render/radial_svg.h"
#include "render/svg.h"

std::optional<Picture_Layout> Layout_Named(std::string_view name) {
    // The match is exact and case-sensitive, so "Arc" or an empty name gives nullopt.
    if (name == "arc") return Picture_Layout::Arc;
    if (name == "radial") return Picture_Layout::Radial;
    return std::nullopt;
}

void Write_Picture(std::ostream& out, Picture_Layout layout, const std::string& title,
                   const std::string& sequence, const RNA_2nd_Struct& thisStruct, bool linked) {
    if (layout == Picture_Layout::Radial) {
        Write_Radial_Svg(out, title, sequence, thisStruct, linked);
    } else {
        // Every layout but Radial comes here, so a new enumerator needs its own branch above.
        Write_Svg(out, title, sequence, thisStruct, linked);
    }
}
