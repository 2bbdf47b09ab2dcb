#pragma once

#include <cstdint>

// How often one pair occurs among the optimal structures: positions from 0, i < j.
struct Pair_Frequency {
    int32_t i = 0;
    int32_t j = 0;
    double frequency = 0;
};
