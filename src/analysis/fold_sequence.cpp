/*
 * Estimates the memory a fold needs and runs a fold inside a given allowance. Fold_Into rejects
 * bad options and constraints, compares Needed_Bytes with the allowance before the table is made,
 * then drives a Kept_Fold through table, counts, frequencies and structures. The order matters,
 * because each later step reads what an earlier one left in the fold. A step that reports too
 * little memory, or throws std::bad_alloc, ends in a Too_Long result.
 */
#include "analysis/fold_sequence.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "analysis/kept_fold.h"
#include "analysis/record_seed.h"
#include "system/machine.h"
#include "table/table_factory.h"
#include "traceback/count.h"
#include "traceback/frequencies.h"
#include "traceback/representative.h"

namespace {

// Builds a new result, so that nothing gathered before memory ran out reaches the caller.
Fold_Result Too_Long(std::size_t n, const Fold_Options& options, const Field_Names& names,
                     bool constrained) {
    Fold_Result result;
    result.outcome = Fold_Result::Outcome::Too_Long;
    result.message = Too_Long_Text(n, options, names, "about", constrained);
    return result;
}

}  // namespace

std::size_t Count_Estimated_Bytes(std::size_t n, const Fold_Options& options) {
    // A negative span is raised to 0 first, since the cast would turn it into a huge unsigned
    // length.
    return OPT_Struct_Counts::Estimated_Bytes(
        n, static_cast<std::size_t>(std::max(0, options.maxSpan)));
}

std::size_t Table_Bytes(std::size_t n, const Fold_Options& options, bool constrained) {
    // A band is counted for as many threads as any front end may give its fill.
    return ::Table_Bytes(n, options.Model(), constrained, mostThreads);
}

// Adds the parts up in long double, where the products for a very long sequence do not wrap around
// as they would in std::size_t.
std::size_t Needed_Bytes(std::size_t n, const Fold_Options& options, bool constrained) {
    const std::size_t listed = options.all ? options.mostListed : options.structures;
    const auto table = static_cast<long double>(Table_Bytes(n, options, constrained));
    const auto counts =
        static_cast<long double>(options.Counting() ? Count_Estimated_Bytes(n, options) : 0);
    // The most representative structure is scored by the frequencies.
    const auto frequencies = static_cast<long double>(
        options.frequencies || options.mea ? OPT_Pair_Frequencies::Estimated_Bytes(n) : 0);
    const auto representative =
        static_cast<long double>(options.mea ? Most_Representative_Estimated_Bytes(n) : 0);
    // A structure holds at most n / 2 pairs, in a vector that may have grown to twice that;
    // its text is built in a stream that may have grown to twice it, then copied out.
    const auto length = static_cast<long double>(n);
    // For n = 100 this is room for (50 + 1) * 2 = 102 pairs and the structure object itself.
    const long double pairs = (length / 2 + 1) * 2 * sizeof(Base_Pair) + sizeof(RNA_2nd_Struct);
    // The factor 3 is the stream at twice the text's length plus the copy taken out of it.
    const long double text = 3 * (length + 1) * static_cast<long double>(options.textBytesPerBase);
    // The fold keeps a copy of the sequence; a walk or a draw, one at a time, holds a stack of
    // intervals and a list of partners, each up to n long and grown to twice that.
    const long double kept = length;
    // Not multiplied by listed, because one walk's working memory is given back before the next;
    // for n = 100 it is 2 * 100 * 8 = 1600 bytes.
    const long double walk = listed > 0 ? 2 * length * (sizeof(int32_t) + sizeof(int32_t)) : 0;
    const long double bytes = table + counts + frequencies + representative + kept + walk +
                              static_cast<long double>(listed) * (pairs + text);
    // Converting a long double beyond the range of std::size_t is undefined, so such a need is
    // given as the largest value instead.
    const auto most = static_cast<long double>(std::numeric_limits<std::size_t>::max());
    return bytes >= most ? std::numeric_limits<std::size_t>::max()
                         : static_cast<std::size_t>(bytes);
}

std::size_t Longest_Foldable(std::size_t availableBytes, const Fold_Options& options) {
    std::size_t fits = 0;
    // 2^40 bases, or all a size_t counts where it has 32 bits.
    auto fitsNot = static_cast<std::size_t>(
        std::min<uint64_t>(uint64_t{1} << 40U, std::numeric_limits<std::size_t>::max()));
    // Bisection: fits is taken to fit and fitsNot not to, and the gap closes to 1. It relies on
    // the need not falling as n grows. With 5 the longest that fits and a range of 0 to 8, the
    // middles 4, 6 and 5 leave fits = 5 and fitsNot = 6.
    while (fitsNot - fits > 1) {
        const std::size_t middle = fits + (fitsNot - fits) / 2;
        (Needed_Bytes(middle, options) <= availableBytes ? fits : fitsNot) = middle;
    }
    // Stays 0 when not even one base fits.
    return fits;
}

