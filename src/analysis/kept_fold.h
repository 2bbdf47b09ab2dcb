#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/fold_options.h"
#include "model/hard_constraints.h"
#include "model/pair_frequency.h"
#include "model/structure.h"
#include "table/opt_table.h"
#include "traceback/count.h"
#include "traceback/frequencies.h"

// One sequence folded under one pairing rule and kept, so that its optimal structures can be
// asked for again and again: the table is filled once, the counts made when first needed.
// What every front end but the dialogue folds with; its messages name the options as the
// front end spells them.
class Kept_Fold {
  public:
    // Gives a fold without a table whose messages name the options as names spell them.
    explicit Kept_Fold(const Field_Names& names) : names(names) {}

    // Fills the table of sequence under the options' rule and the constraints (set for as
    // many bases, or empty), on at most threads threads (progress, when set, told the
    // fraction done now and then), when the table fits into availableBytes; otherwise, or
    // when memory runs out, gives false with the too-long message in message. The object
    // must be new.
    bool Fill(const std::string& sequence, const Fold_Options& options, int32_t threads,
              std::size_t availableBytes, const std::function<void(double)>& progress,
              std::string& message, Hard_Constraints constraints = {});

    // Gives OPT of the whole sequence, negative when no structure meets the constraints;
    // needs a filled table.
    int32_t Max_Pairs() const;

    // Gives OPT(i, j) as the table keeps it, for 0 <= i <= j < n; needs a filled table. The
    // full table (no constraints, no largest span) reads every interval, -1 where the fill
    // kept no value because no decomposition from the whole sequence reaches i..j; the others
    // need a reached interval.
    int32_t Opt(int32_t i, int32_t j) const { return table->Opt(i, j); }

    // Counts the optimal structures, once, within availableBytes beside the table; gives false
    // with the too-long message (naming the options) when they do not fit.
    bool Count(std::size_t availableBytes, std::string& message);

    // Gives true once the optimal structures have been counted.
    bool Is_Counted() const { return counts != nullptr; }

    // Gives the counts; needs Is_Counted().
    const OPT_Struct_Counts& Counts() const { return *counts; }

    // Finds, once, how many optimal structures hold each pair, counting them first when they
    // are not yet, within availableBytes beside the table; gives false with the too-long
    // message (naming the options) when they do not fit.
    bool Find_Frequencies(std::size_t availableBytes, std::string& message);

    // Gives true once the pairs' frequencies have been found.
    bool Has_Frequencies() const { return frequencies != nullptr; }

    // Gives the exact numbers of optimal structures holding each pair; needs Has_Frequencies().
    const OPT_Pair_Frequencies& Pair_Counts() const { return *frequencies; }

    // Gives every pair held by an optimal structure with its frequency, by i, then j; needs
    // Has_Frequencies().
    std::vector<Pair_Frequency> Frequencies() const;

    // Replaces thisStruct with the optimal structure whose pairs' frequencies have the
    // greatest sum, the first in dot-bracket order among equal sums, finding the frequencies
    // first when they are not yet, within availableBytes beside the table; gives false with
    // the too-long message when that does not fit.
    bool Most_Representative(std::size_t availableBytes, RNA_2nd_Struct& thisStruct,
                             std::string& message);

    // Gives count structures by the walk back through the table, each pick from generator.
    std::vector<RNA_2nd_Struct> Walk(std::size_t count, std::mt19937_64& generator) const;

    // Gives count structures drawn uniformly among the optimal ones from generator; needs
    // Is_Counted().
    std::vector<RNA_2nd_Struct> Draw_Uniform(std::size_t count, std::mt19937_64& generator) const;

    // Gives the first most optimal structures in dot-bracket order; needs Is_Counted().
    std::vector<RNA_2nd_Struct> List(std::size_t most) const;

    // Gives how the fold's messages spell the options.
    const Field_Names& Names() const { return names; }

    // Gives true once a table was filled.
    bool Is_Filled() const { return table != nullptr; }

    // Gives the sequence folded.
    const std::string& Sequence() const { return sequence; }

    // Gives the rule the table was filled under: the options' model and the constraints; needs
    // a filled table.
    const Pair_Rule& Rule() const { return table->Rule(); }

    // Gives the options the table was filled under.
    const Fold_Options& Options() const { return options; }

  private:
    Field_Names names;
    std::string sequence;
    Fold_Options options;
    std::unique_ptr<Opt_Table> table;
    std::unique_ptr<OPT_Struct_Counts> counts;
    std::unique_ptr<OPT_Pair_Frequencies> frequencies;
};
