#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/hard_constraints.h"
#include "model/pairing_model.h"

// Which positions of one sequence may pair with which, and which may stay unpaired: the
// letters, least hairpin and largest span of a Pairing_Model with the sequence's hard
// constraints. What the table, its fill and every reader ask about positions.
class Pair_Rule {
  public:
    // Gives the rule of the empty sequence.
    Pair_Rule() = default;

    // Gives the rule of bases under model and constraints, which must be set for as many
    // bases or empty.
    Pair_Rule(const std::string& bases, const Pairing_Model& model,
              Hard_Constraints constraints = {});

    // Gives the pairing model.
    const Pairing_Model& Model() const { return model; }

    // Gives the hard constraints.
    const Hard_Constraints& Constraints() const { return constraints; }

    // Gives true when some position is constrained.
    bool Is_Constrained() const { return !constraints.Is_Empty(); }

    // Gives true when some mark asks for a pair ('(', ')', '|', '<' or '>'): only the
    // constrained table, which holds every interval, folds such a rule; marks that only keep
    // bases unpaired go to the tables of no constraints.
    bool Asks_For_Pairs() const { return !constraints.Only_Unpaired(); }

    // Gives the number of bases.
    int32_t Length() const { return static_cast<int32_t>(codes.size()); }

    // Gives the letter code of position p.
    int32_t Code(int32_t p) const { return codes[static_cast<std::size_t>(p)]; }

    // Gives true when positions t < j may pair: their letters pair, the pair is neither too
    // short nor too long, and the constraints allow it.
    bool May_Pair(int32_t t, int32_t j) const {
        return model.Spans(t, j) && model.Codes_Pair(Code(t), Code(j)) &&
               constraints.Allows_Pair(t, j);
    }

    // Gives true when position p may stay unpaired.
    bool May_Stay_Unpaired(int32_t p) const { return constraints.May_Stay_Unpaired(p); }

    // Gives the first position the largest span lets pair with j: 0 without a limit.
    int32_t First_Partner(int32_t j) const {
        const int64_t first = static_cast<int64_t>(j) - model.Max_Span();
        return first > 0 ? static_cast<int32_t>(first) : 0;
    }

  private:
    Pairing_Model model;
    Hard_Constraints constraints;
    std::vector<int8_t> codes;
};
