#pragma once

#include <cstdint>
#include <vector>

#include "model/structure.h"

// A place in a drawing, in units of the backbone step, y growing upwards.
struct Point {
    double x = 0;
    double y = 0;
};

// The least distance the radial layout keeps between any two bases, in backbone steps.
constexpr double leastBaseDistance = 0.8;

// Gives the place of every base of the classic 2D drawing of a secondary structure of n bases:
// the bases outside every pair along a line at y = 0 from left to right, each stem a straight
// ladder of pairs one step wide and one step apart going up from it, each loop a circle
// (a regular polygon of unit sides where its branches leave room) with its branches leaving it
// outwards. Consecutive bases are at least one step apart, partners exactly one, and any two
// bases at least leastBaseDistance; no pair or backbone segment crosses another. Loops grow
// and branches turn forwards where they would otherwise collide. A pure function of n and the
// pairs, which must form a secondary structure of positions 0..n - 1 (partners distinct, i <
// j, none crossing), in any order. Iterative: no recursion however deep the structure.
std::vector<Point> Radial_Layout(int32_t n, const RNA_2nd_Struct& pairs);
