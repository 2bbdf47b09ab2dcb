#include "render/radial_svg.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iomanip>
#include <numbers>
#include <sstream>
#include <utility>
#include <vector>

#include "render/radial_layout.h"
#include "render/svg.h"

namespace {

constexpr double pi = std::numbers::pi;

// The picture's measures, in its own units. A backbone step is widestStep long while the
// drawing fits into about largestExtent across, shorter for larger drawings, but never shorter
// than narrowestStep; everything that belongs to the bases scales with the step, the title
// does not.
constexpr double widestStep = 20.0;
constexpr double narrowestStep = 4.0;
constexpr double largestExtent = 2000.0;
constexpr double margin = 20.0;
constexpr double titleSize = 14.0;
constexpr double countSize = 11.0;
// In backbone steps: the circle of a base (below half the least distance between bases, so
// that circles never touch), its letter, a position number and how far it stands out.
constexpr double circleRadius = 0.36;
constexpr double letterSize = 0.5;
constexpr double numberSize = 0.45;
constexpr double numberDistance = 1.05;
// Digits are about this much of their font size high; numbers keep numberGap from the rest.
constexpr double numberHeight = 0.75;
constexpr double numberGap = 0.08;
// More than the rounding of any distance measured here, so that a bound this much beyond the
// room found so far leaves it as the exact measure would.
constexpr double roundingSlack = 1e-9;
// A glyph's baseline lies this much of its font size below its middle.
constexpr double baselineDrop = 0.35;
// A monospace character is about this much of its font size wide.
constexpr double characterWidth = 0.62;

// Gives value as the picture writes it.
std::string Number(double value) {
    return Svg_Decimal(value);
}

// Gives the unit vector along v, or nothing (0, 0) for a vector too short to have a direction.
Point Unit_Vector(Point v) {
    const double length = std::hypot(v.x, v.y);
    return length < 1e-9 ? Point{} : Point{v.x / length, v.y / length};
}

// Gives the direction, away from a base's neighbours and partner, in which its number stands.
Point Number_Direction(const std::vector<Point>& places, const std::vector<int32_t>& partner,
                       std::size_t p) {
    const Point here = places[p];
    const auto away = [&](std::size_t other) {
        return Unit_Vector({here.x - places[other].x, here.y - places[other].y});
    };
    Point sum;
    const auto add = [&](Point v) {
        sum.x += v.x;
        sum.y += v.y;
    };
    if (p > 0) add(away(p - 1));
    if (p + 1 < places.size()) add(away(p + 1));
    if (partner[p] >= 0) add(away(static_cast<std::size_t>(partner[p])));
    const Point direction = Unit_Vector(sum);
    return direction.x == 0 && direction.y == 0 ? Point{0, -1} : direction;
}

// A box around a position number, in steps: its centre and half its width and height.
struct Number_Box {
    Point centre;
    double halfWidth = 0;
    double halfHeight = 0;
};

// Gives the distance from p to box, 0 inside it.
double Distance_To_Box(Point p, const Number_Box& box) {
    const double dx = std::max(0.0, std::abs(p.x - box.centre.x) - box.halfWidth);
    const double dy = std::max(0.0, std::abs(p.y - box.centre.y) - box.halfHeight);
    // hypot(d, 0) is d exactly, and the sides of the box are most of what comes near it.
    if (dx == 0) return dy;
    if (dy == 0) return dx;
    return std::hypot(dx, dy);
}

// Gives the distance from the segment a-b to box, 0 where they meet.
double Segment_To_Box(Point a, Point b, const Number_Box& box) {
    // The closest point of a segment to a convex box is found by ternary search along it: the
    // distance is a convex function of the position on the segment.
    double low = 0;
    double high = 1;
    const auto at = [&](double t) {
        return Distance_To_Box({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}, box);
    };
    for (int k = 0; k < 40; ++k) {
        const double first = low + (high - low) / 3;
        const double second = high - (high - low) / 3;
        if (at(first) <= at(second)) {
            high = second;
        } else {
            low = first;
        }
    }
    return std::min({at(low), at(0), at(1)});
}

// Gives a lower bound of the distance from the segment a-b to box: how far the box lies beyond
// the line through a and b, 0 where the line meets it; the segment is never nearer.
double Line_To_Box(Point a, Point b, const Number_Box& box) {
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    if (length < 1e-9) return 0;
    const double normalX = (a.y - b.y) / length;
    const double normalY = (b.x - a.x) / length;
    const double across = std::abs(normalX * (box.centre.x - a.x) + normalY * (box.centre.y - a.y));
    const double extent = std::abs(normalX) * box.halfWidth + std::abs(normalY) * box.halfHeight;
    return std::max(0.0, across - extent);
}

// Finds the items (bases or number boxes) whose point lies in a window of unit cells. The
// items are kept by blocks of blockCells x blockCells unit cells, in a table of the blocks in
// use (open addressing by a hash of the block), each block with its items chained through next
// in the order they were added, every item with its point and its unit cell; a window of a
// few cells then takes a few probes and a filter. Lookups are most of the time of placing the
// numbers of a long drawing.
class Cell_Grid {
  public:
    // Gives a grid for about count items.
    explicit Cell_Grid(std::size_t count) {
        std::size_t size = 16;
        while (size < count + 16) size *= 2;
        slots.assign(size, Slot{});
        mask = size - 1;
    }

