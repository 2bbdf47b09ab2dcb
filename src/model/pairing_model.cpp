/*
 * Sets up the table of letter codes that pair and the limits on a pair's span, and maps characters
 * to the codes that index the table.
 */
#include "model/pairing_model.h"

#include <algorithm>

namespace {

constexpr int32_t codeA = 0;
constexpr int32_t codeC = 1;
constexpr int32_t codeG = 2;
constexpr int32_t codeU = 3;

}  // namespace

Pairing_Model::Pairing_Model(bool guPairs, int32_t minHairpin, int32_t maxSpan)
    : guPairs(guPairs),
      minHairpin(std::max(minHairpin, 0)),
      maxSpan(maxSpan > 0 ? maxSpan : noSpanLimit) {
    // Both orders are set because the left partner's code comes first; the row and column of
    // otherLetter stay false.
    pairs[codeA][codeU] = pairs[codeU][codeA] = true;
    pairs[codeC][codeG] = pairs[codeG][codeC] = true;
    if (guPairs) pairs[codeG][codeU] = pairs[codeU][codeG] = true;
}

int32_t Pairing_Model::Letter_Code(char base) {
    switch (base) {
        case 'A':
            return codeA;
        case 'C':
            return codeC;
        case 'G':
            return codeG;
        case 'U':
            return codeU;
        default:
            return otherLetter;
    }
}
