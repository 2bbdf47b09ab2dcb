#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "traceback/count.h"

// How many of the optimal structures hold each pair, exactly, from the counting DAG alone (so
// it follows whatever table and rules the counts were made from).
//
// outside(node) is the number of ways to complete the rest of the sequence optimally around
// the node's interval: 1 for the root, and for every choice c of a node N
//     c leaves j unpaired:   outside(left)   += outside(N)
//     c pairs t with j:      outside(left)   += outside(N) * count(inside)
//                            outside(inside) += outside(N) * count(left)
// summed over every node and choice that reaches the part. Each optimal structure decomposes
// in exactly one way, and in that decomposition exactly one node decides its right end j, so
// the optimal structures that hold t-j number
//     structures(t, j) = sum over nodes N ending at j and their choices pairing t with j
//                        of outside(N) * count(left) * count(inside),
// and the pair's frequency is structures(t, j) / Total(). A node's parts end before its own
// right end, so nodes taken by decreasing right end meet every node after all that reach it.
class OPT_Pair_Frequencies {
  public:
    // One pair held by at least one optimal structure, and how many hold it.
    struct Pair_Count {
        int32_t i = 0;
        int32_t j = 0;
        Exact_Count structures;
    };

    // Counts, for every pair, the optimal structures of counts that hold it. Keeps within
    // budgetBytes of its own memory; gives false, keeping nothing, when that is not enough.
    bool Compute(const OPT_Struct_Counts& counts,
                 std::size_t budgetBytes = std::numeric_limits<std::size_t>::max());

    // Gives every pair held by an optimal structure, ordered by i, then j.
    const std::vector<Pair_Count>& Pairs() const { return pairs; }

    // Gives the number of optimal structures the frequencies are fractions of (1 before any
    // computation).
    const Exact_Count& Total() const { return total; }

    // Gives the number of optimal structures holding i-j: 0 for a pair none holds.
    const Exact_Count& Structures_Holding(int32_t i, int32_t j) const;

    // Gives the frequency of the k-th pair of Pairs(), the double nearest the exact fraction.
    double Frequency(std::size_t k) const { return Nearest_Double(pairs[k].structures, total); }

    // Gives the bytes the frequencies hold now.
    std::size_t Bytes() const;

    // Gives the bytes a computation from counts holds from its start to its end, besides the
    // pairs it finds and their counts: an outside count and an index for every node and
    // every base.
    static std::size_t Starting_Bytes(const OPT_Struct_Counts& counts);

    // Gives the bytes that the frequencies of an n-base sequence are allowed before they
    // start, in the measure of OPT_Struct_Counts::Estimated_Bytes.
    static std::size_t Estimated_Bytes(std::size_t n);

    // Gives the double nearest to part / whole, correctly rounded; needs 0 <= part <= whole
    // and whole >= 1.
    static double Nearest_Double(const Exact_Count& part, const Exact_Count& whole);

  private:
    std::vector<Pair_Count> pairs;
    Exact_Count total = 1;
    Exact_Count zero = 0;
};

// Gives the nodes of counts by increasing right end, so that every node comes after all its
// parts.
std::vector<int32_t> Nodes_By_Right_End(const OPT_Struct_Counts& counts);