    // Gives the unit cell of point p.
    static std::pair<int64_t, int64_t> Cell_Of(Point p) {
        return {static_cast<int64_t>(std::floor(p.x)), static_cast<int64_t>(std::floor(p.y))};
    }

    // Adds an item at p, numbered as the items before it plus one.
    void Add(Point p) {
        const auto [x, y] = Cell_Of(p);
        const int64_t blockX = Block_Of(x);
        const int64_t blockY = Block_Of(y);
        if (Find(blockX, blockY).head < 0) {
            if (++used * 2 > slots.size()) Grow();
            Slot& slot = Find(blockX, blockY);
            slot.x = blockX;
            slot.y = blockY;
        }
        Slot& slot = Find(blockX, blockY);
        items.push_back(Item{p, x, y, slot.head});
        slot.head = static_cast<int32_t>(items.size() - 1);
    }

    // Calls visit with the number and the point of every item in the unit cells fromX .. toX
    // by fromY .. toY, in no particular order.
    template <typename Visit>
    void For_Each(int64_t fromX, int64_t toX, int64_t fromY, int64_t toY,
                  const Visit& visit) const {
        for (int64_t blockX = Block_Of(fromX); blockX <= Block_Of(toX); ++blockX) {
            for (int64_t blockY = Block_Of(fromY); blockY <= Block_Of(toY); ++blockY) {
                for (int32_t at = Find(blockX, blockY).head; at >= 0;
                     at = items[static_cast<std::size_t>(at)].next) {
                    const Item& item = items[static_cast<std::size_t>(at)];
                    if (item.x >= fromX && item.x <= toX && item.y >= fromY && item.y <= toY) {
                        visit(static_cast<std::size_t>(at), item.point);
                    }
                }
            }
        }
    }

  private:
    static constexpr int64_t blockCells = 4;

    struct Slot {
        int64_t x = 0;
        int64_t y = 0;
        int32_t head = -1;
    };

    struct Item {
        Point point;
        int64_t x = 0;
        int64_t y = 0;
        int32_t next = -1;
    };

    static int64_t Block_Of(int64_t cell) {
        return cell >= 0 ? cell / blockCells : -((-cell + blockCells - 1) / blockCells);
    }

    Slot& Find(int64_t x, int64_t y) {
        return const_cast<Slot&>(static_cast<const Cell_Grid&>(*this).Find(x, y));
    }

    const Slot& Find(int64_t x, int64_t y) const {
        const uint64_t hash = (static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ULL) ^
                              (static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4FULL);
        for (auto at = static_cast<std::size_t>(hash ^ (hash >> 29)) & mask;;
             at = (at + 1) & mask) {
            const Slot& slot = slots[at];
            if (slot.head < 0 || (slot.x == x && slot.y == y)) return slot;
        }
    }

    void Grow() {
        std::vector<Slot> old(slots.size() * 2, Slot{});
        old.swap(slots);
        mask = slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.head >= 0) Find(slot.x, slot.y) = slot;
        }
    }

    std::vector<Slot> slots;
    std::size_t mask = 0;
    std::size_t used = 0;
    std::vector<Item> items;
};

