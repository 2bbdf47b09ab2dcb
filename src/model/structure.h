#pragma once

#include <cstdint>
#include <vector>

// One base pair: positions i < j in the sequence, and the drawing height (at least 1 once
// the heights have been assigned).
struct Base_Pair {
    int32_t i = 0;
    int32_t j = 0;
    int32_t height = 0;
};

// One secondary structure: its base pairs.
using RNA_2nd_Struct = std::vector<Base_Pair>;

// Orders pairs by their left position; gives true when a.i < b.i.
struct Less_By_I {
    bool operator()(const Base_Pair& a, const Base_Pair& b) const { return a.i < b.i; }
};

// Orders pairs by their right position; gives true when a.j < b.j.
struct Less_By_J {
    bool operator()(const Base_Pair& a, const Base_Pair& b) const { return a.j < b.j; }
};
