#pragma once

#include <array>
#include <cstdint>
#include <limits>

// Which letters pair, how many unpaired bases a hairpin holds at least and how far apart two
// partners may be. The default is the dialogue's rule: A-U, U-A, C-G and G-C by exact,
// upper-case comparison, at least four bases strictly between the partners of a pair, and no
// limit on the span j - t of a pair t..j.
class Pairing_Model {
  public:
    static constexpr int32_t defaultMinHairpin = 4;

    // The span of a model without a largest span: more than any pair of a sequence can have.
    static constexpr int32_t noSpanLimit = std::numeric_limits<int32_t>::max();

    // The letters the model tells apart; every other character is otherLetter and never
    // pairs.
    static constexpr int32_t letterCount = 5;
    static constexpr int32_t otherLetter = 4;

    // Gives the dialogue's rule, or that rule with G-U and U-G as pairs too, another least
    // hairpin (at least 0) and a largest span j - t of a pair t..j (noSpanLimit, or 0 and
    // below, for none).
    explicit Pairing_Model(bool guPairs = false, int32_t minHairpin = defaultMinHairpin,
                           int32_t maxSpan = noSpanLimit);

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

    // Gives the largest j - t of a pair t..j; noSpanLimit when there is none.
    int32_t Max_Span() const { return maxSpan; }

    // Gives true when a pair t..j, t before j, is neither too short nor too long.
    bool Spans(int32_t t, int32_t j) const {
        return t < j - minHairpin && static_cast<int64_t>(j) - t <= maxSpan;
    }

    // Gives true when the largest span keeps some pair of an n-base sequence out: when it is
    // below n - 1, the span of its first and last base.
    bool Limits_Span(int64_t n) const { return maxSpan < n - 1; }

    // Gives true when i..j lies inside a sequence of n bases and is long enough for a pair.
    bool Is_Valid_Interval(int32_t i, int32_t j, int32_t n) const {
        return i >= 0 && j < n && i < j - minHairpin;
    }

  private:
    bool guPairs;
    int32_t minHairpin;
    int32_t maxSpan;
    std::array<std::array<bool, letterCount>, letterCount> pairs{};
};
