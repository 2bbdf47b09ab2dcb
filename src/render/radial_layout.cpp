#include "render/radial_layout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

// The drawing is a tree of units: a unit is a stem (a run of stacked pairs) and the loop its
// innermost pair closes; the loop's elements are its unpaired bases and the stems that leave it
// (its branches). The bases outside every pair form the root, drawn along a line.
//
// Each unit is laid out in a frame of its own: its first (outermost) pair at (-0.5, 0) and
// (0.5, 0), the stem going up along +y one step per pair, the loop a circle of radius R around
// (0, s - 1 + h) with h = sqrt(R^2 - 1/4), so that its closing pair is a chord of length 1. A
// loop's elements follow its closing pair clockwise at "turns" t, angles measured clockwise
// from straight down; a branch's first pair is the chord around its turn, and the branch's
// frame has its +y axis pointing outwards through the middle of that chord.
//
// Units are laid out from the leaves up, each loop knowing only the convex hulls of its
// branches (in their own frames), and two rules keep the drawing free of overlaps:
//  - every unit lies in the half-plane y >= 0 of its own frame, beyond its first pair;
//  - seen from the centre of a loop, the angular sectors its branches occupy (each base
//    widened by a disc of radius leastBaseDistance / 2) are disjoint from one another, from the
//    loop's unpaired bases and from its closing pair; on the root line the same holds for the
//    branches' extents along x.
// The first rule keeps a branch off the chords of the loop it leaves, the second keeps
// branches off each other; together they hold for the whole tree by induction. A loop is first
// tried at the smallest radius at which its sectors fit, its elements a regular polygon of unit
// sides where nothing is in the way; when a branch would reach below the unit's first pair,
// the loop grows and its branches gather forwards until none does. The root's branches are
// placed last, by their bases themselves rather than their hulls, so that the bases of the
// root line can stand close beside the stems.

