/*
 * Picks the kind of OPT table for a sequence, sizes it and builds it. Make_Table and Table_Bytes
 * both choose through Table_Kind_For, Make_Table from a whole Pair_Rule and Table_Bytes from a
 * length, a model and a flag. Only the overload that takes a rule can answer Forced_Pairs.
 */
#include "table/table_factory.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "table/band_table.h"
#include "table/constrained_table.h"
#include "table/forced_pair_table.h"
#include "table/full_table.h"
#include "table/subproblem_table.h"

Table_Kind Table_Kind_For(std::size_t n, const Pairing_Model& model, bool constrained) {
    if (constrained) return Table_Kind::Constrained;
    // A length above the int32_t maximum is cut to it, so the cast to int64_t cannot turn
    // negative.
    const auto length =
        static_cast<int64_t>(std::min<std::size_t>(n, std::numeric_limits<int32_t>::max()));
    return model.Limits_Span(length) ? Table_Kind::Band : Table_Kind::Full;
}

Table_Kind Table_Kind_For(const Pair_Rule& rule) {
    // Has to come first, since the overload called below never gives Forced_Pairs.
    if (Forced_Pair_Table::Folds(rule)) return Table_Kind::Forced_Pairs;
    return Table_Kind_For(static_cast<std::size_t>(rule.Length()), rule.Model(),
                          rule.Asks_For_Pairs());
}

std::size_t Table_Bytes(std::size_t n, const Pairing_Model& model, bool constrained,
                        int32_t threads) {
    // The band and the constrained table keep the letters beside their values.
    const auto withLetters = [n](std::size_t bytes) {
        // Tests before adding, as the sum could wrap: an estimate already at the maximum plus n =
        // 100 would come out as 99.
        return bytes > std::numeric_limits<std::size_t>::max() - n
                   ? std::numeric_limits<std::size_t>::max()
                   : bytes + n;
    };
    switch (Table_Kind_For(n, model, constrained)) {
        case Table_Kind::Constrained:
            return withLetters(Constrained_Table::Estimated_Bytes(n, model.Max_Span()));
        case Table_Kind::Band:
            return withLetters(Band_Table::Estimated_Bytes(n, model.Max_Span(), threads));
        case Table_Kind::Forced_Pairs:
        case Table_Kind::Full:
            break;
    }
    // Needs no withLetters, because this estimate already counts one byte a base for the sequence.
    return Subproblem_Table::Estimated_Bytes(n);
}

std::unique_ptr<Opt_Table> Make_Table(const std::string& bases, const Pairing_Model& model,
                                      Hard_Constraints constraints) {
    // Passed without a move, since the band and full cases still read constraints afterwards.
    Pair_Rule rule(bases, model, constraints);
    switch (Table_Kind_For(rule)) {
        case Table_Kind::Forced_Pairs:
            return std::make_unique<Forced_Pair_Table>(std::move(rule));
        case Table_Kind::Constrained:
            return std::make_unique<Constrained_Table>(std::move(rule));
        case Table_Kind::Band:
            return std::make_unique<Band_Table>(bases, model, constraints);
        case Table_Kind::Full:
            break;
    }
    return std::make_unique<Full_Table>(bases, model, std::move(constraints));
}
