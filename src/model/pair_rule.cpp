/*
 * Translates each base to its letter code once, so that pair checks index the model's table
 * without rereading letters.
 */
#include "model/pair_rule.h"

#include <utility>

Pair_Rule::Pair_Rule(const std::string& bases, const Pairing_Model& model,
                     Hard_Constraints constraints)
    : model(model), constraints(std::move(constraints)), codes(bases.size()) {
    for (std::size_t p = 0; p < bases.size(); ++p) {
        codes[p] = static_cast<int8_t>(Pairing_Model::Letter_Code(bases[p]));
    }
}