namespace {

constexpr double pi = std::numbers::pi;
constexpr double baseReach = leastBaseDistance / 2;
// Slack for rounding in the comparisons of angles and heights.
constexpr double tolerance = 1e-9;
// The loop radius grows by this factor per try while branches reach back too far.
constexpr double radiusGrowth = 1.08;
constexpr int mostGrowths = 600;
constexpr int bisections = 60;
// Away from its stem by more than lowReach, a unit's branches keep clearance above its first
// pair.
constexpr double lowReach = 1.5;
constexpr double clearance = 0.5;
// Hulls of more vertices than smallHull are simplified, each step adding at most a slack that
// starts at hullSlack.
constexpr std::size_t smallHull = 32;
constexpr double hullSlack = 0.05;
// The step in which the bases and branches of the root line try places.
constexpr double rootProbe = 0.05;

// A rigid motion of the plane: a rotation by angle, then a shift to origin.
struct Placement {
    Point origin;
    double angle = 0;
};

// Gives p moved by placement.
Point Placed(const Placement& placement, Point p) {
    const double c = std::cos(placement.angle);
    const double s = std::sin(placement.angle);
    return {placement.origin.x + c * p.x - s * p.y, placement.origin.y + s * p.x + c * p.y};
}

// A loop element: an unpaired base (its position) or a branch (the index of its unit).
struct Element {
    int32_t index = 0;
    bool isBranch = false;
};

struct Unit {
    int32_t first = 0;
    int32_t last = 0;
    int32_t stemLength = 0;
    int32_t parent = -1;
    std::vector<Element> elements;
    // The turn of every element, in the order of elements.
    std::vector<double> turns;
    double radius = 0.5;
    // Where the unit's frame lies in its parent's frame; a branch of the root is moved into
    // place by the root line instead.
    Placement placement;
};

// The sector a branch occupies on either side of its turn, seen from the loop centre.
struct Reach {
    double before = 0;
    double after = 0;
};

// Gives the sector that a branch of the given hull (in its own frame) occupies around its turn,
// seen from a centre at (0, -centreDistance) of that frame; needs the hull in y >= 0 and
// centreDistance > baseReach.
Reach Branch_Reach(const std::vector<Point>& hull, double centreDistance) {
    Reach reach;
    for (const Point& v : hull) {
        const double along = v.y + centreDistance;
        const double angle = std::atan2(v.x, along);
        const double widening = std::asin(std::min(1.0, baseReach / std::hypot(v.x, along)));
        reach.before = std::max(reach.before, widening - angle);
        reach.after = std::max(reach.after, angle + widening);
    }
    return reach;
}

// Gives the convex hull of points, counterclockwise, by Andrew's monotone chain.
std::vector<Point> Convex_Hull(std::vector<Point> points) {
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    if (points.size() < 3) return points;
    const auto cross = [](const Point& o, const Point& a, const Point& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<Point> hull(2 * points.size());
    std::size_t size = 0;
    for (const Point& p : points) {
        while (size >= 2 && cross(hull[size - 2], hull[size - 1], p) <= 0) --size;
        hull[size++] = p;
    }
    const std::size_t lower = size + 1;
    for (std::size_t k = points.size() - 1; k-- > 0;) {
        while (size >= lower && cross(hull[size - 2], hull[size - 1], points[k]) <= 0) --size;
        hull[size++] = points[k];
    }
    hull.resize(size - 1);
    return hull;
}

// Gives a convex polygon that holds the convex polygon hull (counterclockwise) with fewer
// vertices once it has more than smallHull: an edge goes where its two neighbours, extended,
// meet less than a slack beyond it, and their meeting point takes the place of its two ends.
// The slack starts at hullSlack and doubles while more than twice smallHull vertices are left.
// The meeting point lies on both neighbours' lines, so edges that do not share an end can go in
// the same pass. Everything inside hull stays inside, so every distance and angle measured on
// the result errs on the safe side; the long smooth curves of deep structures shrink from
// thousands of vertices to a few dozen.
std::vector<Point> Simplified_Hull(std::vector<Point> hull) {
    const auto cross = [](Point a, Point b) { return a.x * b.y - a.y * b.x; };
    double slack = hullSlack;
    for (bool merged = true; hull.size() > smallHull;) {
        if (!merged) {
            if (hull.size() <= 2 * smallHull) break;
            slack *= 2;
        }
        merged = false;
        const std::size_t m = hull.size();
        std::vector<Point> next;
        next.reserve(m);
        // Edge k joins hull[k] and hull[k + 1]; the last edge may not go when the first did.
        bool firstWent = false;
        for (std::size_t k = 0; k < m; ++k) {
            const Point before = hull[(k + m - 1) % m];
            const Point a = hull[k];
            const Point b = hull[(k + 1) % m];
            const Point after = hull[(k + 2) % m];
            const Point incoming = {a.x - before.x, a.y - before.y};
            const Point outgoing = {after.x - b.x, after.y - b.y};
            const Point edge = {b.x - a.x, b.y - a.y};
            const double turn = cross(incoming, outgoing);
            const double length = std::hypot(edge.x, edge.y);
            bool goes = turn > 0 && length > 0 && !(k == m - 1 && firstWent);
            Point meeting;
            if (goes) {
                const double t = cross(edge, outgoing) / turn;
                meeting = {a.x + incoming.x * t, a.y + incoming.y * t};
                // How far beyond the edge the meeting point lies (outside is on its right).
                const double beyond = -cross(edge, {meeting.x - a.x, meeting.y - a.y}) / length;
                goes = t >= 0 && beyond <= slack;
            }
            if (!goes) {
                next.push_back(a);
                continue;
            }
            next.push_back(meeting);
            merged = true;
            if (k == 0) firstWent = true;
            // hull[k + 1] is replaced; the edge after it stays.
            if (k + 1 < m) {
                ++k;
            } else {
                next.erase(next.begin());
            }
        }
        hull = std::move(next);
    }
    return hull;
}

// Splits the bases from..to into the elements of a loop, making a unit of every pair found.
void Collect_Elements(int32_t from, int32_t to, int32_t parent, const std::vector<int32_t>& partner,
                      std::vector<Element>& elements, std::vector<Unit>& units) {
    for (int32_t k = from; k <= to;) {
        if (partner[k] > k) {
            Unit unit;
            unit.first = k;
            unit.last = partner[k];
            unit.parent = parent;
            elements.push_back({static_cast<int32_t>(units.size()), true});
            units.push_back(std::move(unit));
            k = partner[k] + 1;
        } else {
            elements.push_back({k, false});
            ++k;
        }
    }
}

// The measures of a loop at one radius, and the gaps between its elements' turns.
struct Loop_Fit {
    double radius = 0;
    double centreDistance = 0;
    // gaps[0] from the closing pair to the first element, gaps[k] from element k - 1 to k, the
    // last back to the closing pair; their sum, at most 2 pi when the loop fits.
    std::vector<double> gaps;
    std::vector<Reach> reaches;
    double total = 0;
};

// Gives the smallest gaps between the turns of a loop's elements at radius: unit chords
// between bases and around pairs where there is room, else what the sectors need.
void Fit_Loop_Into(const Unit& unit, const std::vector<std::vector<Point>>& hulls, double radius,
                   Loop_Fit& fit) {
    fit.radius = radius;
    fit.gaps.clear();
    fit.total = 0;
    fit.centreDistance = std::sqrt(std::max(0.0, radius * radius - 0.25));
    const double chord = 2 * std::asin(std::min(1.0, 0.5 / radius));
    const double disc = std::asin(std::min(1.0, baseReach / radius));
    // Occupied and wished-for angle before and after the closing pair, then each element.
    double occupiedAfter = chord / 2 + disc;
    double wishedAfter = chord;
    fit.reaches.assign(unit.elements.size(), Reach{});
    fit.gaps.reserve(unit.elements.size() + 1);
    for (std::size_t k = 0; k < unit.elements.size(); ++k) {
        const Element& element = unit.elements[k];
        double occupiedBefore = disc;
        double wished = chord / 2;
        if (element.isBranch) {
            fit.reaches[k] = Branch_Reach(hulls[element.index], fit.centreDistance);
            occupiedBefore = fit.reaches[k].before;
            wished = chord;
        }
        fit.gaps.push_back(std::max(wishedAfter + wished, occupiedAfter + occupiedBefore));
        occupiedAfter = element.isBranch ? fit.reaches[k].after : disc;
        wishedAfter = wished;
    }
    fit.gaps.push_back(std::max(wishedAfter + chord, occupiedAfter + chord / 2 + disc));
    // A loop with branches right on the unit's first pair (a stem of one pair) keeps the bases
    // beside that pair clearance above it, off the line that meets the pair from outside,
    // however flat a large loop is there: the first and last elements turn at least that far
    // from the pair. A hairpin loop stays a regular polygon.
    const bool hairpin = std::none_of(unit.elements.begin(), unit.elements.end(),
                                      [](const Element& element) { return element.isBranch; });
    if (unit.stemLength == 1 && !hairpin) {
        const double least =
            std::acos(std::clamp((fit.centreDistance - clearance) / radius, -1.0, 1.0));
        const auto side = [&](const Element& element) {
            return least + (element.isBranch ? chord / 2 : 0);
        };
        fit.gaps.front() = std::max(fit.gaps.front(), side(unit.elements.front()));
        fit.gaps.back() = std::max(fit.gaps.back(), side(unit.elements.back()));
    }
    for (const double gap : fit.gaps) fit.total += gap;
}

// Gives the fit of a loop at radius, as Fit_Loop_Into makes it.
Loop_Fit Fit_Loop(const Unit& unit, const std::vector<std::vector<Point>>& hulls, double radius) {
    Loop_Fit fit;
    Fit_Loop_Into(unit, hulls, radius, fit);
    return fit;
}

// Gives the placement, in the unit's frame, of a branch at turn of a loop fitted as fit.
Placement Branch_Placement(const Unit& unit, const Loop_Fit& fit, double turn) {
    const double direction = -pi / 2 - turn;
    const double centreY = unit.stemLength - 1 + fit.centreDistance;
    return {{fit.centreDistance * std::cos(direction),
             centreY + fit.centreDistance * std::sin(direction)},
            direction - pi / 2};
}

// Gives the least height above a unit's first pair, at x across, that its branches keep, so
// that the lines of the loop or root line it leaves pass clear of their bases.
double Least_Height(double x) {
    return std::abs(x) < lowReach ? 0 : clearance;
}

// Gives true when no branch of the unit, at the turns given, reaches below the unit's first
// pair or, away from the unit's stem, lower than clearance above it.
bool Branches_Stay_Above(const Unit& unit, const Loop_Fit& fit, const std::vector<double>& turns,
                         const std::vector<std::vector<Point>>& hulls) {
    for (std::size_t k = 0; k < unit.elements.size(); ++k) {
        if (!unit.elements[k].isBranch) continue;
        const Placement placement = Branch_Placement(unit, fit, turns[k]);
        for (const Point& v : hulls[unit.elements[k].index]) {
            const Point placed = Placed(placement, v);
            if (placed.y < Least_Height(placed.x) - tolerance) return false;
        }
    }
    return true;
}

// Gives the turns of a loop's elements from its gaps, the room left over shared evenly among
// the gaps, or, gathering, given to the gaps before the first branch and after the last one so
// that the branches sit as near the top of the loop as the room allows.
std::vector<double> Turns(const Unit& unit, const Loop_Fit& fit, bool gathering) {
    const std::size_t count = unit.elements.size();
    std::vector<double> gaps = fit.gaps;
    const double room = std::max(0.0, 2 * pi - fit.total);
    std::size_t firstBranch = count;
    std::size_t lastBranch = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (unit.elements[k].isBranch) {
            firstBranch = std::min(firstBranch, k);
            lastBranch = k;
        }
    }
    if (!gathering || firstBranch == count) {
        for (double& gap : gaps) gap += room / static_cast<double>(gaps.size());
    } else {
        double before = 0;
        for (std::size_t k = 0; k <= firstBranch; ++k) before += gaps[k];
        double after = before;
        for (std::size_t k = firstBranch + 1; k <= lastBranch; ++k) after += gaps[k];
        const double middle =
            (before - fit.reaches[firstBranch].before + after + fit.reaches[lastBranch].after) / 2;
        const double lead = std::clamp(pi - middle, 0.0, room);
        for (std::size_t k = 0; k <= firstBranch; ++k) {
            gaps[k] += lead / static_cast<double>(firstBranch + 1);
        }
        for (std::size_t k = lastBranch + 1; k < gaps.size(); ++k) {
            gaps[k] += (room - lead) / static_cast<double>(gaps.size() - lastBranch - 1);
        }
    }
    std::vector<double> turns(count);
    double turn = 0;
    for (std::size_t k = 0; k < count; ++k) {
        turn += gaps[k];
        turns[k] = turn;
    }
    return turns;
}

// Gives the smallest radius, from least up, at which the loop's elements fit around it.
double Fitting_Radius(const Unit& unit, const std::vector<std::vector<Point>>& hulls,
                      double least) {
    // One fit's room serves every try.
    Loop_Fit fit;
    const auto total = [&](double radius) {
        Fit_Loop_Into(unit, hulls, radius, fit);
        return fit.total;
    };
    if (total(least) <= 2 * pi + tolerance) return least;
    double low = least;
    double high = 2 * least;
    while (total(high) > 2 * pi) {
        low = high;
        high *= 2;
    }
    for (int k = 0; k < bisections && high - low > tolerance * high; ++k) {
        const double middle = (low + high) / 2;
        (total(middle) > 2 * pi ? low : high) = middle;
    }
    return high;
}

// Lays out the loop of unit: its radius, its elements' turns and its branches' placements.
void Lay_Out_Loop(Unit& unit, std::vector<Unit>& units,
                  const std::vector<std::vector<Point>>& hulls) {
    int32_t vertices = 2;
    for (const Element& element : unit.elements) vertices += element.isBranch ? 2 : 1;
    const double regular = 0.5 / std::sin(pi / vertices);
    const double fitting = Fitting_Radius(unit, hulls, regular);
    Loop_Fit fit = Fit_Loop(unit, hulls, fitting);
    std::vector<double> turns = Turns(unit, fit, false);
    if (!Branches_Stay_Above(unit, fit, turns, hulls)) {
        double radius = fitting;
        for (int growth = 0;; ++growth) {
            fit = Fit_Loop(unit, hulls, radius);
            turns = Turns(unit, fit, true);
            if (growth == mostGrowths || Branches_Stay_Above(unit, fit, turns, hulls)) break;
            radius *= radiusGrowth;
        }
        // Between the last radius that failed and the first that held, the smallest that holds
        // as far as bisection finds it.
        double low = radius / radiusGrowth;
        double high = radius;
        for (int k = 0; k < bisections / 3 && low >= fitting; ++k) {
            const double middle = (low + high) / 2;
            const Loop_Fit tried = Fit_Loop(unit, hulls, middle);
            std::vector<double> tryTurns = Turns(unit, tried, true);
            if (tried.total <= 2 * pi + tolerance &&
                Branches_Stay_Above(unit, tried, tryTurns, hulls)) {
                high = middle;
                fit = tried;
                turns = std::move(tryTurns);
            } else {
                low = middle;
            }
        }
    }
    unit.radius = fit.radius;
    for (std::size_t k = 0; k < unit.elements.size(); ++k) {
        if (unit.elements[k].isBranch) {
            units[unit.elements[k].index].placement = Branch_Placement(unit, fit, turns[k]);
        }
    }
    unit.turns = std::move(turns);
}

// Gives the place of a loop base of unit at turn, in the unit's frame.
Point Loop_Base(const Unit& unit, double turn) {
    const double centreY =
        unit.stemLength - 1 + std::sqrt(std::max(0.0, unit.radius * unit.radius - 0.25));
    const double direction = -pi / 2 - turn;
    return {unit.radius * std::cos(direction), centreY + unit.radius * std::sin(direction)};
}

// Gives the convex hull of the whole unit (its stem, its loop, its branches) in its frame.
std::vector<Point> Unit_Hull(const Unit& unit, const std::vector<Unit>& units,
                             const std::vector<std::vector<Point>>& hulls) {
    const double top = unit.stemLength - 1;
    std::vector<Point> points = {{-0.5, 0}, {0.5, 0}, {-0.5, top}, {0.5, top}};
    for (std::size_t k = 0; k < unit.elements.size(); ++k) {
        const Element& element = unit.elements[k];
        if (!element.isBranch) {
            points.push_back(Loop_Base(unit, unit.turns[k]));
            continue;
        }
        const Placement& placement = units[element.index].placement;
        for (const Point& v : hulls[element.index]) points.push_back(Placed(placement, v));
    }
    return Simplified_Hull(Convex_Hull(std::move(points)));
}

// Gives the distance from p to the segment a-b.
double Distance_To_Segment(Point p, Point a, Point b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double squared = dx * dx + dy * dy;
    const double along =
        squared == 0 ? 0 : std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / squared, 0.0, 1.0);
    return std::hypot(p.x - a.x - along * dx, p.y - a.y - along * dy);
}

