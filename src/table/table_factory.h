#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "model/hard_constraints.h"
#include "model/pairing_model.h"
#include "table/opt_table.h"

// The tables a sequence's OPT can be kept in.
enum class Table_Kind {
    // Every interval, one bit per cell (Full_Table over Subproblem_Table).
    Full,
    // The intervals within a largest span that keeps some pair out, and the prefixes.
    Band,
    // Whole values under hard constraints, within the largest span if any.
    Constrained,
    // Full tables of the parts that forced pairs '(' ')' split the sequence into
    // (Forced_Pair_Table).
    Forced_Pairs,
};

// Gives the table a sequence gets under rule: the forced pairs' parts when its marks are
// forced pairs and unpaired positions alone and no pair is kept out by the span
// (Forced_Pair_Table::Folds), else the constrained one when some mark asks for a pair, else
// (no constraints, or only positions kept unpaired, which the fills take as letters that pair
// with nothing) the band when the largest span keeps some pair of it out, else the full one.
// The one place that chooses.
Table_Kind Table_Kind_For(const Pair_Rule& rule);

// Gives the table a sequence of n bases gets under model, with constraints that ask for
// pairs when constrained (counted as the constrained table, the larger), else with none or
// with positions kept unpaired only.
Table_Kind Table_Kind_For(std::size_t n, const Pairing_Model& model, bool constrained);

// Gives the bytes the table of an n-base sequence takes at its fullest, with its letters,
// filled with up to threads threads, constrained as for Table_Kind_For: a band takes as many
// of them as its buffers allow, the full table more than one only where their buffers can be
// had, so it counts one.
std::size_t Table_Bytes(std::size_t n, const Pairing_Model& model, bool constrained,
                        int32_t threads);

// Gives the table of bases under model and constraints (set for as many bases, or empty) of
// the kind Table_Kind_For names; allocates nothing, so Reserve comes next.
std::unique_ptr<Opt_Table> Make_Table(const std::string& bases, const Pairing_Model& model,
                                      Hard_Constraints constraints = {});
