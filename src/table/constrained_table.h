#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/pair_rule.h"
#include "table/opt_table.h"

// The table of a sequence with hard constraints, under any largest span: OPT of every
// interval i..j with j - i <= L (every interval without a limit) as a whole number each, and
// OPT of every prefix 0..j. A position that must pair breaks the rule that one more base adds
// 0 or 1 to OPT, so the values are kept whole, not as bits; impossible marks an interval no
// structure of which meets the constraints.
//
// Layout: row i holds the columns j = i .. min(i + L, n - 1), one 16-bit value each
// (storedImpossible for impossible), and the rows follow each other in order. A table whose
// rows are longer than a 16-bit OPT allows is refused as too big.
class Constrained_Table final : public Opt_Table {
  public:
    // Sets the table up for the bases of rule; allocates nothing.
    explicit Constrained_Table(Pair_Rule rule);

    bool Reserve() override;

    // Computes every value on one thread, whatever threads says.
    void Fill(const Fill_Progress_Call& progress, int32_t threads) override;

    const Pair_Rule& Rule() const override { return rule; }

    int32_t Opt(int32_t i, int32_t j) const override;

    void Optimal_Ts(int32_t i, int32_t j, std::vector<int32_t>& optimalTs) const override;

    // Gives the bytes the table of an n-base sequence with the largest span maxSpan (0 or
    // less: none) takes; the most a size holds when its rows are too long for 16-bit values.
    static std::size_t Estimated_Bytes(std::size_t n, int32_t maxSpan);

    // The longest row of 16-bit values: OPT of an interval is at most half its length and a
    // candidate one more.
    static constexpr int32_t mostColumns = 65000;

    // What the rows hold for impossible: below every real value, and still within 16 bits
    // when a real one is added.
    static constexpr int16_t storedImpossible = -16384;

  private:
    // Gives the stored OPT(i, j); needs i <= j <= i + span, j < n.
    int32_t Stored(int32_t i, int32_t j) const {
        const int16_t value =
            values[rowStart[static_cast<std::size_t>(i)] + static_cast<std::size_t>(j - i)];
        return value < 0 ? impossible : value;
    }

    Pair_Rule rule;
    int32_t n = 0;
    int32_t span = 0;
    std::vector<std::size_t> rowStart;
    std::vector<int16_t> values;
    // OPT(0, j) at prefix[j + 1], 0 at prefix[0].
    std::vector<int32_t> prefix;
};
