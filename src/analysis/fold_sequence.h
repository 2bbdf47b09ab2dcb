#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/fold_options.h"
#include "model/pair_frequency.h"
#include "model/structure.h"

class Kept_Fold;

// One sequence to fold: the header that names it (it seeds the draws with the sequence), its
// letters as folded, and its hard constraints (empty: none).
struct Fold_Input {
    std::string header;
    std::string sequence;
    std::string constraint;
};

// What folding one sequence gave.
struct Fold_Result {
    enum class Outcome { Folded, Too_Long, Failed };
    Outcome outcome = Outcome::Failed;
    // Why it was not folded: the too-long message or what went wrong.
    std::string message;
    // OPT of the whole sequence.
    int32_t maxPairs = 0;
    // The number of optimal structures in decimal, when they were counted.
    std::string optimalCount;
    // With all: true when there are more optimal structures than were listed.
    bool moreThanListed = false;
    // The structures drawn or listed, or with mea the most representative one, their pairs in
    // increasing order of i.
    std::vector<RNA_2nd_Struct> structures;
    // With frequencies: every pair held by at least one optimal structure, by i, then j.
    std::vector<Pair_Frequency> frequencies;

    // Gives true when the sequence was folded.
    bool Folded() const { return outcome == Outcome::Folded; }
};

// Gives the bytes the table of an n-base sequence takes under the options' rule, with hard
// constraints that ask for pairs (constrained) or without (none, or positions kept unpaired
// only): the whole values of a constrained sequence, or the band of a largest span shorter
// than the sequence, or the full table.
std::size_t Table_Bytes(std::size_t n, const Fold_Options& options, bool constrained = false);

// Gives the bytes counting an n-base sequence is allowed under the options' largest span.
std::size_t Count_Estimated_Bytes(std::size_t n, const Fold_Options& options);

// Gives the bytes that folding an n-base sequence as the options ask needs: the table, what
// counting is allowed when the options count, and the structures given (with --all as many
// as may be listed) with their text; constrained as for Table_Bytes.
std::size_t Needed_Bytes(std::size_t n, const Fold_Options& options, bool constrained = false);

// Gives the length of the longest sequence that can be folded as the options ask within
// availableBytes.
std::size_t Longest_Foldable(std::size_t availableBytes, const Fold_Options& options);

// Gives the words for a sequence of n bases that cannot be folded within the memory left,
// naming the options that count as names spell them: "The sequence is too long to analyse
// here with --count: ... bases need about ...". about says how sure the figure is ("about",
// "more than"); the figure is that of a sequence with constraints that ask for pairs when
// constrained is set.
std::string Too_Long_Text(std::size_t n, const Fold_Options& options, const Field_Names& names,
                          const char* about = "about", bool constrained = false);

// Folds one sequence as the options ask: the options checked (Failed with the broken rule,
// worded by names), the memory check against availableBytes, the table filled with at most
// threads threads (progress, when set, told the fraction done now and then), the optimal
// structures counted when the options need it, and the structures that Structures_Given
// names, each draw made by a generator seeded from the options, the header and the sequence
// alone. The input's constraint, when it has one, must be met by every structure: a
// constraint of the wrong length or one that no structure meets gives Failed with what is
// wrong. Never throws for want of memory: a table or count that does not fit gives Too_Long
// with its message, which names the options as names spell them.
Fold_Result Fold_Sequence(const Fold_Input& input, const Fold_Options& options,
                          const Field_Names& names, int32_t threads, std::size_t availableBytes,
                          const std::function<void(double)>& progress = {});

// Folds one sequence as Fold_Sequence does, into fold, which must be new and whose messages
// name the options, so that the caller can read the table and the counts made afterwards
// (Opt, Counts); fold holds a table once the result is Folded.
Fold_Result Fold_Into(Kept_Fold& fold, const Fold_Input& input, const Fold_Options& options,
                      int32_t threads, std::size_t availableBytes,
                      const std::function<void(double)>& progress = {});
