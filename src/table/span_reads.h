#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/pair_rule.h"
#include "table/opt_table.h"

// The reads shared by the tables that keep OPT of the intervals within a largest span and of
// every prefix 0..j (the band and the constrained table): what the walk, the counts and the
// listing reach from the whole sequence, since the part left of a pair of a prefix is a
// prefix and what a pair encloses spans less than the span.
namespace span_reads {

// Gives OPT(i, j) of such a table: 0 for an empty interval, the prefix's value for i = 0
// (OPT(0, j) at prefix[j + 1]), stored(i, j) within the span and impossible beyond it.
template <typename Stored>
int32_t Opt(const std::vector<int32_t>& prefix, int32_t span, int32_t i, int32_t j,
            const Stored& stored) {
    if (j < i) return 0;
    if (i == 0) return prefix[static_cast<std::size_t>(j) + 1];
    return j - i <= span ? stored(i, j) : Opt_Table::impossible;
}

// Replaces optimalTs with the partners t of j, increasing, that an optimal structure of i..j
// pairs with j under rule, read from table (whose Opt is that of such a table); empty when j
// may stay unpaired and leaving it so is optimal.
template <typename Table>
void Optimal_Ts(const Table& table, const Pair_Rule& rule, int32_t i, int32_t j,
                std::vector<int32_t>& optimalTs) {
    optimalTs.clear();
    const int32_t best = table.Opt(i, j);
    if (best <= 0 || (rule.May_Stay_Unpaired(j) && best == table.Opt(i, j - 1))) return;
    for (int32_t t = std::max(i, rule.First_Partner(j)); t < j - rule.Model().Min_Hairpin(); ++t) {
        if (rule.May_Pair(t, j) && table.Opt(i, t - 1) + 1 + table.Opt(t + 1, j - 1) == best) {
            optimalTs.push_back(t);
        }
    }
}

}  // namespace span_reads
