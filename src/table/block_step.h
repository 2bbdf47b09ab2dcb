#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "table/vector_of.h"

// The 8-bit block step of the fill: the split points t of one block, at most 256 of them,
// against 64 rows i and a list of columns j, in byte lanes re-based per block.
//
// With V_i(j) = OPT(i, j), a split point t between i and j offers V_i(t - 1) + 1 +
// V_{t+1}(j - 1). One more base adds at most one pair, so inside a block of split points
// that starts at ts and ends before a row rb > t (rb - ts <= 256), and for columns j > rb,
//     A_i(t) = V_i(t - 1) - V_i(ts - 1)        lies in [0, t - ts],
//     B_j(t) = V_{t+1}(j - 1) - V_rb(j - 1)    lies in [0, rb - 1 - t],
// so A + B lies in [0, 255], an unsigned byte that never carries into the next, and the
// block's best is
//     max over t of (A_i(t) + B_j(t)) + V_i(ts - 1) + 1 + V_rb(j - 1).
// One byte lane per row: a broadcast of B_j(t) meets the A of all the step's rows at once (64
// or 128), and after the block the byte maxima are widened and its two bases added. Every
// column a step takes pairs at least one of its split points, so a maximum that starts at 0
// ends at one of them.
namespace block_step {

// Rows whose bits of one column make one word, one byte lane each, and the longest block of
// split points: longer blocks widen their maxima less often per step, and A + B must stay
// within a byte.
constexpr int32_t laneRows = 64;
constexpr int32_t blockLength = 256;

// Most columns a step takes for each load of A; a row of B holds whole groups of them, so that
// the columns of a group lie side by side.
constexpr int32_t columnGroup = 8;

// Gives the vectors of Bytes bytes a step over Rows rows computes in: bytes for A, B and
// their maxima, and one for the words of bits it counts.
template <int Bytes, int Rows = laneRows>
struct Lanes {
    using Unsigned = typename Vector_Of<uint8_t, Bytes>::Type;
    using Words = typename Vector_Of<uint64_t, Bytes>::Type;
    static constexpr int parts = Rows / Bytes;
};

// Transposes a 64 x 64 matrix of bits: bit c of rows[r] becomes bit r of columns[c].
//
// Six rounds swap halves of 32, 16, 8, 4, 2 and 1 bits between words as many apart. Word k
// is word k % 8 of vector k / 8: in the first three rounds partners lie in two vectors, in
// the last three in one, where each meets its partner through a shuffle.
inline __attribute__((always_inline)) void Transpose_Bits(const uint64_t* rows, uint64_t* columns) {
    using Eight = Vector_Of<uint64_t, 64>::Type;
    Eight a[8];
    std::memcpy(a, rows, sizeof a);
    const auto acrossVectors = [&](int32_t apart, int width, uint64_t mask) {
        for (int32_t v = 0; v < 8; v = ((v | apart) + 1) & ~apart) {
            const Eight swap = ((a[v] >> width) ^ a[v | apart]) & mask;
            a[v] ^= swap << width;
            a[v | apart] ^= swap;
        }
    };
    acrossVectors(4, 32, 0x00000000FFFFFFFFULL);
    acrossVectors(2, 16, 0x0000FFFF0000FFFFULL);
    acrossVectors(1, 8, 0x00FF00FF00FF00FFULL);
    const Eight lane = {0, 1, 2, 3, 4, 5, 6, 7};
    const auto withinVector = [&](Eight& x, const Eight& partner, uint64_t apart, int width,
                                  uint64_t mask) {
        const auto lower = reinterpret_cast<Eight>((lane & apart) == 0);
        const Eight fromLower = ((x >> width) ^ partner) & mask;
        const Eight fromUpper = ((partner >> width) ^ x) & mask;
        x ^= (lower & (fromLower << width)) | (~lower & fromUpper);
    };
    for (Eight& x : a) {
        withinVector(x, __builtin_shufflevector(x, x, 4, 5, 6, 7, 0, 1, 2, 3), 4, 4,
                     0x0F0F0F0F0F0F0F0FULL);
        withinVector(x, __builtin_shufflevector(x, x, 2, 3, 0, 1, 6, 7, 4, 5), 2, 2,
                     0x3333333333333333ULL);
        withinVector(x, __builtin_shufflevector(x, x, 1, 0, 3, 2, 5, 4, 7, 6), 1, 1,
                     0x5555555555555555ULL);
    }
    std::memcpy(columns, a, sizeof a);
}

// Spreads the bits of words (Bytes / 8 bits of each word part) over byte lanes: lane k of the
// result gets bit k % 8 of byte k / 8 of the word's part that lane covers.
template <int Bytes, std::size_t... k>
inline __attribute__((always_inline)) void Spread_Bytes(const typename Lanes<Bytes>::Unsigned& from,
                                                        typename Lanes<Bytes>::Unsigned& to,
                                                        std::index_sequence<k...>) {
    // Each lane takes byte k / 8 of the 8-byte word that holds it, which stays in its own
    // 16-byte lane as byte shuffles need.
    to = __builtin_shufflevector(from, from, (9 * (k / 8))...);
}

// Writes runs[slots[x] * Rows + r] = the number of bits set for row r in the masks of 0 .. x -
// 1, for x < count, where the mask of x is masks[x * Rows / 64 ..], bit r % 64 of its word r /
// 64 for row r; gives in totals the counts over all count masks. Needs 0 < count <=
// blockLength.
template <int Bytes, int Rows = laneRows>
inline __attribute__((always_inline)) void Running_Sums(const uint64_t* masks, int32_t count,
                                                        const uint8_t* slots, uint8_t* runs,
                                                        uint16_t* totals) {
    using L = Lanes<Bytes, Rows>;
    constexpr int32_t words = Rows / laneRows;
    typename L::Unsigned run[L::parts] = {};
    typename L::Unsigned select;
    for (int32_t lane = 0; lane < Bytes; ++lane)
        select[lane] = static_cast<uint8_t>(1U << (lane % 8));
    for (int32_t x = 0; x < count; ++x) {
        for (int32_t p = 0; p < L::parts; ++p) {
            std::memcpy(runs + static_cast<std::ptrdiff_t>(slots[x]) * Rows +
                            static_cast<std::ptrdiff_t>(p) * Bytes,
                        &run[p], Bytes);
            const uint64_t mask = masks[static_cast<std::ptrdiff_t>(x) * words + p * Bytes / 64];
            const uint64_t part = Bytes == 64 ? mask : mask >> (p * Bytes % 64);
            const typename L::Words word = typename L::Words{} + part;
            typename L::Unsigned spread;
            Spread_Bytes<Bytes>(reinterpret_cast<const typename L::Unsigned&>(word), spread,
                                std::make_index_sequence<Bytes>());
            run[p] -= reinterpret_cast<typename L::Unsigned>((spread & select) == select);
        }
    }
    // A row with every bit of a whole block set counts 256, one more than its byte holds.
    const uint8_t* lastRun = runs + static_cast<std::ptrdiff_t>(slots[count - 1]) * Rows;
    const uint64_t* lastMask = masks + static_cast<std::ptrdiff_t>(count - 1) * words;
    for (int32_t r = 0; r < Rows; ++r) {
        totals[r] =
            static_cast<uint16_t>(lastRun[r] + ((lastMask[r / laneRows] >> (r % laneRows)) & 1));
    }
}

// Widens the byte lanes part * L .. part * L + L - 1 of most (L lanes of V in a register) and
// stores max(out[lane], the widened value + rowBase[lane] + columnBase) for each of them.
template <typename V, int Bytes, std::size_t part, std::size_t... k>
inline __attribute__((always_inline)) void Widen_Part(const typename Lanes<Bytes>::Unsigned& most,
                                                      const V* rowBase, V columnBase, V* out,
                                                      std::index_sequence<k...>) {
    using Wide = typename Vector_Of<V, Bytes>::Type;
    constexpr std::size_t lanes = sizeof...(k);
    const auto narrow = __builtin_shufflevector(most, most, (part * lanes + k)...);
    Wide value = __builtin_convertvector(narrow, Wide);
    Wide base;
    Wide old;
    std::memcpy(&base, rowBase + part * lanes, sizeof base);
    std::memcpy(&old, out + part * lanes, sizeof old);
    value += base + columnBase;
    old = old > value ? old : value;
    std::memcpy(out + part * lanes, &old, sizeof old);
}

// Widen_Part for every part of a register of bytes.
template <typename V, int Bytes, std::size_t... part>
inline __attribute__((always_inline)) void Widen_Parts(const typename Lanes<Bytes>::Unsigned& most,
                                                       const V* rowBase, V columnBase, V* out,
                                                       std::index_sequence<part...>) {
    (Widen_Part<V, Bytes, part>(most, rowBase, columnBase, out,
                                std::make_index_sequence<Bytes / sizeof(V)>()),
     ...);
}

// What one block step reads: count split points, the y-th of which has its A for row lane r at
// aRuns[y * Rows + r] and its B for column columns[z] at bRows[y * bStride + z], bStride a
// whole number of column groups.
template <typename V>
struct Block_Operands {
    const uint8_t* aRuns;
    int32_t count;
    const uint8_t* bRows;
    int32_t bStride;
    const uint8_t* columns;
    int32_t columnCount;
    // V_i(ts - 1) for each row lane, and 1 + V_rb(j - 1) for each column k.
    const V* rowBase;
    const V* columnBase;
};

// best[k * stride + r] = max(best[k * stride + r], the block's best for row lane r and column
// k) for every column k of op.columns and each of the Rows row lanes, whose A lie Rows apart
// in op.aRuns.
template <typename V, int Bytes, int Rows = laneRows>
inline __attribute__((always_inline)) void Max_Plus_Block(const Block_Operands<V>& op, V* best,
                                                          int32_t stride) {
    using L = Lanes<Bytes, Rows>;
    // Columns that share each load of A: as many registers of maxima as leave room for the
    // operands, sixteen of the 32 of AVX-512, eight of the 16 of the others. Each broadcast of
    // B serves every vector of rows, so a step of 128 rows broadcasts half as often per row.
    constexpr int32_t registers = Bytes == 64 && Rows > laneRows ? 16 : 8;
    constexpr int32_t group = std::max(1, registers / L::parts);
    static_assert(group <= columnGroup, "a row of B holds whole groups of columns");
    for (int32_t first = 0; first < op.columnCount; first += group) {
        typename L::Unsigned most[group][L::parts];
        for (int32_t z = 0; z < group; ++z) {
            for (int32_t p = 0; p < L::parts; ++p) most[z][p] = typename L::Unsigned{};
        }
        const uint8_t* a = op.aRuns;
        // The group's B lie side by side; those past the last column are padding, whose maxima
        // are never stored.
        const uint8_t* b = op.bRows + first;
        for (int32_t y = 0; y < op.count; ++y, a += Rows, b += op.bStride) {
            typename L::Unsigned left[L::parts];
            for (int32_t p = 0; p < L::parts; ++p)
                std::memcpy(&left[p], a + static_cast<std::ptrdiff_t>(p) * Bytes, Bytes);
#pragma GCC unroll 8
            for (int32_t z = 0; z < group; ++z) {
                const uint8_t right = b[z];
                for (int32_t p = 0; p < L::parts; ++p) {
                    const typename L::Unsigned sum = left[p] + right;
                    most[z][p] = most[z][p] > sum ? most[z][p] : sum;
                }
            }
        }
        const int32_t used = std::min(group, op.columnCount - first);
        for (int32_t z = 0; z < used; ++z) {
            const int32_t k = op.columns[first + z];
            V* out = best + static_cast<std::ptrdiff_t>(k) * stride;
            for (int32_t p = 0; p < L::parts; ++p) {
                Widen_Parts<V, Bytes>(most[z][p], op.rowBase + p * Bytes, op.columnBase[k],
                                      out + p * Bytes, std::make_index_sequence<sizeof(V)>());
            }
        }
    }
}

}  // namespace block_step
