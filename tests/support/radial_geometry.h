#pragma once

// Reads the geometry of a radial SVG picture back with pugixml and measures it: where each
// base is, whether the lines drawn join the bases they should, and how close things come.
// Written from what the picture shows, never from the layout code under test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "reference.h"

// A point of the picture, in its own units.
struct Svg_Point {
    double x = 0;
    double y = 0;
};

// A radial picture as read: every base circle's centre and its letter, in document order,
// the backbone's points and the pair lines' ends.
struct Radial_Picture {
    std::vector<Svg_Point> bases;
    std::string letters;
    std::vector<Svg_Point> backbone;
    std::vector<std::pair<Svg_Point, Svg_Point>> pairLines;
    std::string title;
    // The radius of the first base's circle.
    double circleRadius = 0;
    // The position numbers: their text and the middle of their digits (the baseline raised by
    // a third of the font size).
    std::vector<std::string> numbers;
    std::vector<Svg_Point> numberPlaces;
    // Each number's font size, and the baseline its digits stand on.
    std::vector<double> numberSizes;
    std::vector<double> numberBaselines;
};

// What the measures of a picture came to, in backbone steps (the median distance between
// consecutive bases).
struct Radial_Measures {
    double step = 0;
    // The least distance between two bases, the most any partners' distance strays from one
    // step, the shortest and the longest distance between consecutive bases.
    double closestBases = 1e300;
    double worstPartnerError = 0;
    double shortestLink = 1e300;
    double longestLink = 0;
    // Base pairs (index pairs) closer than half a step, and crossings of segments (backbone
    // links and pair lines that share no base).
    std::size_t closePairs = 0;
    std::size_t crossings = 0;
    // The least distance from a base to a segment (backbone link or pair line) not at it.
    double closestToLine = 1e300;
    // The longest distance between consecutive bases of a stem (on either strand of stacked
    // pairs) or of a hairpin loop and its closing pair, which are drawn a step apart.
    double longestPlainLink = 0;
    // The radius of the bases' circles.
    double circleRadius = 0;
    // The least distance from the middle of a position number to a base.
    double closestNumber = 1e300;
    // Position numbers whose digits (a box 0.6 of the font size wide a digit and 0.7 high
    // above the baseline) cover part of a base's circle.
    std::size_t numbersOnBases = 0;
    // Pairs of position numbers whose digits (boxes as above) overlap.
    std::size_t numbersOnNumbers = 0;
};

inline double Svg_Distance(Svg_Point a, Svg_Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Gives the distance from p to the segment a-b.
inline double Svg_Distance_To_Segment(Svg_Point p, Svg_Point a, Svg_Point b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double squared = dx * dx + dy * dy;
    const double along =
        squared == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / squared, 0.0, 1.0);
    return Svg_Distance(p, {a.x + along * dx, a.y + along * dy});
}

// Gives the picture in svg; fails the test when it is not well-formed or a base lacks its
// letter.
inline Radial_Picture Read_Radial_Picture(const std::string& svg) {
    Radial_Picture picture;
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_string(svg.c_str());
    EXPECT_TRUE(parsed) << parsed.description() << " at " << parsed.offset;
    const pugi::xml_node root = document.child("svg");
    EXPECT_TRUE(root.attribute("viewBox")) << "no viewBox";
    picture.title = root.child_value("title");
    for (const pugi::xpath_node& node : document.select_nodes("//circle[@class='base']")) {
        const pugi::xml_node circle = node.node();
        if (picture.bases.empty()) picture.circleRadius = circle.attribute("r").as_double();
        picture.bases.push_back(
            {circle.attribute("cx").as_double(), circle.attribute("cy").as_double()});
        const pugi::xml_node letter = circle.next_sibling();
        EXPECT_STREQ(letter.name(), "text") << "base " << picture.bases.size();
        picture.letters += std::string(letter.child_value()).substr(0, 1);
    }
    for (const pugi::xpath_node& node : document.select_nodes("//line[@class='pair']")) {
        const pugi::xml_node line = node.node();
        picture.pairLines.push_back(
            {{line.attribute("x1").as_double(), line.attribute("y1").as_double()},
             {line.attribute("x2").as_double(), line.attribute("y2").as_double()}});
    }
    for (const pugi::xpath_node& node : document.select_nodes("//text[@class='number']")) {
        const pugi::xml_node text = node.node();
        const double size = text.parent().attribute("font-size").as_double();
        picture.numbers.emplace_back(text.child_value());
        picture.numberPlaces.push_back(
            {text.attribute("x").as_double(), text.attribute("y").as_double() - size / 3});
        picture.numberSizes.push_back(size);
        picture.numberBaselines.push_back(text.attribute("y").as_double());
    }
    const pugi::xml_node polyline = document.select_node("//polyline[@class='backbone']").node();
    std::istringstream points(polyline.attribute("points").value());
    for (std::string point; points >> point;) {
        const std::size_t comma = point.find(',');
        picture.backbone.push_back(
            {std::stod(point.substr(0, comma)), std::stod(point.substr(comma + 1))});
    }
    return picture;
}

