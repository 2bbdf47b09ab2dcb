#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/hard_constraints.h"
#include "model/pair_rule.h"
#include "table/opt_table.h"
#include "table/subproblem_table.h"

// The full table of a sequence without a limit on the span and without constraints, or with
// constraints that only keep positions unpaired: a Subproblem_Table and the rule it was set
// up with, built and read through Opt_Table.
class Full_Table final : public Opt_Table {
  public:
    // Sets the table up for the empty sequence.
    Full_Table() { table.Reset(std::string()); }

    // Sets the table up for bases under model, which keeps no pair out by its span; allocates
    // nothing.
    Full_Table(const std::string& bases, const Pairing_Model& model) { Reset(bases, model); }

    // Sets the table up for bases under model, which keeps no pair out by its span, and
    // constraints that only keep positions unpaired (Only_Unpaired): the fill reads those
    // positions as letters that pair with nothing, the rule says what they are. Allocates
    // nothing.
    Full_Table(const std::string& bases, const Pairing_Model& model, Hard_Constraints unpaired) {
        table.Reset(unpaired.Unpaired_Unpairable(bases), model);
        rule = Pair_Rule(bases, model, std::move(unpaired));
    }

    // Empties the table and sets it up for bases under model; allocates nothing.
    void Reset(const std::string& bases, const Pairing_Model& model = Pairing_Model()) {
        rule = Pair_Rule(bases, model);
        table.Reset(bases, model);
    }

    // Gives the table itself, to grow interval by interval as the traced recursion does and
    // to read its records.
    Subproblem_Table& Table() { return table; }
    const Subproblem_Table& Table() const { return table; }

    bool Reserve() override { return table.Reserve(); }

    // Fills the table from the whole sequence; nothing for a sequence too short to pair.
    void Fill(const Fill_Progress_Call& progress, int32_t threads) override {
        const int32_t n = rule.Length();
        if (table.Model().Is_Valid_Interval(0, n - 1, n)) {
            table.Fill_From(0, n - 1, progress, threads);
        }
    }

    const Pair_Rule& Rule() const override { return rule; }

    int32_t Opt(int32_t i, int32_t j) const override { return table.Max_Pairs_Matched(i, j); }

    void Optimal_Ts(int32_t i, int32_t j, std::vector<int32_t>& optimalTs) const override {
        table.Optimal_Ts(i, j, optimalTs);
    }

    // Read at full speed: the rows' values, without a call per value.
    void Left_Opts(int32_t i, const int32_t* ts, std::size_t count,
                   int32_t* values) const override {
        // A few values cost less one by one than the stretch of the row that holds them.
        constexpr std::size_t fewest = 8;
        if (count < fewest) {
            for (std::size_t k = 0; k < count; ++k)
                values[k] = table.Max_Pairs_Matched(i, ts[k] - 1);
            return;
        }
        const int32_t length = ts[count - 1] - ts[0] + 1;
        if (static_cast<std::size_t>(length) == count) {
            table.Row_Values(i, ts[0] - 1, length, values);
            return;
        }
        thread_local std::vector<int32_t> stretch;
        stretch.resize(static_cast<std::size_t>(length));
        table.Row_Values(i, ts[0] - 1, length, stretch.data());
        for (std::size_t k = 0; k < count; ++k)
            values[k] = stretch[static_cast<std::size_t>(ts[k] - ts[0])];
    }

    void Inside_Opts(int32_t j, const int32_t* ts, std::size_t count,
                     int32_t* values) const override {
        for (std::size_t k = 0; k < count; ++k)
            values[k] = table.Max_Pairs_Matched(ts[k] + 1, j - 1);
    }

  private:
    Pair_Rule rule;
    Subproblem_Table table;
};
