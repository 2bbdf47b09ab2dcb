/*
 * Holds one sequence's table and builds further results on it in layers: the counts read the
 * table, the frequencies read the counts, and the most representative structure reads both. Fill
 * has to succeed first; after that, Find_Frequencies and Most_Representative make the layers they
 * lack, while Draw_Uniform and List expect the counts to be there. Each layer is stored only once
 * complete, so a failed step leaves the earlier ones usable.
 */
#include "analysis/kept_fold.h"

#include <algorithm>
#include <new>
#include <utility>

#include "analysis/fold_sequence.h"
#include "analysis/gmp_memory.h"
#include "analysis/record_seed.h"
#include "table/table_factory.h"
#include "traceback/list_all.h"
#include "traceback/representative.h"
#include "traceback/walk.h"

bool Kept_Fold::Fill(const std::string& folded, const Fold_Options& asked, int32_t threads,
                     std::size_t availableBytes, const std::function<void(double)>& progress,
                     std::string& message, Hard_Constraints constraints) {
    // Positions kept unpaired only are folded by the tables of no constraints.
    const bool constrained = !constraints.Only_Unpaired();
    // Used for the memory check only: the later steps have budgets of their own, so Fill refuses
    // only when the table itself does not fit. The fold still keeps the options as asked.
    Fold_Options tableOnly = asked;
    tableOnly.count = tableOnly.uniform = tableOnly.all = tableOnly.mea = tableOnly.frequencies =
        false;
    tableOnly.structures = 0;
    if (Needed_Bytes(folded.size(), tableOnly, constrained) > availableBytes) {
        message = Too_Long_Text(folded.size(), asked, names, "about", constrained);
        return false;
    }
    try {
        // Stored first, because Make_Table is handed this member and not the caller's string,
        // which may be a temporary.
        sequence = folded;
        options = asked;
        table = Make_Table(sequence, options.Model(), std::move(constraints));
        if (!table->Reserve()) {
            // Without this, Is_Filled would report a table that has no memory behind it.
            table.reset();
            message = Too_Long_Text(folded.size(), asked, names, "about", constrained);
            return false;
        }
        table->Fill(progress, threads);
    } catch (const std::bad_alloc&) {
        // Frees the partly filled table before the message is built, which itself needs memory.
        table.reset();
        message = Too_Long_Text(folded.size(), asked, names, "about", constrained);
        return false;
    }
    return true;
}

int32_t Kept_Fold::Max_Pairs() const {
    const auto n = static_cast<int32_t>(sequence.size());
    // The interval includes both ends, so an empty sequence asks for 0..-1.
    return table->Opt(0, n - 1);
}

bool Kept_Fold::Count(std::size_t availableBytes, std::string& message) {
    if (counts) return true;
    // A count that finds no memory for an integer is a want of memory like any other.
    Use_Gmp_Memory_Functions();
    // What the table and the structures to come will not need; at least what was allowed.
    const std::size_t allowed = Count_Estimated_Bytes(sequence.size(), options);
    const std::size_t needed =
        Needed_Bytes(sequence.size(), options, table->Rule().Asks_For_Pairs());
    // The comparison keeps the unsigned subtraction from wrapping around to a huge figure.
    const std::size_t others = needed > allowed ? needed - allowed : 0;
    // With allowed = 300 and others = 400, availableBytes = 1000 gives a budget of 600, while 350
    // leaves nothing over and gives the 300 allowed.
    const std::size_t budget =
        std::max(allowed, availableBytes > others ? availableBytes - others : 0);
    try {
        // Built aside and moved into counts only when finished, because Is_Counted and the early
        // return above take a set pointer for a complete count.
        auto made = std::make_unique<OPT_Struct_Counts>();
        if (made->Count(*table, sequence, budget)) {
            counts = std::move(made);
            return true;
        }
    } catch (const std::bad_alloc&) {
    }
    // Reached both when the budget is refused and when an allocation fails; counts stays null, so
    // a later call can try again.
    message =
        Too_Long_Text(sequence.size(), options, names, "more than", table->Rule().Asks_For_Pairs());
    return false;
}

namespace {

// Gives what is left of availableBytes once used is taken, but never less than least: the
// allowance a step was given by the memory check before the record.
std::size_t Budget(std::size_t availableBytes, std::size_t used, std::size_t least) {
    // With least = 50 and 100 bytes available, 30 used gives 70 and 80 used gives 50; used beyond
    // availableBytes counts as nothing left.
    return std::max(least, availableBytes > used ? availableBytes - used : 0);
}

}  // namespace

