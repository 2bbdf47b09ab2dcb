#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/pair_rule.h"
#include "table/opt_table.h"
#include "table/subproblem_table.h"

// The full table of an unconstrained sequence without a limit on the span, as the readers
// see it: a Subproblem_Table and the rule it was set up with.
class Full_Table final : public Opt_Table {
  public:
    // Sets the table up for bases under model, which keeps no pair out by its span; allocates
    // nothing.
    Full_Table(const std::string& bases, const Pairing_Model& model) : rule(bases, model) {
        table.Reset(bases, model);
    }

    // Gives the table itself, to fill and to read at full speed.
    Subproblem_Table& Table() { return table; }
    const Subproblem_Table& Table() const { return table; }

    const Pair_Rule& Rule() const override { return rule; }

    int32_t Opt(int32_t i, int32_t j) const override { return table.Max_Pairs_Matched(i, j); }

    void Optimal_Ts(int32_t i, int32_t j, std::vector<int32_t>& optimalTs) const override {
        table.Optimal_Ts(i, j, optimalTs);
    }

  private:
    Pair_Rule rule;
    Subproblem_Table table;
};