// Gives true when the segments a-b and c-d cross at a point inside both (touching ends and
// parallel overlaps aside).
inline bool Svg_Segments_Cross(Svg_Point a, Svg_Point b, Svg_Point c, Svg_Point d) {
    const auto side = [](Svg_Point o, Svg_Point p, Svg_Point q) {
        return (p.x - o.x) * (q.y - o.y) - (p.y - o.y) * (q.x - o.x);
    };
    const double d1 = side(c, d, a);
    const double d2 = side(c, d, b);
    const double d3 = side(a, b, c);
    const double d4 = side(a, b, d);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// Checks that picture draws the structure pairs of sequence: one circle per base with its
// letter, the backbone through the circles in order, one pair line between the partners of
// each pair (in any order; the same numbers for a line's ends as for the circles' centres);
// gives the measures of its geometry.
inline Radial_Measures Measure_Radial_Picture(const Radial_Picture& picture,
                                              const std::string& sequence,
                                              const Reference_Pairs& pairs) {
    Radial_Measures measures;
    const std::size_t n = sequence.size();
    EXPECT_EQ(picture.bases.size(), n);
    EXPECT_EQ(picture.letters, sequence);
    if (picture.bases.size() != n) return measures;
    if (n > 1) {
        EXPECT_EQ(picture.backbone.size(), n);
        for (std::size_t p = 0; p < std::min(n, picture.backbone.size()); ++p) {
            EXPECT_TRUE(picture.backbone[p].x == picture.bases[p].x &&
                        picture.backbone[p].y == picture.bases[p].y)
                << "the backbone misses base " << p;
        }
    }
    // Each pair line must start and end at a base's centre; the pairs they join, in any order,
    // are the structure's.
    std::vector<std::size_t> byPlace(n);
    for (std::size_t p = 0; p < n; ++p) byPlace[p] = p;
    const auto before = [&](std::size_t p, std::size_t q) {
        const Svg_Point a = picture.bases[p];
        const Svg_Point b = picture.bases[q];
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    };
    std::sort(byPlace.begin(), byPlace.end(), before);
    const auto baseAt = [&](Svg_Point point) -> int64_t {
        auto at = std::lower_bound(byPlace.begin(), byPlace.end(), point,
                                   [&](std::size_t p, Svg_Point q) {
                                       const Svg_Point a = picture.bases[p];
                                       return a.x < q.x || (a.x == q.x && a.y < q.y);
                                   });
        if (at == byPlace.end() || picture.bases[*at].x != point.x ||
            picture.bases[*at].y != point.y) {
            return -1;
        }
        return static_cast<int64_t>(*at);
    };
    Reference_Pairs drawn;
    std::vector<std::pair<std::size_t, std::size_t>> segments;
    for (const auto& [from, to] : picture.pairLines) {
        const int64_t a = baseAt(from);
        const int64_t b = baseAt(to);
        EXPECT_TRUE(a >= 0 && b >= 0) << "a pair line that does not join two bases";
        if (a < 0 || b < 0) continue;
        drawn.emplace_back(std::min(a, b), std::max(a, b));
        segments.emplace_back(a, b);
    }
    Reference_Pairs expected = pairs;
    std::sort(expected.begin(), expected.end());
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, expected);
    if (n < 2) return measures;

    std::vector<double> links;
    for (std::size_t p = 0; p + 1 < n; ++p) {
        links.push_back(Svg_Distance(picture.bases[p], picture.bases[p + 1]));
        segments.emplace_back(p, p + 1);
    }
    std::vector<double> sorted = links;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    measures.step = sorted[sorted.size() / 2];
    const double step = measures.step;
    EXPECT_GT(step, 0);
    if (step <= 0) return measures;
    measures.circleRadius = picture.circleRadius / step;
    for (const double link : links) {
        measures.shortestLink = std::min(measures.shortestLink, link / step);
        measures.longestLink = std::max(measures.longestLink, link / step);
    }
    std::vector<int64_t> partner(n, -1);
    for (const auto& [i, j] : pairs) {
        partner[i] = j;
        partner[j] = i;
    }
    std::vector<bool> plain(n, false);
    for (std::size_t p = 0; p + 1 < n; ++p) {
        plain[p] = partner[p] >= 0 && partner[p + 1] >= 0 && partner[p + 1] == partner[p] - 1;
    }
    for (const auto& [i, j] : pairs) {
        bool hairpin = true;
        for (int32_t p = i + 1; p < j && hairpin; ++p) hairpin = partner[p] < 0;
        for (int32_t p = i; p < j && hairpin; ++p) plain[p] = true;
    }
    for (std::size_t p = 0; p + 1 < n; ++p) {
        if (plain[p])
            measures.longestPlainLink = std::max(measures.longestPlainLink, links[p] / step);
    }
    for (const auto& [i, j] : pairs) {
        const double distance = Svg_Distance(picture.bases[i], picture.bases[j]) / step;
        measures.worstPartnerError = std::max(measures.worstPartnerError, std::abs(distance - 1));
    }
    // Bases sorted by x, so that each segment meets only the bases within its x range.
    std::vector<std::size_t> byX(n);
    for (std::size_t p = 0; p < n; ++p) byX[p] = p;
    std::sort(byX.begin(), byX.end(), [&](std::size_t p, std::size_t q) {
        return picture.bases[p].x < picture.bases[q].x;
    });
    // Bases within a step of each other along x are the only ones that can be closer than one
    // step (closer distances are all that is measured).
    for (std::size_t k = 0; k < n; ++k) {
        const Svg_Point a = picture.bases[byX[k]];
        for (std::size_t l = k + 1; l < n && picture.bases[byX[l]].x - a.x < step; ++l) {
            const double distance = std::min(Svg_Distance(a, picture.bases[byX[l]]) / step, 1.0);
            measures.closestBases = std::min(measures.closestBases, distance);
            if (distance < 0.5) ++measures.closePairs;
        }
    }
    for (std::size_t k = 0; k < picture.numberPlaces.size(); ++k) {
        const Svg_Point number = picture.numberPlaces[k];
        const double size = picture.numberSizes[k];
        const double halfWidth = 0.3 * size * static_cast<double>(picture.numbers[k].size());
        const double baseline = picture.numberBaselines[k];
        bool onBase = false;
        for (const Svg_Point& base : picture.bases) {
            measures.closestNumber =
                std::min(measures.closestNumber, Svg_Distance(number, base) / step);
            const double dx =
                std::max({0.0, number.x - halfWidth - base.x, base.x - number.x - halfWidth});
            const double dy = std::max({0.0, baseline - 0.7 * size - base.y, base.y - baseline});
            if (std::hypot(dx, dy) < 0.9 * picture.circleRadius) onBase = true;
        }
        if (onBase) ++measures.numbersOnBases;
        for (std::size_t l = 0; l < k; ++l) {
            const double otherHalfWidth =
                0.3 * picture.numberSizes[l] * static_cast<double>(picture.numbers[l].size());
            const double apartX =
                std::abs(picture.numberPlaces[l].x - number.x) - halfWidth - otherHalfWidth;
            const double otherBaseline = picture.numberBaselines[l];
            const double apartY = std::max(otherBaseline - 0.7 * picture.numberSizes[l] - baseline,
                                           baseline - 0.7 * size - otherBaseline);
            if (apartX < 0 && apartY < 0) ++measures.numbersOnNumbers;
        }
    }
    // Segments sorted by their left end so that only those whose x ranges meet are compared.
    struct Extent {
        double left;
        double right;
        std::size_t index;
    };
    std::vector<Extent> extents;
    for (std::size_t s = 0; s < segments.size(); ++s) {
        const Svg_Point a = picture.bases[segments[s].first];
        const Svg_Point b = picture.bases[segments[s].second];
        extents.push_back({std::min(a.x, b.x), std::max(a.x, b.x), s});
    }
    std::sort(extents.begin(), extents.end(),
              [](const Extent& a, const Extent& b) { return a.left < b.left; });
    for (const Extent& extent : extents) {
        const auto [a, b] = segments[extent.index];
        const double reach = step;
        auto from =
            std::lower_bound(byX.begin(), byX.end(), extent.left - reach,
                             [&](std::size_t p, double x) { return picture.bases[p].x < x; });
        for (; from != byX.end() && picture.bases[*from].x <= extent.right + reach; ++from) {
            if (*from == a || *from == b) continue;
            const double distance =
                Svg_Distance_To_Segment(picture.bases[*from], picture.bases[a], picture.bases[b]);
            measures.closestToLine =
                std::min(measures.closestToLine, std::min(distance / step, 1.0));
        }
    }
    for (std::size_t e = 0; e < extents.size(); ++e) {
        for (std::size_t f = e + 1; f < extents.size() && extents[f].left <= extents[e].right;
             ++f) {
            const auto [a, b] = segments[extents[e].index];
            const auto [c, d] = segments[extents[f].index];
            if (a == c || a == d || b == c || b == d) continue;
            if (Svg_Segments_Cross(picture.bases[a], picture.bases[b], picture.bases[c],
                                   picture.bases[d])) {
                ++measures.crossings;
            }
        }
    }
    return measures;
}