// Places of the position numbers: for every tenth base the box of its number, in the first
// direction, turning from the one away from its neighbours and partner by 30-degree steps
// either way, and at the first distance (one, one and a half, then two number distances, since
// a crowded loop may leave no room close by), in which it keeps clear of every base circle,
// line and number placed before it; where none is clear, the place with most room. A grid of unit
// cells finds the bases near a place; the lines looked at are those of these bases. Another finds
// the numbers placed near it: one farther than numberGap beyond its box can neither make a place
// clear nor crowded, so the places are those that every number placed before would give, in
// time that grows with the length rather than its square.
std::vector<Number_Box> Number_Places(const std::vector<Point>& places,
                                      const std::vector<int32_t>& partner) {
    Cell_Grid cells(places.size());
    const auto cell = [](Point p) { return Cell_Grid::Cell_Of(p); };
    for (const Point& p : places) cells.Add(p);
    std::vector<Number_Box> boxes;
    Cell_Grid boxCells(places.size() / 10);
    double widest = 0;
    double tallest = 0;
    for (std::size_t position = 10; position <= places.size(); position += 10) {
        const std::size_t p = position - 1;
        const Point away = Number_Direction(places, partner, p);
        const double digits = static_cast<double>(std::to_string(position).size());
        Number_Box best;
        double bestRoom = -1e300;
        for (const double distance : {numberDistance, 1.5 * numberDistance, 2 * numberDistance}) {
            for (int turn = 0; turn < 12 && bestRoom < numberGap; ++turn) {
                const int sixths = (turn % 2 == 0 ? 1 : -1) * ((turn + 1) / 2);
                const double angle = sixths * pi / 6;
                const double c = std::cos(angle);
                const double s = std::sin(angle);
                const Point direction = {c * away.x - s * away.y, s * away.x + c * away.y};
                const Number_Box box = {
                    {places[p].x + distance * direction.x, places[p].y + distance * direction.y},
                    digits * characterWidth * numberSize / 2,
                    numberSize * numberHeight / 2};
                double room = 1e300;
                const auto [cx, cy] = cell(box.centre);
                cells.For_Each(cx - 2, cx + 2, cy - 2, cy + 2, [&](std::size_t q, Point a) {
                    room = std::min(room, Distance_To_Box(a, box) - circleRadius);
                    const auto line = [&](std::size_t other) {
                        // No point of the line is nearer the box than its bounding
                        // box: a line that far cannot lessen the room.
                        const Point b = places[other];
                        const double gapX =
                            std::max({0.0, std::min(a.x, b.x) - (box.centre.x + box.halfWidth),
                                      (box.centre.x - box.halfWidth) - std::max(a.x, b.x)});
                        const double gapY =
                            std::max({0.0, std::min(a.y, b.y) - (box.centre.y + box.halfHeight),
                                      (box.centre.y - box.halfHeight) - std::max(a.y, b.y)});
                        if (std::hypot(gapX, gapY) >= room) return;
                        if (Line_To_Box(a, b, box) >= room + roundingSlack) return;
                        room = std::min(room, Segment_To_Box(a, b, box));
                    };
                    if (q + 1 < places.size()) line(q + 1);
                    if (partner[q] > static_cast<int32_t>(q)) {
                        line(static_cast<std::size_t>(partner[q]));
                    }
                });
                // A number nearer than numberGap lies within these many cells either way.
                const auto reachX =
                    static_cast<int64_t>(std::ceil(numberGap + box.halfWidth + widest)) + 1;
                const auto reachY =
                    static_cast<int64_t>(std::ceil(numberGap + box.halfHeight + tallest)) + 1;
                boxCells.For_Each(cx - reachX, cx + reachX, cy - reachY, cy + reachY,
                                  [&](std::size_t k, Point /*centre*/) {
                                      const Number_Box& other = boxes[k];
                                      const double gapX = std::abs(other.centre.x - box.centre.x) -
                                                          other.halfWidth - box.halfWidth;
                                      const double gapY = std::abs(other.centre.y - box.centre.y) -
                                                          other.halfHeight - box.halfHeight;
                                      room = std::min(room, std::max(gapX, gapY));
                                  });
                if (room > bestRoom) {
                    bestRoom = room;
                    best = box;
                }
            }
        }
        boxCells.Add(best.centre);
        widest = std::max(widest, best.halfWidth);
        tallest = std::max(tallest, best.halfHeight);
        boxes.push_back(best);
    }
    return boxes;
}

}  // namespace

