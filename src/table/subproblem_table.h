#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/pairing_model.h"
#include "table/opt_rows.h"

// The record of one interval i..j: its largest number of pairs and the positions t that
// pair with j in an optimal structure (increasing; empty when leaving j unpaired is optimal).
struct Subproblem {
    int32_t i = 0;
    int32_t j = 0;
    int32_t maxPairsMatched = 0;
    std::vector<int32_t> optimalTs;
};

// The subproblem table: one record for each interval the recurrence has reached. Only OPT
// values are stored; a record's optimalTs is derived from them on lookup, which is exact
// because the recurrence defines it.
//
// Positions are 0-based and an interval i..j includes both ends. The fill keeps OPT of every
// interval inside the filled stretch in compact rows (see Opt_Rows), about 1.1 bits a cell,
// and its records as one run per row: row i has the records i..i+span .. i..reachedTo[i],
// span being the least j - i that holds a pair. Records inserted one by one, as the traced
// recursion makes them, are kept beside the rows under their own (i, j).
class Subproblem_Table {
  public:
    // Empties the table and sets it up for the given sequence and pairing rule; allocates
    // nothing.
    void Reset(const std::string& rnaString, const Pairing_Model& pairingModel = Pairing_Model());

    // Gives the pairing rule the table was set up with.
    const Pairing_Model& Model() const { return model; }

    // Gives true when the table holds no record.
    bool Is_Empty() const { return recordCount == 0; }

    // Gives the number of records.
    std::size_t Record_Count() const { return recordCount; }

    // Gives true when the interval has a record.
    bool Contains(int32_t i, int32_t j) const {
        return model.Is_Valid_Interval(i, j, n) && (In_Run(i, j) || Inserted_Value(i, j) >= 0);
    }

    // Gives the record of i..j, with optimalTs derived, or nothing when there is none.
    std::optional<Subproblem> Find(int32_t i, int32_t j) const;

    // Gives the stored OPT of i..j: 0 for an interval too short or outside the sequence, -1
    // for a valid interval without a record.
    int32_t Max_Pairs_Matched(int32_t i, int32_t j) const {
        if (!model.Is_Valid_Interval(i, j, n)) return 0;
        if (In_Run(i, j)) return static_cast<int32_t>(rows.Value(i, j));
        return Inserted_Value(i, j);
    }

    // Writes the stored OPT of i..jFrom .. i..jFrom + count - 1 to values, as
    // Max_Pairs_Matched gives them; needs jFrom >= i - 1 and the row's records to reach
    // i..jFrom + count - 1. Reads the rows in stretches rather than cell by cell.
    void Row_Values(int32_t i, int32_t jFrom, int32_t count, int32_t* values) const;

    // Replaces optimalTs with the partners of j in i..j as its record defines them; needs
    // a record for i..j and for the intervals the recurrence reaches from it.
    void Optimal_Ts(int32_t i, int32_t j, std::vector<int32_t>& optimalTs) const;

    // Stores a record under its own (i, j); a record for an invalid interval, or for one that
    // has a record already, is ignored.
    void Insert(const Subproblem& record);

    // Computes OPT bottom-up for every interval inside lo..hi and keeps records for exactly
    // those the recurrence reaches from lo..hi; needs an empty table and a valid lo..hi.
    // progress, when set, is told the fraction done now and then; threads is the most
    // threads the fill may use, and the result never depends on it.
    void Fill_From(int32_t lo, int32_t hi, const std::function<void(double)>& progress,
                   int32_t threads = 1);

    // Allocates the storage of the fill for the current sequence; gives false when it cannot
    // be had.
    bool Reserve();

    // Gives the bytes that the table of an n-base sequence needs at its fullest, filled with
    // the given number of threads and the given pairing rule.
    static std::size_t Estimated_Bytes(std::size_t n, int32_t threads = 1,
                                       const Pairing_Model& pairingModel = Pairing_Model());

  private:
    bool In_Run(int32_t i, int32_t j) const {
        return !reachedTo.empty() && j <= reachedTo[static_cast<std::size_t>(i)];
    }
    int32_t Inserted_Value(int32_t i, int32_t j) const;
    static uint64_t Key(int32_t i, int32_t j) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(i)) << 32) | static_cast<uint32_t>(j);
    }

    Pairing_Model model;
    std::string bases;
    int32_t n = 0;
    std::size_t recordCount = 0;
    Opt_Rows rows;
    // For each row, the last j of its run of filled records; -1 for a row without any.
    std::vector<int32_t> reachedTo;
    std::unordered_map<uint64_t, int32_t> inserted;
};