// What a branch of the root shows the line it stands on, in its own frame: its extent along x
// and the bases and lines low enough to come near a base of the line.
struct Root_Branch {
    double left = 0;
    double right = 0;
    std::vector<Point> lowBases;
    std::vector<std::pair<Point, Point>> lowLines;
};

// Gives what the root branch of unit shows its line, from the places of its bases in its frame.
Root_Branch Root_Branch_Of(const Unit& unit, const std::vector<Point>& places,
                           const std::vector<int32_t>& partner) {
    Root_Branch branch;
    for (int32_t p = unit.first; p <= unit.last; ++p) {
        const Point here = places[p];
        branch.left = std::min(branch.left, here.x);
        branch.right = std::max(branch.right, here.x);
        if (here.y < leastBaseDistance) branch.lowBases.push_back(here);
        const auto line = [&](int32_t other) {
            if (std::min(here.y, places[other].y) < clearance) {
                branch.lowLines.emplace_back(here, places[other]);
            }
        };
        if (p < unit.last) line(p + 1);
        if (partner[p] > p) line(partner[p]);
    }
    return branch;
}

// Gives true when a base of the line at x, in the frame of branch, keeps leastBaseDistance
// from its bases and clearance from its lines.
bool Clear_Of(const Root_Branch& branch, double x) {
    const Point at = {x, 0};
    for (const Point& base : branch.lowBases) {
        if (std::hypot(at.x - base.x, at.y - base.y) < leastBaseDistance - tolerance) return false;
    }
    for (const auto& [a, b] : branch.lowLines) {
        if (Distance_To_Segment(at, a, b) < clearance - tolerance) return false;
    }
    return true;
}

