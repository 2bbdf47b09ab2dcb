#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "model/pair_rule.h"

// Tells the fraction of a fill done now and then, from the thread that fills.
using Fill_Progress_Call = std::function<void(double)>;

// A table of OPT for one sequence under one rule, whichever it is: the full one, the band of
// a largest span or the table of a constrained sequence. It is built through this interface
// (Reserve, then Fill) and read through it by every reader (the walk, the counts, the draws,
// the listing). Positions are 0-based and an interval i..j includes both ends.
class Opt_Table {
  public:
    // The OPT of an interval no structure can have under the rule: far below any sum of two
    // real values, and still far below when two such are added.
    static constexpr int32_t impossible = -(1 << 28);

    virtual ~Opt_Table() = default;

    // Allocates the storage; gives false, holding nothing, when it cannot be had.
    virtual bool Reserve() = 0;

    // Computes OPT of every interval the readers reach from the whole sequence, on at most
    // threads threads (the values never depend on their number); needs Reserve(). progress,
    // when set, is told the fraction done now and then.
    virtual void Fill(const Fill_Progress_Call& progress, int32_t threads) = 0;

    // Gives the rule the table was filled under.
    virtual const Pair_Rule& Rule() const = 0;

    // Gives OPT(i, j): 0 for an empty interval, a negative value when no structure of i..j
    // meets the rule; needs an interval the recurrence reaches from the whole sequence.
    virtual int32_t Opt(int32_t i, int32_t j) const = 0;

    // Replaces optimalTs with the partners t of j, increasing, that an optimal structure of
    // i..j pairs with j; empty when leaving j unpaired is optimal. Needs a reached i..j.
    virtual void Optimal_Ts(int32_t i, int32_t j, std::vector<int32_t>& optimalTs) const = 0;

    // Sets values[k] to OPT(i, ts[k] - 1), the part left of a pair ts[k]..j of i..j, for the
    // count positions ts, each in i..; needs reached intervals. One call reads them all.
    virtual void Left_Opts(int32_t i, const int32_t* ts, std::size_t count, int32_t* values) const;

    // Sets values[k] to OPT(ts[k] + 1, j - 1), what a pair ts[k]..j encloses, for the count
    // positions ts, each below j; needs reached intervals. One call reads them all.
    virtual void Inside_Opts(int32_t j, const int32_t* ts, std::size_t count,
                             int32_t* values) const;

  protected:
    Opt_Table() = default;
    Opt_Table(const Opt_Table&) = default;
    Opt_Table& operator=(const Opt_Table&) = default;
};
