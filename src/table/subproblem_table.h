#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/pairing_model.h"

// The record of one interval i..j: its largest number of pairs and the positions t that
// pair with j in an optimal structure (increasing; empty when leaving j unpaired is optimal).
struct Subproblem {
    int32_t i = 0;
    int32_t j = 0;
    int32_t maxPairsMatched = 0;
    std::vector<int32_t> optimalTs;
};

// The subproblem table: one record for each interval the recurrence has reached, kept
// densely. Only OPT values are stored; a record's optimalTs is derived from them on lookup,
// which is exact because the recurrence defines it.
//
// Index convention: positions are 0-based and an interval i..j includes both ends. Row i
// stores the cells j = i - 1 .. n - 1, so row i begins after the rows before it:
//     cell(i, j) = i * (n + 1) - i * (i - 1) / 2 + (j - i + 1).
// With h the least hairpin, the h + 2 cells j = i - 1 .. i + h are intervals too short to
// hold a pair (j = i - 1 is the empty interval) and always read 0; they are never records. Every other cell holds either
// OPT(i, j), when i..j has a record, or the marker noRecord.
class Subproblem_Table {
  public:
    // Sequences up to this length keep their OPT values in 16 bits: OPT <= n / 2 and the
    // candidates reach OPT + 1, which stays below the marker.
    static constexpr int32_t narrowLimit = 131068;

    // Gives an empty table for the empty sequence; sequences longer than narrowLengthLimit
    // (at most narrowLimit) keep 32-bit values.
    explicit Subproblem_Table(int32_t narrowLengthLimit = narrowLimit);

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
    bool Contains(int32_t i, int32_t j) const;

    // Gives the record of i..j, with optimalTs derived, or nothing when there is none.
    std::optional<Subproblem> Find(int32_t i, int32_t j) const;

    // Gives the stored OPT of i..j: 0 for an interval too short or outside the sequence;
    // needs a record for a valid interval.
    int32_t Max_Pairs_Matched(int32_t i, int32_t j) const;

    // Replaces optimalTs with the partners of j in i..j as its record defines them; needs
    // a record for i..j and for the intervals the recurrence reaches from it.
    void Optimal_Ts(int32_t i, int32_t j, std::vector<int32_t>& optimalTs) const;

    // Stores a record under its own (i, j); a record for an invalid interval is ignored.
    void Insert(const Subproblem& record);

    // Computes OPT bottom-up for every interval inside lo..hi and keeps records for exactly
    // those the recurrence reaches from lo..hi; needs an empty table and a valid lo..hi.
    // progress, when set, is told the fraction done now and then; threads is the most
    // threads the fill may use, and the result never depends on it.
    void Fill_From(int32_t lo, int32_t hi, const std::function<void(double)>& progress,
                   int32_t threads = 1);

    // Allocates the storage for the current sequence; gives false when it cannot be had.
    bool Reserve();

    // Gives the bytes that the table of an n-base sequence needs at its fullest.
    static std::size_t Estimated_Bytes(std::size_t n);

  private:
    std::size_t Cell(int32_t i, int32_t j) const;
    uint32_t Raw(std::size_t cell) const;
    void Store(std::size_t cell, uint32_t value);
    uint32_t No_Record() const;
    bool Is_Allocated() const { return !narrowCells.empty() || !wideCells.empty(); }

    int32_t narrowLengthLimit;
    Pairing_Model model;
    std::string bases;
    int32_t n = 0;
    std::size_t recordCount = 0;
    std::vector<uint16_t> narrowCells;
    std::vector<uint32_t> wideCells;
};