// Gives the least x from low up, in steps of rootProbe, at which holds(x) is true, or high,
// where it holds by construction.
template <typename Test>
double First_Holding(double low, double high, const Test& holds) {
    const auto probes = static_cast<int64_t>(std::ceil((high - low) / rootProbe));
    for (int64_t k = 0; k < probes; ++k) {
        const double x = low + static_cast<double>(k) * rootProbe;
        if (holds(x)) return x;
    }
    return std::max(low, high);
}

// Lays out the root's elements along the line y = 0, left to right, and moves its branches,
// whose bases are in places in their own frames, to their places on it. The branches' extents
// along x are disjoint, so nothing of one comes near another; a base of the line stands a step
// from its neighbour unless that would bring it nearer than leastBaseDistance to a base of the
// branch beside it, or nearer than clearance to one of its lines. Only the bases and lines of a
// branch near the line can come so near; the first place that keeps clear of them is found by
// probing, beyond the branch's extent everything is clear.
void Lay_Out_Root(const std::vector<Element>& elements, const std::vector<Unit>& units,
                  const std::vector<int32_t>& partner, std::vector<Point>& places) {
    // The right end of the last element (its base, or its branch's last base), the right
    // extent of the branches so far, the last branch with its origin and the bases since it.
    double end = 0;
    double frontier = -std::numeric_limits<double>::infinity();
    Root_Branch last;
    bool afterBranch = false;
    double lastOrigin = 0;
    std::vector<double> basesSince;
    for (std::size_t k = 0; k < elements.size(); ++k) {
        const Element& element = elements[k];
        if (!element.isBranch) {
            double x = k == 0 ? 0 : end + 1;
            if (afterBranch) {
                x = First_Holding(x, lastOrigin + last.right + leastBaseDistance,
                                  [&](double at) { return Clear_Of(last, at - lastOrigin); });
            }
            places[element.index] = {x, 0};
            basesSince.push_back(x);
            end = x;
            continue;
        }
        const Unit& unit = units[element.index];
        Root_Branch branch = Root_Branch_Of(unit, places, partner);
        double origin = k == 0 ? 0 : end + 1.5;
        origin = std::max(origin, frontier + leastBaseDistance - branch.left);
        double far = origin;
        for (const double x : basesSince) far = std::max(far, x + leastBaseDistance - branch.left);
        origin = First_Holding(origin, far, [&](double at) {
            return std::all_of(basesSince.begin(), basesSince.end(),
                               [&](double x) { return Clear_Of(branch, x - at); });
        });
        for (int32_t p = unit.first; p <= unit.last; ++p) places[p].x += origin;
        end = origin + 0.5;
        frontier = origin + branch.right;
        last = std::move(branch);
        afterBranch = true;
        lastOrigin = origin;
        basesSince.clear();
    }
}

}  // namespace

