#pragma once

#include <array>
#include <cstdint>

// Which letters pair and how many unpaired bases a hairpin holds at least. The default is
// the dialogue's rule: A-U, U-A, C-G and G-C by exact, upper-case comparison, and at least
// four bases strictly between the partners of a pair.
class Pairing_Model {
  public:
    static constexpr int32_t defaultMinHairpin = 4;

    // The letters the model tells apart; every other character is otherLetter and never
    // pairs.
    static constexpr int32_t letterCount = 5;
    static constexpr int32_t otherLetter = 4;

    // Gives the dialogue's rule, or that rule with G-U and U-G as pairs too and another least
    // hairpin (at least 0).
    explicit Pairing_Model(bool guPairs = false, int32_t minHairpin = defaultMinHairpin);

    // Gives the letter code of a character: 0..3 for A, C, G, U, otherLetter for the rest.
    static int32_t Letter_Code(char base);

    // Gives true when the letter at t may pair with the letter at j, t before j.
    bool Can_Pair(char atT, char atJ) const {
        return Codes_Pair(Letter_Code(atT), Letter_Code(atJ));
    }

    // Gives true when the letter codes pair, the first at the left partner.
    bool Codes_Pair(int32_t atT, int32_t atJ) const { return pairs[atT][atJ]; }

    // Gives the least hairpin: the unpaired bases that must lie between two partners.
    int32_t Min_Hairpin() const { return minHairpin; }

    // Gives the least j - i of an interval i..j that can hold a pair.
    int32_t Min_Pair_Span() const { return minHairpin + 1; }

    // Gives true when G-U and U-G pair too.
    bool Gu_Pairs() const { return guPairs; }

    // Gives true when i..j lies inside a sequence of n bases and is long enough for a pair.
    bool Is_Valid_Interval(int32_t i, int32_t j, int32_t n) const {
        return i >= 0 && j < n && i < j - minHairpin;
    }

  private:
    bool guPairs;
    int32_t minHairpin;
    std::array<std::array<bool, letterCount>, letterCount> pairs{};
};
