#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/pairing_model.h"

// The seed of a run that does not name one, so that every run can be repeated.
constexpr uint64_t defaultSeed = 1;

// What to compute for a sequence, whichever front end asks: the pairing rule and what to
// give of its optimal structures.
struct Fold_Options {
    bool guPairs = false;
    int32_t minLoop = Pairing_Model::defaultMinHairpin;
    // The largest j - t of a pair t..j; 0 for no limit.
    int32_t maxSpan = 0;
    // Structures drawn, by the walk or uniformly.
    std::size_t structures = 1;
    uint64_t seed = defaultSeed;
    // The exact number of optimal structures.
    bool count = false;
    // The structures drawn uniformly among all optimal ones instead of by the walk.
    bool uniform = false;
    // Every optimal structure in dot-bracket order instead of drawn ones, at most mostListed.
    bool all = false;
    std::size_t mostListed = 1000;
    // The optimal structure whose pairs the most optimal structures hold, instead of drawn
    // ones.
    bool mea = false;
    // How often each pair occurs among the optimal structures.
    bool frequencies = false;
    // The bytes of text per base that the caller builds of each structure given, for the
    // memory check to count (0: it builds none).
    std::size_t textBytesPerBase = 0;

    // Gives true when the optimal structures must be counted.
    bool Counting() const { return count || uniform || all || mea || frequencies; }

    // Gives the command-line options that need the count, as a message names them
    // ("--count and --all"); empty when none does.
    std::string Counting_Options() const;

    // Gives the pairing rule the options ask for.
    Pairing_Model Model() const { return Pairing_Model(guPairs, minLoop, maxSpan); }
};