std::vector<Point> Radial_Layout(int32_t n, const RNA_2nd_Struct& pairs) {
    std::vector<Point> places(static_cast<std::size_t>(std::max(n, 0)));
    if (n <= 0) return places;
    std::vector<int32_t> partner(places.size(), -1);
    for (const Base_Pair& pair : pairs) {
        partner[pair.i] = pair.j;
        partner[pair.j] = pair.i;
    }

    // Units in the order they are found: every unit after the loop that holds it.
    std::vector<Unit> units;
    std::vector<Element> root;
    Collect_Elements(0, n - 1, -1, partner, root, units);
    for (std::size_t u = 0; u < units.size(); ++u) {
        const int32_t first = units[u].first;
        const int32_t last = units[u].last;
        int32_t length = 1;
        while (first + length < last - length && partner[first + length] == last - length) {
            ++length;
        }
        std::vector<Element> elements;
        Collect_Elements(first + length, last - length, static_cast<int32_t>(u), partner, elements,
                         units);
        units[u].stemLength = length;
        units[u].elements = std::move(elements);
    }

    // From the leaves up: a unit's branches come after it.
    std::vector<std::vector<Point>> hulls(units.size());
    for (std::size_t u = units.size(); u-- > 0;) {
        Lay_Out_Loop(units[u], units, hulls);
        hulls[u] = Unit_Hull(units[u], units, hulls);
        for (const Element& element : units[u].elements) {
            if (element.isBranch) std::vector<Point>().swap(hulls[element.index]);
        }
    }
    // From the root down: every unit's frame in the drawing's, the root's branches each in its
    // own for now, then its bases.
    std::vector<Placement> frames(units.size());
    for (std::size_t u = 0; u < units.size(); ++u) {
        const Unit& unit = units[u];
        if (unit.parent >= 0) {
            const Placement& outer = frames[unit.parent];
            frames[u] = {Placed(outer, unit.placement.origin), outer.angle + unit.placement.angle};
        }
        for (int32_t k = 0; k < unit.stemLength; ++k) {
            places[unit.first + k] = Placed(frames[u], {-0.5, static_cast<double>(k)});
            places[unit.last - k] = Placed(frames[u], {0.5, static_cast<double>(k)});
        }
        for (std::size_t k = 0; k < unit.elements.size(); ++k) {
            if (!unit.elements[k].isBranch) {
                places[unit.elements[k].index] = Placed(frames[u], Loop_Base(unit, unit.turns[k]));
            }
        }
    }
    Lay_Out_Root(root, units, partner, places);
    return places;
}
