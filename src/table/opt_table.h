#pragma once

#include <cstdint>
#include <vector>

#include "model/pair_rule.h"

// What every reader of a filled table (the walk, the counts, the draws, the listing) asks of
// it, whichever table it is: the full one, the band of a largest span or the table of a
// constrained sequence. Positions are 0-based and an interval i..j includes both ends.
class Opt_Table {
  public:
    // The OPT of an interval no structure can have under the rule: far below any sum of two
    // real values, and still far below when two such are added.
    static constexpr int32_t impossible = -(1 << 28);

    virtual ~Opt_Table() = default;

    // Gives the rule the table was filled under.
    virtual const Pair_Rule& Rule() const = 0;

    // Gives OPT(i, j): 0 for an empty interval, a negative value when no structure of i..j
    // meets the rule; needs an interval the recurrence reaches from the whole sequence.
    virtual int32_t Opt(int32_t i, int32_t j) const = 0;

    // Replaces optimalTs with the partners t of j, increasing, that an optimal structure of
    // i..j pairs with j; empty when leaving j unpaired is optimal. Needs a reached i..j.
    virtual void Optimal_Ts(int32_t i, int32_t j, std::vector<int32_t>& optimalTs) const = 0;

  protected:
    Opt_Table() = default;
    Opt_Table(const Opt_Table&) = default;
    Opt_Table& operator=(const Opt_Table&) = default;
};
