#include "render/svg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <sstream>

namespace {

// The picture's measures, in its own units, which viewers show as pixels. Bases stand step
// apart; a sequence so long that its line would be wider than widestLine (about a screen's
// width) gets a smaller step instead, so that the whole picture is seen at its own size and
// its lines, title and numbers keep their size whatever the length. Letters shrink with a
// small step and are left out once they could no longer be read.
constexpr double baseStep = 10.0;
constexpr double widestLine = 1500.0;
constexpr double letterLeastStep = 2.5;
constexpr double margin = 20.0;
constexpr double titleSize = 14.0;
constexpr double countSize = 11.0;
constexpr double letterSize = 9.0;
constexpr double numberSize = 7.0;
// A monospace character is about this much of its font size wide.
constexpr double characterWidth = 0.62;
// Room between two position numbers.
constexpr double numberGap = 3.0;
// Arcs are half as high as they are wide, so that long pairs do not make the picture tall.
constexpr double arcFlatness = 0.5;

constexpr const char* replacement = "\xEF\xBF\xBD";

// Gives the length of the UTF-8 character that starts at text[at] when it is one XML allows,
// else 0.
std::size_t Allowed_Character_Length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' ? 1 : 0;
    std::size_t length = 0;
    uint32_t code = 0;
    if ((lead & 0xE0U) == 0xC0) {
        length = 2;
        code = lead & 0x1FU;
    } else if ((lead & 0xF0U) == 0xE0) {
        length = 3;
        code = lead & 0x0FU;
    } else if ((lead & 0xF8U) == 0xF0) {
        length = 4;
        code = lead & 0x07U;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0U) != 0x80) return 0;
        code = (code << 6U) | (byte(k) & 0x3FU);
    }
    static constexpr uint32_t leastOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool overlong = code < leastOfLength[length];
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    const bool forbidden = code == 0xFFFE || code == 0xFFFF || code > 0x10FFFF;
    return overlong || surrogate || forbidden ? 0 : length;
}

std::string Number(double value) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << value;
    std::string written = text.str();
    if (written.size() > 2 && written.compare(written.size() - 2, 2, ".0") == 0) {
        written.resize(written.size() - 2);
    }
    return written;
}

// Gives how many bases apart the position numbers stand: every 10 where they fit, else every
// 20, 50, 100, 200, 500, ... bases, the first at which the widest number fits between two.
std::size_t Number_Interval(std::size_t length, double step) {
    const double widest =
        static_cast<double>(std::to_string(length).size()) * numberSize * characterWidth +
        numberGap;
    std::size_t interval = 10;
    for (int k = 0; static_cast<double>(interval) * step < widest && interval < length; ++k) {
        interval = interval * (k % 3 == 1 ? 5 : 2) / (k % 3 == 1 ? 2 : 1);
    }
    return interval;
}

}  // namespace

std::string Svg_Decimal(double value) {
    // Rounded as printf's "%.2f" rounds, to nearest and ties to even on the exact binary value,
    // without a stream per number: a drawing of a million bases writes millions of them. Below
    // 2^50 / 100 the product value * 100 is exactly hundreds + low (an FMA gives low), so the
    // hundredths to keep are the integer nearest to that sum.
    constexpr double fastBelow = 1e13;
    if (std::abs(value) < fastBelow) {
        const double hundreds = value * 100;
        const double low = std::fma(value, 100, -hundreds);
        double kept = std::nearbyint(hundreds);
        const double fraction = hundreds - kept;
        // |fraction| <= 1/2; only at exactly a half can low push the sum past it.
        if ((fraction == 0.5 && low > 0) || (fraction == -0.5 && low < 0)) {
            kept += fraction * 2;
        }
        auto whole = static_cast<int64_t>(kept);
        std::array<char, 24> digits{};
        char* end = digits.data() + digits.size();
        char* at = end;
        const bool negative = whole < 0;
        if (negative) whole = -whole;
        const auto cents = static_cast<int32_t>(whole % 100);
        whole /= 100;
        if (cents != 0) {
            if (cents % 10 != 0) *--at = static_cast<char>('0' + cents % 10);
            *--at = static_cast<char>('0' + cents / 10);
            *--at = '.';
        }
        do {
            *--at = static_cast<char>('0' + whole % 10);
            whole /= 10;
        } while (whole != 0);
        if (negative) *--at = '-';
        return std::string(at, end);
    }
    // Beyond, by printf itself; the largest double has 309 digits before the point.
    std::array<char, 320> digits{};
    std::snprintf(digits.data(), digits.size(), "%.2f", value);
    std::string written(digits.data());
    while (written.back() == '0') written.pop_back();
    if (written.back() == '.') written.pop_back();
    return written == "-0" ? "0" : written;
}