bool Kept_Fold::Find_Frequencies(std::size_t availableBytes, std::string& message) {
    if (frequencies) return true;
    // Returns at once when the counts exist; once it has succeeded, counts can be dereferenced
    // below.
    if (!Count(availableBytes, message)) return false;
    const std::size_t n = sequence.size();
    // The table enters by its estimate, the counts by the bytes they report, now that they are
    // made.
    const std::size_t budget = Budget(
        availableBytes, Table_Bytes(n, options, table->Rule().Asks_For_Pairs()) + counts->Bytes(),
        OPT_Pair_Frequencies::Estimated_Bytes(n));
    try {
        auto made = std::make_unique<OPT_Pair_Frequencies>();
        if (made->Compute(*counts, budget)) {
            frequencies = std::move(made);
            return true;
        }
    } catch (const std::bad_alloc&) {
    }
    message = Too_Long_Text(n, options, names, "more than", table->Rule().Asks_For_Pairs());
    return false;
}

std::vector<Pair_Frequency> Kept_Fold::Frequencies() const {
    std::vector<Pair_Frequency> found;
    found.reserve(frequencies->Pairs().size());
    for (std::size_t k = 0; k < frequencies->Pairs().size(); ++k) {
        // The index k ties a pair to its frequency, so both must be read at the same position.
        const OPT_Pair_Frequencies::Pair_Count& pair = frequencies->Pairs()[k];
        found.push_back(Pair_Frequency{pair.i, pair.j, frequencies->Frequency(k)});
    }
    return found;
}

bool Kept_Fold::Most_Representative(std::size_t availableBytes, RNA_2nd_Struct& thisStruct,
                                    std::string& message) {
    // Emptied before anything can fail, so a false return does not leave the caller's former
    // structure in place.
    thisStruct.clear();
    if (!Find_Frequencies(availableBytes, message)) return false;
    const std::size_t n = sequence.size();
    // The frequencies are held as well by now, so their bytes are taken off too.
    const std::size_t budget = Budget(availableBytes,
                                      Table_Bytes(n, options, table->Rule().Asks_For_Pairs()) +
                                          counts->Bytes() + frequencies->Bytes(),
                                      Most_Representative_Estimated_Bytes(n));
    try {
        if (Most_Representative_Struct(*counts, *frequencies, thisStruct, budget)) return true;
    } catch (const std::bad_alloc&) {
    }
    // The attempt may have stopped with some pairs already written.
    thisStruct.clear();
    message = Too_Long_Text(n, options, names, "more than", table->Rule().Asks_For_Pairs());
    return false;
}

std::vector<RNA_2nd_Struct> Kept_Fold::Walk(std::size_t count, std::mt19937_64& generator) const {
    // Holds the generator by reference, so successive walks continue one stream of picks; a copy
    // would make each call of Walk leave the caller's generator unmoved.
    const Pick_Index pick = [&generator](std::size_t size) { return Index_Below(generator, size); };
    const auto n = static_cast<int32_t>(sequence.size());
    std::vector<RNA_2nd_Struct> structures(count);
    for (RNA_2nd_Struct& thisStruct : structures) {
        Walk_One_OPT_Struct(*table, 0, n - 1, thisStruct, pick);
    }
    return structures;
}
std::vector<RNA_2nd_Struct> Kept_Fold::Draw_Uniform(std::size_t count,
                                                    std::mt19937_64& generator) const {
    // Each draw is made on its own and repeats are kept, so the same structure can appear more
    // than once.
    std::vector<RNA_2nd_Struct> structures(count);
    for (RNA_2nd_Struct& thisStruct : structures) counts->Draw_Uniform(generator, thisStruct);
    return structures;
}

// A full list does not tell whether more structures exist; Fold_Into compares its size with the
// total count for that.
std::vector<RNA_2nd_Struct> Kept_Fold::List(std::size_t most) const {
    std::vector<RNA_2nd_Struct> structures;
    OPT_Struct_Lister lister(*counts);
    // Reused for each structure and copied into the list. The size is tested before Next is
    // called, so most = 0 gives an empty list without asking the lister for anything.
    RNA_2nd_Struct thisStruct;
    while (structures.size() < most && lister.Next(thisStruct)) structures.push_back(thisStruct);
    return structures;
}
