#include "model/pairing_model.h"

#include <algorithm>

namespace {

constexpr int32_t codeA = Pairing_Model::Letter_Code('A');
constexpr int32_t codeC = Pairing_Model::Letter_Code('C');
constexpr int32_t codeG = Pairing_Model::Letter_Code('G');
constexpr int32_t codeU = Pairing_Model::Letter_Code('U');

}  // namespace

Pairing_Model::Pairing_Model(bool guPairs, int32_t minHairpin, int32_t maxSpan)
    : guPairs(guPairs),
      minHairpin(std::max(minHairpin, 0)),
      maxSpan(maxSpan > 0 ? maxSpan : noSpanLimit) {
    pairs[codeA][codeU] = pairs[codeU][codeA] = true;
    pairs[codeC][codeG] = pairs[codeG][codeC] = true;
    if (guPairs) pairs[codeG][codeU] = pairs[codeU][codeG] = true;
}
