#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "model/structure.h"
#include "table/opt_table.h"
#include "traceback/exact_count.h"

// The optimal structures of a whole sequence, counted exactly through their unambiguous
// decomposition. Every structure of i..j either leaves j unpaired or pairs j with exactly one
// t, so with OPT read from the table
//     count(i, j) = [OPT(i, j - 1) = OPT(i, j)] * count(i, j - 1)
//                 + sum over t with OPT(i, t - 1) + OPT(t + 1, j - 1) + 1 = OPT(i, j)
//                   of count(i, t - 1) * count(t + 1, j - 1),
// where t pairs with j and leaves the least hairpin between them. Under a table's rule the
// first term needs j free to stay unpaired and the sum only the t the rule lets pair with j
// (within the largest span, as the constraints allow); OPT is then the best over the
// structures that meet the rule. An interval too short for a pair, or whose OPT is 0, has
// exactly one optimal structure, the empty one: it is a leaf and has no node. Only the
// intervals this decomposition reaches from the whole sequence are nodes; each keeps its
// choices (the ways its optimal structures split) and its count.
class OPT_Struct_Counts {
  public:
    // The reference to an interval that is a leaf.
    static constexpr int32_t leaf = -1;

    // One way the optimal structures of a node split: t = -1 leaves j unpaired and left is
    // i..j-1; otherwise t pairs with j, left is i..t-1 and inside is t+1..j-1.
    struct Choice {
        int32_t t = -1;
        int32_t left = leaf;
        int32_t inside = leaf;
    };

    // One interval i..j of the decomposition and its choices, choices[firstChoice ..
    // endChoice), j unpaired first, then t increasing.
    struct Node {
        int32_t i = 0;
        int32_t j = 0;
        int32_t firstChoice = 0;
        int32_t endChoice = 0;
    };

    // Counts the optimal structures of the whole of rnaString under the rule of its table,
    // which is filled for the whole sequence: the largest span, and the hard constraints,
    // whose optimal structures are those that meet them. Keeps within budgetBytes of its own
    // memory; gives false, keeping nothing, when that is not enough.
    bool Count(const Opt_Table& table, const std::string& rnaString,
               std::size_t budgetBytes = std::numeric_limits<std::size_t>::max());

    // Gives the number of optimal structures of the whole sequence (1 before any count).
    const Exact_Count& Total() const { return total; }

    // Gives the node of the whole sequence, or leaf.
    int32_t Root() const { return root; }

    // Gives the number of optimal structures of a node, 1 for leaf.
    const Exact_Count& Count_Of(int32_t node) const {
        if (node == leaf) return one;
        std::call_once(*widened, [this] { Widen(); });
        return counts[static_cast<std::size_t>(node)];
    }

    // Gives a node, which must exist.
    const Node& Node_At(int32_t node) const { return nodes[static_cast<std::size_t>(node)]; }

    // Gives a choice of a node, by its place in the table of all choices.
    const Choice& Choice_At(int32_t choice) const {
        return choices[static_cast<std::size_t>(choice)];
    }

    // Gives the number of nodes: the intervals reached that have more than the empty
    // structure.
    std::size_t Node_Count() const { return nodes.size(); }

    // Gives the bytes the counts hold now.
    std::size_t Bytes() const;

    // Gives the bytes that counting an n-base sequence is allowed before it starts: enough
    // for 16 nodes per base, more than real and random sequences reach, with counts of up to
    // n / 16 bits on average. Under a largest span below n - 1 (0: none) all but one node a
    // base are intervals of at most span + 1 bases, with counts of up to (span + 1) / 16 bits.
    // Long simple repeats reach more and are refused while counting.
    static std::size_t Estimated_Bytes(std::size_t n, std::size_t span = 0);

    // Replaces thisStruct with the optimal structure of the given rank, 0 <= rank < Total(),
    // its pairs in increasing order of i: ranks follow the choices in their order, the left
    // part's rank before the inside's.
    void Unrank(const Exact_Count& rank, RNA_2nd_Struct& thisStruct) const;

    // Replaces thisStruct with an optimal structure drawn uniformly: each of the Total()
    // has the same chance, exactly. Takes what it needs from generator, so that the same
    // generator state gives the same draw.
    void Draw_Uniform(std::mt19937_64& generator, RNA_2nd_Struct& thisStruct) const;

    // Gives a number drawn uniformly below bound (at least 1), by rejection from whole 64-bit
    // words of generator.
    static Exact_Count Uniform_Below(const Exact_Count& bound, std::mt19937_64& generator);

  private:
    // Counts as above, reading OPT from table, a node's row through rows (which read the
    // same table) and what may pair from rule.
    template <typename Rows, typename Rule>
    bool Count_With(const Opt_Table& table, Rows& rows, const Rule& rule,
                    const std::string& rnaString, std::size_t budgetBytes);

    // Sums the products of the parts' counts in 64-bit words, parts before the nodes that
    // reach them (expanded backwards); gives false, at the first that overflows, when a
    // count needs more. Adds the digits' bytes to usedBytes, as the exact counts would take.
    bool Count_Narrow(const std::vector<int32_t>& expanded, std::size_t& usedBytes,
                      std::size_t budgetBytes);

    // The same in exact integers, into counts.
    void Count_Wide(const std::vector<int32_t>& expanded, std::size_t& usedBytes,
                    std::size_t budgetBytes);

    // Gives the exact count of a node while counts are being summed wide.
    const Exact_Count& Count_Of_Wide(int32_t node) const {
        return node == leaf ? one : counts[static_cast<std::size_t>(node)];
    }

    // Sets counts from narrowCounts, once, when they are asked for and not yet there.
    void Widen() const;

    std::vector<Node> nodes;
    std::vector<Choice> choices;
    // The counts of the nodes while every one fits a 64-bit word (wide false); counts holds
    // them as exact integers from the first ask on, or from the start when one does not fit.
    std::vector<uint64_t> narrowCounts;
    mutable std::vector<Exact_Count> counts;
    bool wide = false;
    std::unique_ptr<std::once_flag> widened = std::make_unique<std::once_flag>();
    int32_t root = leaf;
    Exact_Count total = 1;
    Exact_Count one = 1;
};
