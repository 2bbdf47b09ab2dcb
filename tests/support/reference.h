#pragma once

// An independent reference for the tests, the fuzzer and the benchmark: the pairing rule, OPT
// of every interval by the plain recurrence, every secondary structure of a short sequence,
// the heights of a structure's pairs and its text drawing, each written out here again and
// never borrowed from the program under test.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Which letters pair and how many unpaired bases a hairpin holds at least; the default is the
// dialogue's rule.
struct Reference_Rule {
    bool guPairs = false;
    int32_t minHairpin = 4;
};

// Gives true when the letter at the left partner and the one at the right partner form A-U,
// U-A, C-G or G-C (with guPairs, G-U and U-G too); upper case only.
inline bool Reference_Can_Pair(char left, char right, bool guPairs = false) {
    const auto is = [&](char a, char b) { return left == a && right == b; };
    return is('A', 'U') || is('U', 'A') || is('C', 'G') || is('G', 'C') ||
           (guPairs && (is('G', 'U') || is('U', 'G')));
}

// The pairs (i, j) of one structure, i < j, in any order.
using Reference_Pairs = std::vector<std::pair<int32_t, int32_t>>;

// OPT of every interval of a sequence, by the recurrence evaluated bottom-up in O(n^3) time
// and O(n^2) memory.
class Reference_Fold {
  public:
    // Gives the fold of bases under rule.
    explicit Reference_Fold(std::string bases, Reference_Rule rule = {});

    // Gives the largest number of pairs of a structure inside i..j; 0 for an interval outside
    // the sequence or too short to hold a pair.
    int32_t Opt(int32_t i, int32_t j) const;

    // Gives, in increasing order, the partners t of j with OPT(i, t - 1) + OPT(t + 1, j - 1) +
    // 1 = OPT(i, j); none when leaving j unpaired already reaches OPT(i, j).
    std::vector<int32_t> Optimal_Ts(int32_t i, int32_t j) const;

    // Gives true when positions t < j may pair: their letters pair and t < j - minHairpin.
    bool Can_Pair_At(int32_t t, int32_t j) const;

    // Gives the sequence folded.
    const std::string& Sequence() const { return sequence; }

  private:
    std::string sequence;
    Reference_Rule rule;
    int32_t n;
    std::size_t width;
    // OPT(i, j) for j >= i - 1 twice, at byRow[i * width + j + 1] and at
    // byColumn[j * width + i], 0 where no pair fits; the second copy keeps the reads of the
    // inner loop contiguous.
    std::vector<int32_t> byRow;
    std::vector<int32_t> byColumn;
};

// Gives OPT(0, n - 1) of sequence under rule.
int32_t Reference_Max_Pairs(const std::string& sequence, Reference_Rule rule = {});

// Gives every secondary structure inside i..j of sequence under rule, each exactly once, each
// listed by increasing j; exponential, for short sequences only.
std::vector<Reference_Pairs> Reference_All_Structures(const std::string& sequence, int32_t i,
                                                      int32_t j, Reference_Rule rule = {});

// Gives every optimal structure of sequence under rule, those with OPT(0, n - 1) pairs, each
// exactly once, each listed by increasing j: pruned by the OPT of Reference_Fold, so its cost
// grows with the number of optimal structures rather than with that of all structures.
std::vector<Reference_Pairs> Reference_Optimal_Structures(const std::string& sequence,
                                                          Reference_Rule rule = {});

// Gives true when pairs form a secondary structure of sequence under rule: positions inside
// the sequence, letters that pair, the least hairpin between partners, no position in two
// pairs, no two pairs crossing.
bool Reference_Is_Structure(const std::string& sequence, const Reference_Pairs& pairs,
                            Reference_Rule rule = {});

// Gives the height of every pair of a secondary structure, in the order of pairs: 1 plus the
// longest chain of pairs nested one inside another within it.
std::vector<int32_t> Reference_Heights(const Reference_Pairs& pairs);

// Gives the vertical text drawing of a secondary structure of sequence: "N pairs in the
// following solution:", an empty line, then on the line of every position p the digit p % 10,
// a blank, the base and a blank, the bar of each pair of height h around p in column 2h + 3,
// '=' from column 4 up to the bar on the lines of its two ends, nothing after the last bar;
// lines joined by line ends, none after the last. Empty for a structure without pairs.
std::string Reference_Drawing(const std::string& sequence, const Reference_Pairs& pairs);

// Gives the answer file's text for structures of sequence: before each drawing, three line
// ends and a line of 50 asterisks.
std::string Reference_Answer_Text(const std::string& sequence,
                                  const std::vector<Reference_Pairs>& structures);

// Gives the dot-bracket text of a structure of n bases: '(' at every i, ')' at every j, '.'
// elsewhere.
std::string Reference_Dot_Bracket(const Reference_Pairs& pairs, std::size_t n);

// Gives every sequence of the given length over A, C, G and U, for exhaustive tests: the k-th
// holds at position p the letter of base-4 digit p of k.
std::vector<std::string> Reference_Every_Sequence(std::size_t length);