std::string Xml_Escaped(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Allowed_Character_Length(text, at);
        if (length == 0) {
            escaped += replacement;
            ++at;
            continue;
        }
        switch (text[at]) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&apos;";
                break;
            default:
                escaped.append(text, at, length);
        }
        at += length;
    }
    return escaped;
}

std::string Pair_Hook(const Base_Pair& pair, bool linked) {
    if (!linked) return {};
    return " data-i=\"" + std::to_string(pair.i) + "\" data-j=\"" + std::to_string(pair.j) + "\"";
}

std::string Base_Hook(std::size_t position, bool linked) {
    return linked ? " data-base=\"" + std::to_string(position) + "\"" : std::string();
}

void Write_Svg(std::ostream& out, const std::string& title, const std::string& sequence,
               const RNA_2nd_Struct& thisStruct, bool linked) {
    const auto n = static_cast<double>(sequence.size());
    const double step = n * baseStep > widestLine ? widestLine / n : baseStep;
    const bool letters = step >= letterLeastStep;
    const double letterFont = std::min(letterSize, step / characterWidth);
    const std::string pairCount =
        std::to_string(thisStruct.size()) + (thisStruct.size() == 1 ? " pair" : " pairs");

    int32_t widestSpan = 0;
    for (const Base_Pair& pair : thisStruct) widestSpan = std::max(widestSpan, pair.j - pair.i);
    const double lineWidth = std::max(n - 1, 0.0) * step;
    const double titleFont = titleSize;
    const double countFont = countSize;
    const double titleWidth = static_cast<double>(title.size()) * titleFont * characterWidth;
    const double width = std::max(lineWidth, titleWidth) + 2 * margin;
    const double arcTop = margin + titleFont + countFont + margin;
    const double baseline = arcTop + widestSpan * step / 2 * arcFlatness;
    const double height = baseline + letterSize + numberSize + margin + 4;
    const auto x = [&](int32_t position) { return Number(margin + position * step); };

    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " << Number(width) << ' '
        << Number(height) << "\" width=\"" << Number(width) << "\" height=\"" << Number(height)
        << "\" font-family=\"monospace\">\n"
        << "<title>" << Xml_Escaped(title) << " (" << pairCount << ")</title>\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"" << Number(margin) << "\" y=\"" << Number(margin + titleFont)
        << "\" font-size=\"" << Number(titleFont) << "\">" << Xml_Escaped(title) << "</text>\n"
        << "<text x=\"" << Number(margin) << "\" y=\"" << Number(margin + titleFont + countFont + 4)
        << "\" font-size=\"" << Number(countFont) << "\" fill=\"#555\">" << pairCount
        << "</text>\n";

    out << "<g fill=\"none\" stroke=\"#1f5fa8\" stroke-width=\"1\">\n";
    for (const Base_Pair& pair : thisStruct) {
        const double radius = (pair.j - pair.i) * step / 2;
        out << "<path class=\"pair\"" << Pair_Hook(pair, linked) << " d=\"M " << x(pair.i) << ' '
            << Number(baseline) << " A " << Number(radius) << ' ' << Number(radius * arcFlatness)
            << " 0 0 1 " << x(pair.j) << ' ' << Number(baseline) << "\"/>\n";
    }
    out << "</g>\n";

    out << "<line x1=\"" << x(0) << "\" y1=\"" << Number(baseline) << "\" x2=\""
        << Number(margin + lineWidth) << "\" y2=\"" << Number(baseline)
        << "\" stroke=\"#999\" stroke-width=\"0.5\"/>\n";
    const double letterLine = baseline + letterSize + 1;
    if (letters) {
        out << "<g font-size=\"" << Number(letterFont) << "\" text-anchor=\"middle\">\n";
        for (std::size_t p = 0; p < sequence.size(); ++p) {
            out << "<text" << Base_Hook(p, linked) << " x=\"" << x(static_cast<int32_t>(p))
                << "\" y=\"" << Number(letterLine) << "\">"
                << Xml_Escaped(std::string(1, sequence[p])) << "</text>\n";
        }
        out << "</g>\n";
    }
    // Numbers count from 1, as position numbers in other tools' files do.
    const std::size_t interval = Number_Interval(sequence.size(), step);
    out << "<g font-size=\"" << Number(numberSize) << "\" text-anchor=\"middle\" fill=\"#555\">\n";
    for (std::size_t position = interval; position <= sequence.size(); position += interval) {
        out << "<text x=\"" << x(static_cast<int32_t>(position - 1)) << "\" y=\""
            << Number((letters ? letterLine : baseline) + numberSize + 2) << "\">" << position
            << "</text>\n";
    }
    out << "</g>\n</svg>\n";
}
