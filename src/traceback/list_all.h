#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/structure.h"
#include "traceback/count.h"

// Every optimal structure of a counted sequence, one after another in ASCII order of their
// dot-bracket strings ('(' < ')' < '.'), made only as far as they are asked for: the first
// few of an astronomical number cost little.
//
// Each node keeps the structures of its interval made so far, in order, and the next
// structure of each of its choices. A choice's structures come in order of the left part's
// rank, then the inside's, because all left parts have the same length; so a node merges
// its choices by comparing their next structures, and a node with one choice compares
// nothing. Structures are held as (choice, rank of the left part, rank of the inside), and
// compared piece by piece, parts that are the same structure of the same interval at once.
class OPT_Struct_Lister {
  public:
    // Lists the structures counted by counts, which must outlive the lister.
    explicit OPT_Struct_Lister(const OPT_Struct_Counts& counts);

    // Replaces thisStruct with the next optimal structure, its pairs in increasing order of
    // i; gives false, leaving thisStruct as it was, after the last.
    bool Next(RNA_2nd_Struct& thisStruct);

  private:
    // One structure of a node: its choice and the ranks of its parts in their own lists.
    struct Made {
        int32_t choice = 0;
        uint64_t left = 0;
        uint64_t inside = 0;
    };

    // The next structure of one choice of a node; waiting until its parts have been made.
    struct Head {
        uint64_t left = 0;
        uint64_t inside = 0;
        bool live = true;
        bool waiting = true;
    };

    // A piece of a dot-bracket being compared: the structure of a node's given rank over
    // i..j, the one structure of a leaf over i..j, or one letter at i = j.
    struct Piece {
        int32_t i = 0;
        int32_t j = 0;
        int32_t node = OPT_Struct_Counts::leaf;
        uint64_t rank = 0;
        char letter = 0;
    };

    struct Node_State {
        bool started = false;
        std::vector<Head> heads;
        std::vector<int32_t> ready;
        std::vector<Made> made;
    };

    // Makes structures of node until it has rank, which must be below the node's count.
    void Make(int32_t node, uint64_t rank);

    // Gives true when the structure of rank is made for node (always true for rank 0 of a
    // leaf).
    bool Is_Made(int32_t node, uint64_t rank) const;

    // Adds the pieces of a structure of i..j to front, the first on top.
    void Push_Parts(std::vector<Piece>& front, int32_t i, int32_t j, const Made& made) const;

    // Gives true when the dot-bracket of structure a of node comes before that of b, which
    // differs from it; their parts must have been made.
    bool Is_Before(int32_t node, const Made& a, const Made& b);

    // Adds the pairs of a made structure of node to thisStruct.
    void Add_Pairs(int32_t node, uint64_t rank, RNA_2nd_Struct& thisStruct) const;

    const OPT_Struct_Counts& counts;
    std::vector<Node_State> states;
    uint64_t nextRank = 0;
    std::vector<Piece> fronts[2];
};
