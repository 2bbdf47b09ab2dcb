#include "render/dot_plot.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <sstream>

#include "render/svg.h"

namespace {

// The picture's measures, in its own units. Cells are cellSide wide; a sequence so long that
// the square would be wider than widestSquare gets smaller cells instead, and loses its
// letters once they would not fit.
constexpr double cellSide = 12.0;
constexpr double widestSquare = 6000.0;
constexpr double letterLeastSide = 6.0;
constexpr double margin = 20.0;
constexpr double titleSize = 14.0;
constexpr double countSize = 11.0;
constexpr double letterSize = 9.0;
constexpr double numberSize = 8.0;
// A monospace character is about this much of its font size wide.
constexpr double characterWidth = 0.62;
// Position numbers stand at least this far apart, before they grow.
constexpr double numberLeastGap = 36.0;
// The words and numbers grow with a big square, so that they stay readable where the picture
// is scaled to fit a window; this is the square's side at which they start to grow.
constexpr double wordsGrowFrom = 1000.0;
// A pair of the structure fills this much of its cell's side, so that neighbours stay apart.
constexpr double structureFill = 0.9;

// Gives value as the picture writes it.
std::string Number(double value) {
    return Svg_Decimal(value);
}

// Gives the bases between two position numbers: the least of 10, 20, 50, 100, 200, ...
// that keeps numbers numberLeastGap apart at cells of side.
std::size_t Number_Interval(double side, double leastGap) {
    for (std::size_t power = 10;; power *= 10) {
        for (const std::size_t times : {1, 2, 5}) {
            if (static_cast<double>(power * times) * side >= leastGap) return power * times;
        }
    }
}

}  // namespace

void Write_Dot_Plot_Text(std::ostream& out, const std::vector<Pair_Frequency>& frequencies) {
    char line[64];
    for (const Pair_Frequency& pair : frequencies) {
        const int length = std::snprintf(line, sizeof line, "%d %d %.6f\n", pair.i + 1, pair.j + 1,
                                         pair.frequency);
        out.write(line, length);
    }
}

