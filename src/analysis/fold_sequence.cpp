#include "analysis/fold_sequence.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <new>
#include <random>

#include "analysis/record_seed.h"
#include "system/machine.h"
#include "table/subproblem_table.h"
#include "traceback/count.h"
#include "traceback/list_all.h"
#include "traceback/walk.h"

namespace {

// Draws the structures the options ask for from the filled table: each by the dialogue's
// walk, its picks made by the generator.
void Walk_Structures(const Subproblem_Table& table, int32_t n, std::mt19937_64& generator,
                     const Fold_Options& options, Fold_Result& result) {
    const Pick_Index pick = [&generator](std::size_t size) { return Index_Below(generator, size); };
    result.structures.resize(options.structures);
    for (RNA_2nd_Struct& thisStruct : result.structures) {
        Walk_One_OPT_Struct(table, 0, n - 1, thisStruct, pick);
    }
}

// Gives the structures the options ask for from the counts: with all, the first mostListed
// in dot-bracket order; otherwise drawn uniformly by the generator.
void Counted_Structures(const OPT_Struct_Counts& counts, std::mt19937_64& generator,
                        const Fold_Options& options, Fold_Result& result) {
    result.structures.clear();
    if (options.all) {
        OPT_Struct_Lister lister(counts);
        RNA_2nd_Struct thisStruct;
        while (result.structures.size() < options.mostListed && lister.Next(thisStruct)) {
            result.structures.push_back(thisStruct);
        }
        result.moreThanListed = counts.Total() > result.structures.size();
        return;
    }
    result.structures.resize(options.structures);
    for (RNA_2nd_Struct& thisStruct : result.structures) counts.Draw_Uniform(generator, thisStruct);
}

Fold_Result Too_Long(std::size_t n, const Fold_Options& options, const char* about = "about") {
    Fold_Result result;
    result.outcome = Fold_Result::Outcome::Too_Long;
    result.message = Too_Long_Text(n, options, about);
    return result;
}

}  // namespace

std::size_t Needed_Bytes(std::size_t n, const Fold_Options& options) {
    const std::size_t table = Subproblem_Table::Estimated_Bytes(n);
    if (!options.Counting()) return table;
    const std::size_t counts = OPT_Struct_Counts::Estimated_Bytes(n);
    return table > std::numeric_limits<std::size_t>::max() - counts
               ? std::numeric_limits<std::size_t>::max()
               : table + counts;
}

std::size_t Longest_Foldable(std::size_t availableBytes, const Fold_Options& options) {
    std::size_t fits = 0;
    std::size_t fitsNot = std::size_t{1} << 40U;
    while (fitsNot - fits > 1) {
        const std::size_t middle = fits + (fitsNot - fits) / 2;
        (Needed_Bytes(middle, options) <= availableBytes ? fits : fitsNot) = middle;
    }
    return fits;
}

std::string Too_Long_Text(std::size_t n, const Fold_Options& options, const char* about) {
    const std::string with = options.Counting() ? " with " + options.Counting_Options() : "";
    return "The sequence is too long to analyse here" + with + ": " + std::to_string(n) +
           " bases need " + about + " " + Rounded_Size(Needed_Bytes(n, options)) + ".";
}

Fold_Result Fold_Sequence(const Fold_Input& input, const Fold_Options& options, int32_t threads,
                          std::size_t availableBytes, const std::function<void(double)>& progress) {
    const std::string& sequence = input.sequence;
    if (Needed_Bytes(sequence.size(), options) > availableBytes) {
        return Too_Long(sequence.size(), options);
    }
    if (!input.constraint.empty() || options.maxSpan > 0 || options.mea || options.frequencies) {
        Fold_Result result;
        result.message = "--constraint, --max-span, --mea and --dot-plot are not built in yet";
        return result;
    }
    try {
        Fold_Result result;
        Subproblem_Table table;
        table.Reset(sequence, options.Model());
        if (!table.Reserve()) return Too_Long(sequence.size(), options);
        const auto n = static_cast<int32_t>(sequence.size());
        if (options.Model().Is_Valid_Interval(0, n - 1, n)) {
            table.Fill_From(0, n - 1, progress, threads);
        }
        result.maxPairs = table.Max_Pairs_Matched(0, n - 1);
        std::mt19937_64 generator(Record_Seed(options.seed, input.header, sequence));
        if (options.Counting()) {
            const std::size_t tableBytes = Subproblem_Table::Estimated_Bytes(sequence.size());
            const std::size_t budget =
                std::max(OPT_Struct_Counts::Estimated_Bytes(sequence.size()),
                         availableBytes > tableBytes ? availableBytes - tableBytes : 0);
            OPT_Struct_Counts counts;
            if (!counts.Count(table, sequence, budget)) {
                return Too_Long(sequence.size(), options, "more than");
            }
            result.optimalCount = counts.Total().get_str();
            Counted_Structures(counts, generator, options, result);
        } else {
            Walk_Structures(table, n, generator, options, result);
        }
        result.outcome = Fold_Result::Outcome::Folded;
        return result;
    } catch (const std::bad_alloc&) {
        return Too_Long(sequence.size(), options);
    } catch (const std::exception& error) {
        Fold_Result result;
        result.message = std::string("could not be folded: ") + error.what();
        return result;
    }
}