std::string Too_Long_Text(std::size_t n, const Fold_Options& options, const Field_Names& names,
                          const char* about, bool constrained) {
    // Stays empty when no option counts; two fields spelled A and B give " with A and B".
    std::string with;
    for (const Fold_Field field : Counting_Fields(options)) {
        with += (with.empty() ? " with " : " and ") + std::string(Name_Of(field, names));
    }
    return "The sequence is too long to analyse here" + with + ": " + std::to_string(n) +
           " bases need " + about + " " + Rounded_Size(Needed_Bytes(n, options, constrained)) + ".";
}

Fold_Result Fold_Sequence(const Fold_Input& input, const Fold_Options& options,
                          const Field_Names& names, int32_t threads, std::size_t availableBytes,
                          const std::function<void(double)>& progress) {
    Kept_Fold fold(names);
    return Fold_Into(fold, input, options, threads, availableBytes, progress);
}

// Returns early with a message at the first step that fails; result starts out as Failed, so only
// the other outcomes are set by hand.
Fold_Result Fold_Into(Kept_Fold& fold, const Fold_Input& input, const Fold_Options& options,
                      int32_t threads, std::size_t availableBytes,
                      const std::function<void(double)>& progress) {
    const Field_Names& names = fold.Names();
    const std::string& sequence = input.sequence;
    Fold_Result result;
    if (const std::optional<Fold_Options_Problem> problem = Check_Fold_Options(options)) {
        result.message = Problem_Text(*problem, options, names);
        return result;
    }
    // Starts as an empty set of constraints, so the optional lacks a value only after a failed
    // Parse, which is handed result.message for its reason.
    std::optional<Hard_Constraints> constraints = Hard_Constraints();
    if (!input.constraint.empty()) {
        constraints = Hard_Constraints::Parse(input.constraint, sequence.size(), result.message);
        if (!constraints) return result;
    }
    // Positions kept unpaired only are folded by the tables of no constraints.
    const bool constrained = !constraints->Only_Unpaired();
    // Covers everything the options ask for, whereas the check within Fill covers the table alone.
    if (Needed_Bytes(sequence.size(), options, constrained) > availableBytes) {
        return Too_Long(sequence.size(), options, names, constrained);
    }
    try {
        // The constraints are moved away here, so constrained has to be worked out before this
        // call.
        if (!fold.Fill(sequence, options, threads, availableBytes, progress, result.message,
                       std::move(*constraints))) {
            result.outcome = Fold_Result::Outcome::Too_Long;
            return result;
        }
        result.maxPairs = fold.Max_Pairs();
        // The outcome is still Failed here, and the steps below are skipped as there is no
        // structure to count or draw.
        if (result.maxPairs < 0) {
            result.message = "no structure meets the constraint";
            return result;
        }
        // Must come before the structures are made: List and Draw_Uniform read the counts through
        // a pointer that is null until Count succeeds.
        if (options.Counting()) {
            if (!fold.Count(availableBytes, result.message)) {
                result.outcome = Fold_Result::Outcome::Too_Long;
                return result;
            }
            result.optimalCount = exact_count::Decimal(fold.Counts().Total());
        }
        // Copies the frequencies into the result only when they were asked for;
        // Most_Representative finds them for itself otherwise.
        if (options.frequencies) {
            if (!fold.Find_Frequencies(availableBytes, result.message)) {
                result.outcome = Fold_Result::Outcome::Too_Long;
                return result;
            }
            result.frequencies = fold.Frequencies();
        }
        // One generator serves all draws of this record in turn, so an extra or missing pick
        // changes each structure drawn after it.
        std::mt19937_64 generator(Record_Seed(options.seed, input.header, sequence));
        switch (Structures_Given(options)) {
            case Structure_Source::Most_Representative:
                result.structures.resize(1);
                if (!fold.Most_Representative(availableBytes, result.structures[0],
                                              result.message)) {
                    // Removes the slot made above, so that an empty structure is not taken for an
                    // answer.
                    result.structures.clear();
                    result.outcome = Fold_Result::Outcome::Too_Long;
                    return result;
                }
                break;
            case Structure_Source::Listing:
                result.structures = fold.List(options.mostListed);
                // With 12 optimal structures and mostListed at 10, 10 are listed and this is true;
                // with exactly 10 it is false.
                result.moreThanListed = fold.Counts().Total() > result.structures.size();
                break;
            case Structure_Source::Uniform_Draw:
                result.structures = fold.Draw_Uniform(options.structures, generator);
                break;
            case Structure_Source::Walk:
                result.structures = fold.Walk(options.structures, generator);
                break;
        }
        result.outcome = Fold_Result::Outcome::Folded;
        return result;
    } catch (const std::bad_alloc&) {
        // This handler has to stand before the one for std::exception, which is a base of
        // std::bad_alloc and would give Failed instead.
        return Too_Long(sequence.size(), options, names, constrained);
    } catch (const std::exception& error) {
        // Drops values already set, such as maxPairs, and returns the outcome to Failed.
        result = Fold_Result{};
        result.message = std::string("could not be folded: ") + error.what();
        return result;
    }
}