void Write_Dot_Plot_Svg(std::ostream& out, const std::string& title, const std::string& sequence,
                        const std::string& optimalCount,
                        const std::vector<Pair_Frequency>& frequencies,
                        const RNA_2nd_Struct& thisStruct, bool linked) {
    const std::size_t n = sequence.size();
    const double count = static_cast<double>(n);
    const double side = count * cellSide > widestSquare ? widestSquare / count : cellSide;
    const double squareSide = count * side;
    const bool letters = side >= letterLeastSide;
    const double grown = std::max(1.0, squareSide / wordsGrowFrom);
    const double titleFont = titleSize * grown;
    const double countFont = countSize * grown;
    const double numberFont = numberSize * grown;
    const std::size_t interval = Number_Interval(side, numberLeastGap * grown);
    const std::string structures =
        optimalCount + (optimalCount == "1" ? " optimal structure" : " optimal structures");
    const std::string subtitle =
        "upper right: pair frequencies among " + structures + "; lower left: the structure written";

    // The square's top left corner leaves room above for the title and the numbers and
    // letters of the columns, and on the left for those of the rows.
    const double numberWidth =
        static_cast<double>(std::to_string(n).size()) * numberFont * characterWidth;
    const double letterRoom = letters ? letterSize + 2 : 0;
    const double left = margin + numberWidth + 4 + letterRoom;
    const double top = margin + titleFont + countFont + 8 * grown + numberFont + 4 + letterRoom;
    const double titleWidth = std::max(static_cast<double>(title.size()) * titleFont,
                                       static_cast<double>(subtitle.size()) * countFont) *
                              characterWidth;
    const double width = std::max(left + squareSide, margin + titleWidth) + margin;
    const double height = top + squareSide + margin;
    const auto corner = [&](int32_t position) { return position * side; };
    const auto centre = [&](std::size_t position) {
        return (static_cast<double>(position) + 0.5) * side;
    };

    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " << Number(width) << ' '
        << Number(height) << "\" width=\"" << Number(width) << "\" height=\"" << Number(height)
        << "\" font-family=\"monospace\">\n"
        << "<title>" << Xml_Escaped(title) << " (dot plot, " << structures << ")</title>\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"" << Number(margin) << "\" y=\"" << Number(margin + titleFont)
        << "\" font-size=\"" << Number(titleFont) << "\">" << Xml_Escaped(title) << "</text>\n"
        << "<text x=\"" << Number(margin) << "\" y=\""
        << Number(margin + titleFont + countFont + 4 * grown) << "\" font-size=\""
        << Number(countFont) << "\" fill=\"#555\">" << subtitle << "</text>\n";

    // Everything of the square is drawn in its own frame, the cell of row r and column c at
    // (c * side, r * side).
    out << "<g transform=\"translate(" << Number(left) << ' ' << Number(top) << ")\">\n"
        << "<rect class=\"frame\" width=\"" << Number(squareSide) << "\" height=\""
        << Number(squareSide) << "\" fill=\"none\" stroke=\"#999\" stroke-width=\"0.5\"/>\n"
        << "<line x1=\"0\" y1=\"0\" x2=\"" << Number(squareSide) << "\" y2=\"" << Number(squareSide)
        << "\" stroke=\"#ccc\" stroke-width=\"0.5\"/>\n";
    // Faint lines every interval bases help to read positions off the square.
    out << "<g stroke=\"#eee\" stroke-width=\"0.5\">\n";
    for (std::size_t position = interval; position < n; position += interval) {
        const std::string at = Number(static_cast<double>(position) * side);
        out << "<line x1=\"" << at << "\" y1=\"0\" x2=\"" << at << "\" y2=\"" << Number(squareSide)
            << "\"/>\n"
            << "<line x1=\"0\" y1=\"" << at << "\" x2=\"" << Number(squareSide) << "\" y2=\"" << at
            << "\"/>\n";
    }
    out << "</g>\n";

    out << "<g fill=\"#1f5fa8\">\n";
    for (const Pair_Frequency& pair : frequencies) {
        const double squareOf = side * std::sqrt(pair.frequency);
        const double inset = (side - squareOf) / 2;
        out << "<rect class=\"frequency\"" << Pair_Hook(Base_Pair{pair.i, pair.j, 0}, linked)
            << " x=\"" << Number(corner(pair.j) + inset) << "\" y=\""
            << Number(corner(pair.i) + inset) << "\" width=\"" << Number(squareOf) << "\" height=\""
            << Number(squareOf) << "\"/>\n";
    }
    out << "</g>\n";
    out << "<g fill=\"#b8322a\">\n";
    const double filled = side * structureFill;
    for (const Base_Pair& pair : thisStruct) {
        const double inset = (side - filled) / 2;
        out << "<rect class=\"pair\"" << Pair_Hook(pair, linked) << " x=\""
            << Number(corner(pair.i) + inset) << "\" y=\"" << Number(corner(pair.j) + inset)
            << "\" width=\"" << Number(filled) << "\" height=\"" << Number(filled) << "\"/>\n";
    }
    out << "</g>\n";

    if (letters) {
        out << "<g class=\"letters\" font-size=\"" << Number(letterSize)
            << "\" text-anchor=\"middle\">\n";
        for (std::size_t p = 0; p < n; ++p) {
            const std::string letter = Xml_Escaped(std::string(1, sequence[p]));
            out << "<text x=\"" << Number(centre(p)) << "\" y=\"-3\">" << letter << "</text>\n"
                << "<text x=\"" << Number(-letterRoom / 2) << "\" y=\""
                << Number(centre(p) + letterSize / 3) << "\">" << letter << "</text>\n";
        }
        out << "</g>\n";
    }
    // Numbers count from 1, as the positions of the text file do; each stands by the cell of
    // its position, above the columns and left of the rows.
    out << "<g class=\"numbers\" font-size=\"" << Number(numberFont) << "\" fill=\"#555\">\n";
    for (std::size_t position = interval; position <= n; position += interval) {
        out << "<text x=\"" << Number(centre(position - 1)) << "\" y=\"" << Number(-letterRoom - 4)
            << "\" text-anchor=\"middle\">" << position << "</text>\n"
            << "<text x=\"" << Number(-letterRoom - 4) << "\" y=\""
            << Number(centre(position - 1) + numberFont / 3) << "\" text-anchor=\"end\">"
            << position << "</text>\n";
    }
    out << "</g>\n</g>\n</svg>\n";
}