void Write_Radial_Svg(std::ostream& out, const std::string& title, const std::string& sequence,
                      const RNA_2nd_Struct& thisStruct, bool linked) {
    const auto n = static_cast<int32_t>(sequence.size());
    const std::vector<Point> places = Radial_Layout(n, thisStruct);
    std::vector<int32_t> partner(sequence.size(), -1);
    for (const Base_Pair& pair : thisStruct) {
        partner[pair.i] = pair.j;
        partner[pair.j] = pair.i;
    }
    std::vector<Point> numbers;
    for (const Number_Box& box : Number_Places(places, partner)) numbers.push_back(box.centre);

    // The drawing's extent in steps, each base with its circle, each number with its width.
    double left = 0;
    double right = 0;
    double bottom = 0;
    double top = 0;
    if (!places.empty()) {
        left = right = places[0].x;
        bottom = top = places[0].y;
    }
    const auto cover = [&](Point p, double halfWidth, double halfHeight) {
        left = std::min(left, p.x - halfWidth);
        right = std::max(right, p.x + halfWidth);
        bottom = std::min(bottom, p.y - halfHeight);
        top = std::max(top, p.y + halfHeight);
    };
    for (const Point& p : places) cover(p, circleRadius, circleRadius);
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        const double digits = static_cast<double>(std::to_string(10 * (k + 1)).size());
        cover(numbers[k], digits * characterWidth * numberSize / 2, numberSize / 2);
    }
    const double extent = std::max(right - left, top - bottom);
    const double step =
        std::clamp(largestExtent / std::max(extent, 1.0), narrowestStep, widestStep);

    const std::string pairCount =
        std::to_string(thisStruct.size()) + (thisStruct.size() == 1 ? " pair" : " pairs");
    const double titleWidth = static_cast<double>(title.size()) * titleSize * characterWidth;
    const double drawingTop = margin + titleSize + countSize + 4 + margin;
    const double width = std::max((right - left) * step, titleWidth) + 2 * margin;
    const double height = drawingTop + (top - bottom) * step + margin;
    const auto x = [&](Point p) { return Number(margin + (p.x - left) * step); };
    const auto y = [&](Point p) { return Number(drawingTop + (top - p.y) * step); };
    // Every base's place is written three or four times: each is formatted once.
    std::vector<std::string> baseX(places.size());
    std::vector<std::string> baseY(places.size());
    for (std::size_t p = 0; p < places.size(); ++p) {
        baseX[p] = x(places[p]);
        baseY[p] = y(places[p]);
    }
    const auto yText = [&](Point p, double size) {
        return Number(drawingTop + (top - p.y) * step + baselineDrop * size);
    };

    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " << Number(width) << ' '
        << Number(height) << "\" width=\"" << Number(width) << "\" height=\"" << Number(height)
        << "\" font-family=\"monospace\">\n"
        << "<title>" << Xml_Escaped(title) << " (" << pairCount << ")</title>\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"" << Number(margin) << "\" y=\"" << Number(margin + titleSize)
        << "\" font-size=\"" << Number(titleSize) << "\">" << Xml_Escaped(title) << "</text>\n"
        << "<text x=\"" << Number(margin) << "\" y=\"" << Number(margin + titleSize + countSize + 4)
        << "\" font-size=\"" << Number(countSize) << "\" fill=\"#555\">" << pairCount
        << "</text>\n";

    const double lineWidth = std::max(1.0, 0.08 * step);
    if (places.size() > 1) {
        out << "<polyline class=\"backbone\" fill=\"none\" stroke=\"#999\" stroke-width=\""
            << Number(lineWidth) << "\" points=\"";
        for (std::size_t p = 0; p < places.size(); ++p) {
            out << (p == 0 ? "" : " ") << baseX[p] << ',' << baseY[p];
        }
        out << "\"/>\n";
    }
    out << "<g stroke=\"#1f5fa8\" stroke-width=\"" << Number(1.5 * lineWidth) << "\">\n";
    for (const Base_Pair& pair : thisStruct) {
        out << "<line class=\"pair\"" << Pair_Hook(pair, linked) << " x1=\"" << baseX[pair.i]
            << "\" y1=\"" << baseY[pair.i] << "\" x2=\"" << baseX[pair.j] << "\" y2=\""
            << baseY[pair.j] << "\"/>\n";
    }
    out << "</g>\n";

    const double letterFont = letterSize * step;
    out << "<g font-size=\"" << Number(letterFont) << "\" text-anchor=\"middle\">\n";
    const std::string circleRest = "\" r=\"" + Number(circleRadius * step) +
                                   "\" fill=\"white\" stroke=\"#555\" stroke-width=\"" +
                                   Number(lineWidth / 2) + "\"/><text class=\"letter\" x=\"";
    for (std::size_t p = 0; p < places.size(); ++p) {
        out << "<circle class=\"base\"" << Base_Hook(p, linked) << " cx=\"" << baseX[p]
            << "\" cy=\"" << baseY[p] << circleRest << baseX[p] << "\" y=\""
            << yText(places[p], letterFont) << "\">" << Xml_Escaped(std::string(1, sequence[p]))
            << "</text>\n";
    }
    out << "</g>\n";

    // Numbers count from 1, as in the arc diagram.
    const double numberFont = numberSize * step;
    out << "<g font-size=\"" << Number(numberFont) << "\" text-anchor=\"middle\" fill=\"#555\">\n";
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        out << "<text class=\"number\" x=\"" << x(numbers[k]) << "\" y=\""
            << yText(numbers[k], numberFont) << "\">" << 10 * (k + 1) << "</text>\n";
    }
    out << "</g>\n</svg>\n";
}
