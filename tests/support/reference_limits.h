#pragma once

// The largest span and the hard constraints, written out here again for the tests: a plain
// recurrence with the span rule over the short intervals and the prefixes, and the test of
// a structure against a line of constraints by the marks' meaning.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "reference.h"

// OPT under a largest span L (pairs t..j with j - t <= L only) of every interval i..j with
// j - i <= L and of every prefix 0..j, evaluated cell by cell in O(n L^2) time.
class Reference_Band_Fold {
  public:
    // Gives the fold of bases under rule and the largest span maxSpan (at least 1).
    Reference_Band_Fold(std::string bases, Reference_Rule rule, int32_t maxSpan);

    // Gives OPT(i, j) for j - i <= L or i = 0: 0 for an empty interval or one too short to
    // hold a pair.
    int32_t Opt(int32_t i, int32_t j) const;

  private:
    int32_t n;
    int32_t span;
    // OPT(i, j) at band[i * (L + 1) + j - i] for i <= j <= i + L, j < n.
    std::vector<int32_t> band;
    // OPT(0, j) at prefix[j + 1].
    std::vector<int32_t> prefix;
};

// Gives true when the structure pairs of an n-base sequence meet a line of constraints in
// RNAfold's marks ('.' anything, 'x' unpaired, '(' and ')' paired with the matching bracket,
// '|' paired, '<' paired with a later base, '>' with an earlier one; an empty line is all
// '.') and spans at most maxSpan in every pair (0: no limit).
bool Reference_Meets(const Reference_Pairs& pairs, std::size_t n, const std::string& constraint,
                     int32_t maxSpan = 0);

// Gives the optimal structures among the structures of sequence under rule that meet the
// constraint and the span (as Reference_Meets), by enumerating all; empty when none does.
std::vector<Reference_Pairs> Reference_Optimal_Meeting(const std::string& sequence,
                                                       Reference_Rule rule,
                                                       const std::string& constraint,
                                                       int32_t maxSpan = 0);
